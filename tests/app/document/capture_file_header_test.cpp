/*
 * Checks the capture file header in both directions: BuildCaptureHeader turns a CaptureInfo into
 * the fixed-size header bytes, and ReadCaptureHeader checks such bytes, fills a CaptureInfo and
 * returns a HeaderCheck. The tests read and patch the bytes at raw offsets listed here, so the
 * layout is checked apart from the header struct. FullInfo sets every item, and PreviousState sets
 * each item to something else, so a read shows which items it replaced and which it kept. The
 * cases cover refusals, validity groups, the CSV limit, times, flag-dependent items, text slots,
 * the code page 932 comment, the trigger pattern and the record-size bound.
 */
#include "app/document/capture_file_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/document/ansi_code_page.h"
#include "app/document/utf16_text.h"
#include "protocol/little_endian.h"

namespace tenrec::document {
namespace {

using Header = std::array<std::uint8_t, kCaptureHeaderSize>;

// Raw offsets, written out here rather than taken from the struct, so that a wrong struct
// layout fails these tests.
constexpr std::size_t kOffTotalLength = 16, kOffSettingsOffset = 20, kOffHeaderLength = 24,
                      kOffStreamLength = 28, kOffFormatMarker = 32, kOffHeaderFlags = 36, kOffCsvMode = 39,
                      kOffCsvLimit = 40, kOffIdentityValid = 48, kOffTimesValid = 49, kOffStringsValid = 50,
                      kOffDeviceIdValid = 52, kOffCompatibleIdValid = 54, kOffInstanceIdValid = 56,
                      kOffVendorId = 60, kOffStartTime = 68, kOffEndTime = 84, kOffDeviceId = 364,
                      kOffCompatibleId = 620, kOffOsVersion = 876, kOffServicePack = 892,
                      kOffComputerName = 1148, kOffSettings = 1404, kOffDeviceText = 1608,
                      kOffInstanceId = 1864, kOffDeviceDesc = 2120, kOffMfg = 2376, kOffLocationInfo = 2632,
                      kOffCommentTag = 2888, kOffComment = 2892, kOffCommentEndTag = 3916;

// Reads a little-endian value at a raw byte offset, which is how the file stores it whatever the
// host's byte order.
std::uint16_t Get16(const Header& h, std::size_t off) {
    return protocol::LoadLe<std::uint16_t>(h.data() + off);
}
std::uint32_t Get32(const Header& h, std::size_t off) {
    return protocol::LoadLe<std::uint32_t>(h.data() + off);
}
// Little-endian stores at a raw offset, used to patch single fields of a built header.
void Set16(Header& h, std::size_t off, std::uint16_t v) { protocol::StoreLe(h.data() + off, v); }
void Set32(Header& h, std::size_t off, std::uint32_t v) { protocol::StoreLe(h.data() + off, v); }
// Writes only the code units of text and no NUL after them, so the rest of the slot keeps its old
// bytes; a 128-unit text fills a 256-byte slot and leaves no terminator.
void SetSlot(Header& h, std::size_t off, std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) Set16(h, off + 2 * i, static_cast<std::uint16_t>(text[i]));
}
// Decodes the whole kTextSlotSize bytes from off through ReadUtf16Slot, so the expected texts go
// through the same slot decoding that the reader uses.
std::u16string Slot(const Header& h, std::size_t off) {
    return ReadUtf16Slot(std::span<const std::uint8_t>(h).subspan(off, kTextSlotSize));
}

// Day of week is fixed at 3, and minute, second and millisecond at 4, 5 and 678, so only year,
// month, day and hour differ between the times built here.
protocol::SystemTime Time(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour) {
    return {year, month, 3, day, hour, 4, 5, 678};
}

// Sets every item a header carries, including both flag-controlled items. The slot checks in the
// first test show the text order: deviceText, deviceDesc, mfg, locationInfo, deviceId,
// compatibleId, instanceId.
CaptureInfo FullInfo() {
    CaptureInfo info;
    info.identity = {0x0781, 0x5567, 8, 6, 0x50};
    info.monitorStartTime = Time(2024, 5, 1, 12);
    info.monitorEndTime = Time(2024, 5, 1, 13);
    info.texts = {u"USB Mass Storage",     u"USB 大容量記憶装置",          u"Vendor",
                  u"Port_#0001.Hub_#0002", u"USB\\VID_0781&PID_5567\\123", u"USB\\Class_08&SubClass_06",
                  u"USB\\VID_0781\\1"};
    info.comment = u"計測メモ: first run";
    info.csv = {kCsvModeUser, 100};
    info.headerFlags = HDR_OS_INFO | HDR_COMPUTER_NAME | HDR_X64;
    info.osVersion = {10, 0, 19045, 2};
    info.osServicePack = u"Service Pack 1";
    info.computerName = u"LAB-PC";
    info.settings.Monitor.DataLogSize = 2048;
    info.settings.Filter.FilterEnabled = 1;
    return info;
}

/// A fresh state whose every item differs from FullInfo, to see which items a read replaces.
CaptureInfo PreviousState() {
    CaptureInfo info;
    info.identity = {1, 2, 3, 4, 5};
    info.monitorStartTime = Time(2001, 1, 1, 1);
    info.monitorEndTime = Time(2001, 1, 1, 2);
    info.texts = {u"old text", u"old desc", u"old mfg", u"old loc", u"old id", u"old compat", u"old inst"};
    info.comment = u"old comment";
    return info;
}

// info is taken by copy because BuildCaptureHeader writes the normalised CSV limit back into the
// info it gets, and the copy leaves the caller's value untouched; streamLength defaults to zero.
Header Build(CaptureInfo info, std::uint32_t streamLength = 0) {
    return BuildCaptureHeader(info, streamLength);
}

TEST(CaptureFileHeaderTest, BuiltHeaderHasTheFixedFieldsAndEveryValidityMarked) {
    // With a stream length of 1000, the total length is 4096 + 1000 = 5096, and the settings
    // offset equals kOffSettings.
    const Header h = Build(FullInfo(), 1000);
    EXPECT_EQ(std::memcmp(h.data(), "TENREC  ZEB!.zb\0", 16), 0);
    EXPECT_EQ(Get32(h, kOffTotalLength), 5096u);
    EXPECT_EQ(Get32(h, kOffSettingsOffset), 1404u);
    EXPECT_EQ(Get32(h, kOffHeaderLength), 4096u);
    EXPECT_EQ(Get32(h, kOffStreamLength), 1000u);
    EXPECT_EQ(Get32(h, kOffFormatMarker), 1u);
    // 0xB000 is the combination of the three flags that FullInfo sets.
    EXPECT_EQ(Get16(h, kOffHeaderFlags), 0xB000);
    EXPECT_EQ(h[kOffIdentityValid], 1);
    EXPECT_EQ(h[kOffTimesValid], 1);
    for (std::size_t off :
         {kOffStringsValid, kOffDeviceIdValid, kOffCompatibleIdValid, kOffInstanceIdValid}) {
        EXPECT_EQ(Get16(h, off), 1) << off;
    }
    EXPECT_EQ(Get16(h, kOffVendorId), 0x0781);
    EXPECT_EQ(Get16(h, kOffVendorId + 2), 0x5567);
    // Bytes 64 to 66 hold the last three identity values, directly after the vendor and product
    // ids.
    EXPECT_EQ(h[64], 8);
    EXPECT_EQ(h[65], 6);
    EXPECT_EQ(h[66], 0x50);
    EXPECT_EQ(Get16(h, kOffStartTime), 2024);
    EXPECT_EQ(Get16(h, kOffEndTime + 8), 13);  // wHour of the end time
    EXPECT_EQ(Get32(h, kOffOsVersion + 8), 19045u);
    EXPECT_EQ(Slot(h, kOffServicePack), u"Service Pack 1");
    EXPECT_EQ(Slot(h, kOffComputerName), u"LAB-PC");
    EXPECT_EQ(Slot(h, kOffDeviceText), u"USB Mass Storage");
    EXPECT_EQ(Slot(h, kOffDeviceDesc), u"USB 大容量記憶装置");
    EXPECT_EQ(Slot(h, kOffMfg), u"Vendor");
    EXPECT_EQ(Slot(h, kOffLocationInfo), u"Port_#0001.Hub_#0002");
    EXPECT_EQ(Slot(h, kOffDeviceId), u"USB\\VID_0781&PID_5567\\123");
    EXPECT_EQ(Slot(h, kOffCompatibleId), u"USB\\Class_08&SubClass_06");
    EXPECT_EQ(Slot(h, kOffInstanceId), u"USB\\VID_0781\\1");
    EXPECT_EQ(std::memcmp(h.data() + kOffCommentTag, "ZEB!", 4), 0);
    EXPECT_EQ(std::memcmp(h.data() + kOffCommentEndTag, "Qiwa", 4), 0);
    EXPECT_EQ(Get32(h, kOffSettings + 12), 2048u);  // DataLogSize inside the settings record
    EXPECT_EQ(h[kOffSettings + 100], 1);            // FilterEnabled
    // Everything after the comment end tag, from 3916 + 4 = 3920 to the end of the header, must be
    // zero.
    for (std::size_t i = 3920; i < kCaptureHeaderSize; ++i) ASSERT_EQ(h[i], 0) << i;
}

TEST(CaptureFileHeaderTest, SavingAfterOpeningReproducesTheHeader) {
    // The header is read into a state that differs in every item and then built again with the
    // same stream length; equal bytes show that the read took over every item the builder writes.
    const Header first = Build(FullInfo(), 777);
    CaptureInfo reopened = PreviousState();
    ASSERT_EQ(ReadCaptureHeader(first, reopened), HeaderCheck::Accepted);
    EXPECT_EQ(Build(reopened, 777), first);

    const CaptureInfo full = FullInfo();
    EXPECT_EQ(reopened.identity, full.identity);
    EXPECT_EQ(reopened.texts, full.texts);
    EXPECT_EQ(reopened.comment, full.comment);
    EXPECT_EQ(reopened.osVersion, full.osVersion);
    EXPECT_EQ(reopened.computerName, full.computerName);
    EXPECT_TRUE(reopened.x64Layout);
    // 2048 is FullInfo's DataLogSize; the read derives maxRecordSize from it with the same
    // allowance as MaxRecordSizeFor.
    EXPECT_EQ(reopened.maxRecordSize, 2048u + 65588u);
}

// --- refusals -----------------------------------------------------------------------------

TEST(CaptureFileHeaderTest, EverySignatureByteIsCompared) {
    // The low bit of each of the 16 signature bytes is flipped in turn on a fresh header, which
    // shows that each byte is compared on its own.
    for (std::size_t i = 0; i < 16; ++i) {
        Header h = Build(FullInfo());
        h[i] ^= 0x01;
        CaptureInfo info = PreviousState();
        EXPECT_EQ(ReadCaptureHeader(h, info), HeaderCheck::BadSignature) << "byte " << i;
        EXPECT_EQ(info.comment, u"old comment") << "a refused header changes nothing";
    }
}

// One 32-bit value to write at offset, and the HeaderCheck the read must then return.
struct FieldCase {
    const char* name;
    std::size_t offset;
    std::uint32_t value;
    HeaderCheck expected;
};

class HeaderFieldTest : public ::testing::TestWithParam<FieldCase> {};

// Set32 overwrites four bytes, so the two comment-tag cases replace the whole tag.
TEST_P(HeaderFieldTest, OnlySignatureSettingsOffsetAndFormatMarkerAreChecked) {
    const FieldCase& c = GetParam();
    Header h = Build(FullInfo(), 500);
    Set32(h, c.offset, c.value);
    CaptureInfo info;
    EXPECT_EQ(ReadCaptureHeader(h, info), c.expected);
}

// Only a zero settings offset and a format marker of zero or all ones are refused. Another
// settings offset (7), another marker (2), changed lengths and changed tags are all accepted, so
// the reader does not check those fields.
INSTANTIATE_TEST_SUITE_P(
    Fields, HeaderFieldTest,
    ::testing::Values(FieldCase{"SettingsOffsetZero", kOffSettingsOffset, 0, HeaderCheck::NoSettingsOffset},
                      FieldCase{"SettingsOffsetOther", kOffSettingsOffset, 7, HeaderCheck::Accepted},
                      FieldCase{"FormatMarkerZero", kOffFormatMarker, 0, HeaderCheck::BadFormatMarker},
                      FieldCase{"FormatMarkerAllOnes", kOffFormatMarker, 0xFFFFFFFF,
                                HeaderCheck::BadFormatMarker},
                      FieldCase{"FormatMarkerTwo", kOffFormatMarker, 2, HeaderCheck::Accepted},
                      FieldCase{"TotalLengthZero", kOffTotalLength, 0, HeaderCheck::Accepted},
                      FieldCase{"HeaderLengthWrong", kOffHeaderLength, 12, HeaderCheck::Accepted},
                      FieldCase{"StreamLengthDisagrees", kOffStreamLength, 123456, HeaderCheck::Accepted},
                      FieldCase{"CommentTagChanged", kOffCommentTag, 0x41414141, HeaderCheck::Accepted},
                      FieldCase{"CommentEndTagChanged", kOffCommentEndTag, 0, HeaderCheck::Accepted}),
    [](const auto& p) { return std::string(p.param.name); });

// kCaptureHeaderReadSize bytes is the shortest prefix that is accepted, and one byte less gives
// Truncated; the instance id slot lies inside that prefix and is still read from it.
TEST(CaptureFileHeaderTest, FewerThan3920BytesAreRefusedAnd3920Suffice) {
    const Header h = Build(FullInfo());
    CaptureInfo info;
    EXPECT_EQ(ReadCaptureHeader(std::span(h).first(kCaptureHeaderReadSize - 1), info),
              HeaderCheck::Truncated);
    EXPECT_EQ(ReadCaptureHeader(std::span(h).first(kCaptureHeaderReadSize), info), HeaderCheck::Accepted);
    EXPECT_EQ(info.texts.instanceId, u"USB\\VID_0781\\1");
}

// --- validity groups ----------------------------------------------------------------------

struct GroupCase {
    const char* name;
    std::size_t validOffset;
    bool wide;  // u16 validity field
};

class ValidityGroupTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(ValidityGroupTest, AnUnmarkedGroupKeepsItsPreviousValues) {
    // Clears the validity field of one group, as one byte or two depending on wide, then reads
    // into PreviousState.
    const GroupCase& c = GetParam();
    Header h = Build(FullInfo());
    if (c.wide) {
        Set16(h, c.validOffset, 0);
    } else {
        h[c.validOffset] = 0;
    }
    CaptureInfo info = PreviousState();
    const CaptureInfo previous = PreviousState();
    const CaptureInfo full = FullInfo();
    ASSERT_EQ(ReadCaptureHeader(h, info), HeaderCheck::Accepted);

