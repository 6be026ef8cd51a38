// A pcap export the user stops keeps a well-formed file of the packets written so far.
#include <gtest/gtest.h>

#include <atomic>

#include "app/pcap/pcap_export.h"
#include "app/pcap/usbpcap_format.h"
#include "protocol/little_endian.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::pcap {
namespace {

using document::testing::DocumentTest;
using exporting::ExportResult;

class PcapExportStopTest : public DocumentTest {};

TEST_F(PcapExportStopTest, StoppedExportKeepsWholePackets) {
    // More rows than one progress step (65536), so the stop comes after packets were written.
    constexpr std::uint32_t kRows = 70'000;
    constexpr std::uint32_t kStopAt = 65'536;
    test_support::StreamBuilder s;
    const auto urb = test_support::PlainUrb(24);
    for (std::uint32_t i = 1; i <= kRows; ++i) s.Request(i, urb);
    OpenCapture({}, s.Bytes());
    ASSERT_EQ(m_doc->RowCount(), kRows);

    std::atomic<bool> cancel{false};
    const exporting::ProgressHook hook{[](void* context, std::uint32_t done, std::uint32_t) {
                                           if (done == kStopAt)
                                               static_cast<std::atomic<bool>*>(context)->store(true);
                                       },
                                       &cancel, &cancel};
    const auto out = m_files.Path() / "out.pcap";
    const ExportResult result = ExportPcap(*m_doc, out, {}, hook);
    EXPECT_EQ(result.status, ExportResult::Status::Cancelled);
    EXPECT_EQ(result.lines, kStopAt);

    // Walk the records: exactly kStopAt whole packets after the file header.
    const auto bytes = document::testing::ReadFileBytes(out);
    std::size_t at = kPcapFileHeaderSize;
    std::uint32_t packets = 0;
    while (at + kPcapRecordHeaderSize <= bytes.size()) {
        at += kPcapRecordHeaderSize + protocol::LoadLe<std::uint32_t>(bytes.data() + at + 8);
        ++packets;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(packets, kStopAt);
}

}  // namespace
}  // namespace tenrec::pcap
