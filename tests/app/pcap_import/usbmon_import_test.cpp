// Linux usbmon captures (link types 189 and 220) become records as the capture filter writes
// them: control transfers with their setup packet, lengths from the URB, errno as USBD status.

#include <gtest/gtest.h>

#include <limits>

#include "app/decode/urb_function_codes.h"
#include "app/pcap_import/pcap_import.h"
#include "app/pcap_import/usbmon_status.h"
#include "protocol/capture_record.h"
#include "tests/app/pcap_import/imported_capture.h"
#include "tests/app/pcap_import/pcap_test_file.h"

namespace tenrec::pcap_import::test {
namespace {

using namespace protocol;

// Packet times start here. The import counts record times from the first packet, so only the
// offsets between packets matter.
constexpr std::uint64_t kT0 = 1600000000000000;

// Builds one usbmon event; the id is what pairs a submission with its completion.
UsbmonPacket Event(std::uint64_t id, char type, std::uint8_t transfer, std::uint8_t endpoint,
                   std::uint32_t length, Bytes data = {}, std::int32_t status = 0) {
    UsbmonPacket p;
    p.id = id;
    p.type = type;
    p.transfer = transfer;
    p.endpoint = endpoint;
    p.length = length;
    p.data = std::move(data);
    p.status = type == 'S' ? -115 : status;  // submissions are in progress
    return p;
}

// Each test runs twice: false writes link type 189 with the plain header, and true writes link
// type 220 with the mmapped one.
class UsbmonImport : public ::testing::TestWithParam<bool> {
protected:
    [[nodiscard]] bool Mmapped() const { return GetParam(); }

    ImportResult Import(const std::vector<UsbmonPacket>& packets) {
        PcapFile f(Mmapped() ? 220 : 189);
        std::uint64_t t = kT0;
        // t is advanced before it is used, so packets land at kT0+125, kT0+250 and so on, 125
        // apart.
        for (const UsbmonPacket& p : packets) f.Packet(p.Build(Mmapped()), t += 125);
        f.Write(m_dir / "in.pcap");
        ImportResult result = ImportPcap(m_dir / "in.pcap", m_dir / "out.ZBu");
        // Records are read back only when the import succeeds; otherwise m_records stays empty.
        if (result.ok) m_records = ReadImportedCapture(m_dir / "out.ZBu").records;
        return result;
    }

