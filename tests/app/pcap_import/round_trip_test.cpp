// export-pcap then import-pcap gives back the same packets: function, status, endpoint, flags,
// lengths, data, setup packet, pairing and order. Differences that the USBPcap format cannot
// carry are named where they are allowed.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "app/cli/command.h"
#include "app/decode/urb_function_codes.h"
#include "app/pcap_import/pcap_import.h"
#include "app/pcap_import/record_rules.h"
#include "protocol/capture_record.h"
#include "tests/app/pcap_import/imported_capture.h"
#include "tests/app/pcap_import/pcap_test_file.h"
#include "tests/support/record_file_builder.h"
#include "tests/support/urb_builder.h"
#ifdef TENREC_ROUND_TRIP_USBSIM
#include "tests/usbsim/usbsim_process.h"
#endif

namespace tenrec::pcap_import::test {
namespace {

using namespace protocol;
using decode::UrbLayout;
using test_support::RecordOptions;
using test_support::StreamBuilder;
using test_support::UrbBuilder;
namespace d = decode;

// Record flags: setup packet present, and setup packet present but derived from the URB rather
// than captured.
constexpr std::uint16_t kS = RECORD_SETUP;
constexpr std::uint16_t kSD = RECORD_SETUP | RECORD_SETUP_DERIVED;
constexpr std::uint32_t kIn = d::USBD_TRANSFER_DIRECTION_IN;
// ORed into the TransferFlags of the control transfers built below.
constexpr std::uint32_t kDefaultPipe = 0x8;

// Both captures read back from disk, plus the import's report, so checks can compare them record
// by record.
struct RoundTrip {
    ImportedCapture original;
    ImportedCapture imported;
    ImportResult result;
};

// Writes the capture file, runs the `export-pcap` command on it with `--utc`, imports the pcap,
// and reads both capture files before the temporary folder is removed on return. It uses EXPECT
// rather than ASSERT because gtest's ASSERT macros need a function that returns void.
RoundTrip ExportAndImport(const std::vector<std::uint8_t>& captureFile) {
    TempDir dir;
    {
        // The inner scope closes the stream, so the file is flushed before the command reads it.
        std::ofstream f(dir / "original.ZBu", std::ios::binary);
        f.write(reinterpret_cast<const char*>(captureFile.data()),
                static_cast<std::streamsize>(captureFile.size()));
    }
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> args{"export-pcap", (dir / "original.ZBu").string(), "-o",
                                        (dir / "exported.pcap").string(), "--utc"};
    RoundTrip trip;
    EXPECT_EQ(cli::RunCli(args, out, err), cli::kExitOk) << err.str();
    trip.result = ImportPcap(dir / "exported.pcap", dir / "imported.ZBu");
    EXPECT_TRUE(trip.result.ok) << trip.result.error;
    trip.original = ReadImportedCapture(dir / "original.ZBu");
    trip.imported = ReadImportedCapture(dir / "imported.ZBu");
    return trip;
}

// What USBPcap cannot say: how much a bulk, interrupt or isochronous IN request asked for.
bool RequestLengthIsLost(const Record& r) {
    // True only for bulk, interrupt or isochronous requests flagged IN; control requests and all
    // completions keep their length.
    if (!r.IsRequest() || IsControlRequestFunction(r.function)) return false;
    const bool dataTransfer = r.function == d::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER ||
                              r.function == d::URB_FUNCTION_ISOCH_TRANSFER;
    return dataTransfer && (r.transferFlags & kIn) != 0;
}

// What USBPcap cannot say either: how much an IN completion transferred when the record holds
// none of the data (its request was not recorded, or the data limit was 0): dataLength counts
// the data that travels with the packet.
bool CompletionLengthIsLost(const Record& r) {
    // A completion with no data bytes and the IN flag: nothing in the pcap packet shows the
    // length, so both the length and the IN flag come back cleared.
    return !r.IsRequest() && r.data.empty() && (r.header.Flags & RECORD_DIR_IN) != 0;
}

// Nor the type of a pipe that carries no transfer: a pipe request names only its endpoint.
std::set<std::uint8_t> EndpointsWithTransfers(const std::vector<Record>& records) {
    std::set<std::uint8_t> endpoints;
    for (const Record& r : records) {
        const bool transfer = r.function == d::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER ||
                              r.function == d::URB_FUNCTION_ISOCH_TRANSFER;
        if (transfer && (r.header.Flags & RECORD_PIPE_KNOWN) != 0) endpoints.insert(r.header.EndpointAddress);
    }
    return endpoints;
}

// Compares the two captures record by record in the same order, allowing only the losses named by
// the helpers above; both must hold the same number of records, and at least one.
void ExpectSamePackets(const RoundTrip& trip) {
    const std::vector<Record>& before = trip.original.records;
    const std::vector<Record>& after = trip.imported.records;
    ASSERT_EQ(after.size(), before.size());
    ASSERT_FALSE(before.empty());
    const std::set<std::uint8_t> typed = EndpointsWithTransfers(before);
    // Original SequenceNo mapped to imported SequenceNo, filled on first sight so the record's
    // partner can be checked against it.
    std::map<std::uint32_t, std::uint32_t> sequence;  // original SequenceNo -> imported
    // Imported time stamps start from the first record: originals at 100 and 350 must come back as
    // 0 and 250.
    const std::uint64_t t0 = before.front().timeStamp;
    // SequenceNos that have a recorded request; a completion whose number is missing here lost its
    // submission.
    std::set<std::uint32_t> submitted;
    for (const Record& r : before) {
        if (r.IsRequest()) submitted.insert(r.header.SequenceNo);
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i) + ", function " + std::to_string(before[i].function));
        const Record& a = before[i];
        const Record& b = after[i];
        EXPECT_EQ(b.header.Signature, a.header.Signature);
        EXPECT_EQ(b.function, a.function);
        EXPECT_EQ(b.status, a.status);
        // Bits the pcap carries no trace of: the trigger and the user's mark.
        const auto flags = [](std::uint16_t f) {
            return static_cast<std::uint16_t>(f & ~(RECORD_TRIGGER | RECORD_MARKED));
        };
        const bool completionLost = CompletionLengthIsLost(a);
        // Trigger and mark bits never survive, and the IN bit is also dropped for a completion
        // whose length is lost.
        EXPECT_EQ(b.header.Flags, flags(a.header.Flags) & ~(completionLost ? RECORD_DIR_IN : 0));
        // A control completion whose submission came before the capture started: USBPcap carries the
        // setup packet and the endpoint it names only on the submission, so they cannot come back.
        const bool submissionMissed = !a.IsRequest() && !submitted.contains(a.header.SequenceNo);
        // The endpoint and setup packet of such a completion exist only on the unrecorded
        // submission, so neither is compared.
        const bool routeLost = submissionMissed && (IsControlRequestFunction(a.function) ||
                                                    a.setup.source != decode::SetupPacketSource::None);
        if ((a.header.Flags & RECORD_PIPE_KNOWN) != 0 && !routeLost) {
            EXPECT_EQ(b.header.EndpointAddress, a.header.EndpointAddress);
            // Endpoint 0 keeps its control type; any other endpoint without a data transfer in the
            // capture comes back `kPipeTypeUnknown`, as with the aborts on 0x86 and 0x05 below.
            const bool typeLost = a.header.EndpointAddress != 0 && !typed.contains(a.header.EndpointAddress);
            EXPECT_EQ(b.header.PipeType, typeLost ? kPipeTypeUnknown : a.header.PipeType);
        }
        EXPECT_EQ(b.header.ConfigValue, a.header.ConfigValue);
        EXPECT_EQ(b.timeStamp, a.timeStamp - t0);
        if (RequestLengthIsLost(a) || completionLost) {
            // A lost length comes back as 0: the 512-byte bulk IN request below is imported with
            // length 0.
            EXPECT_EQ(b.header.TransferBufferLength, 0u);
        } else {
            EXPECT_EQ(b.header.TransferBufferLength, a.header.TransferBufferLength);
        }
        EXPECT_EQ(b.data, a.data);
        EXPECT_EQ(b.setup.source, a.setup.source);
        if (!routeLost) {
            EXPECT_EQ(b.setup.packet, a.setup.packet);
        }
        // Pairing: the same request and completion belong together, whatever the numbers.
        if (a.header.SequenceNo == 0) {
            EXPECT_EQ(b.header.SequenceNo, 0u);
        } else if (const auto [it, fresh] = sequence.emplace(a.header.SequenceNo, b.header.SequenceNo);
                   !fresh) {
            EXPECT_EQ(b.header.SequenceNo, it->second);
        }
    }
}

