#pragma once
// What the monitor start dialog asks of the filter's control devices: which ones open, and
// the identity and status of the one chosen. Behind an interface so that the dialog can be
// driven without a virtual host.

#include <memory>
#include <vector>

#include "app/document/document_sink.h"
#include "app/engine/device_info.h"
#include "protocol/control_blocks.h"

namespace tenrec::monitoring {

/// One chosen device as the dialog sees it.
struct DeviceProbe {
    bool opened = false;               // false: the device went away between scan and choice
    engine::TargetDeviceInfo info;     // placeholders for what could not be read
    protocol::MonitorStatus status{};  // size 0 when the status request failed
};

class DeviceScanner {
public:
    virtual ~DeviceScanner() = default;
    /// The numbers 0..29 of the control devices that open, ascending.
    [[nodiscard]] virtual std::vector<int> Scan() = 0;
    /// Reads the identity and the monitor status of control device `number`.
    [[nodiscard]] virtual DeviceProbe Probe(int number) = 0;
};

/// The real control devices; failed requests are shown through `sink` as Win32 error boxes.
[[nodiscard]] std::unique_ptr<DeviceScanner> MakeSystemDeviceScanner(document::DocumentSink& sink);

}  // namespace tenrec::monitoring
