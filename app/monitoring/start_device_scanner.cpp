/*
 * Binds the start dialog's device scanner to the real control devices: Scan lists the ones that
 * open, and Probe reads one device's identity and monitor status, showing failed requests through
 * the sink.
 */
#include "app/monitoring/start_device_scanner.h"

#include "app/engine/device_scan.h"

namespace tenrec::monitoring {

namespace {

class SystemDeviceScanner final : public DeviceScanner {
public:
    explicit SystemDeviceScanner(document::DocumentSink& sink) : m_sink(sink) {}

    std::vector<int> Scan() override { return engine::ScanControlDevices(); }

    DeviceProbe Probe(int number) override {
        DeviceProbe probe;
        win32::FileHandle device = engine::ReadDeviceInformation(engine::ControlDevicePath(number),
                                                                 &probe.status, probe.info, m_sink);
        // The handle only tells whether the device opened, and it is closed at once.
        probe.opened = static_cast<bool>(device);
        if (probe.opened) win32::CloseHandle(device);
        return probe;
    }

private:
    document::DocumentSink& m_sink;
};

}  // namespace

std::unique_ptr<DeviceScanner> MakeSystemDeviceScanner(document::DocumentSink& sink) {
    return std::make_unique<SystemDeviceScanner>(sink);
}

}  // namespace tenrec::monitoring
