// SCSI command descriptor blocks, sense keys and additional sense codes.
#include "app/decode/scsi.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace tenrec::decode {
namespace {

struct CommandCase {
    std::uint8_t opcode;
    std::string_view name;
    bool lba;
    bool length;
};

constexpr std::array<CommandCase, 35> kCommands{{
    {0x00, "Test Unit Ready", false, false},
    {0x01, "Rezero unit", false, false},
    {0x03, "REQUEST SENSE", false, true},
    {0x04, "FORMAT UNIT", false, false},
    {0x08, "READ(6)", true, true},
    {0x0A, "WRITE(6)", true, true},
    {0x0B, "SEEK(6)", true, false},
    {0x12, "INQUIRY", false, true},
    {0x13, "VERIFY(6)", false, false},
    {0x15, "MODE SELECT(6)", false, true},
    {0x1A, "MODE SENSE(6)", false, true},
    {0x1B, "START/STOP Unit", false, false},
    {0x1E, "MEDIUM REMOVAL", false, false},
    {0x23, "READ FORMAT CAPACITY", false, false},
    {0x25, "READ CAPACITY", false, false},
    {0x28, "READ", true, true},
    {0x2A, "WRITE", true, true},
    {0x2B, "SEEK", true, false},
    {0x2E, "WRITE VERIFY", true, true},
    {0x2F, "VERIFY", true, true},
    {0x3E, "READ LONG", true, true},
    {0x3F, "WRITE LONG", true, true},
    {0x55, "MODE SELECT(10)", false, true},
    {0x5A, "MODE SENSE(10)", false, true},
    {0x85, "ATA PASSTHROUGH(16)", false, true},
    {0x88, "READ(16)", true, true},
    {0x8A, "WRITE(16)", true, true},
    {0x8E, "WRITE VERIFY(16)", true, true},
    {0x8F, "VERIFY(16)", true, true},
    {0x9E, "READ CAPACITY(16)", false, false},
    {0xA1, "ATA PASSTHROUGH(12)", false, true},
    {0xA8, "READ(12)", true, true},
    {0xAA, "WRITE(12)", true, true},
    {0xAE, "WRITE VERIFY(12)", true, true},
    {0xAF, "VERIFY(12)", true, true},
}};

// A 16-byte CDB whose byte i is 0x10 + i, so each value shows which bytes it came from.
std::array<std::uint8_t, 16> PatternCdb(std::uint8_t opcode) {
    std::array<std::uint8_t, 16> cdb{};
    for (std::size_t i = 0; i < cdb.size(); ++i) cdb[i] = static_cast<std::uint8_t>(0x10 + i);
    cdb[0] = opcode;
    return cdb;
}

// The values PatternCdb yields for each CDB size.
std::optional<std::uint64_t> PatternLba(std::size_t size) {
    switch (size) {
        case 6:
            return 0x111213 & 0x1FFFFF;
        case 10:
        case 12:
            return 0x12131415;
        case 16:
            return 0x1213141516171819;
        default:
            return std::nullopt;
    }
}
std::optional<std::uint32_t> PatternLength(std::size_t size) {
    switch (size) {
        case 6:
            return 0x14;
        case 10:
            return 0x1718;
        case 12:
            return 0x16171819;
        case 16:
            return 0x1A1B1C1D;
        default:
            return std::nullopt;
    }
}

TEST(DecodeCdbTest, EveryCommandOfTheTable) {
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.name);
        const auto cdb = PatternCdb(c.opcode);
        const DecodedCdb d = DecodeCdb(cdb);
        const std::size_t size = CdbSize(c.opcode);
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.flags, 0x80 | (c.lba ? 0x01 : 0) | (c.length ? 0x02 : 0));
        EXPECT_EQ(d.lba, c.lba ? PatternLba(size) : std::nullopt);
        EXPECT_EQ(d.length, c.length ? PatternLength(size) : std::nullopt);
    }
}

TEST(DecodeCdbTest, CodesWithoutAnEntryDecodeToNothing) {
    std::array<bool, 256> listed{};
    for (const CommandCase& c : kCommands) listed[c.opcode] = true;
    for (unsigned code = 0; code < 256; ++code) {
        if (listed[code]) continue;
        const auto cdb = PatternCdb(static_cast<std::uint8_t>(code));
        const DecodedCdb d = DecodeCdb(cdb);
        EXPECT_EQ(d.flags, 0) << code;
        EXPECT_TRUE(d.name.empty()) << code;
        EXPECT_FALSE(d.lba || d.length) << code;
    }
    EXPECT_EQ(DecodeCdb({}).flags, 0);
}

TEST(DecodeCdbTest, CdbSizeByGroup) {
    const std::array<std::size_t, 8> sizes{6, 10, 10, 32, 16, 12, 6, 6};
    for (unsigned group = 0; group < 8; ++group) {
        EXPECT_EQ(CdbSize(static_cast<std::uint8_t>(group * 32)), sizes[group]) << group;
        EXPECT_EQ(CdbSize(static_cast<std::uint8_t>(group * 32 + 31)), sizes[group]) << group;
    }
}