    TempDir m_dir;
    std::vector<Record> m_records;
};

TEST_P(UsbmonImport, ControlTransferCarriesItsSetupPacketOnBothRecords) {
    UsbmonPacket submit = Event(7, 'S', 2, 0x80, 18);
    // Only the submission carries the setup packet, yet both records are expected to have it.
    submit.setup = std::array<std::uint8_t, 8>{0x80, 6, 0, 1, 0, 0, 64, 0};
    const Bytes descriptor{18, 1, 0, 2, 0, 0, 0, 64, 0x6E, 0x05, 0xFF, 0x00, 0, 1, 1, 2, 0, 1};
    const ImportResult result = Import({submit, Event(7, 'C', 2, 0x80, 18, descriptor)});
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(m_records.size(), 2u);
    for (const Record& r : m_records) {
        EXPECT_EQ(r.function, decode::URB_FUNCTION_CONTROL_TRANSFER);
        // Sequence numbers are not the usbmon id: id 7 becomes 1, and in the bulk test ids 1 and 2
        // become 1 and 2, numbered in order of first appearance.
        EXPECT_EQ(r.header.SequenceNo, 1u);
        EXPECT_EQ(r.setup.source, decode::SetupPacketSource::FromUrb);
        EXPECT_EQ(r.setup.packet.bytes, (std::array<std::uint8_t, 8>{0x80, 6, 0, 1, 0, 0, 64, 0}));
        EXPECT_EQ(r.header.EndpointAddress, 0);
        EXPECT_EQ(r.transferFlags, 0x9u);  // direction IN, default pipe
    }
    EXPECT_EQ(m_records[0].header.Flags, kRequestBaseFlags | RECORD_SETUP | RECORD_PIPE_KNOWN);
    EXPECT_EQ(m_records[0].header.TransferBufferLength, 18u);  // the URB's own length
    EXPECT_EQ(m_records[1].header.Flags,
              kCompletionBaseFlags | RECORD_SETUP | RECORD_PIPE_KNOWN | RECORD_DIR_IN);
    EXPECT_EQ(m_records[1].data, descriptor);
    // The completion came 125 after the submission, and times count from the first packet.
    EXPECT_EQ(m_records[1].timeStamp, 125u);
    // The ids come from the device descriptor that the completion returned.
    EXPECT_EQ(result.report.identity.vendorId, 0x056E);
    EXPECT_EQ(result.report.identity.productId, 0x00FF);
}

TEST_P(UsbmonImport, BulkLengthsComeFromTheUrb) {
    const ImportResult result = Import({
        Event(1, 'S', 3, 0x02, 512, Bytes(512, 0xAA)),
        Event(2, 'S', 3, 0x81, 4096),
        Event(1, 'C', 3, 0x02, 500),  // OUT: the completion tells what went, without data
        Event(2, 'C', 3, 0x81, 13, Bytes(13, 0x55)),
    });
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(m_records.size(), 4u);
    // The OUT request carries the data it submitted, all 512 bytes.
    EXPECT_EQ(m_records[0].header.Flags, kRequestBaseFlags | RECORD_PIPE_KNOWN | RECORD_DIR_OUT);
    EXPECT_EQ(m_records[0].data.size(), 512u);
    // An IN submission has no data; its length is the 4096 the URB asked for.
    EXPECT_EQ(m_records[1].header.TransferBufferLength, 4096u);
    EXPECT_EQ(m_records[1].header.SequenceNo, 2u);
    // The third packet is id 1's completion, so it takes the sequence number of id 1's request,
    // not its place in the file.
    EXPECT_EQ(m_records[2].header.SequenceNo, 1u);
    // This is 500, not the 512 submitted: the completion's length is what actually went.
    EXPECT_EQ(m_records[2].header.TransferBufferLength, 500u);
    EXPECT_EQ(m_records[2].header.Flags, kCompletionBaseFlags | RECORD_PIPE_KNOWN | RECORD_DIR_OUT);
    EXPECT_TRUE(m_records[2].data.empty());
    EXPECT_EQ(m_records[3].header.SequenceNo, 2u);
    EXPECT_EQ(m_records[3].header.Flags, kCompletionBaseFlags | RECORD_PIPE_KNOWN | RECORD_DIR_IN);
    EXPECT_EQ(m_records[3].header.PipeType, kPipeTypeBulk);
    EXPECT_EQ(m_records[3].data, Bytes(13, 0x55));
}

TEST_P(UsbmonImport, ErrorsAndSubmissionFailuresBecomeCompletionsWithUsbdStatus) {
    const ImportResult result = Import({
        Event(1, 'S', 1, 0x83, 8), Event(1, 'C', 1, 0x83, 0, {}, -32),  // stall
        Event(2, 'S', 3, 0x02, 0), Event(2, 'E', 3, 0x02, 0, {}, -19),  // submission refused: device gone
    });
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(m_records.size(), 4u);
    // The submission's in-progress status becomes 0, not a USBD status.
    EXPECT_EQ(m_records[0].status, 0u);
    // -32 maps to the same code that the UsbmonStatus table checks.
    EXPECT_EQ(m_records[1].status, 0xC0000004u);
    // Transfer type 1 gives an interrupt pipe.
    EXPECT_EQ(m_records[1].header.PipeType, kPipeTypeInterrupt);
    // The 'E' event is written as a completion record and pairs with its submission by id.
    EXPECT_EQ(m_records[3].header.Signature, kCompletionSignature);
    EXPECT_EQ(m_records[3].header.SequenceNo, 2u);
    // -19 gives the same code as -108 in the table below.
    EXPECT_EQ(m_records[3].status, 0xC0007000u);
}

TEST_P(UsbmonImport, UnknownEventsAndCutHeadersAreSkipped) {
    // 'X' is not an event type the import knows, so this packet is counted as unknown.
    UsbmonPacket odd = Event(3, 'X', 3, 0x81, 0);
    PcapFile f(Mmapped() ? 220 : 189);
    f.Packet(Event(1, 'S', 3, 0x81, 64).Build(Mmapped()), kT0);
    f.Packet(odd.Build(Mmapped()), kT0 + 1);
    // Thirty zero bytes are shorter than either the 48- or the 64-byte header, so this packet is
    // counted as truncated.
    f.Packet(Bytes(30, 0), kT0 + 2);
    f.Write(m_dir / "in.pcap");
    const ImportResult result = ImportPcap(m_dir / "in.pcap", m_dir / "out.ZBu");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.report.unknownPackets, 1u);
    EXPECT_EQ(result.report.truncatedPackets, 1u);
    // Only the first packet becomes a record.
    EXPECT_EQ(result.report.records.requests, 1u);
}

// Names each run Plain48 or Mmapped64 instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Headers, UsbmonImport, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("Mmapped64") : std::string("Plain48");
                         });