// One request and its completion, the URB the same but for status and length.
struct Transfer {
    UrbBuilder urb;
    std::uint16_t requestFlags;
    std::uint16_t completionFlags;
    std::uint32_t requested;
    std::uint32_t transferred;
    test_support::ByteVector outData;
    test_support::ByteVector inData;
    // The defaults let a braced list stop after the data: status 0, pipe unknown, configuration 0.
    std::uint32_t status = 0;
    bool pipeKnown = false;
    std::uint8_t endpoint = 0;
    std::uint8_t pipeType = 0;
    std::uint32_t configValue = 0;
};

// Takes the next SequenceNo and writes the request with the requested length and OUT data, then
// the completion with the same number, the transferred length, the status and the IN data.
void Add(StreamBuilder& stream, std::uint32_t& sequenceNo, std::uint64_t& time, Transfer t) {
    const std::uint32_t n = ++sequenceNo;
    document::RecordFields fields;
    fields.sequenceNo = n;
    fields.configValue = t.configValue;
    if (t.pipeKnown) {
        fields.endpointAddress = t.endpoint;
        fields.pipeType = t.pipeType;
    }
    const std::uint16_t pipe = t.pipeKnown ? RECORD_PIPE_KNOWN : 0;
    fields.flags = static_cast<std::uint16_t>(kRequestBaseFlags | pipe | t.requestFlags);
    // Each transfer advances time by 100 to its request and by another 250 to its completion: the
    // first request is at 100, its completion at 350, and the next request at 450.
    fields.timeStamp = time += 100;
    fields.transferBufferLength = t.requested;
    const auto request = t.urb.TransferBufferLength(t.requested).Build();
    stream.Record(document::BuildRecord(fields, request, t.outData));

    fields.completion = true;
    fields.flags = static_cast<std::uint16_t>(kCompletionBaseFlags | pipe | t.completionFlags);
    fields.timeStamp = time += 250;
    fields.transferBufferLength = t.transferred;
    const auto completion = t.urb.TransferBufferLength(t.transferred).Status(t.status).Build();
    stream.Record(document::BuildRecord(fields, completion, t.inData));
}

