// SCSI command descriptor blocks, sense keys and additional sense codes.
#include "app/decode/scsi.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tenrec::decode {
namespace {

struct CommandCase {
    std::uint8_t opcode;
    std::string_view standard;  // what the command standards call this operation code
    std::string_view name;      // what the system shows
    bool lba;
    bool length;
};

// Operation codes with the standards' names as Wireshark's SCSI dissectors list them
// (`tshark -G values`, fields scsi_sbc.opcode, scsi.spc.opcode and scsi_ssc.opcode), except
// where marked: 0x01 and 0x0B are SBC-1's (obsolete since; the SSC list reuses both codes),
// 0x23 is MMC's, 0x85 and 0xA1 are SAT's, and 0x9E is the service action that READ CAPACITY(16)
// is of SERVICE ACTION IN(16).
constexpr std::array<CommandCase, 35> kCommands{{
    {0x00, "Test Unit Ready", "Test Unit Ready", false, false},
    {0x01, "Rezero Unit", "Rezero unit", false, false},  // SBC-1
    {0x03, "Request Sense", "REQUEST SENSE", false, true},
    {0x04, "Format Unit", "FORMAT UNIT", false, false},
    {0x08, "Read(6)", "READ(6)", true, true},
    {0x0A, "Write(6)", "WRITE(6)", true, true},
    {0x0B, "Seek(6)", "SEEK(6)", true, false},  // SBC-1
    {0x12, "Inquiry", "INQUIRY", false, true},
    {0x13, "Verify(6)", "VERIFY(6)", false, false},
    {0x15, "Mode Select(6)", "MODE SELECT(6)", false, true},
    {0x1A, "Mode Sense(6)", "MODE SENSE(6)", false, true},
    {0x1B, "Start Stop Unit", "START/STOP Unit", false, false},
    {0x1E, "Prevent/Allow Medium Removal", "MEDIUM REMOVAL", false, false},
    {0x23, "Read Format Capacities", "READ FORMAT CAPACITY", false, false},  // MMC
    {0x25, "Read Capacity(10)", "READ CAPACITY", false, false},
    {0x28, "Read(10)", "READ", true, true},
    {0x2A, "Write(10)", "WRITE", true, true},
    {0x2B, "Seek(10)", "SEEK", true, false},
    {0x2E, "Write & Verify(10)", "WRITE VERIFY", true, true},
    {0x2F, "Verify(10)", "VERIFY", true, true},
    {0x3E, "Read Long(10)", "READ LONG", true, true},
    {0x3F, "Write Long", "WRITE LONG", true, true},
    {0x55, "Mode Select(10)", "MODE SELECT(10)", false, true},
    {0x5A, "Mode Sense(10)", "MODE SENSE(10)", false, true},
    {0x85, "ATA Pass-Through(16)", "ATA PASSTHROUGH(16)", false, true},  // SAT
    {0x88, "Read(16)", "READ(16)", true, true},
    {0x8A, "Write(16)", "WRITE(16)", true, true},
    {0x8E, "Write & Verify(16)", "WRITE VERIFY(16)", true, true},
    {0x8F, "Verify(16)", "VERIFY(16)", true, true},
    {0x9E, "Read Capacity(16)", "READ CAPACITY(16)", false, false},      // SBC service action 0x10
    {0xA1, "ATA Pass-Through(12)", "ATA PASSTHROUGH(12)", false, true},  // SAT
    {0xA8, "Read(12)", "READ(12)", true, true},
    {0xAA, "Write(12)", "WRITE(12)", true, true},
    {0xAE, "Write & Verify(12)", "WRITE VERIFY(12)", true, true},
    {0xAF, "Verify(12)", "VERIFY(12)", true, true},
}};

// CDB sizes by group (operation code / 32) in SPC: 6, 10, 10, reserved (0x7F, the
// variable-length CDB, is 32 bytes at least), 16, 12, vendor-specific (6).
constexpr std::array<std::size_t, 8> kSpcGroupSize{6, 10, 10, 32, 16, 12, 6, 6};

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

// The table's own consistency with the standards: the system's name starts with a word of the
// standard's name, and a size it names is the CDB size of the code's group.
TEST(DecodeCdbTest, TheTableMatchesTheStandardsNames) {
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.name);
        const std::string name = Upper(c.name);
        const std::string firstWord = name.substr(0, name.find_first_of(" /("));
        EXPECT_NE(Upper(c.standard).find(firstWord), std::string::npos) << c.standard;
        const std::size_t open = name.find('(');
        if (open == std::string::npos) continue;
        EXPECT_EQ(name.substr(open), "(" + std::to_string(kSpcGroupSize[c.opcode >> 5]) + ")");
        EXPECT_EQ(Upper(c.standard).substr(Upper(c.standard).find('(')), name.substr(open));
    }
}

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
        const std::size_t size = kSpcGroupSize[c.opcode >> 5];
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

