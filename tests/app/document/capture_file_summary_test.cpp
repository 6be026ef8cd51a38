// A capture file's summary: the valid records and a cut last record are found the same whether
// the stream is read a piece at a time or, for large records, through a mapping, and only when
// asked; files that are not captures are refused for the right reason.

#include "app/document/capture_file_summary.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/app/document/capture_records.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::document::testing {
namespace {

using test_support::StreamBuilder;

TEST(CaptureFileSummaryTest, CountsValidRecordsAndTheCutOfTheLastOneInPiecesAndMapped) {
    TempFolder folder;
    StreamBuilder s;
    for (std::uint32_t i = 1; i <= 3; ++i) s.Record(Control(false, i)).Record(Control(true, i));
    s.Garbage("not a record");
    const ByteVector last =
        Control(true, 4, decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, ByteVector(40, 0xAB));
    s.Record(last).CutLast(last.size() - 10);
    const ByteVector stream = s.Take();

    // 1 MiB records are scanned in pieces; 8 MiB ones through a view of the whole file.
    for (const std::uint32_t dataLogSize : {std::uint32_t{1} << 20, std::uint32_t{8} << 20}) {
        SCOPED_TRACE(dataLogSize);
        CaptureInfo info;
        info.settings.Monitor.DataLogSize = dataLogSize;
        const auto path = folder.Write("capture.ZBu", test_support::CaptureFileBytes(info, stream));

        CaptureFileSummary summary;
        ASSERT_FALSE(ReadCaptureFileSummary(path, summary).has_value());
        EXPECT_EQ(summary.info.maxRecordSize, MaxRecordSizeFor(dataLogSize));
        EXPECT_EQ(summary.fileSize, kCaptureHeaderSize + stream.size());
        EXPECT_EQ(summary.streamLength, stream.size());
        EXPECT_EQ(summary.headerStreamLength, stream.size());
        EXPECT_TRUE(summary.streamScanned);
        EXPECT_EQ(summary.validRecords, 7u);
        EXPECT_EQ(summary.lastRecordCutTo, last.size() - 10);

        // A stream the analysis reads to its end is left to it; the header is read all the same.
        CaptureFileSummary headerOnly;
        ASSERT_FALSE(ReadCaptureFileSummary(path, headerOnly, StreamScan::BeyondTheAnalysis).has_value());
        EXPECT_FALSE(headerOnly.streamScanned);
        EXPECT_EQ(headerOnly.validRecords, 0u);
        EXPECT_FALSE(headerOnly.lastRecordCutTo.has_value());
        EXPECT_EQ(headerOnly.streamLength, stream.size());
        EXPECT_EQ(headerOnly.info.maxRecordSize, MaxRecordSizeFor(dataLogSize));
    }
}

TEST(CaptureFileSummaryTest, RefusesWhatIsNotACapture) {
    TempFolder folder;
    const ByteVector notAHeader(6000, 'x');
    struct Case {
        const char* name;
        std::filesystem::path path;
        SummaryFailure failure;
    };
    const Case cases[] = {
        {"missing", folder.Path() / "missing.ZBu", SummaryFailure::CannotOpen},
        {"folder", folder.Path(), SummaryFailure::NotAFile},
        {"empty", folder.Write("empty.ZBu", {}), SummaryFailure::Empty},
        {"short", folder.Write("short.ZBu", ByteVector(3000, 0)), SummaryFailure::TooShort},
        {"not a header", folder.Write("x.ZBu", notAHeader), SummaryFailure::HeaderRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureFileSummary summary;
        const std::optional<SummaryError> error = ReadCaptureFileSummary(c.path, summary);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->failure, c.failure);
    }
    CaptureFileSummary summary;
    EXPECT_EQ(ReadCaptureFileSummary(folder.Path() / "missing.ZBu", summary)->reason,
              std::error_code(ENOENT, std::generic_category()));
}

}  // namespace
}  // namespace tenrec::document::testing
