// URB field positions in both layouts, and reads that must stop at the end of the
// URB copy, the record or the bytes at hand.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app/decode/record_view.h"
#include "app/decode/urb_function_codes.h"
#include "app/decode/urb_layout.h"
#include "tests/app/decode/record_fixture.h"
#include "tests/support/urb_builder.h"

namespace tenrec::decode {
namespace {

using test_support::UrbBuilder;

// Expected offset and width of one field in each layout, in bytes from the first URB byte.
struct PositionCase {
    UrbField field;
    std::size_t offset32;
    std::size_t offset64;
    std::size_t width32;
    std::size_t width64;
};

// The layout table as published: offsets from the first URB byte.
constexpr std::array<PositionCase, kUrbFieldCount> kPositions{{
    {UrbField::Length, 0, 0, 2, 2},
    {UrbField::Function, 2, 2, 2, 2},
    {UrbField::Status, 4, 4, 4, 4},
    {UrbField::UsbdDeviceHandle, 8, 8, 4, 8},
    {UrbField::UsbdFlags, 12, 16, 4, 4},
    {UrbField::PipeHandle, 16, 24, 4, 8},
    {UrbField::TransferFlags, 20, 32, 4, 4},
    {UrbField::TransferBufferLength, 24, 36, 4, 4},
    {UrbField::TransferBuffer, 28, 40, 4, 8},
    {UrbField::TransferBufferMdl, 32, 48, 4, 8},
    {UrbField::UrbLink, 36, 56, 4, 8},
    {UrbField::Timeout, 36, 56, 4, 4},
    {UrbField::RequestTypeReservedBits, 72, 128, 1, 1},
    {UrbField::Request, 73, 129, 1, 1},
    {UrbField::Value, 74, 130, 2, 2},
    {UrbField::DescriptorIndex, 74, 130, 1, 1},
    {UrbField::DescriptorType, 75, 131, 1, 1},
    {UrbField::FeatureSelector, 74, 130, 2, 2},
    {UrbField::Index, 76, 132, 2, 2},
    {UrbField::StartFrame, 72, 128, 4, 4},
    {UrbField::NumberOfPackets, 76, 132, 4, 4},
    {UrbField::ErrorCount, 80, 136, 4, 4},
    {UrbField::ConfigurationDescriptor, 16, 24, 4, 8},
    {UrbField::ConfigurationHandle, 16, 24, 4, 8},
    {UrbField::InterfaceLength, 20, 32, 2, 2},
    {UrbField::InterfaceNumber, 22, 34, 1, 1},
    {UrbField::AlternateSetting, 23, 35, 1, 1},
    {UrbField::InterfaceClass, 24, 36, 1, 1},
    {UrbField::InterfaceSubClass, 25, 37, 1, 1},
    {UrbField::InterfaceProtocol, 26, 38, 1, 1},
}};

// The index of the first field that is not where the table says, kUrbFieldCount when none (a
// failing assertion shows the index).
constexpr std::size_t FirstMisplacedField() {
    // Runs at compile time under the static_assert below, so a wrong position fails the build
    // rather than a test run.
    for (std::size_t i = 0; i < kPositions.size(); ++i) {
        const PositionCase& c = kPositions[i];
        const auto p32 = UrbFieldPosition(UrbLayout::Bits32, c.field);
        const auto p64 = UrbFieldPosition(UrbLayout::Bits64, c.field);
        if (p32.offset != c.offset32 || p64.offset != c.offset64 || p32.width != c.width32 ||
            p64.width != c.width64) {
            return i;
        }
    }
    return kUrbFieldCount;
}
static_assert(FirstMisplacedField() == kUrbFieldCount);
// These agree with the table: the setup packet starts where RequestTypeReservedBits does (72/128).
// The packet array follows ErrorCount (80 + 4 = 84, 136 + 4 = 140). The 64-bit header is 24
// because PipeHandle starts there, although UsbdFlags ends at 20.
static_assert(SetupPacketOffset(UrbLayout::Bits32) == 72 && SetupPacketOffset(UrbLayout::Bits64) == 128);
static_assert(IsoPacketArrayOffset(UrbLayout::Bits32) == 84 &&
              IsoPacketArrayOffset(UrbLayout::Bits64) == 140);
static_assert(UrbHeaderSize(UrbLayout::Bits32) == 16 && UrbHeaderSize(UrbLayout::Bits64) == 24);

// One logical isochronous URB written in each layout reads back the same in its own
// layout; read in the other layout the fields after UsbdDeviceHandle come out wrong.
TEST(UrbViewTest, SameLogicalUrbInBothLayouts) {
    // Two packets, so the builder must write a NumberOfPackets of 2 and a packet array that
    // IsoPacketsHeld can count.
    const std::vector<IsoPacketDescriptor> packets{{0, 192, 0}, {192, 188, 0xC0000011}};
    for (const UrbLayout layout : {UrbLayout::Bits32, UrbLayout::Bits64}) {
        // Isoch supplies StartFrame 0x1234 and ErrorCount 1 along with the packets; the reads
        // below show it also sets NumberOfPackets from the vector.
        const auto urb = UrbBuilder(layout, URB_FUNCTION_ISOCH_TRANSFER)
                             .Status(0xC0000B00)
                             .UsbdDeviceHandle(0x8A01'2000)
                             .UsbdFlags(0x11)
                             .PipeHandle(0x8A01'3000)
                             .TransferFlags(0x3)
                             .TransferBufferLength(380)
                             .TransferBuffer(0x8A02'0000)
                             .TransferBufferMdl(0x8A03'0000)
                             .UrbLink(0)
                             .Isoch(0x1234, 1, packets)
                             .Build();
        SCOPED_TRACE(layout == UrbLayout::Bits32 ? "32-bit" : "64-bit");
        const UrbView view(urb, layout);
        // The builder stores the total URB size in Length.
        EXPECT_EQ(view.Get<UrbField::Length>(), urb.size());
        EXPECT_EQ(view.Function(), URB_FUNCTION_ISOCH_TRANSFER);
        EXPECT_EQ(view.Get<UrbField::Status>(), 0xC0000B00u);
        EXPECT_EQ(view.Get<UrbField::UsbdDeviceHandle>(), 0x8A01'2000u);
        EXPECT_EQ(view.Get<UrbField::UsbdFlags>(), 0x11u);
        EXPECT_EQ(view.Get<UrbField::PipeHandle>(), 0x8A01'3000u);
        EXPECT_EQ(view.Get<UrbField::TransferFlags>(), 0x3u);
        EXPECT_EQ(view.Get<UrbField::TransferBufferLength>(), 380u);
        EXPECT_EQ(view.Get<UrbField::TransferBuffer>(), 0x8A02'0000u);
        EXPECT_EQ(view.Get<UrbField::TransferBufferMdl>(), 0x8A03'0000u);
        EXPECT_EQ(view.Get<UrbField::StartFrame>(), 0x1234u);
        EXPECT_EQ(view.Get<UrbField::NumberOfPackets>(), 2u);
        EXPECT_EQ(view.Get<UrbField::ErrorCount>(), 1u);
        EXPECT_EQ(view.IsoPacketsHeld(), 2u);
        EXPECT_EQ(view.IsoPacket(0), packets[0]);
        EXPECT_EQ(view.IsoPacket(1), packets[1]);
        // An index past the packets held reads as empty rather than going past the copy.
        EXPECT_FALSE(view.IsoPacket(2));

        // In the 64-bit URB, the 32-bit TransferBufferLength offset 24 holds the low half of
        // PipeHandle. In the 32-bit URB, the 64-bit offset 36 holds UrbLink (0). Neither is 380.
        const UrbLayout other = layout == UrbLayout::Bits32 ? UrbLayout::Bits64 : UrbLayout::Bits32;
        const UrbView wrong(urb, other);
        EXPECT_EQ(wrong.Get<UrbField::Status>(), 0xC0000B00u) << "the header start is shared";
        // The expected value is an optional, so an absent read also counts as different.
        EXPECT_NE(wrong.Get<UrbField::TransferBufferLength>(), std::optional<std::uint32_t>(380u));
    }
}

TEST(UrbViewTest, TransferBufferLengthOffsetDependsOnLayout) {
    // Only the low byte of each candidate is set; the reads are little-endian, so each four-byte
    // field reads as that single byte.
    std::array<std::uint8_t, 40> bytes{};
    bytes[24] = 0x10;  // 32-bit TransferBufferLength = 16
    bytes[36] = 0x20;  // 64-bit TransferBufferLength = 32
    EXPECT_EQ(UrbView(bytes, UrbLayout::Bits32).Get<UrbField::TransferBufferLength>(), 16u);
    // The 64-bit field occupies bytes 36 to 39, so a 40-byte buffer is just large enough for it.
    EXPECT_EQ(UrbView(bytes, UrbLayout::Bits64).Get<UrbField::TransferBufferLength>(), 32u);
}

TEST(UrbViewTest, ControlRequestFieldsShareTheirPositions) {
    const auto urb = UrbBuilder(UrbLayout::Bits64, URB_FUNCTION_CONTROL_TRANSFER)
                         .SetupPacket({0x80, 0x06, 0x00, 0x02, 0x09, 0x04, 0x40, 0x00})
                         .Timeout(5000)
                         .Build();
    // In the 64-bit layout the setup packet sits at 128.
    const UrbView view(urb, UrbLayout::Bits64);
    EXPECT_EQ(view.SetupPacketBytes(),
              (std::array<std::uint8_t, 8>{0x80, 0x06, 0x00, 0x02, 0x09, 0x04, 0x40, 0x00}));
    // Bytes 2 and 3 (0x00, 0x02) read little-endian as Value 0x0200. The same two bytes give
    // DescriptorIndex 0x00 and DescriptorType 0x02. Bytes 4 and 5 give Index 0x0409.
    EXPECT_EQ(view.Get<UrbField::RequestTypeReservedBits>(), 0x80);
    EXPECT_EQ(view.Get<UrbField::Request>(), 0x06);
    EXPECT_EQ(view.Get<UrbField::Value>(), 0x0200);
    EXPECT_EQ(view.Get<UrbField::DescriptorIndex>(), 0x00);
    EXPECT_EQ(view.Get<UrbField::DescriptorType>(), 0x02);
    EXPECT_EQ(view.Get<UrbField::Index>(), 0x0409);
    EXPECT_EQ(view.Get<UrbField::Timeout>(), 5000u);
    // The 64-bit UrbLink is 8 bytes wide from 56. It reads 5000 only because bytes 60 to 63 beyond
    // the 4-byte Timeout are zero.
    EXPECT_EQ(view.Get<UrbField::UrbLink>(), 5000u) << "Timeout and UrbLink share a position";
}

TEST(UrbViewTest, SelectInterfaceFields) {
    for (const UrbLayout layout : {UrbLayout::Bits32, UrbLayout::Bits64}) {
        // Set writes any field by its table position; here it writes InterfaceLength, which has no
        // named setter.
        const auto urb = UrbBuilder(layout, URB_FUNCTION_SELECT_INTERFACE)
                             .SelectInterface(0xFFFF'8000'1234'0000, 2, 1)
                             .Set(UrbField::InterfaceLength, 24)
                             .Build();
        const UrbView view(urb, layout);
        // Reading the 4-byte 32-bit ConfigurationHandle keeps only the low half of the 64-bit
        // value passed in: 0x1234'0000.
        EXPECT_EQ(view.Get<UrbField::ConfigurationHandle>(),
                  layout == UrbLayout::Bits64 ? 0xFFFF'8000'1234'0000u : 0x1234'0000u)
            << "a 32-bit pointer holds only its low half";
        EXPECT_EQ(view.Get<UrbField::InterfaceLength>(), 24u);
        EXPECT_EQ(view.Get<UrbField::InterfaceNumber>(), 2u);
        EXPECT_EQ(view.Get<UrbField::AlternateSetting>(), 1u);
    }
}

// A field whose last byte lies beyond the URB copy reads as absent; its neighbours
// inside the copy still read.
TEST(UrbViewTest, FieldsBeyondTheCopyAreAbsent) {
    const auto full = UrbBuilder(UrbLayout::Bits64, URB_FUNCTION_VENDOR_DEVICE)
                          .TransferFlags(1)
                          .VendorRequest(0, 0x42, 0x1234, 0x0005)
                          .Build();
    struct Case {
        std::size_t held;
        bool transferFlags;
        bool request;
        bool value;
        bool index;
    };
    // A field is present when offset + width <= held. Index (132, 2) needs 134, so 133 and 132
    // lack it. Value (130, 2) needs 132, so 131 lacks it. Request (129, 1) needs 130.
    // TransferFlags (32, 4) needs 36, so 35 lacks it.
    for (const Case c : {Case{136, true, true, true, true}, Case{133, true, true, true, false},
                         Case{132, true, true, true, false}, Case{131, true, true, false, false},
                         Case{129, true, false, false, false}, Case{35, false, false, false, false},
                         Case{0, false, false, false, false}}) {
        const UrbView view(protocol::ByteSpan(full).first(c.held), UrbLayout::Bits64);
        SCOPED_TRACE(c.held);
        EXPECT_EQ(view.Get<UrbField::TransferFlags>().has_value(), c.transferFlags);
        EXPECT_EQ(view.Get<UrbField::Request>().has_value(), c.request);
        EXPECT_EQ(view.Get<UrbField::Value>().has_value(), c.value);
        EXPECT_EQ(view.Get<UrbField::Index>().has_value(), c.index);
    }
    // The setup packet spans 128 to 135 and is returned only whole, so 135 bytes give none.
    EXPECT_FALSE(UrbView(protocol::ByteSpan(full).first(135), UrbLayout::Bits64).SetupPacketBytes());
}

TEST(UrbViewTest, IsoPacketsStopAtTheCopyWhateverTheCountClaims) {
    // The three packets of 12 bytes start at 84, giving a 120-byte URB. NumberOfPackets is
    // overwritten afterwards, so the count no longer matches the array.
    const auto urb = UrbBuilder(UrbLayout::Bits32, URB_FUNCTION_ISOCH_TRANSFER)
                         .Isoch(0, 0, {{0, 8, 0}, {8, 8, 0}, {16, 8, 0}})
                         .NumberOfPackets(0xFFFFFFFF)
                         .Build();
    // Dropping the last byte leaves 119 bytes, so the third packet (108 to 119) is incomplete.
    // Only two are held, whatever NumberOfPackets says.
    const UrbView view(protocol::ByteSpan(urb).first(urb.size() - 1), UrbLayout::Bits32);
    EXPECT_EQ(view.Get<UrbField::NumberOfPackets>(), 0xFFFFFFFFu);
    EXPECT_EQ(view.IsoPacketsHeld(), 2u);
    EXPECT_TRUE(view.IsoPacket(1));
    EXPECT_FALSE(view.IsoPacket(2));
    // The largest index must not wrap the offset arithmetic back into the copy.
    EXPECT_FALSE(view.IsoPacket(0xFFFFFFFF));
}

TEST(RecordViewTest, NeedsTheWholeHeader) {
    const auto urb = UrbBuilder(UrbLayout::Bits64, URB_FUNCTION_ABORT_PIPE).Build();
    const auto record = MakeRecord({}, urb);
    // The record header is 44 bytes. One byte short is rejected. Exactly the header is accepted
    // even though no URB byte follows.
    EXPECT_FALSE(RecordView::FromBytes(protocol::ByteSpan(record).first(43)));
    EXPECT_TRUE(RecordView::FromBytes(protocol::ByteSpan(record).first(44)));
}

// The URB copy is min(Length, RecordSize - 44, bytes at hand - 44).
TEST(RecordViewTest, UrbCopyIsBoundedThreeWays) {
    const auto urb = UrbBuilder(UrbLayout::Bits64, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                         .TransferBufferLength(512)
                         .Build();
    const std::vector<std::uint8_t> data(13, 0xAB);
    // Record layout: a 44-byte header, the 128-byte URB, then 13 data bytes.
    const auto record = MakeRecord({}, urb, data);
    ASSERT_EQ(urb.size(), 128u);

    const auto whole = RecordView::FromBytes(record);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->UrbBytes().size(), 128u);
    EXPECT_EQ(whole->Data().size(), 13u);
    EXPECT_EQ(whole->Urb(UrbLayout::Bits64).Get<UrbField::TransferBufferLength>(), 512u);

    // Cut inside the URB: the data is gone and the URB ends at the cut.
    const auto cut = RecordView::FromBytes(protocol::ByteSpan(record).first(44 + 38));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->UrbBytes().size(), 38u);
    EXPECT_TRUE(cut->Data().empty());
    EXPECT_FALSE(cut->Urb(UrbLayout::Bits64).Get<UrbField::TransferBufferLength>());
    EXPECT_EQ(cut->UrbLength(), 128u);

    // Cut inside the data.
    const auto cutData = RecordView::FromBytes(protocol::ByteSpan(record).first(44 + 128 + 5));
    ASSERT_TRUE(cutData);
    EXPECT_EQ(cutData->Data().size(), 5u);

    // A URB that claims fewer bytes than the record holds ends at its claim.
    auto shortClaim = record;
    // The URB's Length field is the first two bytes after the 44-byte header.
    protocol::StoreLe<std::uint16_t>(shortClaim.data() + 44, 36);
    EXPECT_EQ(RecordView::FromBytes(shortClaim)->UrbBytes().size(), 36u);
    // With the copy cut to 36 bytes by the claim, TransferBufferLength (36, 4) lies outside it.
    EXPECT_FALSE(
        RecordView::FromBytes(shortClaim)->Urb(UrbLayout::Bits64).Get<UrbField::TransferBufferLength>());

    // A URB that claims more than the record holds ends with the record's RecordSize.
    auto longClaim = record;
    protocol::StoreLe<std::uint16_t>(longClaim.data() + 44, 0xFFFF);
    // RecordSize is a 32-bit value at record offset 4. With Length 0xFFFF and RecordSize 144, the
    // copy is min(65535, 100, bytes at hand - 44) = 100.
    protocol::StoreLe<std::uint32_t>(longClaim.data() + 4, 44 + 100);
    const auto bounded = RecordView::FromBytes(longClaim);
    EXPECT_EQ(bounded->UrbBytes().size(), 100u);
    EXPECT_EQ(bounded->Bytes().size(), 144u);
    // The data would start after the 128-byte URB, at 172, which is beyond the 144-byte record.
    EXPECT_TRUE(bounded->Data().empty()) << "DataOffset lies past the claimed record end";
}

TEST(RecordViewTest, CorruptSizesReadNothingBeyondTheHeader) {
    const auto urb = UrbBuilder(UrbLayout::Bits32, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER).Build();
    const std::vector<std::uint8_t> data(31, 0x55);
    auto record = MakeRecord({}, urb, data);
    // The header is complete, so the record still parses. With RecordSize below 44, neither URB
    // nor data bytes are taken.
    protocol::StoreLe<std::uint32_t>(record.data() + 4, 10);  // RecordSize below the header size
    const auto view = RecordView::FromBytes(record);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->UrbBytes().empty());
    EXPECT_TRUE(view->Data().empty());
    // Function is absent because the URB copy is empty.
    EXPECT_FALSE(view->Urb(UrbLayout::Bits32).Function());

    auto hugeData = MakeRecord({}, urb, data);
    // DataLength is a 32-bit value at record offset 36. The data is bounded by the bytes the
    // record holds, not by this claim.
    protocol::StoreLe<std::uint32_t>(hugeData.data() + 36, 0xFFFFFFFF);  // DataLength
    EXPECT_EQ(RecordView::FromBytes(hugeData)->Data().size(), 31u) << "the trailer is not data";
}

}  // namespace
}  // namespace tenrec::decode