// The first and last code of every group.
static_assert(CdbSize(0x00) == 6 && CdbSize(0x1F) == 6);
static_assert(CdbSize(0x20) == 10 && CdbSize(0x3F) == 10);
static_assert(CdbSize(0x40) == 10 && CdbSize(0x5F) == 10);
static_assert(CdbSize(0x60) == 32 && CdbSize(0x7F) == 32);
static_assert(CdbSize(0x80) == 16 && CdbSize(0x9F) == 16);
static_assert(CdbSize(0xA0) == 12 && CdbSize(0xBF) == 12);
static_assert(CdbSize(0xC0) == 6 && CdbSize(0xDF) == 6);
static_assert(CdbSize(0xE0) == 6 && CdbSize(0xFF) == 6);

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

// SPC's sense key names; 0x0C (obsolete) and 0x0F (reserved) have none.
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

// Each code with what SPC's table calls it (as `tshark -G values` lists it, field
// scsi.sns.ascascq; 03/02, 04/08 and 0C/00 are from SPC-4's table, which that list lacks), so a
// reader can check that each of the system's texts sits on the code it describes.
TEST(SenseTest, SenseCodeTexts) {
    struct Case {
        std::uint8_t asc;
        std::uint8_t ascq;
        std::string_view text;
        std::string_view standard;
    };
    for (const Case& c : {
             Case{0x03, 0x00, "write fault", "Peripheral Device Write Fault"},
             Case{0x03, 0x02, "write fault", "Excessive Write Errors"},
             Case{0x04, 0x01, "becomming ready", "Logical Unit Is In Process Of Becoming Ready"},
             Case{0x04, 0x04, "format in progress", "Logical Unit Not Ready, Format In Progress"},
             Case{0x04, 0x07, "operation in progress", "Logical Unit Not Ready, Operation In Progress"},
             Case{0x04, 0x08, "long write progress", "Logical Unit Not Ready, Long Write In Progress"},
             Case{0x04, 0x00, "incompatible media or unknown format",
                  "Logical Unit Not Ready, Cause Not Reportable"},
             Case{0x04, 0x02, "incompatible media or unknown format",
                  "Logical Unit Not Ready, Initializing Cmd. Required"},
             Case{0x0C, 0x00, "write error", "Write Error"},
             Case{0x11, 0x01, "read error", "Read Retries Exhausted"},
             Case{0x20, 0x00, "invalid command", "Invalid Command Operation Code"},
             Case{0x21, 0x00, "block address error", "Logical Block Address Out Of Range"},
             Case{0x24, 0x00, "invalid cdb", "Invalid Field In Cdb"},
             Case{0x25, 0x00, "logical unit not support", "Logical Unit Not Supported"},
             Case{0x26, 0x01, "logical unit not support", "Parameter Not Supported"},
             Case{0x28, 0x00, "MEDIA CHANGE", "Not Ready To Ready Change, Medium May Have Changed"},
             Case{0x29, 0x03, "Power On Reset or Bus Reset", "Bus Device Reset Function Occurred"},
             Case{0x30, 0x01, "incompatible media or unknown format", "Cannot Read Medium - Unknown Format"},
             Case{0x31, 0x00, "format fail", "Medium Format Corrupted"},
             Case{0x3A, 0x01, "medium not present - tray closed", "Medium Not Present - Tray Closed"},
             Case{0x3A, 0x02, "medium not present - tray open", "Medium Not Present - Tray Open"},
             Case{0x3A, 0x00, "no media", "Medium Not Present"},
             Case{0x00, 0x00, "", "No Additional Sense Information"},
             Case{0x05, 0x00, "", "Logical Unit Does Not Respond To Selection"},
             Case{0x27, 0x00, "", "Write Protected"},
             Case{0xFF, 0xFF, "", ""},
         }) {
        EXPECT_EQ(SenseCodeText(c.asc, c.ascq), c.text)
            << std::hex << int{c.asc} << "/" << int{c.ascq} << " " << c.standard;
    }
}

}  // namespace
}  // namespace tenrec::decode
