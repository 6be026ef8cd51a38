#include "app/document/settings_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tenrec::document {
namespace {

struct ExpectedBytes {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
};

// Checked on the stored bytes, so the offsets of the file format are tested as well.
TEST(SettingsRecordTest, DefaultsAtProgramStartAreStoredAtTheirOffsets) {
    const auto bytes = SettingsRecordBytes(DefaultSettingsRecord());
    const std::vector<ExpectedBytes> expected = {
        {0, {0, 0, 0, 0}},
        {4, {1}},                                        // MonitorMode: driver monitor mode
        {8, {32, 0}},                                    // DriverBufferMB
        {10, {128, 0}},                                  // AppBufferMB
        {12, {0x00, 0x00, 0x01, 0x00}},                  // DataLogSize 65536
        {20, {0, 0}},                                    // FreeRun, AppMonitor
        {25, {1, 1, 1}},                                 // InferSetupPacket, SetupOnRequest, SenseDataSearch
        {28, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},            // trigger off, TrgLength 1, TrgPatternLength 1
        {28 + 26, std::vector<std::uint8_t>(16, 0xFF)},  // TrgPatternMask
        {28 + 54, std::vector<std::uint8_t>(8, 0xFF)},   // TrgSetupMask
        {100, {0, 3, 0}},                                // FilterEnabled, FilterDirection both, FilterRangeOn
        {103, std::vector<std::uint8_t>(18, 0)},         // range, reserved, FilterEndpointOn
        {121, std::vector<std::uint8_t>(32, 0xFF)},      // FilterEndpoints
        {153, {1, 0}},                                   // FilterNoEndpoint, FilterFunctionOn
        {155, std::vector<std::uint8_t>(45, 0xFF)},      // FilterFunctions
        {200, {0, 0, 0, 0}},                             // CBW/CSW condition, LUN, state
    };
    for (const auto& e : expected) {
        for (std::size_t i = 0; i < e.bytes.size(); ++i) {
            EXPECT_EQ(bytes[e.offset + i], e.bytes[i]) << "byte " << e.offset + i;
        }
    }
}

TEST(SettingsRecordTest, BytesRoundTripIncludingUnnamedOnes) {
    std::array<std::uint8_t, kSettingsRecordSize> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    bytes[2] = 37;  // an unnamed byte a driver-written header sets
    const SettingsRecord record = SettingsRecordFromBytes(bytes);
    EXPECT_EQ(SettingsRecordBytes(record), bytes);
    EXPECT_EQ(record.Monitor.MonitorMode, bytes[4]);
    EXPECT_EQ(record.Monitor.DataLogSize, 0x6C655E57u);  // bytes 12..15 little-endian
    EXPECT_EQ(record.Filter.FilterCbwCswState, bytes[203]);
}

}  // namespace
}  // namespace tenrec::document
