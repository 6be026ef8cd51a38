// A CSV export cut short by a full disk keeps what it wrote and counts exactly the lines that
// reached the file whole, wherever the failure falls: within a buffer, on a line's end, in the
// writer thread's buffer or at the close.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/decode/urb_function_codes.h"
#include "app/export/packet_csv.h"
#include "app/export_common/export_file.h"
#include "tests/app/document/document_fixture.h"
#include "tests/app/document/file_size_limit.h"
#include "tests/support/urb_builder.h"

namespace tenrec::exporting {
namespace {

namespace fs = std::filesystem;
using document::testing::ReadFileBytes;
using document::testing::TempFolder;

std::string ReadText(const fs::path& path) {
    const auto bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::uint32_t WholeLines(const std::string& text) {
    return static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

/// Line `i`: its number, padded so that lines differ in length.
std::string Line(std::uint32_t i) { return std::to_string(i) + std::string(20 + i % 37, 'x') + "\r\n"; }

struct LimitCase {
    std::string name;
    std::uint32_t lines;          // lines written
    std::uint64_t limit;          // largest file size the system allows
    std::uint32_t expectedLines;  // lines that fit whole
};

std::ostream& operator<<(std::ostream& os, const LimitCase& c) { return os << c.name; }

/// The size of the first `n` lines.
std::uint64_t SizeOf(std::uint32_t n) {
    std::uint64_t size = 0;
    for (std::uint32_t i = 0; i < n; ++i) size += Line(i).size();
    return size;
}

class ExportFileLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ExportFileLimit, CountsTheLinesThatReachedTheFileWhole) {
    const LimitCase& c = GetParam();
    TempFolder folder;
    const fs::path path = folder.Path() / "out.csv";
    ExportFile file;
    ASSERT_FALSE(file.Create(path));
    bool failed = false;
    {
        const tenrec::testing::FileSizeLimit full(c.limit);
        for (std::uint32_t i = 0; i < c.lines && !failed; ++i) failed = !file.Write(Line(i));
        failed = !file.Close() || failed;
    }
    const std::string text = ReadText(path);
    EXPECT_EQ(failed, c.expectedLines < c.lines);
    EXPECT_EQ(file.LinesWritten(), c.expectedLines);
    EXPECT_EQ(WholeLines(text), c.expectedLines) << "the count is what the file holds";
    std::string expected;
    for (std::uint32_t i = 0; i < c.lines; ++i) expected += Line(i);
    EXPECT_EQ(text, expected.substr(0, text.size())) << "what was written stays, in order";
    if (failed) {
        EXPECT_NE(file.ErrorCode(), 0u);
    }
}

// About 30000 lines make four 1 MiB buffers: the later ones go through the writer thread.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportFileLimit,
    ::testing::Values(LimitCase{"AllFit", 30000, SizeOf(30000), 30000},
                      LimitCase{"OnALineEndInTheFirstBuffer", 30000, SizeOf(100), 100},
                      LimitCase{"MidLineInTheFirstBuffer", 30000, SizeOf(100) + 5, 100},
                      LimitCase{"MidLineInALaterBuffer", 30000, SizeOf(25000) + 7, 25000},
                      LimitCase{"InTheLastBufferAtClose", 30000, SizeOf(29990) + 1, 29990},
                      LimitCase{"NothingFits", 30000, 3, 0}),
    [](const auto& param) { return param.param.name; });

class CsvExportLimitTest : public document::testing::DocumentTest {};

TEST_F(CsvExportLimitTest, ACutShortExportSaysHowManyLinesItKept) {
    const auto urb =
        test_support::UrbBuilder(decode::UrbLayout::Bits64, decode::URB_FUNCTION_ABORT_PIPE).Build();
    test_support::StreamBuilder s;
    for (std::uint32_t i = 1; i <= 2000; ++i) s.Request(i, urb).Completion(i, urb);
    OpenCapture(document::CaptureInfo{}, s.Take());
    ASSERT_EQ(m_doc->RowCount(), 4000u);
    const fs::path whole = m_files.Path() / "whole.csv";
    ASSERT_EQ(ExportPacketCsv(*m_doc, whole, packet_list::TimeMode::Elapsed).status,
              ExportResult::Status::Written);
    const std::string all = ReadText(whole);

    const fs::path cut = m_files.Path() / "cut.csv";
    ExportResult result;
    {
        const tenrec::testing::FileSizeLimit full(all.size() / 3);
        result = ExportPacketCsv(*m_doc, cut, packet_list::TimeMode::Elapsed);
    }
    EXPECT_EQ(result.status, ExportResult::Status::WriteFailed);
    EXPECT_FALSE(result.targetUnchanged);
    const std::string kept = ReadText(cut);
    EXPECT_EQ(kept, all.substr(0, kept.size()));
    EXPECT_EQ(result.lines, WholeLines(kept));
    EXPECT_GT(result.lines, 0u);
    ASSERT_TRUE(result.message);
    EXPECT_EQ(result.message->title, "ErrorInfomation");
}

}  // namespace
}  // namespace tenrec::exporting
