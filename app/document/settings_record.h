#pragma once
// The settings record: how the next capture is made (MonitorSettings) and which packets
// of a capture are listed (FilterSettings). The 204 bytes are stored unchanged in every
// capture data file header, so this layout is a file format: little-endian, unaligned.
// Unnamed bytes are kept as they come (a driver-written header puts values there).

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/trigger_block.h"

namespace tenrec::document {

/// Values of `MonitorSettings::MonitorMode`.
inline constexpr std::uint8_t kMonitorModeApplication = 0;
inline constexpr std::uint8_t kMonitorModeDriver = 1;
/// Driver monitor mode on a device that logs since its connection (the run ends that logging).
inline constexpr std::uint8_t kMonitorModeDriverBootLog = 3;

/// Values of `FilterSettings::FilterDirection`; any other value lists both kinds.
inline constexpr std::uint8_t kFilterDirectionRequests = 1;
inline constexpr std::uint8_t kFilterDirectionCompletions = 2;
inline constexpr std::uint8_t kFilterDirectionBoth = 3;

/// One byte per entry of the URB function choice list.
inline constexpr std::size_t kFilterFunctionCount = 45;
inline constexpr std::size_t kFilterEndpointCount = 32;
/// Marks the end of `FilterEndpoints` and an unused entry.
inline constexpr std::uint8_t kNoEndpoint = 0xFF;

/// The per-URB data limits the monitor start dialog offers.
inline constexpr std::array<std::uint32_t, 8> kDataLogSizeChoices{32,     512,    2048,   65536,
                                                                  131072, 262144, 524288, 1048576};

#pragma pack(push, 1)
/// Bytes 0..99 of the settings record.
struct MonitorSettings {
    std::array<std::uint8_t, 4> Reserved0;
    std::uint8_t MonitorMode;  // kMonitorMode*
    std::array<std::uint8_t, 3> Reserved5;
    std::uint16_t DriverBufferMB;  // capture buffer for driver monitor mode
    std::uint16_t AppBufferMB;     // buffer for application monitor mode
    std::uint32_t DataLogSize;     // most transfer-data bytes recorded per URB
    std::array<std::uint8_t, 4> Reserved16;
    std::uint8_t FreeRun;     // 0 one-shot, 1 free-run
    std::uint8_t AppMonitor;  // 1 = application monitor mode chosen
    std::array<std::uint8_t, 3> Reserved22;
    std::uint8_t InferSetupPacket;  // derive setup packets when the URB carries none
    std::uint8_t SetupOnRequest;    // process setup packets of request records too
    std::uint8_t SenseDataSearch;   // look for sense data after REQUEST SENSE
    protocol::TriggerBlock Trigger;
};

/// Bytes 100..203 of the settings record.
struct FilterSettings {
    std::uint8_t FilterEnabled;
    std::uint8_t FilterDirection;  // kFilterDirection*
    std::uint8_t FilterRangeOn;
    std::uint32_t FilterRangeFirst;  // first PacketNumber listed
    std::uint32_t FilterRangeLast;   // last PacketNumber listed
    std::array<std::uint8_t, 9> Reserved11;
    std::uint8_t FilterEndpointOn;
    std::array<std::uint8_t, kFilterEndpointCount> FilterEndpoints;  // kNoEndpoint after the last
    std::uint8_t FilterNoEndpoint;  // non-zero: records without endpoint information pass too
    std::uint8_t FilterFunctionOn;
    std::array<std::uint8_t, kFilterFunctionCount> FilterFunctions;  // non-zero = listed
    std::uint8_t FilterCbwCswOn;
    std::uint8_t FilterLunOnly;
    std::uint8_t FilterLun;
    std::uint8_t FilterCbwCswState;  // 1 = inside a listed Bulk-Only transaction; persists
};

/// The whole record as it is stored at offset 1404 of a capture file header.
struct SettingsRecord {
    MonitorSettings Monitor;
    FilterSettings Filter;
};
#pragma pack(pop)

static_assert(sizeof(MonitorSettings) == 100);
static_assert(offsetof(MonitorSettings, MonitorMode) == 4);
static_assert(offsetof(MonitorSettings, DriverBufferMB) == 8);
static_assert(offsetof(MonitorSettings, AppBufferMB) == 10);
static_assert(offsetof(MonitorSettings, DataLogSize) == 12);
static_assert(offsetof(MonitorSettings, FreeRun) == 20);
static_assert(offsetof(MonitorSettings, AppMonitor) == 21);
static_assert(offsetof(MonitorSettings, InferSetupPacket) == 25);
static_assert(offsetof(MonitorSettings, SetupOnRequest) == 26);
static_assert(offsetof(MonitorSettings, SenseDataSearch) == 27);
static_assert(offsetof(MonitorSettings, Trigger) == 28);

static_assert(sizeof(FilterSettings) == 104);
static_assert(offsetof(FilterSettings, FilterDirection) == 1);
static_assert(offsetof(FilterSettings, FilterRangeOn) == 2);
static_assert(offsetof(FilterSettings, FilterRangeFirst) == 3);
static_assert(offsetof(FilterSettings, FilterRangeLast) == 7);
static_assert(offsetof(FilterSettings, FilterEndpointOn) == 20);
static_assert(offsetof(FilterSettings, FilterEndpoints) == 21);
static_assert(offsetof(FilterSettings, FilterNoEndpoint) == 53);
static_assert(offsetof(FilterSettings, FilterFunctionOn) == 54);
static_assert(offsetof(FilterSettings, FilterFunctions) == 55);
static_assert(offsetof(FilterSettings, FilterCbwCswOn) == 100);
static_assert(offsetof(FilterSettings, FilterLunOnly) == 101);
static_assert(offsetof(FilterSettings, FilterLun) == 102);
static_assert(offsetof(FilterSettings, FilterCbwCswState) == 103);

static_assert(sizeof(SettingsRecord) == 204);
static_assert(offsetof(SettingsRecord, Filter) == 100);

inline constexpr std::size_t kSettingsRecordSize = sizeof(SettingsRecord);

/// `MonitorSettings` as every program start sets them.
[[nodiscard]] MonitorSettings DefaultMonitorSettings() noexcept;

/// `FilterSettings` as a new (empty) document sets them: filter off, every endpoint and
/// function listed, records without endpoint information listed.
[[nodiscard]] FilterSettings NewDocumentFilterSettings() noexcept;

/// The record at program start: default monitor settings and new-document filter settings.
[[nodiscard]] SettingsRecord DefaultSettingsRecord() noexcept;

/// The record's 204 bytes exactly as a capture file header stores them.
[[nodiscard]] std::array<std::uint8_t, kSettingsRecordSize> SettingsRecordBytes(
    const SettingsRecord& record) noexcept;

/// The record stored in `bytes` (exactly 204 bytes are copied; every byte is kept).
[[nodiscard]] SettingsRecord SettingsRecordFromBytes(
    const std::array<std::uint8_t, kSettingsRecordSize>& bytes) noexcept;

}  // namespace tenrec::document