TEST(DecodeCdbTest, WorkedExamples) {
    const std::vector<std::uint8_t> read10{0x28, 0, 0, 0x12, 0x34, 0x56, 0, 0, 0x08, 0};
    const DecodedCdb r10 = DecodeCdb(read10);
    EXPECT_EQ(r10.name, "READ");
    EXPECT_EQ(r10.lba, 0x123456u);
    EXPECT_EQ(r10.length, 8u);
    EXPECT_EQ(r10.flags, 0x83);

    const std::vector<std::uint8_t> read6{0x08, 0x3F, 0xFF, 0xFF, 0x00, 0x00};
    const DecodedCdb r6 = DecodeCdb(read6);
    EXPECT_EQ(r6.lba, 0x1FFFFFu) << "the top three bits of byte 1 are dropped";
    EXPECT_EQ(r6.length, 0u) << "a raw 0, not 256";

    const std::vector<std::uint8_t> inquiry{0x12, 0, 0, 0, 0x24, 0};
    const DecodedCdb inq = DecodeCdb(inquiry);
    EXPECT_EQ(inq.length, 36u);
    EXPECT_FALSE(inq.lba);
    EXPECT_EQ(inq.flags, 0x82);

    const std::vector<std::uint8_t> verify6{0x13, 0, 0, 1, 8, 0};
    EXPECT_EQ(DecodeCdb(verify6).name, "VERIFY(6)");
    EXPECT_EQ(DecodeCdb(verify6).flags, 0x80);
    const std::vector<std::uint8_t> verify10{0x2F, 0, 0, 0, 0, 1, 0, 0, 8, 0};
    EXPECT_EQ(DecodeCdb(verify10).flags, 0x83);

    const std::vector<std::uint8_t> vendor{0xC0, 1, 2, 3, 4, 5};
    EXPECT_EQ(DecodeCdb(vendor).flags, 0) << "group 6 would give 6 bytes, but 0xC0 has no entry";
}

TEST(DecodeCdbTest, FieldsBeyondTheGivenBytesAreLeftOut) {
    const std::vector<std::uint8_t> read10{0x28, 0, 0, 0, 0x10, 0x00, 0, 0};  // cut before the length
    const DecodedCdb d = DecodeCdb(read10);
    EXPECT_EQ(d.flags, 0x81);
    EXPECT_EQ(d.lba, 0x1000u);
    EXPECT_FALSE(d.length);

    const std::vector<std::uint8_t> read16{0x88, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(DecodeCdb(read16).flags, 0x80);
}

TEST(SenseTest, SenseKeyNames) {
    const std::array<std::string_view, 16> names{
        "NO SENSE",
        "RECOVERED ERROR",
        "NOT READY",
        "MEDIUM ERROR",
        "HARDWARE ERROR",
        "ILLEGAL REQUEST",
        "UNIT ATTENTION",
        "DATA PROTECT",
        "BLANK CHECK",
        "VENDOR SPECIFIC",
        "COPY ABORTED",
        "ABORTED COMMAND",
        "",
        "VOLUME OVERFLOW",
        "MISCOMPARE",
        "",
    };
    for (unsigned key = 0; key < 256; ++key) {
        EXPECT_EQ(SenseKeyName(static_cast<std::uint8_t>(key)), key < 16 ? names[key] : "") << key;
    }
}

TEST(SenseTest, SenseCodeTexts) {
    struct Case {
        std::uint8_t asc;
        std::uint8_t ascq;
        std::string_view text;
    };
    for (const Case& c : {
             Case{0x03, 0x00, "write fault"},
             Case{0x03, 0x02, "write fault"},
             Case{0x04, 0x01, "becomming ready"},
             Case{0x04, 0x04, "format in progress"},
             Case{0x04, 0x07, "operation in progress"},
             Case{0x04, 0x08, "long write progress"},
             Case{0x04, 0x00, "incompatible media or unknown format"},
             Case{0x04, 0x02, "incompatible media or unknown format"},
             Case{0x0C, 0x00, "write error"},
             Case{0x11, 0x01, "read error"},
             Case{0x20, 0x00, "invalid command"},
             Case{0x21, 0x00, "block address error"},
             Case{0x24, 0x00, "invalid cdb"},
             Case{0x25, 0x00, "logical unit not support"},
             Case{0x26, 0x01, "logical unit not support"},
             Case{0x28, 0x00, "MEDIA CHANGE"},
             Case{0x29, 0x03, "Power On Reset or Bus Reset"},
             Case{0x30, 0x01, "incompatible media or unknown format"},
             Case{0x31, 0x00, "format fail"},
             Case{0x3A, 0x01, "medium not present - tray closed"},
             Case{0x3A, 0x02, "medium not present - tray open"},
             Case{0x3A, 0x00, "no media"},
             Case{0x00, 0x00, ""},
             Case{0x05, 0x00, ""},
             Case{0x27, 0x00, ""},
             Case{0xFF, 0xFF, ""},
         }) {
        EXPECT_EQ(SenseCodeText(c.asc, c.ascq), c.text) << std::hex << int{c.asc} << "/" << int{c.ascq};
    }
}

}  // namespace
}  // namespace tenrec::decode