// Isochronous descriptors are given only in the mmapped header, so this test uses link type 220
// alone.
TEST(UsbmonIsochronous, DescriptorsOfTheMmappedHeaderReachTheUrb) {
    TempDir dir;
    UsbmonPacket submit = Event(9, 'S', 0, 0x84, 384);
    submit.startFrame = 0x321;
    // Each usbmon descriptor lists status, offset and length, while the expected
    // IsoPacketDescriptor lists offset, length and status: {-84, 192, 108} becomes {192, 108,
    // 0xC0000001}.
    submit.isoDescriptors = {{-18, 0, 192}, {-18, 192, 192}};
    UsbmonPacket done = Event(9, 'C', 0, 0x84, 300, Bytes(384, 0x11));
    done.startFrame = 0x321;
    done.errorCount = 1;
    done.isoDescriptors = {{0, 0, 192}, {-84, 192, 108}};
    PcapFile(220)
        .Packet(submit.Build(true), kT0)
        .Packet(done.Build(true), kT0 + 1000)
        .Write(dir / "iso.pcap");

    const ImportResult result = ImportPcap(dir / "iso.pcap", dir / "out.ZBu");
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<Record> records = ReadImportedCapture(dir / "out.ZBu").records;
    ASSERT_EQ(records.size(), 2u);
    // usbmon shows the packets of a submission as -EXDEV; like the URB, they have no status yet.
    const decode::UrbView submitted(records[0].urb, decode::UrbLayout::Bits64);
    EXPECT_EQ(records[0].status, 0u);
    // -18 in a submission's descriptor becomes status 0, although the status table maps -18 to a
    // USBD code.
    EXPECT_EQ(submitted.IsoPacket(0), (decode::IsoPacketDescriptor{0, 192, 0}));
    EXPECT_EQ(submitted.IsoPacket(1), (decode::IsoPacketDescriptor{192, 192, 0}));
    const Record& r = records[1];
    EXPECT_EQ(r.function, decode::URB_FUNCTION_ISOCH_TRANSFER);
    EXPECT_EQ(r.header.PipeType, kPipeTypeIsochronous);
    // The length is 300, the completion's own length, below both the 384 submitted and the 384
    // bytes captured.
    EXPECT_EQ(r.header.TransferBufferLength, 300u);
    EXPECT_EQ(r.data.size(), 300u);  // the captured buffer, as far as the transfer went
    const decode::UrbView urb(r.urb, decode::UrbLayout::Bits64);
    EXPECT_EQ(urb.Get<decode::UrbField::StartFrame>(), 0x321u);
    EXPECT_EQ(urb.Get<decode::UrbField::NumberOfPackets>(), 2u);
    EXPECT_EQ(urb.Get<decode::UrbField::ErrorCount>(), 1u);
    EXPECT_EQ(urb.IsoPacket(0), (decode::IsoPacketDescriptor{0, 192, 0}));
    EXPECT_EQ(urb.IsoPacket(1), (decode::IsoPacketDescriptor{192, 108, 0xC0000001}));  // -EILSEQ: CRC
}

// Covers zero, each mapped errno, errnos that share one code (-2 with -104, and -108 with -19),
// and values outside the table. An unknown negative, a positive and INT32_MIN all give
// kUsbdStatusNotMapped.
TEST(UsbmonStatus, ErrnoValuesMapToTheirUsbdCounterparts) {
    struct Case {
        std::int32_t status;
        std::uint32_t usbd;
    };
    const Case cases[] = {
        {0, 0x00000000},           {-32, 0xC0000004},
        {-2, 0xC0010000},          {-104, 0xC0010000},
        {-108, 0xC0007000},        {-19, 0xC0007000},
        {-71, 0xC0000011},         {-84, 0xC0000001},
        {-62, 0xC0000005},         {-75, 0xC0000012},
        {-121, 0xC0000009},        {-18, 0xC0000B00},
        {-12, 0x80000100},         {-999, kUsbdStatusNotMapped},
        {5, kUsbdStatusNotMapped}, {std::numeric_limits<std::int32_t>::min(), kUsbdStatusNotMapped},
    };
    for (const Case& c : cases) EXPECT_EQ(UsbdStatusOfErrno(c.status), c.usbd) << c.status;
}

}  // namespace
}  // namespace tenrec::pcap_import::test
