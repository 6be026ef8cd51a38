// The one writer of capture data files: a header written last gives the same file as one
// written first, whatever pieces the stream comes in, and the same as the file made in memory;
// a failure is reported through the writer's hook once, leaving an existing target as it was;
// a file written in place keeps what reached it.

#include <gtest/gtest.h>

#include <vector>

#include "app/document/capture_file_header.h"
#include "app/document/data_file_save.h"
#include "platform/win32/error_codes.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::document::testing {
namespace {

namespace fs = std::filesystem;

struct Reported {
    WriteStep step;
    std::uint32_t error;
};

CaptureInfo Info() {
    CaptureInfo info;
    info.identity = {0x1209, 0xA0D4, 0x08, 0x06, 0x50};
    info.comment = u"header last";
    return info;
}

// Bytes whose value tells their position, so a piece written twice or out of order shows.
std::vector<std::uint8_t> Counting(std::size_t size, std::size_t from) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((from + i) * 7 + (from + i) / 251);
    return bytes;
}

TEST(CaptureFileWriterTest, AHeaderWrittenLastGivesTheSameFileAsOneWrittenFirst) {
    TempFolder folder;
    // Small records around the buffer's edge, one larger than the buffer, then small ones again.
    const std::vector<std::size_t> sizes = {100, kSavePieceSize - 150, 49, 2, kSavePieceSize + 3, 17, 5000};
    std::vector<std::uint8_t> stream;
    for (const std::size_t size : sizes) {
        const auto piece = Counting(size, stream.size());
        stream.insert(stream.end(), piece.begin(), piece.end());
    }

    CaptureInfo first = Info();
    CaptureFileWriter direct(folder.Path() / "first.ZBu", [](WriteStep, std::uint32_t) { FAIL(); });
    ASSERT_TRUE(direct.Create());
    ASSERT_TRUE(direct.WriteHeader(first, stream.size()));
    ASSERT_TRUE(direct.Write(stream));
    ASSERT_TRUE(direct.Close());

    CaptureInfo last = Info();
    CaptureFileWriter gathered(folder.Path() / "last.ZBu", [](WriteStep, std::uint32_t) { FAIL(); });
    ASSERT_TRUE(gathered.Create());
    ASSERT_TRUE(gathered.ReserveHeader());
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
        ASSERT_TRUE(gathered.Append(std::span(stream).subspan(at, size)));
        at += size;
    }
    EXPECT_EQ(gathered.StreamLength(), stream.size());
    ASSERT_TRUE(gathered.CloseWithHeader(last));

    const auto written = ReadFileBytes(folder.Path() / "last.ZBu");
    EXPECT_EQ(written.size(), kCaptureHeaderSize + stream.size());
    EXPECT_TRUE(written == ReadFileBytes(folder.Path() / "first.ZBu"));
    CaptureInfo image = Info();
    EXPECT_TRUE(written == CaptureFileImage(image, stream));
}

TEST(CaptureFileWriterTest, FailuresAreReportedOnceAndLeaveTheTargetAsItWas) {
    TempFolder folder;
    std::vector<Reported> reports;
    const auto report = [&reports](WriteStep step, std::uint32_t error) { reports.push_back({step, error}); };

    CaptureFileWriter missing(folder.Path() / "no-folder" / "out.ZBu", report);
    EXPECT_FALSE(missing.Create());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].step, WriteStep::Create);
    EXPECT_EQ(reports[0].error, win32::ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(fs::exists(folder.Path() / "no-folder"));

    // A writer that ends without closing (a failed or stopped import) leaves the old file.
    const std::vector<std::uint8_t> old = {1, 2, 3};
    const fs::path target = folder.Write("kept.ZBu", old);
    {
        CaptureFileWriter unfinished(target, report);
        ASSERT_TRUE(unfinished.Create());
        ASSERT_TRUE(unfinished.ReserveHeader());
        ASSERT_TRUE(unfinished.Append(Counting(1000, 0)));
    }
    EXPECT_EQ(ReadFileBytes(target), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1)
        << "nothing is left beside the target";

    reports.clear();
    CaptureFileWriter failing(folder.Path() / "out.ZBu", report);
    ASSERT_TRUE(failing.Create());
    EXPECT_FALSE(failing.Fail(win32::ERROR_READ_FAULT));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].step, WriteStep::Write);
    EXPECT_EQ(reports[0].error, win32::ERROR_READ_FAULT);
}

TEST(CaptureFileWriterTest, AFileWrittenInPlaceKeepsWhatReachedIt) {
    TempFolder folder;
    const auto first = Counting(300, 0);
    const auto second = Counting(200, 300);
    std::vector<std::uint8_t> stream = first;
    stream.insert(stream.end(), second.begin(), second.end());
    CaptureInfo info = Info();
    const fs::path path = folder.Write("rescue.ZBu", {});
    const auto noFailure = [](WriteStep, std::uint32_t) { FAIL(); };
    {
        // Never closed: the file stays with what it took.
        CaptureFileWriter writer(path, noFailure);
        ASSERT_TRUE(writer.OpenExisting());
        ASSERT_TRUE(writer.WriteHeader(info, stream.size()));
        ASSERT_TRUE(writer.Write(first));
    }
    // A write that failed part-way left a piece; the next writer cuts it off and goes on.
    std::vector<std::uint8_t> withPiece = ReadFileBytes(path);
    ASSERT_EQ(withPiece.size(), kCaptureHeaderSize + first.size());
    withPiece.insert(withPiece.end(), 77, 0xEE);
    folder.Write("rescue.ZBu", withPiece);
    {
        CaptureFileWriter writer(path, noFailure);
        ASSERT_TRUE(writer.OpenExisting());
        ASSERT_TRUE(writer.CutStream(first.size()));
        ASSERT_TRUE(writer.Write(second));
        ASSERT_TRUE(writer.Close());
    }
    CaptureInfo image = Info();
    EXPECT_TRUE(ReadFileBytes(path) == CaptureFileImage(image, stream));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);

    std::vector<Reported> reports;
    CaptureFileWriter missing(folder.Path() / "missing.ZBu", [&reports](WriteStep step, std::uint32_t error) {
        reports.push_back({step, error});
    });
    EXPECT_FALSE(missing.OpenExisting());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].step, WriteStep::Create);
    EXPECT_FALSE(fs::exists(folder.Path() / "missing.ZBu")) << "an existing file is opened, none is made";
}

}  // namespace
}  // namespace tenrec::document::testing
