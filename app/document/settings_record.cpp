/*
 * Builds the default settings record and turns it into, and back from, the 204 bytes a capture
 * file header stores. DefaultSettingsRecord pairs the monitor defaults with the new-document
 * filter defaults. Both byte conversions copy the packed struct whole, so reserved bytes pass
 * through unchanged.
 */
#include "app/document/settings_record.h"

#include <cstring>

namespace tenrec::document {

MonitorSettings DefaultMonitorSettings() noexcept {
    // Value-initialising zeroes every reserved byte and every field not set below.
    MonitorSettings m{};
    m.MonitorMode = kMonitorModeDriver;
    m.DriverBufferMB = 32;
    m.AppBufferMB = 128;
    m.DataLogSize = 65536;
    m.FreeRun = 0;
    m.AppMonitor = 0;
    m.InferSetupPacket = 1;
    m.SetupOnRequest = 1;
    m.SenseDataSearch = 1;
    m.Trigger = protocol::DefaultTriggerBlock();
    return m;
}

FilterSettings NewDocumentFilterSettings() noexcept {
    FilterSettings f{};
    f.FilterDirection = kFilterDirectionBoth;
    // Every entry holds the end marker, so the endpoint list starts out empty.
    f.FilterEndpoints.fill(kNoEndpoint);
    f.FilterNoEndpoint = 1;
    // A non-zero byte lists its function, so all 45 are listed.
    f.FilterFunctions.fill(0xFF);
    return f;
}

SettingsRecord DefaultSettingsRecord() noexcept {
    return SettingsRecord{DefaultMonitorSettings(), NewDocumentFilterSettings()};
}

std::array<std::uint8_t, kSettingsRecordSize> SettingsRecordBytes(const SettingsRecord& record) noexcept {
    std::array<std::uint8_t, kSettingsRecordSize> bytes{};
    std::memcpy(bytes.data(), &record, bytes.size());
    return bytes;
}

SettingsRecord SettingsRecordFromBytes(const std::array<std::uint8_t, kSettingsRecordSize>& bytes) noexcept {
    SettingsRecord record;
    std::memcpy(&record, bytes.data(), bytes.size());
    return record;
}

}  // namespace tenrec::document
