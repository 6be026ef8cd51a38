// Recognising Bulk-Only command and status wrappers among capture records, and the
// fields and texts of the two blocks.
#include "app/decode/bulk_only.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app/decode/urb_function_codes.h"
#include "tests/app/decode/record_fixture.h"
#include "tests/support/urb_builder.h"

namespace tenrec::decode {
namespace {

using protocol::kCompletionBaseFlags;
using protocol::kRequestBaseFlags;
using test_support::UrbBuilder;

// The two interface codes ClassifyBulkOnly requires. The Neither cases show that changing either
// one (0x03 first or 0x06 second) stops recognition.
constexpr InterfaceCodes kBulkOnly{0x08, 0x50};

// A 31-byte command wrapper starting "USBC" with `lun` at byte 13. CbwFields shows what ParseCbw
// reads from it: tag 0x12345678, transfer length 4096, flags 0x80 and a declared command length of
// 10.
std::vector<std::uint8_t> Cbw(std::uint8_t lun) {
    std::vector<std::uint8_t> b{'U',  'S',  'B', 'C', 0x78, 0x56, 0x34, 0x12, 0x00, 0x10, 0x00,
                                0x00, 0x80, lun, 10,  0x28, 0,    0,    0,    0x10, 0,    0,
                                0,    8,    0,   0,   0,    0,    0,    0,    0};
    return b;
}

// A 13-byte status wrapper whose fourth byte is `last`, so 'S' gives "USBS". ParseCsw reads a
// residue of 512 and status 1 from it.
std::vector<std::uint8_t> Csw(char last) {
    return {'U', 'S', 'B', static_cast<std::uint8_t>(last), 0x78, 0x56, 0x34, 0x12, 0, 2, 0, 0, 1};
}

// The URB and the record header both carry data.size() as the transfer length, because a mismatch
// alone makes the record Neither.
std::vector<std::uint8_t> BulkRecord(std::uint16_t flags, const std::vector<std::uint8_t>& data,
                                     UrbLayout layout = UrbLayout::Bits64,
                                     std::uint16_t function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
    const auto urb =
        UrbBuilder(layout, function).TransferBufferLength(static_cast<std::uint32_t>(data.size())).Build();
    return MakeRecord({.flags = flags, .transferBufferLength = static_cast<std::uint32_t>(data.size())}, urb,
                      data);
}

// Parses the bytes as a record view and classifies it. By default the device is Bulk-Only and LUN
// matching is off.
BulkOnlyKind Classify(const std::vector<std::uint8_t>& record, InterfaceCodes device = kBulkOnly,
                      bool matchLun = false, std::uint8_t lun = 0) {
    const auto view = RecordView::FromBytes(record);
    EXPECT_TRUE(view);
    return ClassifyBulkOnly(*view, device, matchLun, lun);
}

TEST(ClassifyBulkOnlyTest, CommandAndStatusWrappers) {
    // The 64-bit and 32-bit URB layouts are both recognised.
    EXPECT_EQ(Classify(BulkRecord(kRequestBaseFlags, Cbw(0))), BulkOnlyKind::Cbw);
    EXPECT_EQ(Classify(BulkRecord(kRequestBaseFlags, Cbw(0), UrbLayout::Bits32)), BulkOnlyKind::Cbw);
    EXPECT_EQ(Classify(BulkRecord(kCompletionBaseFlags, Csw('S'))), BulkOnlyKind::Csw);
    EXPECT_EQ(Classify(BulkRecord(kCompletionBaseFlags, Csw('C'))), BulkOnlyKind::Csw)
        << "USBC is accepted too";
    EXPECT_EQ(Classify(BulkRecord(kCompletionBaseFlags, Csw('S'), UrbLayout::Bits32)), BulkOnlyKind::Csw);
}

TEST(ClassifyBulkOnlyTest, LunMatching) {
    // The LUN is checked only when matchLun is true. A command for another unit then becomes
    // CbwOfOtherLun, not Neither.
    const auto lun2 = BulkRecord(kRequestBaseFlags, Cbw(2));
    EXPECT_EQ(Classify(lun2, kBulkOnly, true, 2), BulkOnlyKind::Cbw);
    EXPECT_EQ(Classify(lun2, kBulkOnly, true, 0), BulkOnlyKind::CbwOfOtherLun);
    EXPECT_EQ(Classify(lun2, kBulkOnly, false, 0), BulkOnlyKind::Cbw);
    EXPECT_EQ(Classify(BulkRecord(kRequestBaseFlags, Cbw(0x82)), kBulkOnly, true, 2),
              BulkOnlyKind::CbwOfOtherLun)
        << "the whole LUN byte is compared";
    // A status wrapper carries no LUN, so matching never changes its kind.
    EXPECT_EQ(Classify(BulkRecord(kCompletionBaseFlags, Csw('S')), kBulkOnly, true, 5), BulkOnlyKind::Csw);
}

TEST(ClassifyBulkOnlyTest, NeitherUnlessEveryConditionHolds) {
    // Each patch breaks exactly one condition of an otherwise valid command record. The offsets
    // 28, 32 and 4 are the header fields named by the case labels below.
    auto wrongTransferLength = BulkRecord(kRequestBaseFlags, Cbw(0));
    protocol::StoreLe<std::uint32_t>(wrongTransferLength.data() + 28, 512);
    auto noDataOffset = BulkRecord(kRequestBaseFlags, Cbw(0));
    protocol::StoreLe<std::uint32_t>(noDataOffset.data() + 32, 0);
    auto tooSmall = BulkRecord(kRequestBaseFlags, Cbw(0));
    protocol::StoreLe<std::uint32_t>(tooSmall.data() + 4, 67);
    // notUsbc makes the 31 bytes start "USBS" instead. cbw32 adds a 32nd byte, showing that the
    // size must be exactly 31.
    auto notUsbc = Cbw(0);
    notUsbc[3] = 'S';
    auto cbw32 = Cbw(0);
    cbw32.push_back(0);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> record;
        InterfaceCodes device;
    };
    const std::vector<Case> cases = {
        {"CBW in a completion record", BulkRecord(kCompletionBaseFlags, Cbw(0)), kBulkOnly},
        {"CSW in a request record", BulkRecord(kRequestBaseFlags, Csw('S')), kBulkOnly},
        {"13 bytes starting USBC in a request record", BulkRecord(kRequestBaseFlags, Csw('C')), kBulkOnly},
        {"not a Bulk-Only device", BulkRecord(kRequestBaseFlags, Cbw(0)), {0x08, 0x06}},
        {"not mass storage", BulkRecord(kRequestBaseFlags, Cbw(0)), {0x03, 0x50}},
        {"not a bulk URB",
         BulkRecord(kRequestBaseFlags, Cbw(0), UrbLayout::Bits64, URB_FUNCTION_CONTROL_TRANSFER), kBulkOnly},
        {"not valid", BulkRecord(protocol::RECORD_REQUEST, Cbw(0)), kBulkOnly},
        {"TransferBufferLength differs", wrongTransferLength, kBulkOnly},
        {"no DataOffset", noDataOffset, kBulkOnly},
        {"RecordSize below 68", tooSmall, kBulkOnly},
        {"31 bytes without USBC", BulkRecord(kRequestBaseFlags, notUsbc), kBulkOnly},
        {"32 bytes", BulkRecord(kRequestBaseFlags, cbw32), kBulkOnly},
        {"13 bytes without USBS", BulkRecord(kCompletionBaseFlags, Csw('X')), kBulkOnly},
    };
    // Every case fails one condition while meeting the rest, so Neither here shows that each
    // condition is needed.
    for (const Case& c : cases) EXPECT_EQ(Classify(c.record, c.device), BulkOnlyKind::Neither) << c.what;
}

TEST(ClassifyBulkOnlyTest, TruncatedDataIsNeverReadPastTheEnd) {
    const auto record = BulkRecord(kRequestBaseFlags, Cbw(3));
    // The offset where the data block begins in these records, after the packet header and the
    // 128-byte URB part.
    const std::size_t dataStart = protocol::kPacketHeaderSize + 128;
    const auto cut = [&](std::size_t n) {
        return std::vector<std::uint8_t>(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
    };
    // The four signature bytes are enough to give Cbw even though the block is cut. With LUN
    // matching, a LUN byte that is missing counts as another unit's, so all 31 bytes are needed to
    // match LUN 3.
    EXPECT_EQ(Classify(cut(dataStart + 3)), BulkOnlyKind::Neither) << "signature cut";
    EXPECT_EQ(Classify(cut(dataStart + 4)), BulkOnlyKind::Cbw);
    EXPECT_EQ(Classify(cut(dataStart + 4), kBulkOnly, true, 3), BulkOnlyKind::CbwOfOtherLun)
        << "a CBW without its LUN byte is not the wanted unit's";
    EXPECT_EQ(Classify(cut(dataStart + 31), kBulkOnly, true, 3), BulkOnlyKind::Cbw);
}

TEST(BulkOnlyBlocksTest, CbwFields) {
    auto bytes = Cbw(1);
    const auto cbw = ParseCbw(bytes);
    ASSERT_TRUE(cbw);
    EXPECT_EQ(cbw->dCBWSignature, 0x43425355u) << "'USBC' read little-endian";
    EXPECT_EQ(cbw->dCBWTag, 0x12345678u);
    EXPECT_EQ(cbw->dCBWDataTransferLength, 4096u);
    EXPECT_EQ(cbw->bmCBWFlags, 0x80);
    EXPECT_EQ(cbw->bCBWLUN, 1);
    EXPECT_EQ(cbw->bCBWCBLength, 10);
    EXPECT_EQ(cbw->CBWCB.size(), 16u);
    EXPECT_EQ(cbw->CBWCB[0], 0x28);
    EXPECT_EQ(cbw->DeclaredCommandBlock().size(), 10u);

    // Byte 14 is the declared command length, and 0xFF clamps to the 16 bytes of CBWCB.
    bytes[14] = 0xFF;
    EXPECT_EQ(ParseCbw(bytes)->DeclaredCommandBlock().size(), 16u) << "never beyond the 16 command bytes";
    // ParseCbw rejects anything shorter than 31 bytes.
    EXPECT_FALSE(ParseCbw(protocol::ByteSpan(bytes).first(30)));
}

TEST(BulkOnlyBlocksTest, CswFields) {
    const auto bytes = Csw('S');
    const auto csw = ParseCsw(bytes);
    ASSERT_TRUE(csw);
    EXPECT_EQ(csw->dCSWSignature, 0x53425355u) << "'USBS' read little-endian";
    EXPECT_EQ(csw->dCSWTag, 0x12345678u);
    EXPECT_EQ(csw->dCSWDataResidue, 512u);
    EXPECT_EQ(csw->bCSWStatus, 1);
    // ParseCsw rejects anything shorter than 13 bytes.
    EXPECT_FALSE(ParseCsw(protocol::ByteSpan(bytes).first(12)));
}

TEST(BulkOnlyBlocksTest, StatusAndDirectionTexts) {
    // Only statuses 0 to 2 have names, and every other value gives the same fallback text.
    EXPECT_EQ(CswStatusText(0), "Command Passed");
    EXPECT_EQ(CswStatusText(1), "Command Failed");
    EXPECT_EQ(CswStatusText(2), "Phase Error");
    EXPECT_EQ(CswStatusText(3), "unknown status");
    EXPECT_EQ(CswStatusText(0xFF), "unknown status");

    // Bit 7 of the flags decides In even when the length is 0. With that bit clear, any nonzero
    // length is Out, and only length 0 gives No Data Xfer.
    EXPECT_EQ(CbwDirectionText(0x80, 0), "Data In");
    EXPECT_EQ(CbwDirectionText(0x80, 512), "Data In");
    EXPECT_EQ(CbwDirectionText(0x00, 512), "Data Out");
    EXPECT_EQ(CbwDirectionText(0x7F, 1), "Data Out");
    EXPECT_EQ(CbwDirectionText(0x00, 0), "No Data Xfer");
}

}  // namespace
}  // namespace tenrec::decode
