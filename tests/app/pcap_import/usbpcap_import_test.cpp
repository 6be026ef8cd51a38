// USBPcap captures (link type 249) become request and completion records as the capture
// filter writes them: pairing by IRP id, control stages folded, flags by the record rules.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/decode/urb_function_codes.h"
#include "app/pcap_import/pcap_import.h"
#include "protocol/capture_record.h"
#include "tests/app/pcap_import/imported_capture.h"
#include "tests/app/pcap_import/pcap_test_file.h"

namespace tenrec::pcap_import::test {
namespace {

using ::testing::ElementsAre;
using namespace protocol;

// Every USBPcap capture here uses this link type; RefusesWhatIsNotAUsbCapture tries the others.
constexpr std::uint32_t kLinkType = 249;
constexpr std::uint64_t kT0 = 1700000000000000;  // 2023-11-14, microseconds

// A control submission at stage 0 with transfer type 2. The endpoint defaults to 0x80, which is
// endpoint 0 with the IN bit set.
UsbPcapPacket SetupStage(std::uint64_t irp, std::uint16_t function, std::array<std::uint8_t, 8> setup,
                         std::uint8_t endpoint = 0x80) {
    UsbPcapPacket p;
    p.irpId = irp;
    p.function = function;
    p.endpoint = endpoint;
    p.transfer = 2;
    p.stage = 0;
    p.setup = setup;
    return p;
}

// A control packet marked as a completion. The tests pass stage 1 with data, stage 2 empty after
// it, and stage 3 as a single closing stage.
UsbPcapPacket ControlCompletion(std::uint64_t irp, std::uint8_t stage, Bytes data,
                                std::uint16_t function = 0x08, std::uint8_t endpoint = 0x80) {
    UsbPcapPacket p;
    p.irpId = irp;
    p.function = function;
    p.completion = true;
    p.endpoint = endpoint;
    p.transfer = 2;
    p.stage = stage;
    p.data = std::move(data);
    return p;
}

// Leaves function and transfer type at the packet's defaults, which the tests expect to read as a
// bulk transfer.
UsbPcapPacket Bulk(std::uint64_t irp, std::uint8_t endpoint, bool completion, Bytes data,
                   std::uint32_t status = 0) {
    UsbPcapPacket p;
    p.irpId = irp;
    p.endpoint = endpoint;
    p.completion = completion;
    p.data = std::move(data);
    p.status = status;
    return p;
}

// The tests check the vendor and product ids taken from this descriptor; each id is stored low
// byte first.
Bytes DeviceDescriptor() {
    return {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x28, 0x0D, 0x04, 0x02, 0x00, 0x10, 1, 2, 3, 1};
}

// Counting(4, 0x40) gives 0x40, 0x41, 0x42, 0x43; values wrap past 0xFF.
Bytes Counting(std::size_t n, std::uint8_t first = 0) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

class UsbPcapImport : public ::testing::Test {
protected:
    // Writes the file again on each call, so one PcapFile can be imported with different options.
    // The capture is read back only when the import succeeds.
    ImportResult Import(const PcapFile& file, const ImportOptions& options = {}) {
        file.Write(m_dir / "in.pcap");
        ImportResult result = ImportPcap(m_dir / "in.pcap", m_dir / "out.ZBu", options);
        if (result.ok) m_capture = ReadImportedCapture(m_dir / "out.ZBu");
        return result;
    }
    [[nodiscard]] const std::vector<Record>& Records() const { return m_capture.records; }
    [[nodiscard]] const ImportedCapture& Capture() const { return m_capture; }
    [[nodiscard]] bool OutputExists() const { return std::filesystem::exists(m_dir / "out.ZBu"); }

