#pragma once
// The end-of-connection-logging dialog without drawing: the list of control devices that log
// from their connection, the chosen device's identity, info line and buffer size, and what
// accepting hands to the end-of-logging run.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/document/document_sink.h"
#include "app/engine/device_info.h"
#include "app/engine/monitor_run.h"

namespace tenrec::monitoring {

/// What reading one control device says for this dialog.
struct BootLogDeviceReading {
    bool opened = false;            // the control device opened
    bool logging = false;           // whole status block with MONITOR_FLAG_BIT_BOOT_LOG
    bool removed = false;           // MONITOR_FLAG_BIT_REMOVE_DEVICE as well
    std::uint32_t bufferBytes = 0;  // the status block's dwMonitorBufSize
    engine::TargetDeviceInfo info;  // identity texts
};

/// The dialog's access to the control devices; tests put their own devices behind it.
class BootLogDeviceScanner {
public:
    virtual ~BootLogDeviceScanner() = default;
    /// Numbers (0..29) of the control devices that log from their connection, ascending.
    [[nodiscard]] virtual std::vector<int> ScanLoggingDevices() = 0;
    /// Reads the identity and the status block of control device `number`, closing it again.
    [[nodiscard]] virtual BootLogDeviceReading ReadDevice(int number) = 0;
};

/// The scanner over the real control devices; failed identity requests are shown through `sink`.
class ControlDeviceBootLogScanner final : public BootLogDeviceScanner {
public:
    explicit ControlDeviceBootLogScanner(document::DocumentSink& sink) : m_sink(sink) {}
    [[nodiscard]] std::vector<int> ScanLoggingDevices() override;
    [[nodiscard]] BootLogDeviceReading ReadDevice(int number) override;

private:
    document::DocumentSink& m_sink;
};

/// What the dialog is given.
struct BootLogStopInput {
    /// The devices to list; null: the real control devices (errors through the dialog's boxes).
    BootLogDeviceScanner* scanner = nullptr;
};

/// What accepting the dialog chose: the device and the buffer size its run reads out.
struct BootLogStopChoice {
    int deviceNumber = -1;
    std::string devicePath;               // "\\.\VAVARUZOD<n>"
    std::uint32_t driverBufferBytes = 0;  // the status block's dwMonitorBufSize
    std::uint16_t driverBufferMb = 1;     // whole MB for DriverBufferMB, at least 1

    friend bool operator==(const BootLogStopChoice&, const BootLogStopChoice&) = default;
};

/// One entry of the device list: the control device path and its number.
struct BootLogListEntry {
    std::string text;
    int number = -1;
};

/// The dialog's state and rules.
class BootLogStopModel {
public:
    explicit BootLogStopModel(BootLogDeviceScanner& scanner) : m_scanner(scanner) {}

    /// Opening and "再スキャン": lists the logging devices and selects the first.
    void Rescan();
    /// Selects entry `index` of the list and reads that device.
    void Select(std::size_t index);

    [[nodiscard]] const std::vector<BootLogListEntry>& Entries() const noexcept { return m_entries; }
    [[nodiscard]] std::optional<std::size_t> Selected() const noexcept { return m_selected; }
    /// The selected device's identity; placeholders when nothing is selected.
    [[nodiscard]] const engine::TargetDeviceInfo& Info() const noexcept { return m_info; }
    /// Message 1000 or 1003 for a logging device, else a line saying why it cannot be ended.
    [[nodiscard]] const std::string& InfoLine() const noexcept { return m_infoLine; }
    /// The selected device's buffer in whole MB (at least 1); none unless it logs.
    [[nodiscard]] std::optional<std::uint16_t> BufferMb() const noexcept;
    /// "モニタ終了" only for a selected device that reported logging from its connection.
    [[nodiscard]] bool OkEnabled() const noexcept { return m_selected.has_value() && m_selectedLogging; }
    /// The choice for the selected device; none while OK is disabled.
    [[nodiscard]] std::optional<BootLogStopChoice> Accept() const;

private:
    void ClearSelection();

    BootLogDeviceScanner& m_scanner;
    std::vector<BootLogListEntry> m_entries;
    std::optional<std::size_t> m_selected;
    engine::TargetDeviceInfo m_info;
    std::string m_infoLine;
    bool m_selectedLogging = false;
    std::uint32_t m_bufferBytes = 0;
};

/// Label of the OK button (string 1252).
inline constexpr const char* kBootLogStopOkText = "モニタ終了";

/// Whole MB of a driver buffer as the run's settings store it: a buffer below 1 MB counts as 1.
using engine::DriverBufferMbOf;

}  // namespace tenrec::monitoring
