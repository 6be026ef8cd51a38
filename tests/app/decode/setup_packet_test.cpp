// Setup packets taken from control transfers or rebuilt from the fields of the URBs
// that stand for standard, class and vendor requests.
#include "app/decode/setup_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "app/decode/record_view.h"
#include "app/decode/urb_function_codes.h"
#include "tests/app/decode/record_fixture.h"
#include "tests/support/urb_builder.h"

namespace tenrec::decode {
namespace {

using Bytes = std::array<std::uint8_t, 8>;
using test_support::UrbBuilder;

// Bytes expected from every row whose source is None. Its 0xFF first byte keeps it apart from an
// all-zero packet taken from a URB.
constexpr Bytes kNone{0xFF, 0, 0, 0, 0, 0, 0, 0};

// Parses the raw record into a RecordView and builds its packet for the given layout. The infer
// flag defaults to true, and callers pass false to hide inferred packets. EXPECT_TRUE reports a
// record the view rejects under the current SCOPED_TRACE.
BuiltSetupPacket Build(const std::vector<std::uint8_t>& record, UrbLayout layout, bool infer = true) {
    const auto view = RecordView::FromBytes(record);
    EXPECT_TRUE(view);
    return BuildSetupPacket(*view, layout, infer);
}

// One row of the table, shared by both BuildSetupPacket tests below. Each row builds a URB of its
// function, wraps it in a record, and checks the bytes and the source that come back.
struct Case {
    const char* what;
    std::uint16_t function;
    // A plain function pointer, so only functions such as NoFields or captureless lambdas fit.
    // Feature(a, b) lands as wValue a and wIndex b. DescriptorRequest(i, t, id) lands as wValue
    // t<<8|i and wIndex id, so (2, 3, 0x0409) gives bytes 02 03 09 04.
    void (*configure)(UrbBuilder&);
    // Fields of the record around the URB, not of the URB itself. The inferred requests read the
    // record's endpointAddress, configValue and TransferBufferLength from here.
    RecordFields record;
    // For vendor and class rows the first byte is put together from parts. Bit 7 comes from
    // TransferFlags bit 0, then 0x40 for vendor or 0x20 for class, and the recipient goes in the
    // low two bits. The reserved-bits argument is masked to 0x1C. For example, vendor device with
    // TransferFlags(1) and reserved 0xFF gives 0x80|0x40|0x1C = 0xDC. Vendor endpoint with
    // TransferFlags(2) and 0xE3 gives 0x42, since 0xE3 & 0x1C is 0 and flag 2 does not set IN.
    Bytes expected;
    // FromUrb for both control-transfer rows and for get configuration. Inferred when the bytes
    // are rebuilt from fields. None when the function yields no setup packet.
    SetupPacketSource source;
};

// Configure hook for rows whose URB needs nothing beyond its function code, leaving every derived
// field to the record.
void NoFields(UrbBuilder&) {}

// wLength always comes from the record's TransferBufferLength, cut to 16 bits.
constexpr RecordFields kLength18{.transferBufferLength = 0x10012};
// Two bytes, the wLength each get-status row expects.
constexpr RecordFields kLength2{.transferBufferLength = 2};

// Built once on first call as a function-local static, so both table tests walk the same rows in
// the same order.
const std::vector<Case>& Cases() {
    // Select configuration takes wValue from the record's configValue cut to 16 bits: 0x12301
    // gives bytes 0x01, 0x23. When SelectConfiguration gets 0, wValue stays 0 whatever configValue
    // holds. Select interface puts SelectInterface's second argument in wIndex and its third in
    // wValue. The reset-pipe, sync-reset-pipe and sync-clear-stall functions all yield
    // CLEAR_FEATURE (0x01) to an endpoint (0x02), with wIndex taken from the record's
    // endpointAddress.
    static const std::vector<Case> cases = {
        {"control transfer",
         URB_FUNCTION_CONTROL_TRANSFER,
         [](UrbBuilder& b) {
             // The packet placed in the URB comes back byte for byte. The row's record is empty,
             // so only the URB's own setup-packet field feeds it.
             b.SetupPacket({0x21, 0x09, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00});
         },
         {},
         {0x21, 0x09, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00},
         SetupPacketSource::FromUrb},
        {"control transfer ex",
         URB_FUNCTION_CONTROL_TRANSFER_EX,
         [](UrbBuilder& b) {
             // The extended control transfer follows the same rule. Any bmRequestType, here a
             // vendor IN value, is passed through unchanged rather than rebuilt.
             b.SetupPacket({0xC0, 0x33, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
         },
         {},
         {0xC0, 0x33, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
         SetupPacketSource::FromUrb},
        {"get configuration",
         URB_FUNCTION_GET_CONFIGURATION,
         NoFields,
         {.transferBufferLength = 1},
         {0x80, 0x08, 0, 0, 0, 0, 0x01, 0},
         SetupPacketSource::FromUrb},
        {"select configuration",
         URB_FUNCTION_SELECT_CONFIGURATION,
         [](UrbBuilder& b) { b.SelectConfiguration(0x1000); },
         {.configValue = 0x12301},
         {0x00, 0x09, 0x01, 0x23, 0, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"unconfigure",
         URB_FUNCTION_SELECT_CONFIGURATION,
         [](UrbBuilder& b) { b.SelectConfiguration(0); },
         {.configValue = 7},
         {0x00, 0x09, 0, 0, 0, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"select interface",
         URB_FUNCTION_SELECT_INTERFACE,
         [](UrbBuilder& b) { b.SelectInterface(0x2000, 2, 3); },
         {},
         {0x01, 0x0B, 0x03, 0x00, 0x02, 0x00, 0, 0},
         SetupPacketSource::Inferred},
        {"reset pipe",
         URB_FUNCTION_RESET_PIPE,
         NoFields,
         {.endpointAddress = 0x81},
         {0x02, 0x01, 0, 0, 0x81, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"sync reset pipe",
         URB_FUNCTION_SYNC_RESET_PIPE,
         NoFields,
         {.endpointAddress = 0x02},
         {0x02, 0x01, 0, 0, 0x02, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"sync clear stall",
         URB_FUNCTION_SYNC_CLEAR_STALL,
         NoFields,
         {.endpointAddress = 0x83},
         {0x02, 0x01, 0, 0, 0x83, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"set feature device",
         URB_FUNCTION_SET_FEATURE_TO_DEVICE,
         [](UrbBuilder& b) { b.Feature(0x0102, 0x0304); },
         kLength18,
         {0x00, 0x03, 0x02, 0x01, 0x04, 0x03, 0, 0},
         SetupPacketSource::Inferred},
        {"set feature interface",
         URB_FUNCTION_SET_FEATURE_TO_INTERFACE,
         [](UrbBuilder& b) { b.Feature(1, 2); },
         {},
         {0x01, 0x03, 1, 0, 2, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"set feature endpoint",
         URB_FUNCTION_SET_FEATURE_TO_ENDPOINT,
         [](UrbBuilder& b) { b.Feature(0, 0x81); },
         {},
         {0x02, 0x03, 0, 0, 0x81, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"set feature other",
         URB_FUNCTION_SET_FEATURE_TO_OTHER,
         [](UrbBuilder& b) { b.Feature(4, 1); },
         {},
         {0x03, 0x03, 4, 0, 1, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"clear feature device",
         URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE,
         [](UrbBuilder& b) { b.Feature(1, 0); },
         {},
         {0x00, 0x01, 1, 0, 0, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"clear feature interface",
         URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE,
         [](UrbBuilder& b) { b.Feature(0, 1); },
         {},
         {0x01, 0x01, 0, 0, 1, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"clear feature endpoint",
         URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT,
         [](UrbBuilder& b) { b.Feature(0, 0x82); },
         {},
         {0x02, 0x01, 0, 0, 0x82, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"clear feature other",
         URB_FUNCTION_CLEAR_FEATURE_TO_OTHER,
         [](UrbBuilder& b) { b.Feature(0x10, 3); },
         {},
         {0x03, 0x01, 0x10, 0, 3, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"get status device",
         URB_FUNCTION_GET_STATUS_FROM_DEVICE,
         [](UrbBuilder& b) { b.Index(0); },
         kLength2,
         {0x80, 0x00, 0, 0, 0, 0, 2, 0},
         SetupPacketSource::Inferred},
        {"get status interface",
         URB_FUNCTION_GET_STATUS_FROM_INTERFACE,
         [](UrbBuilder& b) { b.Index(1); },
         kLength2,
         {0x81, 0x00, 0, 0, 1, 0, 2, 0},
         SetupPacketSource::Inferred},
        {"get status endpoint",
         URB_FUNCTION_GET_STATUS_FROM_ENDPOINT,
         [](UrbBuilder& b) { b.Index(0x81); },
         kLength2,
         {0x82, 0x00, 0, 0, 0x81, 0, 2, 0},
         SetupPacketSource::Inferred},
        {"get status other",
         URB_FUNCTION_GET_STATUS_FROM_OTHER,
         [](UrbBuilder& b) { b.Index(2); },
         kLength2,
         {0x83, 0x00, 0, 0, 2, 0, 2, 0},
         SetupPacketSource::Inferred},
        {"get interface",
         URB_FUNCTION_GET_INTERFACE,
         [](UrbBuilder& b) { b.Index(1); },
         {.transferBufferLength = 1},
         {0x81, 0x0A, 0, 0, 1, 0, 1, 0},
         SetupPacketSource::Inferred},
        {"get descriptor device",
         URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE,
         [](UrbBuilder& b) { b.DescriptorRequest(2, 3, 0x0409); },
         kLength18,
         {0x80, 0x06, 0x02, 0x03, 0x09, 0x04, 0x12, 0x00},
         SetupPacketSource::Inferred},
        {"get descriptor interface",
         URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE,
         [](UrbBuilder& b) { b.DescriptorRequest(0, 0x22, 1); },
         kLength18,
         {0x81, 0x06, 0x00, 0x22, 0x01, 0x00, 0x12, 0x00},
         SetupPacketSource::Inferred},
        {"get descriptor endpoint",
         URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT,
         [](UrbBuilder& b) { b.DescriptorRequest(0, 5, 0x81); },
         kLength18,
         {0x82, 0x06, 0x00, 0x05, 0x81, 0x00, 0x12, 0x00},
         SetupPacketSource::Inferred},
        {"set descriptor device",
         URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE,
         [](UrbBuilder& b) { b.DescriptorRequest(1, 3, 0x0409); },
         kLength18,
         {0x00, 0x07, 0x01, 0x03, 0x09, 0x04, 0x12, 0x00},
         SetupPacketSource::Inferred},
        {"set descriptor interface",
         URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE,
         [](UrbBuilder& b) { b.DescriptorRequest(0, 0x21, 0); },
         kLength18,
         {0x01, 0x07, 0x00, 0x21, 0, 0, 0x12, 0x00},
         SetupPacketSource::Inferred},
        {"set descriptor endpoint",
         URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT,
         [](UrbBuilder& b) { b.DescriptorRequest(0, 5, 2); },
         kLength18,
         {0x02, 0x07, 0x00, 0x05, 2, 0, 0x12, 0x00},
         SetupPacketSource::Inferred},
        {"vendor device",
         URB_FUNCTION_VENDOR_DEVICE,
         [](UrbBuilder& b) { b.VendorRequest(0, 0x01, 0x1234, 0x5678); },
         kLength18,
         {0x40, 0x01, 0x34, 0x12, 0x78, 0x56, 0x12, 0},
         SetupPacketSource::Inferred},
        {"vendor device in, all reserved bits",
         URB_FUNCTION_VENDOR_DEVICE,
         [](UrbBuilder& b) { b.TransferFlags(1).VendorRequest(0xFF, 0x10, 0, 0); },
         {},
         {0xDC, 0x10, 0, 0, 0, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"vendor interface in",
         URB_FUNCTION_VENDOR_INTERFACE,
         [](UrbBuilder& b) { b.TransferFlags(1).VendorRequest(0x04, 0x02, 0, 1); },
         kLength18,
         {0xC5, 0x02, 0, 0, 1, 0, 0x12, 0},
         SetupPacketSource::Inferred},
        {"vendor endpoint reserved bits",
         URB_FUNCTION_VENDOR_ENDPOINT,
         [](UrbBuilder& b) { b.TransferFlags(2).VendorRequest(0xE3, 0x03, 0, 0x81); },
         kLength18,
         {0x42, 0x03, 0, 0, 0x81, 0, 0x12, 0},
         SetupPacketSource::Inferred},
        {"vendor other",
         URB_FUNCTION_VENDOR_OTHER,
         [](UrbBuilder& b) { b.VendorRequest(0x1C, 0x04, 1, 2); },
         kLength18,
         {0x5F, 0x04, 1, 0, 2, 0, 0x12, 0},
         SetupPacketSource::Inferred},
        {"class device",
         URB_FUNCTION_CLASS_DEVICE,
         [](UrbBuilder& b) { b.VendorRequest(0, 0xFF, 0, 0); },
         {},
         {0x20, 0xFF, 0, 0, 0, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"class interface in, all reserved bits",
         URB_FUNCTION_CLASS_INTERFACE,
         [](UrbBuilder& b) { b.TransferFlags(1).VendorRequest(0xFF, 0xFE, 0, 0); },
         {.transferBufferLength = 1},
         {0xBD, 0xFE, 0, 0, 0, 0, 1, 0},
         SetupPacketSource::Inferred},
        {"class endpoint",
         URB_FUNCTION_CLASS_ENDPOINT,
         [](UrbBuilder& b) { b.VendorRequest(0, 1, 0x0100, 0x82); },
         {},
         {0x22, 0x01, 0x00, 0x01, 0x82, 0, 0, 0},
         SetupPacketSource::Inferred},
        {"class other",
         URB_FUNCTION_CLASS_OTHER,
         [](UrbBuilder& b) { b.TransferFlags(1).VendorRequest(0, 0, 0, 1); },
         {.transferBufferLength = 4},
         {0xA3, 0x00, 0, 0, 1, 0, 4, 0},
         SetupPacketSource::Inferred},
        {"bulk transfer",
         URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER,
         [](UrbBuilder& b) { b.TransferBufferLength(31); },
         {.transferBufferLength = 31},
         kNone,
         SetupPacketSource::None},
        {"isoch transfer", URB_FUNCTION_ISOCH_TRANSFER, NoFields, {}, kNone, SetupPacketSource::None},
        {"ms feature descriptor", URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR, [](UrbBuilder& b) { b.Index(4); },
         kLength18, kNone, SetupPacketSource::None},
        {"abort pipe",
         URB_FUNCTION_ABORT_PIPE,
         NoFields,
         {.endpointAddress = 0x81},
         kNone,
         SetupPacketSource::None},
        {"reserved 0x16", 0x16, NoFields, {}, kNone, SetupPacketSource::None},
        {"reserved 0x33", 0x33, NoFields, {}, kNone, SetupPacketSource::None},
        {"unknown 0x1234", 0x1234, NoFields, {}, kNone, SetupPacketSource::None},
    };
    // The rows before this point end with seven that expect no packet. Bulk, isochronous, MS
    // feature descriptor and abort pipe give none even with a length, index or endpoint set, and
    // so do codes 0x16, 0x33 and 0x1234.
    return cases;
}

// Writes each byte as a space-prefixed decimal number, so {0x21, 0x09} becomes " 33 9". A failed
// comparison then prints both packets byte by byte.
std::string Hex(const Bytes& b) {
    std::string s;
    for (const std::uint8_t v : b) {
        s += ' ';
        s += std::to_string(v);
    }
    return s;
}

// Runs every row in both layouts. The builder and BuildSetupPacket get the same layout, so the
// field offsets written and read agree.
TEST(BuildSetupPacketTest, EveryFunctionInBothLayouts) {
    for (const Case& c : Cases()) {
        for (const UrbLayout layout : {UrbLayout::Bits32, UrbLayout::Bits64}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(layout == UrbLayout::Bits32 ? "32-bit" : "64-bit");
            UrbBuilder builder(layout, c.function);
            c.configure(builder);
            // MakeRecord wraps the built URB bytes with the row's record fields, the form
            // BuildSetupPacket reads.
            const auto record = MakeRecord(c.record, builder.Build());
            const BuiltSetupPacket built = Build(record, layout);
            // Comparing the strings rather than the arrays makes a failure print both packets.
            EXPECT_EQ(Hex(built.packet.bytes), Hex(c.expected));
            EXPECT_EQ(built.source, c.source);
        }
    }
}

// Switching inference off hides inferred packets (the bytes are still built) and
// leaves the two rows taken from the URB alone.
TEST(BuildSetupPacketTest, InferenceOffReportsNoneButStillBuilds) {
    // Uses the 64-bit layout only; the table test above already covers both layouts for the bytes.
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        UrbBuilder builder(UrbLayout::Bits64, c.function);
        c.configure(builder);
        const auto record = MakeRecord(c.record, builder.Build());
        const BuiltSetupPacket built = Build(record, UrbLayout::Bits64, false);
        EXPECT_EQ(Hex(built.packet.bytes), Hex(c.expected));
        // The get configuration row is FromUrb too, so it keeps its source with inference off,
        // like the control transfers.
        EXPECT_EQ(built.source, c.source == SetupPacketSource::FromUrb ? SetupPacketSource::FromUrb
                                                                       : SetupPacketSource::None);
    }
}

// DescriptorRequest(0, 2, 0) gives wValue 0x0200: type 2 in the high byte, index 0 in the low
// byte. The URB and the completion record both carry length 9.
TEST(BuildSetupPacketTest, ConfigurationDescriptorOfAnInferredGetDescriptorCompletion) {
    const auto urb = UrbBuilder(UrbLayout::Bits64, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE)
                         .TransferBufferLength(9)
                         .DescriptorRequest(0, 2, 0)
                         .Build();
    const auto completion =
        MakeRecord({.flags = protocol::kCompletionBaseFlags, .transferBufferLength = 9}, urb);
    const BuiltSetupPacket on = Build(completion, UrbLayout::Bits64, true);
    // 0x80 means IN, standard, device. 0x06 is GET_DESCRIPTOR, and wLength 9 comes from the
    // completion record.
    EXPECT_EQ(on.packet, SetupPacket::From(0x80, 0x06, 0x0200, 0, 9));
    EXPECT_EQ(on.source, SetupPacketSource::Inferred);
    // The same completion with inference off reports None, even though the packet is still built.
    EXPECT_EQ(Build(completion, UrbLayout::Bits64, false).source, SetupPacketSource::None);

    // The request record asked for 255 bytes; the completion's length is what arrived.
    const auto request = MakeRecord({.flags = protocol::kRequestBaseFlags, .transferBufferLength = 255}, urb);
    // The URB's own TransferBufferLength is still 9 here, so 255 shows that wLength follows the
    // record, not the URB.
    EXPECT_EQ(Build(request, UrbLayout::Bits64).packet.wLength(), 255);
}

// URB copies that end before a field the derivation needs give no packet at all.
TEST(BuildSetupPacketTest, ShortUrbCopiesGiveNoPacket) {
    // keep is the number of URB bytes left. source is what both cut forms must report.
    struct ShortCase {
        const char* what;
        std::uint16_t function;
        std::size_t keep;
        SetupPacketSource source;
    };
    // Reset pipe at 3 versus 4 bytes shows the function code alone needs four bytes. In every
    // other row keep stops the URB at or inside the field its label names, in the 64-bit layout.
    for (const ShortCase& c : {
             ShortCase{"setup packet cut", URB_FUNCTION_CONTROL_TRANSFER, 135, SetupPacketSource::None},
             ShortCase{"descriptor language id cut", URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 133,
                       SetupPacketSource::None},
             ShortCase{"vendor index cut", URB_FUNCTION_VENDOR_DEVICE, 132, SetupPacketSource::None},
             ShortCase{"feature index cut", URB_FUNCTION_SET_FEATURE_TO_DEVICE, 133, SetupPacketSource::None},
             ShortCase{"interface cut", URB_FUNCTION_SELECT_INTERFACE, 35, SetupPacketSource::None},
             ShortCase{"configuration descriptor cut", URB_FUNCTION_SELECT_CONFIGURATION, 31,
                       SetupPacketSource::None},
             ShortCase{"function cut", URB_FUNCTION_RESET_PIPE, 3, SetupPacketSource::None},
             ShortCase{"reset pipe needs only its function", URB_FUNCTION_RESET_PIPE, 4,
                       SetupPacketSource::Inferred},
             ShortCase{"get configuration needs only its function", URB_FUNCTION_GET_CONFIGURATION, 4,
                       SetupPacketSource::FromUrb},
         }) {
        SCOPED_TRACE(c.what);
        // A URB whose own Length ends before the field, in a record that is otherwise whole.
        auto urb =
            UrbBuilder(UrbLayout::Bits64, c.function).ClaimLength(static_cast<std::uint16_t>(c.keep)).Build();
        urb.resize(std::max<std::size_t>(c.keep, 2));
        // A record with no fields set, so only the URB's own shortness can stop the derivation.
        const BuiltSetupPacket built = Build(MakeRecord({}, urb), UrbLayout::Bits64);
        EXPECT_EQ(built.source, c.source);
        // The same URB whole, in a record cut short after `keep` URB bytes.
        auto whole = MakeRecord({}, UrbBuilder(UrbLayout::Bits64, c.function).Build());
        whole.resize(protocol::kPacketHeaderSize + c.keep);
        const BuiltSetupPacket cut = Build(whole, UrbLayout::Bits64);
        EXPECT_EQ(cut.source, c.source);
        // Packet bytes are checked only for None rows. Rows that still yield a packet check only
        // their source.
        if (c.source == SetupPacketSource::None) {
            EXPECT_EQ(built.packet, kNoSetupPacket);
            EXPECT_EQ(cut.packet, kNoSetupPacket);
        }
    }
}

// What StoreSetupPacket writes into an empty URB, BuildSetupPacket reads back: the two are
// one rule. The direction of a vendor/class request is the caller's (TransferFlags).
TEST(StoreSetupPacketTest, ReadsBackAsStoredInBothLayouts) {
    // One packet to store and read back. in sets the URB's IN transfer flag before the store,
    // since the direction of a vendor or class request is not stored from the packet.
    struct RoundTrip {
        const char* what;
        std::uint16_t function;
        Bytes packet;
        bool in;
    };
    for (const RoundTrip& c : {
             RoundTrip{"control transfer",
                       URB_FUNCTION_CONTROL_TRANSFER,
                       {0x21, 0x09, 0x00, 0x02, 0, 0, 8, 0},
                       false},
             RoundTrip{"get descriptor",
                       URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE,
                       {0x81, 0x06, 0x00, 0x22, 0x01, 0x00, 0x40, 0x00},
                       false},
             RoundTrip{"set descriptor",
                       URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE,
                       {0x00, 0x07, 0x03, 0x03, 0x09, 0x04, 0x10, 0x00},
                       false},
             RoundTrip{"set feature",
                       URB_FUNCTION_SET_FEATURE_TO_ENDPOINT,
                       {0x02, 0x03, 0, 0, 0x81, 0, 0, 0},
                       false},
             RoundTrip{"clear feature",
                       URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE,
                       {0x00, 0x01, 0x01, 0, 0, 0, 0, 0},
                       false},
             RoundTrip{"get status",
                       URB_FUNCTION_GET_STATUS_FROM_INTERFACE,
                       {0x81, 0x00, 0, 0, 0x02, 0, 2, 0},
                       false},
             RoundTrip{"get interface", URB_FUNCTION_GET_INTERFACE, {0x81, 0x0A, 0, 0, 0x01, 0, 1, 0}, false},
             RoundTrip{"select interface",
                       URB_FUNCTION_SELECT_INTERFACE,
                       {0x01, 0x0B, 0x02, 0, 0x01, 0, 0, 0},
                       false},
             RoundTrip{"class in", URB_FUNCTION_CLASS_INTERFACE, {0xA1, 0xFE, 0, 0, 0x00, 0, 1, 0}, true},
             RoundTrip{"vendor out with reserved bits",
                       URB_FUNCTION_VENDOR_DEVICE,
                       {0x44, 0x33, 0x34, 0x12, 0x78, 0x56, 0, 0},
                       false},
         }) {
        for (const UrbLayout layout : {UrbLayout::Bits32, UrbLayout::Bits64}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(layout == UrbLayout::Bits32 ? "32-bit" : "64-bit");
            UrbBuilder builder(layout, c.function);
            // Without this flag, "class in" would read back as 0x21 rather than 0xA1. Bit 7 of a
            // class request comes only from TransferFlags, as the class rows in the table show.
            if (c.in) builder.TransferFlags(USBD_TRANSFER_DIRECTION_IN);
            auto urb = builder.Build();
            // Writes the packet's fields into the freshly built URB at the offsets of this layout
            // and function.
            StoreSetupPacket(urb, layout, c.function, SetupPacket{c.packet});
            const SetupPacket packet{c.packet};
            // wLength travels through the record's TransferBufferLength, since the record, not the
            // URB, supplies it on read.
            const BuiltSetupPacket built =
                Build(MakeRecord({.transferBufferLength = packet.wLength()}, urb), layout);
            // The vendor row's 0x44 round-trips only because its reserved bit 0x04 is stored and
            // read back along with the rest.
            EXPECT_EQ(Hex(built.packet.bytes), Hex(c.packet));
        }
    }
}

// A URB too short for a field keeps its bytes: nothing is written past its end.
TEST(StoreSetupPacketTest, ShortUrbIsLeftAlone) {
    // 140 bytes of 0xEE, with the span covering the first 131. Bytes 131 to 139 act as a guard
    // that must stay 0xEE.
    std::vector<std::uint8_t> bytes(140, 0xEE);
    const std::span<std::uint8_t> urb(bytes.data(), 131);
    // The whole control-transfer packet does not fit a 131-byte URB, so this call leaves every
    // byte as it was.
    StoreSetupPacket(urb, UrbLayout::Bits64, URB_FUNCTION_CONTROL_TRANSFER,
                     SetupPacket{{1, 2, 3, 4, 5, 6, 7, 8}});
    // The vendor store writes field by field. 0x5C & 0x1C = 0x1C fits at 128 and request 2 fits at
    // 129, but the two-byte Value would reach past the span's end, so it and the later fields are
    // skipped.
    StoreSetupPacket(urb, UrbLayout::Bits64, URB_FUNCTION_VENDOR_DEVICE,
                     SetupPacket{{0x5C, 2, 3, 4, 5, 6, 7, 8}});
    std::vector<std::uint8_t> expected(140, 0xEE);
    expected[128] = 0x1C;  // RequestTypeReservedBits
    expected[129] = 2;     // Request; Value and Index do not fit
    EXPECT_EQ(bytes, expected);
}

TEST(SetupPacketTest, FieldsAreLittleEndian) {
    // From takes bmRequestType, bRequest, wValue, wIndex and wLength in that order. Each 16-bit
    // field is stored low byte first, and the accessors read them back.
    const SetupPacket p = SetupPacket::From(0xA1, 0xFE, 0x0102, 0x0304, 0x0506);
    EXPECT_EQ(p.bytes, (Bytes{0xA1, 0xFE, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05}));
    EXPECT_EQ(p.bmRequestType(), 0xA1);
    EXPECT_EQ(p.bRequest(), 0xFE);
    EXPECT_EQ(p.wValue(), 0x0102);
    EXPECT_EQ(p.wIndex(), 0x0304);
    EXPECT_EQ(p.wLength(), 0x0506);
}

}  // namespace
}  // namespace tenrec::decode