// One capture with a request and completion of each kind the export writes, plus an orphan
// completion, must come back as `ExpectSamePackets` allows.
TEST(PcapRoundTrip, BuiltCaptureOfEveryTransferKindComesBack) {
    const UrbLayout L = UrbLayout::Bits64;
    StreamBuilder stream;
    std::uint32_t seq = 0;
    std::uint64_t time = 0;
    const auto descriptor = test_support::CountingBytes(18, 0x12);
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE).DescriptorRequest(0, 1, 0),
         kSD,
         RECORD_DIR_IN,
         18,
         18,
         {},
         descriptor});
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_CONTROL_TRANSFER)
             .TransferFlags(kIn | kDefaultPipe)
             .SetupPacket({0x80, 6, 0, 2, 0, 0, 9, 0}),
         kS,
         kS | RECORD_DIR_IN,
         9,
         9,
         {},
         test_support::CountingBytes(9),
         0,
         true,
         0,
         kPipeTypeControl});
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_CONTROL_TRANSFER)
             .TransferFlags(kDefaultPipe)
             .SetupPacket({0x21, 0x20, 0, 0, 0, 0, 7, 0}),
         kS | RECORD_DIR_OUT,
         kS | RECORD_DIR_OUT,
         7,
         7,
         test_support::CountingBytes(7, 0x80),
         {},
         0,
         true,
         0,
         kPipeTypeControl});
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_VENDOR_DEVICE).TransferFlags(kIn).VendorRequest(0x00, 0xC0, 0x1234, 2),
         kSD,
         kS | RECORD_DIR_IN,
         4,
         4,
         {},
         {1, 2, 3, 4}});
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_CLASS_INTERFACE).VendorRequest(0x00, 0x09, 0x0200, 0),
         kSD | RECORD_DIR_OUT,
         kS | RECORD_DIR_OUT,
         2,
         2,
         {5, 6},
         {}});
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_SELECT_CONFIGURATION).SelectConfiguration(0xFFFFE00012345000),
         kSD,
         kSD,
         0,
         0,
         {},
         {},
         0,
         false,
         0,
         0,
         1});
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_SELECT_INTERFACE).SelectInterface(0xFFFFE00012346000, 1, 2),
         kSD,
         kSD,
         0,
         0,
         {},
         {}});
    // 31 bytes, the size of a Bulk-Only command block wrapper.
    const auto cbw = test_support::CountingBytes(31, 0x30);
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER).PipeHandle(0xFFFFE0001000A000),
         RECORD_DIR_OUT,
         RECORD_DIR_OUT,
         31,
         31,
         cbw,
         {},
         0,
         true,
         0x02,
         kPipeTypeBulk});
    // Asks for 512 and gets 13: the request's 512 is lost on export, while the completion keeps 13
    // because its data travels with it.
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
             .TransferFlags(kIn | 0x2)
             .PipeHandle(0xFFFFE0001000A040),
         0,
         RECORD_DIR_IN,
         512,
         13,
         {},
         test_support::CountingBytes(13, 0x55),
         0,
         true,
         0x81,
         kPipeTypeBulk});
    // A failing interrupt IN with no data and no direction flag on the completion, so only the
    // request's length is lost.
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
             .TransferFlags(kIn)
             .PipeHandle(0xFFFFE0001000A080),
         0,
         0,
         8,
         0,
         {},
         {},
         0xC0000004,
         true,
         0x83,
         kPipeTypeInterrupt});
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_ISOCH_TRANSFER)
             .TransferFlags(kIn)
             .PipeHandle(0xFFFFE0001000A0C0)
             .Isoch(0x456, 0, {{0, 96, 0}, {96, 96, 0}}),
         0,
         RECORD_DIR_IN,
         192,
         192,
         {},
         test_support::CountingBytes(192),
         0,
         true,
         0x84,
         kPipeTypeIsochronous});
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_ABORT_PIPE).PipeHandle(0xFFFFE0001000A040),
         0,
         0,
         0,
         0,
         {},
         {},
         0,
         true,
         0x81,
         kPipeTypeBulk});
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_RESET_PIPE).PipeHandle(0xFFFFE0001000A040),
         kSD,
         kSD,
         0,
         0,
         {},
         {},
         0,
         true,
         0x81,
         kPipeTypeBulk});
    // Pipe requests on pipes without transfers in the capture.
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_ABORT_PIPE).PipeHandle(0xFFFFE0001000A100),
         0,
         0,
         0,
         0,
         {},
         {},
         0,
         true,
         0x86,
         kPipeTypeInterrupt});
    Add(stream, seq, time,
        {UrbBuilder(L, d::URB_FUNCTION_SYNC_RESET_PIPE).PipeHandle(0xFFFFE0001000A140),
         kSD,
         kSD,
         0,
         0,
         {},
         {},
         0xC0000004,
         true,
         0x05,
         kPipeTypeBulk});
    // A completion whose request was not recorded: SequenceNo 0 and no data.
    document::RecordFields orphan;
    orphan.completion = true;
    orphan.flags = static_cast<std::uint16_t>(kCompletionBaseFlags | RECORD_PIPE_KNOWN | RECORD_DIR_IN);
    orphan.endpointAddress = 0x81;
    orphan.pipeType = kPipeTypeBulk;
    orphan.timeStamp = time + 10;
    orphan.transferBufferLength = 64;
    stream.Record(document::BuildRecord(orphan, UrbBuilder(L, d::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                                                    .TransferFlags(kIn)
                                                    .TransferBufferLength(64)
                                                    .Build()));

    document::CaptureInfo info;
    info.headerFlags = document::HDR_X64;  // the URBs above have the 64-bit layout
    // Only the year is checked after import, which the UTC export must keep.
    info.monitorStartTime = {2024, 5, 3, 17, 9, 30, 15, 250};
    const RoundTrip trip = ExportAndImport(test_support::CaptureFileBytes(info, stream.Bytes()));
    ExpectSamePackets(trip);
    EXPECT_EQ(trip.imported.info.monitorStartTime.wYear, 2024);
}

