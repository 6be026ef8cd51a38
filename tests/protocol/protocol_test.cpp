// Layouts are pinned by static assertions in the headers; these tests check the
// values that are built rather than declared.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "protocol/byte_reader.h"
#include "protocol/capture_record.h"
#include "protocol/control_blocks.h"
#include "protocol/trigger_block.h"

namespace tenrec::protocol {
namespace {

TEST(TriggerBlockTest, DefaultBlockBytes) {
    const TriggerBlock b = DefaultTriggerBlock();
    std::array<std::uint8_t, 72> bytes{};
    // Copying the object's raw bytes checks the field layout and padding as they sit in memory,
    // not just the field values.
    std::memcpy(bytes.data(), &b, bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint8_t expected = 0;
        if (i == 4 || i == 9) expected = 1;      // TrgLength = 1, TrgPatternLength = 1
        if (i >= 26 && i < 42) expected = 0xFF;  // TrgPatternMask
        if (i >= 54 && i < 62) expected = 0xFF;  // TrgSetupMask
        EXPECT_EQ(bytes[i], expected) << "byte " << i;
    }
    EXPECT_EQ(b.TrgControl, 0) << "trigger off by default";
}

TEST(ByteReaderTest, ReadsStopAtTheEnd) {
    const std::array<std::uint8_t, 6> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    // Four bytes from offset 2 are bytes 3 to 6 read little-endian, giving 0x06050403; offset 3
    // would need a seventh byte.
    EXPECT_EQ(ReadLe<std::uint32_t>(bytes, 2), 0x06050403u);
    EXPECT_FALSE(ReadLe<std::uint32_t>(bytes, 3));
    EXPECT_FALSE(ReadLe<std::uint16_t>(bytes, 7));
    EXPECT_FALSE(ReadLe<std::uint64_t>(bytes, 0));

    // The reader advances only on success. The 2-byte read consumes 0x0201, the 8-byte read fails
    // with four bytes left, Take(4) consumes the rest, and Take(1) then fails.
    ByteReader r(bytes);
    EXPECT_EQ(r.Read<std::uint16_t>(), 0x0201u);
    EXPECT_FALSE(r.Read<std::uint64_t>());
    EXPECT_EQ(r.Offset(), 2u) << "a failed read leaves the cursor in place";
    EXPECT_TRUE(r.Take(4));
    EXPECT_FALSE(r.Take(1));
}

// The base flag values are pinned at compile time, so a change fails the build rather than a test.
static_assert(kRequestBaseFlags == 0x0005);
static_assert(kCompletionBaseFlags == 0x0003);
static_assert(kRecordOverhead == 52u, "a URB-less, data-less record is 52 + UrbLength bytes");

}  // namespace
}  // namespace tenrec::protocol