    TempDir m_dir;
    ImportedCapture m_capture;
};

TEST_F(UsbPcapImport, DescriptorRequestWithSeparateStagesIsOneRequestAndOneCompletion) {
    // Older USBPcap: the completion comes as a data stage and a status stage, under the
    // function the bus driver turned the request into.
    PcapFile f(kLinkType);
    // The submission names endpoint 0x00 and the completions 0x80. Unlike the bulk case below,
    // these still pair: the completion is expected to have sequence number 1.
    f.Packet(SetupStage(0x10, 0x0B, {0x80, 6, 0, 1, 0, 0, 18, 0}, 0x00).Build(), kT0 + 100);
    f.Packet(ControlCompletion(0x10, 1, DeviceDescriptor()).Build(), kT0 + 250);
    f.Packet(ControlCompletion(0x10, 2, {}).Build(), kT0 + 251);
    const ImportResult result = Import(f);
    ASSERT_TRUE(result.ok) << result.error;
    // The data stage and the status stage fold into one completion, counted once.
    EXPECT_EQ(result.report.records.mergedStages, 1u);
    ASSERT_EQ(Records().size(), 2u);

    const Record& req = Records()[0];
    EXPECT_EQ(req.header.Signature, kRequestSignature);
    EXPECT_EQ(req.header.SequenceNo, 1u);
    // The setup bytes are rebuilt from the descriptor request, hence the derived flag and the
    // Inferred source. Unlike the completion, the request has no pipe flag.
    EXPECT_EQ(req.header.Flags, kRequestBaseFlags | RECORD_SETUP | RECORD_SETUP_DERIVED);
    EXPECT_EQ(req.function, decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
    EXPECT_EQ(req.header.TransferBufferLength, 18u);  // wLength: USBPcap states no IN length
    EXPECT_EQ(req.header.DataLength, 0u);
    // Times count from the first packet, which is this one at kT0+100.
    EXPECT_EQ(req.timeStamp, 0u);
    EXPECT_EQ(req.setup.source, decode::SetupPacketSource::Inferred);
    EXPECT_EQ(req.setup.packet.bytes, (std::array<std::uint8_t, 8>{0x80, 6, 0, 1, 0, 0, 18, 0}));

    const Record& done = Records()[1];
    EXPECT_EQ(done.header.Signature, kCompletionSignature);
    EXPECT_EQ(done.header.SequenceNo, 1u);
    EXPECT_EQ(done.function, decode::URB_FUNCTION_CONTROL_TRANSFER);
    EXPECT_EQ(done.header.Flags, kCompletionBaseFlags | RECORD_SETUP | RECORD_PIPE_KNOWN | RECORD_DIR_IN);
    EXPECT_EQ(done.header.EndpointAddress, 0);
    EXPECT_EQ(done.header.PipeType, kPipeTypeControl);
    EXPECT_EQ(done.header.TransferBufferLength, 18u);
    EXPECT_EQ(done.data, DeviceDescriptor());
    // 250 - 100 = 150: the time of the data stage, not of the status stage at 251.
    EXPECT_EQ(done.timeStamp, 150u);
    // The completion's control transfer carries the request's setup packet.
    EXPECT_EQ(done.setup.source, decode::SetupPacketSource::FromUrb);
    EXPECT_EQ(done.setup.packet.bytes, (std::array<std::uint8_t, 8>{0x80, 6, 0, 1, 0, 0, 18, 0}));
    EXPECT_EQ(Capture().info.identity.vendorId, 0x0D28);
    EXPECT_EQ(Capture().info.identity.productId, 0x0204);
}

TEST_F(UsbPcapImport, OutControlDataStageIsFoldedIntoTheRequest) {
    PcapFile f(kLinkType);
    f.Packet(SetupStage(0x20, 0x08, {0x21, 0x09, 0x00, 0x02, 0, 0, 4, 0}, 0x00).Build(), kT0);
    UsbPcapPacket data = ControlCompletion(0x20, 1, {1, 2, 3, 4}, 0x08, 0x00);
    // Marked as a submission, this is an OUT data stage seen on its way down.
    data.completion = false;
    f.Packet(data.Build(), kT0 + 1);
    f.Packet(ControlCompletion(0x20, 2, {}, 0x08, 0x00).Build(), kT0 + 90);
    const ImportResult result = Import(f);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(Records().size(), 2u);
    const Record& req = Records()[0];
    // The OUT data stage's bytes become the request's data and its length.
    EXPECT_EQ(req.header.Flags, kRequestBaseFlags | RECORD_SETUP | RECORD_PIPE_KNOWN | RECORD_DIR_OUT);
    EXPECT_EQ(req.header.TransferBufferLength, 4u);
    EXPECT_THAT(req.data, ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(req.transferFlags, 0x8u);  // USBD_DEFAULT_PIPE_TRANSFER, direction OUT
    const Record& done = Records()[1];
    // No data stage packet came back: the whole OUT stage went, as a success says.
    EXPECT_EQ(done.header.Flags, kCompletionBaseFlags | RECORD_SETUP | RECORD_PIPE_KNOWN | RECORD_DIR_OUT);
    EXPECT_EQ(done.header.TransferBufferLength, 4u);
    // Four bytes went, but an OUT completion carries none of them.
    EXPECT_EQ(done.header.DataLength, 0u);
}

TEST_F(UsbPcapImport, OutDataStageShownOnTheWayBackGoesIntoTheCompletion) {
    // Older USBPcap may show an OUT data stage as a completion packet.
    PcapFile f(kLinkType);
    f.Packet(SetupStage(0x28, 0x08, {0x21, 0x20, 0, 0, 0, 0, 7, 0}, 0x00).Build(), kT0);
    f.Packet(ControlCompletion(0x28, 1, Counting(7), 0x08, 0x00).Build(), kT0 + 2);
    f.Packet(ControlCompletion(0x28, 2, {}, 0x08, 0x00).Build(), kT0 + 3);
    ASSERT_TRUE(Import(f).ok);
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Records()[0].header.Flags,
              kRequestBaseFlags | RECORD_SETUP | RECORD_PIPE_KNOWN | RECORD_DIR_OUT);
    // Here the request carries no data; the bytes came back in the data stage and go to the
    // completion.
    EXPECT_TRUE(Records()[0].data.empty());
    const Record& done = Records()[1];
    EXPECT_EQ(done.header.SequenceNo, 1u);
    EXPECT_EQ(done.header.Flags, kCompletionBaseFlags | RECORD_SETUP | RECORD_PIPE_KNOWN | RECORD_DIR_OUT);
    // The length is 7, the size of the data stage, matching wLength in the setup bytes.
    EXPECT_EQ(done.header.TransferBufferLength, 7u);
    EXPECT_EQ(done.data, Counting(7));
}

TEST_F(UsbPcapImport, SetupStageCarryingOutDataAndCompleteStage) {
    // Newer USBPcap and our own export: OUT data after the setup bytes, one COMPLETE stage.
    PcapFile f(kLinkType);
    // Function 0x1B is expected to read as a class-interface request.
    UsbPcapPacket setup = SetupStage(0x30, 0x1B, {0x21, 0x20, 0, 0, 1, 0, 7, 0}, 0x00);
    // The OUT data follows the setup bytes within the same packet.
    setup.data = Counting(7, 0x40);
    f.Packet(setup.Build(), kT0);
    // Stage 3 ends the whole transfer in one packet, so nothing needs folding.
    f.Packet(ControlCompletion(0x30, 3, {}, 0x1B, 0x00).Build(), kT0 + 5);
    ASSERT_TRUE(Import(f).ok);
    ASSERT_EQ(Records().size(), 2u);
    const Record& req = Records()[0];
    EXPECT_EQ(req.function, decode::URB_FUNCTION_CLASS_INTERFACE);
    EXPECT_EQ(
        req.header.Flags,
        kRequestBaseFlags | RECORD_SETUP | RECORD_SETUP_DERIVED | RECORD_DIR_OUT);  // no pipe in the URB
    EXPECT_EQ(req.data, Counting(7, 0x40));
    EXPECT_EQ(req.setup.packet.bytes, (std::array<std::uint8_t, 8>{0x21, 0x20, 0, 0, 1, 0, 7, 0}));
    const Record& done = Records()[1];
    // The completion lacks the pipe-known flag as well.
    EXPECT_EQ(done.header.Flags, kCompletionBaseFlags | RECORD_SETUP | RECORD_DIR_OUT);
    // The completion has no setup bytes of its own and gets the request's.
    EXPECT_EQ(done.setup.packet.bytes, req.setup.packet.bytes);
}

TEST_F(UsbPcapImport, BulkOnlyTransactionPairsByIrpAndEndpoint) {
    // The class driver reuses one IRP: the same id on the OUT and IN endpoints must not pair.
    const Bytes cbw{'U', 'S', 'B', 'C', 1, 0, 0, 0, 36, 0, 0, 0, 0x80, 0, 6, 0x12,
                    0,   0,   0,   36,  0, 0, 0, 0, 0,  0, 0, 0, 0,    0, 0};
    const Bytes csw{'U', 'S', 'B', 'S', 1, 0, 0, 0, 0, 0, 0, 0, 0};
    PcapFile f(kLinkType);
    f.Packet(Bulk(0x40, 0x02, false, cbw).Build(), kT0);
    // An OUT completion with no data, paired with the first packet by IRP and endpoint.
    f.Packet(Bulk(0x40, 0x02, true, {}).Build(), kT0 + 10);
    // The same IRP again, on the IN endpoint: this starts a second transfer rather than completing
    // the first.
    f.Packet(Bulk(0x40, 0x82, false, {}).Build(), kT0 + 11);
    f.Packet(Bulk(0x40, 0x82, true, Counting(36)).Build(), kT0 + 20);
    f.Packet(Bulk(0x40, 0x82, true, csw).Build(), kT0 + 30);  // its submission is not in the capture
    const ImportResult result = Import(f);
    ASSERT_TRUE(result.ok) << result.error;
    // The completion with no submission is still kept as a record, and it is counted.
    EXPECT_EQ(result.report.records.unpairedCompletions, 1u);
    ASSERT_EQ(Records().size(), 5u);

    struct Expected {
        std::uint32_t sequenceNo;
        std::uint16_t flags;
        std::uint8_t endpoint;
        std::uint32_t length;
        std::size_t dataLength;
    };
    const std::uint16_t pipe = RECORD_PIPE_KNOWN;
    // Sequence numbers are 1 for the OUT pair, 2 for the IN pair and 0 for the completion without
    // a request. The OUT completion's length of 31 comes from its request.
    const Expected expected[] = {
        {1, static_cast<std::uint16_t>(kRequestBaseFlags | pipe | RECORD_DIR_OUT), 0x02, 31, 31},
        {1, static_cast<std::uint16_t>(kCompletionBaseFlags | pipe | RECORD_DIR_OUT), 0x02, 31, 0},
        {2, static_cast<std::uint16_t>(kRequestBaseFlags | pipe), 0x82, 0,
         0},  // IN length unknown to USBPcap
        {2, static_cast<std::uint16_t>(kCompletionBaseFlags | pipe | RECORD_DIR_IN), 0x82, 36, 36},
        {0, static_cast<std::uint16_t>(kCompletionBaseFlags | pipe | RECORD_DIR_IN), 0x82, 13, 13},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Record& r = Records()[i];
        EXPECT_EQ(r.function, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
        EXPECT_EQ(r.header.SequenceNo, expected[i].sequenceNo);
        EXPECT_EQ(r.header.Flags, expected[i].flags);
        EXPECT_EQ(r.header.EndpointAddress, expected[i].endpoint);
        EXPECT_EQ(r.header.PipeType, kPipeTypeBulk);
        EXPECT_EQ(r.header.TransferBufferLength, expected[i].length);
        EXPECT_EQ(r.urbTransferBufferLength, expected[i].length);
        EXPECT_EQ(r.data.size(), expected[i].dataLength);
        // Bit 0 of transferFlags follows the endpoint's direction bit 0x80.
        EXPECT_EQ((r.transferFlags & 1) != 0, (expected[i].endpoint & 0x80) != 0);
    }
    EXPECT_EQ(Records()[0].data, cbw);
    EXPECT_EQ(Records()[4].data, csw);
}

TEST_F(UsbPcapImport, CompletionKeepsItsStatus) {
    PcapFile f(kLinkType);
    f.Packet(Bulk(0x50, 0x81, false, {}).Build(), kT0);
    // A failed IN completion with no data.
    f.Packet(Bulk(0x50, 0x81, true, {}, 0xC0000004).Build(), kT0 + 3);
    ASSERT_TRUE(Import(f).ok);
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Records()[0].status, 0u);
    EXPECT_EQ(Records()[1].status, 0xC0000004u);
    // No data moved, so the completion has no length and no direction flag.
    EXPECT_EQ(Records()[1].header.TransferBufferLength, 0u);
    EXPECT_EQ(Records()[1].header.Flags & (RECORD_DIR_IN | RECORD_DIR_OUT), 0);
}

TEST_F(UsbPcapImport, IsochronousDescriptorsReachTheUrb) {
    PcapFile f(kLinkType);
    UsbPcapPacket req;
    req.irpId = 0x60;
    req.function = decode::URB_FUNCTION_ISOCH_TRANSFER;
    req.endpoint = 0x83;
    req.transfer = 0;
    req.startFrame = 0x1234;
    // Entries read offset, length and status; a submission's lengths are 0.
    req.isoPackets = {{0, 0, 0}, {192, 0, 0}};
    f.Packet(req.Build(), kT0);
    UsbPcapPacket done = req;
    done.completion = true;
    done.errorCount = 1;
    done.isoPackets = {{0, 192, 0}, {192, 100, 0xC0000B00}};
    // 292 = 192 + 100, the sum of the two packets' completed lengths.
    done.data = Counting(292);
    f.Packet(done.Build(), kT0 + 1000);
    ASSERT_TRUE(Import(f).ok);
    ASSERT_EQ(Records().size(), 2u);
    const Record& r = Records()[1];
    EXPECT_EQ(r.header.Flags, kCompletionBaseFlags | RECORD_PIPE_KNOWN | RECORD_DIR_IN);
    EXPECT_EQ(r.header.PipeType, kPipeTypeIsochronous);
    EXPECT_EQ(r.header.EndpointAddress, 0x83);
    EXPECT_EQ(r.header.TransferBufferLength, 292u);
    EXPECT_EQ(r.data, Counting(292));
    const decode::UrbView urb(r.urb, decode::UrbLayout::Bits64);
    EXPECT_EQ(urb.Get<decode::UrbField::StartFrame>(), 0x1234u);
    EXPECT_EQ(urb.Get<decode::UrbField::NumberOfPackets>(), 2u);
    EXPECT_EQ(urb.Get<decode::UrbField::ErrorCount>(), 1u);
    EXPECT_EQ(urb.IsoPacket(1), (decode::IsoPacketDescriptor{192, 100, 0xC0000B00}));
    // The URB's own length field equals the size of the URB bytes stored in the record.
    EXPECT_EQ(urb.Get<decode::UrbField::Length>(), r.urb.size());
}

TEST_F(UsbPcapImport, SelectConfigurationCarriesItsValue) {
    PcapFile f(kLinkType);
    // A SET_CONFIGURATION setup packet for configuration value 1, carried in the low byte of
    // wValue.
    f.Packet(SetupStage(0x70, 0x00, {0x00, 9, 1, 0, 0, 0, 0, 0}).Build(), kT0);
    // Stage 2 alone completes it, since there is no data stage.
    f.Packet(ControlCompletion(0x70, 2, {}, 0x00).Build(), kT0 + 9);
    ASSERT_TRUE(Import(f).ok);
    ASSERT_EQ(Records().size(), 2u);
    for (const Record& r : Records()) {
        // Both the request and the completion carry the configuration value.
        EXPECT_EQ(r.header.ConfigValue, 1u);
        EXPECT_EQ(r.header.Flags & (RECORD_SETUP | RECORD_SETUP_DERIVED),
                  RECORD_SETUP | RECORD_SETUP_DERIVED);
        EXPECT_EQ(r.setup.packet.bytes, (std::array<std::uint8_t, 8>{0x00, 9, 1, 0, 0, 0, 0, 0}));
    }
}

TEST_F(UsbPcapImport, PipeIsKnownBeforeItsFirstTransfer) {
    // A pipe reset at the start of a capture names a pipe whose transfers come later.
    PcapFile f(kLinkType);
    UsbPcapPacket reset = Bulk(0x88, 0x81, false, {});
    reset.function = decode::URB_FUNCTION_ABORT_PIPE;
    // Transfer type 0xFE; the abort names endpoint 0x81, whose bulk transfer comes next.
    reset.transfer = 0xFE;
    f.Packet(reset.Build(), kT0);
    f.Packet(Bulk(0x89, 0x81, false, {}).Build(), kT0 + 1);
    ASSERT_TRUE(Import(f).ok);
    ASSERT_EQ(Records().size(), 2u);
    // The abort's record already has the pipe's endpoint and bulk type, learned from the transfer
    // that follows it.
    EXPECT_EQ(Records()[0].header.Flags, kRequestBaseFlags | RECORD_PIPE_KNOWN);
    EXPECT_EQ(Records()[0].header.EndpointAddress, 0x81);
    EXPECT_EQ(Records()[0].header.PipeType, kPipeTypeBulk);
}

TEST_F(UsbPcapImport, PipeRequestsOnSilentPipesKeepTheirEndpointAndCompletion) {
    // USBPcap names the pipe of an abort or reset in its header and writes their completions
    // with transfer type 0xFF. No transfer on these pipes shows their type.
    struct Case {
        std::uint16_t function;
        std::uint8_t endpoint;
        std::uint32_t status;  // of the completion
        // The setup flags each record should carry: none for an abort, and setup plus derived for
        // the other two.
        std::uint16_t setupFlags;
    };
    const Case cases[] = {
        {decode::URB_FUNCTION_ABORT_PIPE, 0x86, 0, 0},
        {decode::URB_FUNCTION_RESET_PIPE, 0x83, 0, RECORD_SETUP | RECORD_SETUP_DERIVED},
        {decode::URB_FUNCTION_SYNC_CLEAR_STALL, 0x04, 0xC0000004, RECORD_SETUP | RECORD_SETUP_DERIVED},
    };
    PcapFile f(kLinkType);
    std::uint64_t irp = 0x300;
    for (const Case& c : cases) {
        // irp is incremented before use, so the cases take IRPs 0x301, 0x302 and 0x303, each pair
        // with its own id and times.
        UsbPcapPacket submit = Bulk(++irp, c.endpoint, false, {});
        submit.function = c.function;
        submit.transfer = 0xFE;
        f.Packet(submit.Build(), kT0 + irp);
        UsbPcapPacket done = Bulk(irp, c.endpoint, true, {}, c.status);
        done.function = c.function;
        // Despite this transfer type, the completion must not be counted as unknown.
        done.transfer = 0xFF;
        f.Packet(done.Build(), kT0 + irp + 1);
    }
    const ImportResult result = Import(f);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.report.unknownPackets, 0u);
    // Two records per case, in case order.
    ASSERT_EQ(Records().size(), 2 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (const Record* r : {&Records()[2 * i], &Records()[2 * i + 1]}) {
            SCOPED_TRACE(std::to_string(c.function) + (r->IsRequest() ? " request" : " completion"));
            EXPECT_EQ(r->function, c.function);
            // Sequence numbers follow case order, starting from 1.
            EXPECT_EQ(r->header.SequenceNo, i + 1);
            EXPECT_EQ(r->status, r->IsRequest() ? 0u : c.status);
            const std::uint16_t base = r->IsRequest() ? kRequestBaseFlags : kCompletionBaseFlags;
            EXPECT_EQ(r->header.Flags, base | RECORD_PIPE_KNOWN | c.setupFlags);
            EXPECT_EQ(r->header.EndpointAddress, c.endpoint);
            // No transfer on these pipes shows their type, so it stays unknown even though the
            // endpoint is known.
            EXPECT_EQ(r->header.PipeType, kPipeTypeUnknown);
            if (c.setupFlags != 0) {
                // CLEAR_FEATURE(ENDPOINT_HALT) to the pipe's endpoint.
                EXPECT_EQ(r->setup.packet.bytes,
                          (std::array<std::uint8_t, 8>{0x02, 0x01, 0, 0, c.endpoint, 0, 0, 0}));
            }
        }
    }
}

TEST_F(UsbPcapImport, BrokenPacketsAreCountedAndSkipped) {
    PcapFile f(kLinkType);
    f.Packet(Bulk(0x80, 0x81, false, {}).Build(), kT0);
    // Three bytes are shorter than any header, so this packet is counted as truncated.
    f.Packet(Bytes{0x1B, 0x00, 0x01}, kT0 + 1);  // pseudo-header cut off
    UsbPcapPacket unknown = Bulk(0x81, 0x81, false, {});
    // Transfer type 7 is unknown, so the packet is counted and skipped.
    unknown.transfer = 0x07;
    f.Packet(unknown.Build(), kT0 + 2);
    Bytes shortHeader = Bulk(0x82, 0x81, false, {}).Build();
    // A header length below the fixed part is also counted as unknown, which makes two unknown
    // packets.
    shortHeader[0] = 10;  // headerLen below the fixed part
    f.Packet(shortHeader, kT0 + 3);
    UsbPcapPacket cut = Bulk(0x80, 0x81, true, Counting(64));
    // The original length claims 448 more bytes than were captured, so the packet counts as cut,
    // yet its 64 captured bytes still reach the completion.
    f.Packet(cut.Build(), kT0 + 4, static_cast<std::uint32_t>(cut.Build().size() + 448));
    const ImportResult result = Import(f);
    ASSERT_TRUE(result.ok) << result.error;
    // Every packet is counted, whether or not it is kept: five in all.
    EXPECT_EQ(result.report.packets, 5u);
    EXPECT_EQ(result.report.truncatedPackets, 1u);
    EXPECT_EQ(result.report.unknownPackets, 2u);
    EXPECT_EQ(result.report.cutPackets, 1u);
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Records()[1].data, Counting(64));
}

TEST_F(UsbPcapImport, DamagedFileEndKeepsWhatWasRead) {
    PcapFile f(kLinkType);
    f.Packet(Bulk(0x90, 0x81, false, {}).Build(), kT0);
    f.Packet(Bulk(0x90, 0x81, true, {1, 2}).Build(), kT0 + 1);
    // The import reports a read error at this tail, yet ok stays true and both earlier records are
    // written.
    f.Raw({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFF, 0, 0});  // a record header cut off
    const ImportResult result = Import(f);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.report.readError.empty());
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(UsbPcapImport, BusiestDeviceByDefaultAnotherOnRequest) {
    PcapFile f(kLinkType);
    // Three packets from device 5, expected as device 1.5.
    for (std::uint64_t i = 0; i < 3; ++i) {
        UsbPcapPacket p = Bulk(0xA0 + i, 0x81, false, {});
        p.device = 5;
        f.Packet(p.Build(), kT0 + i);
    }
    UsbPcapPacket other = Bulk(0xB0, 0x81, false, {});
    other.bus = 2;
    other.device = 7;
    f.Packet(other.Build(), kT0 + 10);

    ImportResult result = Import(f);
    ASSERT_TRUE(result.ok);
    // Device 1.5 has three packets against one for 2.7, so it is imported by default.
    EXPECT_EQ(result.report.imported, (DeviceAddress{1, 5}));
    EXPECT_EQ(result.report.devices.size(), 2u);
    EXPECT_EQ(Records().size(), 3u);

    ImportOptions picked;
    picked.device = DeviceAddress{2, 7};
    // The same file, imported again with a chosen device.
    result = Import(f, picked);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.report.imported, (DeviceAddress{2, 7}));
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].timeStamp, 0u);  // times count from the device's first packet

    picked.device = DeviceAddress{3, 1};
    result = Import(f, picked);
    // Asking for a device that has no packets fails the import.
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, ::testing::HasSubstr("no packets of device 3.1"));
}

