#pragma once
// Control devices for the monitor start dialog without a virtual host: the numbers a scan finds
// and what each one answers when it is chosen.

#include <map>
#include <vector>

#include "app/monitoring/start_device_scanner.h"
#include "protocol/control_codes.h"

namespace tenrec::monitoring::testing {

class FakeDeviceScanner final : public DeviceScanner {
public:
    std::vector<int> devices;
    std::map<int, DeviceProbe> probes;  // a number missing here fails to open
    int scans = 0;

    std::vector<int> Scan() override {
        ++scans;
        return devices;
    }
    DeviceProbe Probe(int number) override {
        const auto found = probes.find(number);
        return found == probes.end() ? DeviceProbe{} : found->second;
    }

    /// A device that opens and answers a whole status block with `flags`.
    void Add(int number, std::uint16_t flags = 0, std::uint32_t bufferBytes = 0,
             std::u16string desc = u"Flash") {
        devices.push_back(number);
        DeviceProbe probe;
        probe.opened = true;
        probe.info.texts.deviceDesc = std::move(desc);
        probe.info.texts.deviceId = u"USB\\VID_0781&PID_5567";
        probe.status.size = sizeof(protocol::MonitorStatus);
        probe.status.wMonitorFlag = flags;
        probe.status.dwMonitorBufSize = bufferBytes;
        probes[number] = probe;
    }
};

}  // namespace tenrec::monitoring::testing
