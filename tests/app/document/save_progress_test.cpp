// A save of the open capture reports how far it has come and stops when asked, leaving its
// target as it was.

#include <algorithm>
#include <atomic>
#include <vector>

#include "app/document/tenrec_doc.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::document::testing {
namespace {

namespace fs = std::filesystem;

using SaveProgressTest = DocumentTest;
using test_support::ByteVector;

/// A stream of several save pieces.
ByteVector LongStream() {
    // Forty request-completion pairs, each completion carrying 16384 data bytes, make the stream
    // longer than two save pieces.
    test_support::StreamBuilder s;
    const ByteVector urb = test_support::PlainUrb(128);
    for (std::uint32_t i = 1; i <= 40; ++i) {
        s.Request(i, urb);
        s.Completion(i, urb, test_support::CountingBytes(16384, static_cast<std::uint8_t>(i)));
    }
    return s.Take();
}

TEST_F(SaveProgressTest, ReportsEveryPieceUpToTheWholeStream) {
    const ByteVector stream = LongStream();
    ASSERT_GT(stream.size(), 2 * kSavePieceSize);
    OpenCapture(CaptureInfo{}, stream);
    std::vector<std::uint64_t> done;
    SaveProgress progress;
    progress.report = [&](std::uint64_t bytes, std::uint64_t total) {
        EXPECT_EQ(total, stream.size());
        done.push_back(bytes);
    };
    const fs::path target = m_files.Path() / "saved.ZBu";
    ASSERT_TRUE(m_doc->SaveDocument(target, progress));
    // One report per started piece, a rounded-up division: a stream of two and a half pieces gives
    // 3 reports.
    ASSERT_EQ(done.size(), (stream.size() + kSavePieceSize - 1) / kSavePieceSize);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), stream.size());
    // The saved file holds 4096 bytes ahead of the stream plus the stream itself.
    EXPECT_EQ(fs::file_size(target), 4096 + stream.size());
}

TEST_F(SaveProgressTest, StoppedSaveLeavesTheTargetAsItWasAndSaysNothing) {
    OpenCapture(CaptureInfo{}, LongStream());
    const fs::path target = m_files.Write("old.ZBu", ByteVector{1, 2, 3});
    std::atomic<bool> cancel{false};
    SaveProgress progress;
    progress.cancel = &cancel;
    // The first report sets cancel, so the save stops after its first piece.
    progress.report = [&](std::uint64_t, std::uint64_t) { cancel.store(true); };  // stop after one piece
    // Cleared so that only what the save itself says is counted.
    m_sink.Clear();
    EXPECT_FALSE(m_doc->SaveDocument(target, progress));
    // The old three bytes survive unchanged, so the stopped save never wrote over the target.
    EXPECT_EQ(ReadFileBytes(target), (ByteVector{1, 2, 3}));
    EXPECT_TRUE(m_sink.Messages().empty());
    EXPECT_EQ(m_doc->PathName().filename(), "capture.ZBu") << "a stopped save does not rename the document";
    std::size_t files = 0;
    // Two entries are expected in the folder; a leftover file beside the target would raise the
    // count.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_files.Path())) ++files;
    EXPECT_EQ(files, 2u) << "nothing is left beside the target";
}

}  // namespace
}  // namespace tenrec::document::testing