    // Items of the cleared group must keep their previous values and all other items must come
    // from the file; the times group covers both start and end, and the strings group covers the
    // four device strings.
    auto expect = [&](std::size_t group, const auto& actual, const auto& fromFile, const auto& before) {
        if (group == c.validOffset) {
            EXPECT_EQ(actual, before);
        } else {
            EXPECT_EQ(actual, fromFile);
        }
    };
    expect(kOffIdentityValid, info.identity, full.identity, previous.identity);
    expect(kOffTimesValid, info.monitorStartTime, full.monitorStartTime, previous.monitorStartTime);
    expect(kOffTimesValid, info.monitorEndTime, full.monitorEndTime, previous.monitorEndTime);
    expect(kOffStringsValid, info.texts.deviceText, full.texts.deviceText, previous.texts.deviceText);
    expect(kOffStringsValid, info.texts.deviceDesc, full.texts.deviceDesc, previous.texts.deviceDesc);
    expect(kOffStringsValid, info.texts.mfg, full.texts.mfg, previous.texts.mfg);
    expect(kOffStringsValid, info.texts.locationInfo, full.texts.locationInfo, previous.texts.locationInfo);
    expect(kOffDeviceIdValid, info.texts.deviceId, full.texts.deviceId, previous.texts.deviceId);
    expect(kOffCompatibleIdValid, info.texts.compatibleId, full.texts.compatibleId,
           previous.texts.compatibleId);
    expect(kOffInstanceIdValid, info.texts.instanceId, full.texts.instanceId, previous.texts.instanceId);
    EXPECT_EQ(info.comment, full.comment) << "the comment is always replaced";
}

INSTANTIATE_TEST_SUITE_P(Groups, ValidityGroupTest,
                         ::testing::Values(GroupCase{"Identity", kOffIdentityValid, false},
                                           GroupCase{"Times", kOffTimesValid, false},
                                           GroupCase{"DeviceStrings", kOffStringsValid, true},
                                           GroupCase{"DeviceId", kOffDeviceIdValid, true},
                                           GroupCase{"CompatibleId", kOffCompatibleIdValid, true},
                                           GroupCase{"InstanceId", kOffInstanceIdValid, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// The header the driver writes when it logs from device connection, byte by byte.
Header DriverWrittenHeader() {
    Header h{};
    std::memcpy(h.data(), "TENREC  ZEB!.zb\0", 16);
    // These hex offsets are the kOff constants: 0x14 is the settings offset at 20, 0x18 the header
    // length, 0x1C the stream length, 0x20 the format marker and 0x28 the CSV limit at 40.
    Set32(h, 0x14, 1404);
    Set32(h, 0x18, 4096);
    Set32(h, 0x1C, 2000);
    Set32(h, 0x20, 1);
    Set16(h, 0x24, 0x9000);
    Set32(h, 0x28, 31);
    // Identity, times, device strings (0x32) and compatible id (0x36) are marked valid, while the
    // device id (0x34) and instance id (0x38) fields stay zero, so the read must keep the previous
    // device and instance ids.
    h[0x30] = 1;
    h[0x31] = 1;
    Set16(h, 0x32, 1);
    Set16(h, 0x36, 1);
    Set16(h, 0x3C, 0x1234);
    Set16(h, 0x3E, 0xABCD);
    h[0x40] = 3;
    h[0x41] = 1;
    h[0x42] = 2;
    const std::uint16_t start[8] = {2023, 12, 0, 31, 23, 59, 58, 999};
    const std::uint16_t end[8] = {2024, 1, 1, 1, 0, 10, 0, 5};
    for (std::size_t i = 0; i < 8; ++i) Set16(h, 0x44 + 2 * i, start[i]);
    for (std::size_t i = 0; i < 8; ++i) Set16(h, 0x54 + 2 * i, end[i]);
    // 0x36C is the OS version at 876, 0x374 its build number 8 bytes in, and 0x37C the service
    // pack slot.
    Set32(h, 0x36C, 10);
    Set32(h, 0x374, 22631);
    SetSlot(h, 0x37C, u"SP0");
    // These bytes lie in the settings record starting at 1404 (0x57C): +2 is Reserved0[2], +4
    // MonitorMode, +8 DriverBufferMB and +12 DataLogSize, as the test below reads them.
    h[0x57E] = 37;
    h[0x580] = 3;
    Set16(h, 0x584, 16);
    Set32(h, 0x588, 4096);
    // 0x648 is the device text slot at 1608 and 0xA48 the location slot at 2632; 127 units leave a
    // zero code unit of the zeroed header after them.
    SetSlot(h, 0x648, std::u16string(127, u'D'));
    SetSlot(h, 0xA48, u"Port_#0003");
    return h;
}

// Marked groups are replaced even where the driver left a slot empty, which is why deviceDesc and
// compatibleId read as empty while the unmarked ids keep their old text; the comment is always
// replaced, here by an empty one.
TEST(CaptureFileHeaderTest, DriverWrittenHeaderOpensAndKeepsUnmarkedItems) {
    CaptureInfo info = PreviousState();
    ASSERT_EQ(ReadCaptureHeader(DriverWrittenHeader(), info), HeaderCheck::Accepted);
    EXPECT_EQ(info.identity, (DeviceIdentity{0x1234, 0xABCD, 3, 1, 2}));
    EXPECT_EQ(info.monitorStartTime.wYear, 2023);
    EXPECT_EQ(info.monitorEndTime, (protocol::SystemTime{2024, 1, 1, 1, 0, 10, 0, 5}));
    // The driver puts the device description into the DeviceText slot.
    EXPECT_EQ(info.texts.deviceText, std::u16string(127, u'D'));
    EXPECT_EQ(info.texts.locationInfo, u"Port_#0003");
    EXPECT_EQ(info.texts.deviceDesc, u"");
    EXPECT_EQ(info.texts.compatibleId, u"");
    EXPECT_EQ(info.texts.deviceId, u"old id");
    EXPECT_EQ(info.texts.instanceId, u"old inst");
    EXPECT_EQ(info.comment, u"");
    // Mode 0 with limit 31 is read as stored.
    EXPECT_EQ(info.csv, (CsvDataLimit{0, 31}));
    // The flags written as 0x9000 read as the x64 layout with OS information and without a
    // computer name.
    EXPECT_TRUE(info.x64Layout);
    EXPECT_EQ(info.osVersion, (OsVersionInfo{10, 0, 22631, 0}));
    EXPECT_EQ(info.osServicePack, u"SP0");
    EXPECT_EQ(info.computerName, u"");
    EXPECT_EQ(info.settings.Monitor.MonitorMode, kMonitorModeDriverBootLog);
    EXPECT_EQ(info.settings.Monitor.DriverBufferMB, 16);
    EXPECT_EQ(info.settings.Monitor.DataLogSize, 4096u);
    EXPECT_EQ(info.settings.Monitor.Reserved0[2], 37);
    // 4096 comes from the DataLogSize in the settings, plus the allowance that MaxRecordSizeFor
    // adds.
    EXPECT_EQ(info.maxRecordSize, 4096u + 65588u);
}

// --- CSV data limit -----------------------------------------------------------------------

struct CsvReadCase {
    std::uint8_t mode;
    std::uint32_t limit;
    CsvDataLimit expected;
};

// A limit of zero or all ones reads as mode 0 with limit 31, whatever mode was stored; any other
// pair, including mode 0 with 31, is taken as it is.
TEST(CaptureFileHeaderTest, CsvLimitOfZeroOrAllOnesReadsAsTheDefault) {
    const CsvReadCase cases[] = {
        {2, 100, {2, 100}}, {1, 2048, {1, 2048}}, {2, 0, {0, 31}}, {1, 0xFFFFFFFF, {0, 31}}, {0, 31, {0, 31}},
    };
    for (const auto& c : cases) {
        Header h = Build(FullInfo());
        h[kOffCsvMode] = c.mode;
        Set32(h, kOffCsvLimit, c.limit);
        CaptureInfo info;
        ASSERT_EQ(ReadCaptureHeader(h, info), HeaderCheck::Accepted);
        EXPECT_EQ(info.csv, c.expected) << int{c.mode} << "/" << c.limit;
    }
}

struct CsvBuildCase {
    std::uint8_t mode;
    std::uint32_t limit;
    std::uint32_t dataLogSize;
    CsvDataLimit stored;
};

// Mode 0 always stores {0, 31}, even with limit 500. Mode 1 stores the DataLogSize (2048) in place
// of a limit of 500. Mode 2 keeps its own 500. A limit of zero or all ones becomes 31 and keeps
// mode 1 or 2. The stored pair is also written back into info.
TEST(CaptureFileHeaderTest, BuildingNormalisesTheCsvLimitAndKeepsTheResult) {
    const CsvBuildCase cases[] = {
        {0, 500, 65536, {0, 31}}, {1, 500, 2048, {1, 2048}},      {2, 500, 2048, {2, 500}},
        {2, 0, 2048, {2, 31}},    {1, 0xFFFFFFFF, 2048, {1, 31}},
    };
    for (const auto& c : cases) {
        CaptureInfo info = FullInfo();
        info.csv = {c.mode, c.limit};
        info.settings.Monitor.DataLogSize = c.dataLogSize;
        const Header h = BuildCaptureHeader(info, 0);
        EXPECT_EQ(h[kOffCsvMode], c.stored.mode) << int{c.mode} << "/" << c.limit;
        EXPECT_EQ(Get32(h, kOffCsvLimit), c.stored.limit) << int{c.mode} << "/" << c.limit;
        EXPECT_EQ(info.csv, c.stored) << "the stored limit becomes the current one";
    }
}

// --- times --------------------------------------------------------------------------------

TEST(CaptureFileHeaderTest, TimesAreStoredOnlyForAPlausibleStartTime) {
    struct Case {
        std::uint16_t year, month;
        bool stored;
    };
    // A start time counts as plausible when its year is neither 0 nor 0xFFFF and its month is 1 to
    // 12. Otherwise the valid byte is 0 and both times, bytes 68 to 99, are zero, even though the
    // end time alone would pass.
    const Case cases[] = {{2024, 1, true},    {2024, 12, true}, {0, 5, false},
                          {0xFFFF, 5, false}, {2024, 0, false}, {2024, 13, false}};
    for (const auto& c : cases) {
        CaptureInfo info = FullInfo();
        info.monitorStartTime.wYear = c.year;
        info.monitorStartTime.wMonth = c.month;
        const Header h = Build(info);
        EXPECT_EQ(h[kOffTimesValid], c.stored ? 1 : 0) << c.year << "-" << c.month;
        const bool anySet = std::any_of(h.begin() + kOffStartTime, h.begin() + kOffEndTime + 16,
                                        [](std::uint8_t b) { return b != 0; });
        EXPECT_EQ(anySet, c.stored) << c.year << "-" << c.month;
    }
}

// --- flags, OS information, computer name -------------------------------------------------

TEST(CaptureFileHeaderTest, OsInformationAndComputerNameFollowTheirFlags) {
    // Each flag is tried alone, with neither, and within 0xB000, the full set that FullInfo uses.
    for (std::uint16_t flags : {std::uint16_t{0}, HDR_OS_INFO, HDR_COMPUTER_NAME, std::uint16_t{0xB000}}) {
        CaptureInfo written = FullInfo();
        written.headerFlags = flags;
        const Header h = Build(written);  // stored whatever the flags say
        EXPECT_EQ(Slot(h, kOffComputerName), u"LAB-PC");

        // The read starts from FullInfo, so an empty result shows that the read cleared the item
        // rather than leaving it.
        CaptureInfo info = FullInfo();
        ASSERT_EQ(ReadCaptureHeader(h, info), HeaderCheck::Accepted);
        const bool os = (flags & HDR_OS_INFO) != 0;
        const bool name = (flags & HDR_COMPUTER_NAME) != 0;
        EXPECT_EQ(info.headerFlags, flags);
        // headerFlags is copied as read, and x64Layout follows HDR_X64 alone.
        EXPECT_EQ(info.x64Layout, (flags & HDR_X64) != 0);
        EXPECT_EQ(info.osVersion, os ? written.osVersion : OsVersionInfo{}) << flags;
        EXPECT_EQ(info.osServicePack, os ? u"Service Pack 1" : u"") << flags;
        EXPECT_EQ(info.computerName, name ? u"LAB-PC" : u"") << flags;
    }
}

// --- text slots ---------------------------------------------------------------------------

TEST(CaptureFileHeaderTest, TextSlotsHoldAtMost127CodeUnitsAndKeepANul) {
    // Lengths just under, at and over the 127-unit limit; 300 is cut to 127 units.
    for (std::size_t length : {std::size_t{126}, std::size_t{127}, std::size_t{128}, std::size_t{300}}) {
        CaptureInfo info = FullInfo();
        info.texts.mfg = std::u16string(length, u'm');
        const Header h = Build(info);
        const std::size_t stored = std::min<std::size_t>(length, 127);
        // Whether the text had 127, 128 or 300 units, the last unit stored sits at byte 252 of the
        // slot and byte 254 holds the NUL.
        EXPECT_EQ(Get16(h, kOffMfg + 2 * (stored - 1)), u'm') << length;
        EXPECT_EQ(Get16(h, kOffMfg + 254), 0) << length;
        // The location slot follows the 256-byte mfg slot, so a long text must not run into it.
        EXPECT_EQ(Slot(h, kOffLocationInfo), u"Port_#0001.Hub_#0002")
            << "the next slot is intact: " << length;
        CaptureInfo reread;
        ASSERT_EQ(ReadCaptureHeader(h, reread), HeaderCheck::Accepted);
        EXPECT_EQ(reread.texts.mfg.size(), stored);
    }
}

TEST(CaptureFileHeaderTest, ASlotWithoutNulIsReadToItsEnd) {
    // A full 128 units leave no NUL in the slot; the reader takes all 128 and stops at the slot's
    // end without reading into the next slot.
    Header h = Build(FullInfo());
    SetSlot(h, kOffMfg, std::u16string(128, u'x'));  // another writer's full slot
    CaptureInfo info;
    ASSERT_EQ(ReadCaptureHeader(h, info), HeaderCheck::Accepted);
    EXPECT_EQ(info.texts.mfg, std::u16string(128, u'x'));
    EXPECT_EQ(info.texts.instanceId, u"USB\\VID_0781\\1") << "the neighbouring slot is read on its own";
}

// --- comment ------------------------------------------------------------------------------

std::u16string RoundTripComment(const std::u16string& comment, Header* built = nullptr) {
    // Builds FullInfo with the given comment, reads it back into a fresh CaptureInfo and returns
    // the comment read, copying the header into built when one is given; it uses EXPECT_EQ because
    // a helper that returns a value cannot use ASSERT_EQ.
    CaptureInfo info = FullInfo();
    info.comment = comment;
    const Header h = Build(info);
    if (built != nullptr) *built = h;
    CaptureInfo reread;
    EXPECT_EQ(ReadCaptureHeader(h, reread), HeaderCheck::Accepted);
    return reread.comment;
}

// The comment field holds code page 932 bytes, not UTF-16, and the full-width and symbol
// characters here must survive the conversion in both directions.
TEST(CaptureFileHeaderTest, JapaneseCommentIsStoredInCodePage932AndReadBack) {
    Header h;
    const std::u16string comment = u"ＵＳＢメモリの読み込みテスト ～ 第２回 ①";
    EXPECT_EQ(RoundTripComment(comment, &h), comment);
    // "ＵＳＢ" in code page 932.
    const std::uint8_t expected[] = {0x82, 0x74, 0x82, 0x72, 0x82, 0x61};
    EXPECT_EQ(std::memcmp(h.data() + kOffComment, expected, sizeof expected), 0);
}

// The comment field is 1024 bytes, running from 2892 up to the end tag at 3916.
TEST(CaptureFileHeaderTest, CommentLengthsAroundTheFieldSize) {
    Header h;
    // 1023 single bytes and the NUL fill the field exactly.
    EXPECT_EQ(RoundTripComment(std::u16string(1023, u'a'), &h), std::u16string(1023, u'a'));
    EXPECT_EQ(h[kOffComment + 1023], 0);
    // 1024 bytes: kept whole, without a NUL.
    EXPECT_EQ(RoundTripComment(std::u16string(1024, u'b'), &h), std::u16string(1024, u'b'));
    EXPECT_EQ(std::memcmp(h.data() + kOffCommentEndTag, "Qiwa", 4), 0) << "the end tag is not overwritten";
    // Longer: cut to the first 1024 bytes.
    EXPECT_EQ(RoundTripComment(std::u16string(2000, u'c')), std::u16string(1024, u'c'));
    // A double-byte character that would straddle byte 1024 is dropped whole.
    const std::u16string straddling = u"a" + std::u16string(600, u'日');
    // 'a' takes one byte and each 日 takes two, so 1 + 511 × 2 = 1023 bytes fit; the 512th
    // character would need bytes 1023 and 1024, so it is dropped and byte 1023 holds the NUL.
    EXPECT_EQ(RoundTripComment(straddling, &h), u"a" + std::u16string(511, u'日'));
    EXPECT_EQ(h[kOffComment + 1023], 0);
}

TEST(CaptureFileHeaderTest, InvalidMultibyteSequenceMakesTheCommentEmpty) {
    const std::vector<std::vector<std::uint8_t>> invalid = {
        {0x81, 0x00},               // lead byte followed by the terminator
        {'o', 'k', 0x82, 0x20, 0},  // lead byte with a trail byte out of range
    };
    for (const auto& bytes : invalid) {
        Header h = Build(FullInfo());
        // The whole field is zeroed first, so only the copied bytes and the zeros after them are
        // read.
        std::fill_n(h.begin() + kOffComment, kCommentSize, std::uint8_t{0});
        std::copy(bytes.begin(), bytes.end(), h.begin() + kOffComment);
        CaptureInfo info = PreviousState();
        ASSERT_EQ(ReadCaptureHeader(h, info), HeaderCheck::Accepted);
        // The whole comment becomes empty rather than being cut at the bad byte: the "ok" before
        // the bad pair is dropped too, and the previous comment is not kept.
        EXPECT_EQ(info.comment, u"");
    }
}

TEST(CaptureFileHeaderTest, CharacterOutsideTheCodePageIsStoredAsQuestionMark) {
    // The character outside the Basic Multilingual Plane, a surrogate pair in UTF-16, becomes a
    // single '?', and é becomes another.
    EXPECT_EQ(RoundTripComment(u"a\U0001F600b\u00E9"), u"a?b?");
}

// --- settings, search pattern, record size ------------------------------------------------

TEST(CaptureFileHeaderTest, TriggerPatternBecomesTheDefaultSearchPatternOnlyWhenOn) {
    // The pattern is set while TrgPatternOn keeps its default, which the first read treats as off.
    CaptureInfo written = FullInfo();
    protocol::TriggerBlock& trigger = written.settings.Monitor.Trigger;
    trigger.TrgPatternLength = 3;
    trigger.TrgPattern = {0x55, 0x53, 0x42, 0x43};

    CaptureInfo info;
    info.defaultSearchPattern = DataSearchPattern{2, {0xAA, 0xBB}};
    ASSERT_EQ(ReadCaptureHeader(Build(written), info), HeaderCheck::Accepted);
    EXPECT_EQ(info.defaultSearchPattern, (DataSearchPattern{2, {0xAA, 0xBB}})) << "condition off: kept";

    trigger.TrgPatternOn = 1;
    ASSERT_EQ(ReadCaptureHeader(Build(written), info), HeaderCheck::Accepted);
    // All four bytes of TrgPattern are taken, together with the stored length 3.
    EXPECT_EQ(info.defaultSearchPattern, (DataSearchPattern{3, {0x55, 0x53, 0x42, 0x43}}));

    // The same info is read into each time, and stored lengths are clamped to 1 to 16: 0 becomes
    // 1, while 17 and 255 become 16.
    for (auto [stored, used] : {std::pair{0, 1}, std::pair{17, 16}, std::pair{255, 16}}) {
        trigger.TrgPatternLength = static_cast<std::uint8_t>(stored);
        ASSERT_EQ(ReadCaptureHeader(Build(written), info), HeaderCheck::Accepted);
        EXPECT_EQ(info.defaultSearchPattern->length, used) << stored;
    }
}

TEST(CaptureFileHeaderTest, MaxRecordSizeIsDataLogSizePlusAllowance) {
    // The allowance is 65588 bytes; adding it to 0xFFFFFFFF would wrap in 32 bits, so the sum is
    // capped at 0xFFFFFFFF.
    EXPECT_EQ(MaxRecordSizeFor(65536), 65536u + 65588u);
    EXPECT_EQ(MaxRecordSizeFor(32), 32u + 65588u);
    EXPECT_EQ(MaxRecordSizeFor(0xFFFFFFFF), 0xFFFFFFFFu) << "saturates instead of wrapping";
}

}  // namespace
}  // namespace tenrec::document
