// One record as one USBPcap packet, byte for byte, for every kind of transfer in both URB
// layouts: the same capture must give the same packet whatever the capturing Windows' width.
#include "app/pcap/usbpcap_packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/decode/urb_function_codes.h"
#include "protocol/capture_record.h"
#include "tests/support/record_file_builder.h"
#include "tests/support/urb_builder.h"

namespace tenrec::pcap {
namespace {

using decode::UrbLayout;
using test_support::ByteVector;
using test_support::CountingBytes;
using test_support::RecordOptions;
using test_support::UrbBuilder;

// The expected pseudo-header, written out field by field (not through the codec under test).
struct Expected {
    std::uint16_t headerLen;
    std::uint64_t irpId;
    std::uint32_t status;
    std::uint16_t function;
    // 1 for a completion record and 0 for a request, in every case below.
    std::uint8_t info;
    std::uint8_t endpoint;
    // The cases use 0 for isochronous, 1 for interrupt, 2 for control, 3 for bulk and 0xFE for IRP
    // information.
    std::uint8_t transfer;
    // Length of the transfer the packet describes; it can be larger than the data in rest when the
    // record holds only part of it, as in the 12288-byte bulk case.
    std::uint32_t dataLength;
    ByteVector rest;  // extension, setup bytes and data
    // Header plus full data length. It is compared with lengths.original and is never written into
    // the bytes.
    std::uint32_t original;
};

// Little-endian: byte i holds bits 8i to 8i+7, so Put(out, 0x0A0B, 2) appends 0x0B and then 0x0A.
void Put(ByteVector& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Lays out the 27-byte fixed part field by field, with bus and device both 1, then appends rest
// verbatim. headerLen is written as given, so each case sets it to 27 plus the extension bytes at
// the front of rest.
ByteVector Bytes(const Expected& e) {
    ByteVector out;
    Put(out, e.headerLen, 2);
    Put(out, e.irpId, 8);
    Put(out, e.status, 4);
    Put(out, e.function, 2);
    Put(out, e.info, 1);
    Put(out, 1, 2);  // bus
    Put(out, 1, 2);  // device
    Put(out, e.endpoint, 1);
    Put(out, e.transfer, 1);
    Put(out, e.dataLength, 4);
    out.insert(out.end(), e.rest.begin(), e.rest.end());
    return out;
}

ByteVector Concat(std::initializer_list<ByteVector> parts) {
    ByteVector out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

RecordOptions Flags(std::uint16_t flags) {
    RecordOptions o;
    o.extraFlags = flags;
    return o;
}

RecordOptions Pipe(std::uint8_t endpoint, std::uint8_t pipeType, std::uint16_t flags = 0) {
    RecordOptions o;
    o.pipeKnown = true;
    o.endpointAddress = endpoint;
    o.pipeType = pipeType;
    o.extraFlags = flags;
    return o;
}

struct Case {
    std::string name;
    std::function<ByteVector(UrbLayout)> record;
    Expected expected;
    // IrpIdOf combines this with the record's sequence number. The cases expect a non-zero
    // sequence number to come back as the irpId, and the abort case's sequence number 0 to give (1
    // << 32) | 5.
    std::uint32_t packetNumber = 5;
};

// Lets gtest print a parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Matches the setup packet the control builders below pass to SetupPacket, so the request and its
// expectation use the same bytes.
const ByteVector kGetDeviceDescriptor{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
// Expected from VendorRequest(0, 0x33, 0x1234, 2) with a 4-byte buffer: the request 0x33, then
// 0x1234 and 2 little-endian, then the length 4.
const ByteVector kVendorOut{0x41, 0x33, 0x34, 0x12, 0x02, 0x00, 0x04, 0x00};

std::vector<Case> Cases() {
    using namespace protocol;
    std::vector<Case> cases;
    // The request's extension is one stage byte of 0, which is why headerLen is 28. Only the 8
    // setup bytes follow, so dataLength and the original size count 8.
    cases.push_back({"ControlTransferInRequestIsASetupStage",
                     [](UrbLayout l) {
                         const auto urb = UrbBuilder(l, decode::URB_FUNCTION_CONTROL_TRANSFER)
                                              .TransferFlags(decode::USBD_TRANSFER_DIRECTION_IN | 8)
                                              .TransferBufferLength(18)
                                              .SetupPacket({0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00})
                                              .Build();
                         auto o = Pipe(0, kPipeTypeControl, RECORD_SETUP);
                         o.transferBufferLength = 18;
                         return test_support::RequestRecord(7, urb, {}, o);
                     },
                     // An IN request's setup stage shows the IN endpoint, as USBPcap writes it.
                     {28, 7, 0, 0x08, 0, 0x80, 2, 8, Concat({{0}, kGetDeviceDescriptor}), 28 + 8}});
    // The completion's stage byte is 3, and it carries the 18 data bytes instead of the setup
    // packet, so dataLength is 18 and the original size is 28 + 18.
    cases.push_back({"ControlTransferInCompletionCarriesTheDataOnEndpoint0x80",
                     [](UrbLayout l) {
                         const auto urb = UrbBuilder(l, decode::URB_FUNCTION_CONTROL_TRANSFER)
                                              .TransferFlags(decode::USBD_TRANSFER_DIRECTION_IN | 8)
                                              .TransferBufferLength(18)
                                              .SetupPacket({0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00})
                                              .Build();
                         return test_support::CompletionRecord(
                             7, urb, CountingBytes(18),
                             Pipe(0, kPipeTypeControl, RECORD_SETUP | RECORD_DIR_IN));
                     },
                     {28, 7, 0, 0x08, 1, 0x80, 2, 18, Concat({{3}, CountingBytes(18)}), 28 + 18}});
    // Function 0x18 on OUT endpoint 0: the stage byte, then the derived setup packet, then the 4
    // data bytes, so dataLength is 8 + 4 = 12.
    cases.push_back(
        {"VendorOutRequestCarriesSetupThenData",
         [](UrbLayout l) {
             const auto urb = UrbBuilder(l, decode::URB_FUNCTION_VENDOR_INTERFACE)
                                  .TransferBufferLength(4)
                                  .VendorRequest(0, 0x33, 0x1234, 2)
                                  .Build();
             return test_support::RequestRecord(9, urb, CountingBytes(4, 0xA0),
                                                Flags(RECORD_SETUP | RECORD_SETUP_DERIVED));
         },
         {28, 9, 0, 0x18, 0, 0x00, 2, 12, Concat({{0}, kVendorOut, CountingBytes(4, 0xA0)}), 28 + 12}});
    // No pipe is known, yet the descriptor request is expected as control transfer 2 on endpoint
    // 0x80 with function 0x0B and the same setup bytes as the explicit control case.
    cases.push_back({"DescriptorRequestWithoutPipeBecomesControlOnEndpointZero",
                     [](UrbLayout l) {
                         const auto urb = UrbBuilder(l, decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE)
                                              .TransferBufferLength(18)
                                              .DescriptorRequest(0, 1, 0)
                                              .Build();
                         RecordOptions o = Flags(RECORD_SETUP | RECORD_SETUP_DERIVED);
                         o.transferBufferLength = 18;
                         return test_support::RequestRecord(3, urb, {}, o);
                     },
                     {28, 3, 0, 0x0B, 0, 0x80, 2, 8, Concat({{0}, kGetDeviceDescriptor}), 28 + 8}});
    // Bulk has no extension, so headerLen stays 27, and the 31 data bytes follow the fixed part
    // directly.
    cases.push_back({"BulkOutRequestKeepsItsPipe",
                     [](UrbLayout l) {
                         const auto urb = UrbBuilder(l, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                                              .TransferBufferLength(31)
                                              .Build();
                         return test_support::RequestRecord(11, urb, CountingBytes(31),
                                                            Pipe(0x02, kPipeTypeBulk));
                     },
                     {27, 11, 0, 0x09, 0, 0x02, 3, 31, CountingBytes(31), 27 + 31}});
    // The record holds only 16 data bytes, so rest has 16. dataLength and the original size still
    // use the full 12288, and status 0xC0000004 passes through unchanged.
    cases.push_back({"BulkInCompletionCutByTheDataLimitStatesTheWholeTransfer",
                     [](UrbLayout l) {
                         const auto urb = UrbBuilder(l, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                                              .Status(0xC0000004)
                                              .TransferFlags(decode::USBD_TRANSFER_DIRECTION_IN)
                                              .TransferBufferLength(12288)
                                              .Build();
                         auto o = Pipe(0x81, kPipeTypeBulk, RECORD_DIR_IN);
                         o.transferBufferLength = 12288;
                         return test_support::CompletionRecord(12, urb, CountingBytes(16), o);
                     },
                     {27, 12, 0xC0000004, 0x09, 1, 0x81, 3, 12288, CountingBytes(16), 27 + 12288}});
    // The interrupt pipe type on endpoint 0x83 gives transfer 1, although the URB function is the
    // bulk-or-interrupt one.
    cases.push_back({"InterruptPipeGivesInterruptTransfer",
                     [](UrbLayout l) {
                         const auto urb = UrbBuilder(l, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                                              .TransferFlags(decode::USBD_TRANSFER_DIRECTION_IN)
                                              .TransferBufferLength(4)
                                              .Build();
                         return test_support::CompletionRecord(4, urb, CountingBytes(4),
                                                               Pipe(0x83, kPipeTypeInterrupt, RECORD_DIR_IN));
                     },
                     {27, 4, 0, 0x09, 1, 0x83, 1, 4, CountingBytes(4), 27 + 4}});
    // With no pipe, the endpoint comes from the IN flag as 0x80. A request carries no data, so
    // dataLength is 0 even though the buffer is 64.
    cases.push_back({"BulkWithoutPipeTakesTheDirectionFromTheTransferFlags",
                     [](UrbLayout l) {
                         const auto urb = UrbBuilder(l, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                                              .TransferFlags(decode::USBD_TRANSFER_DIRECTION_IN)
                                              .TransferBufferLength(64)
                                              .Build();
                         RecordOptions o;
                         o.transferBufferLength = 64;
                         return test_support::RequestRecord(6, urb, {}, o);
                     },
                     {27, 6, 0, 0x09, 0, 0x80, 3, 0, {}, 27}});
    // headerLen 63 = 27 + the 12-byte isochronous header + two 12-byte descriptors. The header
    // holds start frame 0x1234, packet count 2 and the 1 passed to Isoch. Each descriptor holds
    // offset, length and status, all little-endian.
    cases.push_back({"IsochronousCompletionCarriesStartFrameErrorsAndDescriptors",
                     [](UrbLayout l) {
                         const auto urb = UrbBuilder(l, decode::URB_FUNCTION_ISOCH_TRANSFER)
                                              .TransferFlags(decode::USBD_TRANSFER_DIRECTION_IN)
                                              .TransferBufferLength(12)
                                              .Isoch(0x1234, 1, {{0, 8, 0}, {8, 4, 0xC0000B00}})
                                              .Build();
                         auto o = Pipe(0x86, kPipeTypeIsochronous, RECORD_DIR_IN);
                         return test_support::CompletionRecord(8, urb, CountingBytes(12), o);
                     },
                     {63, 8, 0, 0x0A, 1, 0x86, 0, 12,
                      Concat({{0x34, 0x12, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0},
                              {0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0},
                              {8, 0, 0, 0, 4, 0, 0, 0, 0x00, 0x0B, 0x00, 0xC0},
                              CountingBytes(12)}),
                      63 + 12}});
    // NumberOfPackets claims 1000, but the URB holds one descriptor, and only that one is written.
    // So headerLen is 51 = 27 + 12 + 12, and the count field says 1.
    cases.push_back(
        {"IsochronousUrbClaimingMoreDescriptorsThanItHoldsWritesThoseItHolds",
         [](UrbLayout l) {
             const auto urb = UrbBuilder(l, decode::URB_FUNCTION_ISOCH_TRANSFER)
                                  .Isoch(7, 0, {{0, 16, 0}})
                                  .NumberOfPackets(1000)
                                  .Build();
             return test_support::RequestRecord(2, urb, {}, Pipe(0x06, kPipeTypeIsochronous));
         },
         {51, 2, 0, 0x0A, 0, 0x06, 0, 0,
          Concat({{7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}}), 51}});
    // No data and no extension: transfer 0xFE with function 0x02 on the record's pipe endpoint
    // 0x81.
    cases.push_back({"AbortPipeIsIrpInformationOnItsPipe",
                     [](UrbLayout l) {
                         const auto urb = UrbBuilder(l, decode::URB_FUNCTION_ABORT_PIPE).Build();
                         return test_support::CompletionRecord(0, urb, {}, Pipe(0x81, kPipeTypeBulk));
                     },
                     {27, (std::uint64_t{1} << 32) | 5, 0, 0x02, 1, 0x81, 0xFE, 0, {}, 27}});
    // Expected as function 0x1E, control on endpoint 0, with stage byte 0 and 8 derived setup
    // bytes. The pipe's endpoint 0x81 appears in the setup packet's index field.
    cases.push_back({"SyncResetPipeIsClearFeatureHaltOnTheDefaultPipe",
                     [](UrbLayout l) {
                         const auto urb = UrbBuilder(l, decode::URB_FUNCTION_RESET_PIPE).Build();
                         return test_support::RequestRecord(
                             14, urb, {}, Pipe(0x81, kPipeTypeBulk, RECORD_SETUP | RECORD_SETUP_DERIVED));
                     },
                     {28, 14, 0, 0x1E, 0, 0x00, 2, 8, {0, 0x02, 0x01, 0, 0, 0x81, 0, 0, 0}, 28 + 8}});
    return cases;
}

class UsbPcapPacketTest : public ::testing::TestWithParam<std::tuple<Case, UrbLayout>> {};

TEST_P(UsbPcapPacketTest, PacketIsByteExact) {
    const auto& [c, layout] = GetParam();
    // Each case builds its record for the layout under test, so the 32-bit and 64-bit URB layouts
    // must give identical packet bytes.
    const ByteVector recordBytes = c.record(layout);
    const auto record = decode::RecordView::FromBytes(recordBytes);
    ASSERT_TRUE(record);
    ByteVector out{0xEE};  // appended after what is there
    const std::uint64_t irpId = IrpIdOf(record->Header().SequenceNo, c.packetNumber);
    // A limit of 1 << 20 is far above any case's data, so nothing is cut here.
    const UsbPcapPacketLengths lengths = AppendUsbPcapPacket(out, *record, layout, irpId, 1 << 20);
    const ByteVector expected = Concat({{0xEE}, Bytes(c.expected)});
    EXPECT_EQ(out, expected);
    // captured excludes the leading 0xEE, hence expected.size() - 1.
    EXPECT_EQ(lengths.captured, expected.size() - 1);
    EXPECT_EQ(lengths.original, c.expected.original);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Case, UrbLayout>>& info) {
    // Gives names such as BulkOutRequestKeepsItsPipe_64, so each layout shows up as a separate
    // test.
    return std::get<0>(info.param).name + (std::get<1>(info.param) == UrbLayout::Bits64 ? "_64" : "_32");
}

INSTANTIATE_TEST_SUITE_P(Records, UsbPcapPacketTest,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(UrbLayout::Bits64, UrbLayout::Bits32)),
                         CaseName);

// A limit of 27 + 10 cuts the 100-byte bulk OUT payload to 10 bytes: 37 bytes are written and
// reported as captured, while original stays 27 + 100 = 127.
TEST(UsbPcapPacketCutTest, DataBeyondTheCaptureLimitIsCutButStillCounted) {
    const auto urb = UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                         .TransferBufferLength(100)
                         .Build();
    const ByteVector bytes =
        test_support::RequestRecord(1, urb, CountingBytes(100), Pipe(0x02, protocol::kPipeTypeBulk));
    const auto record = decode::RecordView::FromBytes(bytes);
    ASSERT_TRUE(record);
    ByteVector out;
    const auto lengths = AppendUsbPcapPacket(out, *record, UrbLayout::Bits64, 1, 27 + 10);
    EXPECT_EQ(out.size(), 37u);
    EXPECT_EQ(lengths.captured, 37u);
    EXPECT_EQ(lengths.original, 127u);
}

TEST(UsbPcapPacketCutTest, UrbTooShortForItsFunctionIsAnUnknownTransfer) {
    // The URB's Length field says 2 and no Function follows. The packet must then be only the
    // 27-byte fixed part, with the function at bytes 14-15 set to 0xFFFF and the transfer byte at
    // offset 22 set to 0xFF.
    const ByteVector bytes = test_support::RequestRecord(1, ByteVector{2, 0});  // Length 2, no Function
    const auto record = decode::RecordView::FromBytes(bytes);
    ASSERT_TRUE(record);
    ByteVector out;
    static_cast<void>(AppendUsbPcapPacket(out, *record, UrbLayout::Bits64, 1, 1 << 20));
    ASSERT_EQ(out.size(), 27u);
    EXPECT_EQ(out[14] | (out[15] << 8), 0xFFFF);
    EXPECT_EQ(out[22], 0xFF);
}

}  // namespace
}  // namespace tenrec::pcap
