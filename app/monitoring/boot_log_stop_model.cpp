/*
 * Drives the dialog that ends connection-time logging. Rescan lists the devices the scanner
 * reports as logging and selects the first one. Select reads one device and derives its identity,
 * its info line, its buffer size and whether OK is enabled. ClearSelection runs first, so no field
 * outlives the device it came from. Accept and BufferMb answer only while OkEnabled holds.
 */
#include "app/monitoring/boot_log_stop_model.h"

#include <algorithm>

#include "app/engine/device_scan.h"
#include "protocol/control_blocks.h"
#include "protocol/control_codes.h"

namespace tenrec::monitoring {
namespace {

// The chosen device could not be opened or failed (message 1002).
constexpr const char* kDeviceUnusableText =
    "選択したデバイスは、取り外されたかエラー状態のため使用できません。\n"
    "(オープン状態のままデバイスを取り外した可能性があります)";
// The chosen device ended its logging since the list was made.
constexpr const char* kNotLoggingText =
    "このデバイスはデバイス接続時ロギングモードで動作していません。\n[再スキャン] をクリックしてください。";
// No device logs from its connection.
constexpr const char* kNoLoggingDeviceText = "デバイス接続時ロギングモードで動作中のデバイスはありません。";

// The identity shown when nothing is selected or the device did not open: the unreadable-text
// placeholder for both descriptions and the unreadable-id placeholder for all three ids.
engine::TargetDeviceInfo PlaceholderInfo() {
    engine::TargetDeviceInfo info;
    info.texts.deviceDesc = info.texts.deviceText = std::u16string(engine::kUnreadableText);
    info.texts.deviceId = info.texts.compatibleId = info.texts.instanceId =
        std::u16string(engine::kUnreadableId);
    return info;
}

}  // namespace

std::vector<int> ControlDeviceBootLogScanner::ScanLoggingDevices() { return engine::ScanLoggingDevices(); }

BootLogDeviceReading ControlDeviceBootLogScanner::ReadDevice(int number) {
    BootLogDeviceReading reading;
    protocol::MonitorStatus status{};
    win32::FileHandle device =
        engine::ReadDeviceInformation(engine::ControlDevicePath(number), &status, reading.info, m_sink);
    if (!device) return reading;
    // The handle is needed only for the status read, so it is closed before the flags are taken
    // from the status that was already filled in.
    win32::CloseHandle(device);
    reading.opened = true;
    reading.logging = engine::IsLoggingFromConnection(status);
    reading.removed = (status.wMonitorFlag & protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE) != 0;
    reading.bufferBytes = status.dwMonitorBufSize;
    return reading;
}

void BootLogStopModel::ClearSelection() {
    m_selected.reset();
    m_info = PlaceholderInfo();
    m_infoLine.clear();
    m_selectedLogging = false;
    m_bufferBytes = 0;
}

void BootLogStopModel::Rescan() {
    m_entries.clear();
    ClearSelection();
    for (const int number : m_scanner.ScanLoggingDevices()) {
        m_entries.push_back({engine::ControlDevicePath(number), number});
    }
    if (m_entries.empty()) {
        m_infoLine = kNoLoggingDeviceText;
        return;
    }
    Select(0);
}

void BootLogStopModel::Select(std::size_t index) {
    ClearSelection();
    // An index outside the list leaves nothing selected, with placeholders and an empty info line.
    if (index >= m_entries.size()) return;
    m_selected = index;
    BootLogDeviceReading reading = m_scanner.ReadDevice(m_entries[index].number);
    // Identity is kept only from a device that opened; otherwise the placeholders set by
    // ClearSelection stay.
    if (reading.opened) m_info = std::move(reading.info);
    // Size, info line and OK always come from this device's own answer: a device that no longer
    // logs keeps nothing of the one selected before it.
    if (!reading.opened) {
        m_infoLine = kDeviceUnusableText;
        return;
    }
    if (!reading.logging) {
        m_infoLine = kNotLoggingText;
        return;
    }
    m_selectedLogging = true;
    m_bufferBytes = reading.bufferBytes;
    m_infoLine =
        std::string(reading.removed ? engine::kBootLogMaybeRemovedText : engine::kBootLogRunningText);
}

std::optional<std::uint16_t> BootLogStopModel::BufferMb() const noexcept {
    if (!OkEnabled()) return std::nullopt;
    return DriverBufferMbOf(m_bufferBytes);
}

std::optional<BootLogStopChoice> BootLogStopModel::Accept() const {
    if (!OkEnabled()) return std::nullopt;
    // m_selected is set only by Select after its bounds check, and Rescan clears it before it
    // replaces the list, so this entry exists.
    const BootLogListEntry& entry = m_entries[*m_selected];
    return BootLogStopChoice{entry.number, engine::ControlDevicePath(entry.number), m_bufferBytes,
                             DriverBufferMbOf(m_bufferBytes)};
}

}  // namespace tenrec::monitoring