TEST(PcapImportErrors, RefusesWhatIsNotAUsbCapture) {
    TempDir dir;
    // Link type 1 is refused, and no output file is left behind.
    PcapFile(1).Packet(Bytes(60, 0), kT0).Write(dir / "ethernet.pcap");
    ImportResult result = ImportPcap(dir / "ethernet.pcap", dir / "out.ZBu");
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, ::testing::HasSubstr("link type 1 is not a USB capture"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.ZBu"));

    // USB captures of kinds not read yet are named as such, with the kinds that are.
    for (const auto& [linkType, kind] :
         {std::pair{186, "FreeBSD USB"}, std::pair{266, "Darwin USB"}, std::pair{288, "USB 2.0 bus"}}) {
        SCOPED_TRACE(linkType);
        PcapFile(static_cast<std::uint32_t>(linkType)).Packet(Bytes(64, 0), kT0).Write(dir / "other.pcap");
        result = ImportPcap(dir / "other.pcap", dir / "out.ZBu");
        EXPECT_FALSE(result.ok);
        EXPECT_THAT(result.error, ::testing::HasSubstr(std::string(kind) + " captures (link type " +
                                                       std::to_string(linkType) + ") are not supported yet"));
        EXPECT_THAT(result.error,
                    ::testing::HasSubstr("supported are USBPcap (249) and Linux usbmon (189, 220)"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out.ZBu"));
    }

    // A capture with a header but no packets.
    PcapFile(kLinkType).Write(dir / "empty.pcap");
    result = ImportPcap(dir / "empty.pcap", dir / "out.ZBu");
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, ::testing::HasSubstr("no USB packet"));

    {
        // The block closes the file before the import reads it.
        std::ofstream text(dir / "notes.txt");
        text << "not a capture at all\n";
    }
    result = ImportPcap(dir / "notes.txt", dir / "out.ZBu");
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, ::testing::HasSubstr("not a pcap or pcapng file"));

    PcapFile(kLinkType).Packet(Bulk(1, 0x81, false, {}).Build(), kT0).Write(dir / "one.pcap");
    // The output folder does not exist, so the output cannot be created.
    result = ImportPcap(dir / "one.pcap", dir / "missing" / "out.ZBu");
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, ::testing::HasSubstr("cannot create"));
}

}  // namespace
}  // namespace tenrec::pcap_import::test
