// The export of a document's listed packets: pcap framing, time stamps from the header's start
// time, the capture's own filter, and the failures a user can meet.
#include "app/pcap/pcap_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "app/cli/export_pcap_command.h"
#include "app/decode/urb_function_codes.h"
#include "app/document/settings_record.h"
#include "app/pcap/usbpcap_format.h"
#include "protocol/little_endian.h"
#include "tests/app/document/document_fixture.h"
#include "tests/app/document/file_size_limit.h"
#include "tests/support/urb_builder.h"

namespace tenrec::pcap {
namespace {

using document::testing::DocumentTest;
using document::testing::ReadFileBytes;
using exporting::ExportResult;
using test_support::ByteVector;
using test_support::CountingBytes;
using test_support::RecordOptions;
using test_support::UrbBuilder;

// One pcap record: the time stamp words at offsets 0 and 4, the original length at 12, and the
// captured bytes.
struct PcapPacket {
    std::uint32_t seconds;
    std::uint32_t microseconds;
    std::uint32_t original;
    ByteVector bytes;
};

// Header fields of the file are read at offsets 0 (magic), 16 (snap length) and 20 (link type).
struct PcapFile {
    std::uint32_t magic = 0;
    std::uint32_t snapLen = 0;
    std::uint32_t linkType = 0;
    std::vector<PcapPacket> packets;
};

// A deliberately plain reader: the file must be exactly header plus whole packets.
PcapFile ParsePcap(const ByteVector& bytes) {
    // Each size check fails the test and then stops reading, so a truncated file still yields the
    // packets read before the break.
    PcapFile file;
    EXPECT_GE(bytes.size(), kPcapFileHeaderSize);
    if (bytes.size() < kPcapFileHeaderSize) return file;
    const auto u32 = [&](std::size_t at) { return protocol::LoadLe<std::uint32_t>(bytes.data() + at); };
    file.magic = u32(0);
    // The version words at offsets 4 and 6 must read 2 and 4.
    EXPECT_EQ(protocol::LoadLe<std::uint16_t>(bytes.data() + 4), 2);
    EXPECT_EQ(protocol::LoadLe<std::uint16_t>(bytes.data() + 6), 4);
    file.snapLen = u32(16);
    file.linkType = u32(20);
    std::size_t at = kPcapFileHeaderSize;
    while (at < bytes.size()) {
        EXPECT_LE(at + kPcapRecordHeaderSize, bytes.size());
        if (at + kPcapRecordHeaderSize > bytes.size()) break;
        // The packet's captured length sits at offset 8 of its header and decides how far to step.
        PcapPacket p{u32(at), u32(at + 4), u32(at + 12), {}};
        const std::uint32_t captured = u32(at + 8);
        at += kPcapRecordHeaderSize;
        EXPECT_LE(at + captured, bytes.size());
        if (at + captured > bytes.size()) break;
        p.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + captured));
        at += captured;
        file.packets.push_back(std::move(p));
    }
    return file;
}

class PcapExportTest : public DocumentTest {
protected:
    // A bulk OUT transfer and its completion, then a completion whose request was not recorded.
    void OpenSample(document::CaptureInfo info) {
        // The three records go in time order: a request carrying 40 data bytes at 250 µs, its
        // completion with RECORD_DIR_OUT at 1.500001 s, and at 2 s a completion with sequence
        // number 0.
        const auto urb =
            UrbBuilder(decode::UrbLayout::Bits64, decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER)
                .TransferBufferLength(40)
                .Build();
        RecordOptions o;
        o.pipeKnown = true;
        o.endpointAddress = 0x02;
        o.pipeType = protocol::kPipeTypeBulk;
        test_support::StreamBuilder s;
        o.timeStamp = 250;
        s.Request(1, urb, CountingBytes(40), o);
        o.timeStamp = 1'500'001;
        o.extraFlags = protocol::RECORD_DIR_OUT;
        s.Completion(1, urb, {}, o);
        o.timeStamp = 2'000'000;
        s.Completion(0, urb, {}, o);
        // HDR_X64 is set to match the 64-bit URB layout. The start time fields read 2024-05-06
        // 07:08:09.123.
        info.headerFlags |= document::HDR_X64;
        info.monitorStartTime = {2024, 5, 1, 6, 7, 8, 9, 123};
        OpenCapture(info, s.Bytes());
        // With the filter on, only the request stays listed; otherwise all three records do.
        ASSERT_EQ(m_doc->RowCount(), info.settings.Filter.FilterEnabled != 0 ? 1u : 3u);
    }