#ifdef TENREC_ROUND_TRIP_USBSIM
// Records a live stream from the simulated mass-storage device and round-trips it with an identity
// and start time attached.
TEST(PcapRoundTrip, UsbsimMassStorageCaptureComesBack) {
    using namespace std::chrono_literals;
    std::vector<std::uint8_t> stream;
    {
        // The scope ends the simulator process before the export runs; the result of `Terminate`
        // is discarded on purpose.
        usbsim::test::UsbsimProcess usbsim;
        ASSERT_TRUE(usbsim.Start({"--seed", "4", "--plug", "msc"}));
        usbsim::test::ControlHandle handle(usbsim.ControlPath(0));
        ASSERT_TRUE(handle.Open());
        ASSERT_TRUE(handle.StartMonitor());
        // The monitor records for 1.5 s before the stream is stopped and read.
        std::this_thread::sleep_for(1500ms);
        stream = handle.StopAndRead();
        static_cast<void>(usbsim.Terminate(10s));
    }
    ASSERT_FALSE(stream.empty());
    document::CaptureInfo info;
    info.headerFlags = document::HDR_X64;
    info.identity = {0x1234, 0x5678, 0x08, 0x06, 0x50};
    info.monitorStartTime = {2025, 1, 1, 6, 12, 0, 0, 0};
    const RoundTrip trip = ExportAndImport(test_support::CaptureFileBytes(info, stream));
    ExpectSamePackets(trip);
}
#endif

}  // namespace
}  // namespace tenrec::pcap_import::test