    PcapFile Export() {
        const auto out = m_files.Path() / "out.pcap";
        // The start time is read as UTC, so the expected seconds below do not depend on the
        // machine's zone.
        const ExportResult result = ExportPcap(*m_doc, out, {StartTimeZone::Utc});
        EXPECT_EQ(result.status, ExportResult::Status::Written);
        EXPECT_FALSE(result.message);
        const PcapFile file = ParsePcap(ReadFileBytes(out));
        // The export's line count must equal the packets actually found in the file.
        EXPECT_EQ(result.lines, file.packets.size());
        return file;
    }
};

TEST_F(PcapExportTest, EveryListedRecordBecomesOnePacketTimedFromTheStartTime) {
    OpenSample({});
    const PcapFile file = Export();
    // Link type 249 and snap length kExportSnapLen are fixed by the exporter for every file.
    EXPECT_EQ(file.magic, 0xA1B2C3D4u);  // the classic pcap file, microsecond time stamps
    EXPECT_EQ(file.linkType, 249u);
    EXPECT_EQ(file.snapLen, kExportSnapLen);
    ASSERT_EQ(file.packets.size(), 3u);
    // 2024-05-06 07:08:09.123 UTC is 1714979289.123.
    EXPECT_EQ(file.packets[0].seconds, 1714979289u);
    EXPECT_EQ(file.packets[0].microseconds, 123'250u);
    EXPECT_EQ(file.packets[1].seconds, 1714979290u);
    EXPECT_EQ(file.packets[1].microseconds, 623'001u);
    // The captured and original lengths are both 27 bytes of packet header plus the 40 data bytes.
    EXPECT_EQ(file.packets[0].bytes.size(), 27u + 40u);
    EXPECT_EQ(file.packets[0].original, 27u + 40u);
    // The IRP id is the 64-bit word at offset 2 of each packet; the request and its completion
    // share id 1.
    const auto irp = [](const PcapPacket& p) { return protocol::LoadLe<std::uint64_t>(p.bytes.data() + 2); };
    EXPECT_EQ(irp(file.packets[0]), 1u);
    EXPECT_EQ(irp(file.packets[1]), 1u);
    EXPECT_EQ(irp(file.packets[2]), (std::uint64_t{1} << 32) | 2) << "packet number 2, request not recorded";
}

TEST_F(PcapExportTest, OnlyThePacketsTheFilterListsAreWritten) {
    document::CaptureInfo info;
    info.settings.Filter.FilterEnabled = 1;
    info.settings.Filter.FilterDirection = document::kFilterDirectionRequests;
    OpenSample(info);
    const PcapFile file = Export();
    ASSERT_EQ(file.packets.size(), 1u);
    // Byte 16 of the packet is 0 for the request, the only record the filter keeps.
    EXPECT_EQ(file.packets[0].bytes[16], 0) << "the request";
}

TEST_F(PcapExportTest, HeaderWithoutStartTimeCountsFromTheEpoch) {
    OpenSample({});
    document::CaptureInfo& info = m_doc->MutableInfo();
    // A zeroed start time counts from the epoch, so the second packet reads 1 s and 500'001 µs.
    info.monitorStartTime = {};
    const PcapFile file = Export();
    ASSERT_EQ(file.packets.size(), 3u);
    EXPECT_EQ(file.packets[1].seconds, 1u);
    EXPECT_EQ(file.packets[1].microseconds, 500'001u);
}

TEST_F(PcapExportTest, FailuresEndTheExportWithTheirMessage) {
    OpenSample({});
    // The missing folder makes the file impossible to create, and the message says which.
    const ExportResult missing = ExportPcap(*m_doc, m_files.Path() / "no" / "such" / "out.pcap");
    EXPECT_EQ(missing.status, ExportResult::Status::CreateFailed);
    EXPECT_TRUE(missing.message) << "the missing folder is named";

    // /dev/full accepts the open but fails every write.
    const ExportResult full = ExportPcap(*m_doc, "/dev/full");
    EXPECT_EQ(full.status, ExportResult::Status::WriteFailed);
    EXPECT_TRUE(full.message);
}

TEST_F(PcapExportTest, AFailedExportLeavesTheTargetAsItWas) {
    OpenSample({});
    const std::filesystem::path target = m_files.Path() / "out.pcap";
    const ByteVector old(64, 0x33);
    m_files.Write("out.pcap", old);
    ExportResult result;
    {
        // The limit holds only inside this scope, capping written files at the pcap header plus 10
        // bytes so the first packet cannot fit.
        const tenrec::testing::FileSizeLimit full(kPcapFileHeaderSize + 10);
        result = ExportPcap(*m_doc, target);
    }
    EXPECT_EQ(result.status, ExportResult::Status::WriteFailed);
    // The result both reports the target untouched and counts no lines, since nothing reached it.
    EXPECT_TRUE(result.targetUnchanged);
    EXPECT_EQ(result.lines, 0u);
    EXPECT_EQ(ReadFileBytes(target), old);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_files.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only the opened capture and the old target remain, so no partly written file is left beside
    // it.
    EXPECT_EQ(names, (std::vector<std::string>{"capture.ZBu", "out.pcap"})) << "nothing left beside it";

    // With room the same export replaces it whole.
    ASSERT_EQ(ExportPcap(*m_doc, target).status, ExportResult::Status::Written);
    EXPECT_EQ(ParsePcap(ReadFileBytes(target)).packets.size(), 3u);
}

TEST_F(PcapExportTest, EmptyListWritesNothing) {
    // NewDocument empties the list; the export then reports NothingToList and creates no file.
    m_doc->NewDocument();
    EXPECT_EQ(ExportPcap(*m_doc, m_files.Path() / "out.pcap").status, ExportResult::Status::NothingToList);
    EXPECT_FALSE(std::filesystem::exists(m_files.Path() / "out.pcap"));
}

TEST(ExportPcapCommandTest, CommandLineIsCheckedAndTheFileWritten) {
    document::testing::TempFolder folder;
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> none{"--bogus"};
    // An unknown option returns 1 and prints the usage line to the error stream.
    EXPECT_EQ(cli::RunExportPcap(none, out, err), 1);
    EXPECT_NE(err.str().find("usage: tenrec-cli export-pcap"), std::string::npos);

    test_support::StreamBuilder s;
    const auto urb = UrbBuilder(decode::UrbLayout::Bits64, decode::URB_FUNCTION_ABORT_PIPE).Build();
    s.Request(1, urb).Completion(1, urb);
    document::CaptureInfo info;
    info.headerFlags |= document::HDR_X64;
    const auto capture = folder.Write("c.ZBu", test_support::CaptureFileBytes(info, s.Bytes()));
    const auto pcap = folder.Path() / "c.pcap";
    // The arguments are the capture path, -o with the output path, and --utc; the request and
    // completion become two packets.
    const std::vector<std::string> args{capture.string(), "-o", pcap.string(), "--utc"};
    err.str("");
    EXPECT_EQ(cli::RunExportPcap(args, out, err), 0) << err.str();
    EXPECT_EQ(ParsePcap(ReadFileBytes(pcap)).packets.size(), 2u);
}

}  // namespace
}  // namespace tenrec::pcap
