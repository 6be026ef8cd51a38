// Save and save as never lose a file: the document's own files are refused as targets, and a
// save that fails part-way leaves an existing target as it was and nothing beside it.

#include <algorithm>

#include "app/document/capture_file_header.h"
#include "app/document/document_messages.h"
#include "app/document/tenrec_doc.h"
#include "tests/app/document/capture_records.h"
#include "tests/app/document/document_fixture.h"
#include "tests/app/document/file_size_limit.h"

namespace tenrec::document::testing {
namespace {

namespace fs = std::filesystem;
using test_support::StreamBuilder;

using DocumentSaveTest = DocumentTest;

// Builds two control records per pair, a request then a completion, numbered from 1 upwards.
// Stream(3) therefore holds six records, which is why the first test expects RowCount() to be 6.
// Calling it again gives the same bytes, so the size can be compared later.
ByteVector Stream(std::uint32_t pairs) {
    StreamBuilder s;
    for (std::uint32_t i = 1; i <= pairs; ++i) s.Record(Control(false, i)).Record(Control(true, i));
    return s.Take();
}

// Returns the names sorted, because directory_iterator has no fixed order. This lets a folder's
// contents be compared with a literal list.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(DocumentSaveTest, TheDocumentsOwnFilesAreRefusedAndKeptWhole) {
    const fs::path opened = OpenCapture(CaptureInfo{}, Stream(3));
    // These are the working copy and the two index files in the document's temporary folder.
    // Saving over any of them would destroy what the open document reads from.
    const std::vector<fs::path> own = {m_doc->WorkingCopyPath(), m_temp.Path() / "PktINDEX.PIX",
                                       m_temp.Path() / "PktINDEX.PNO"};
    for (const fs::path& target : own) {
        const auto before = ReadFileBytes(target);
        // Cleared for each target so that exactly one error message is counted per refused save.
        m_sink.Clear();
        // Starts at zero so the check below proves that SaveDataFile filled it in, even though the
        // save was refused.
        std::uint64_t length = 0;
        EXPECT_FALSE(m_doc->SaveDocument(target)) << target;
        ASSERT_EQ(m_sink.Messages().size(), 1u) << target;
        EXPECT_EQ(m_sink.Messages()[0].icon, MessageIcon::Error);
        EXPECT_NE(m_sink.Messages()[0].text.find("cannot write " + target.string()), std::string::npos)
            << m_sink.Messages()[0].text;
        EXPECT_EQ(ReadFileBytes(target), before) << target;
        // The data-file save is refused as well, but it still reports the stream length it found:
        // Stream(3).size().
        EXPECT_FALSE(m_doc->SaveDataFile(target, length));
        EXPECT_EQ(length, Stream(3).size()) << "the stream was found";
    }
    EXPECT_EQ(m_doc->PathName(), opened) << "a refused save does not rename the document";
    EXPECT_EQ(m_doc->RowCount(), 6u) << "the index is intact";
}

TEST_F(DocumentSaveTest, TheOpenTemporaryCaptureIsRefused) {
    m_temp.Write("test.ZBu", test_support::CaptureFileBytes(CaptureInfo{}, Stream(2)));
    ASSERT_TRUE(m_doc->OpenCapturedFile());
    m_doc->StopWorkerThreads();
    const auto before = ReadFileBytes(m_temp.Path() / "test.ZBu");
    // Through a link in the user's folder: the same file.
    const fs::path link = m_files.Path() / "link.ZBu";
    // The link sits in the user's folder and points at the temporary capture, so the refusal must
    // follow links and not just compare spellings.
    fs::create_symlink(m_temp.Path() / "test.ZBu", link);
    EXPECT_FALSE(m_doc->SaveDocument(link));
    EXPECT_EQ(ReadFileBytes(m_temp.Path() / "test.ZBu"), before);
    // A target that is not protected still saves, so the refusal depends on the target and not on
    // the document's state.
    EXPECT_TRUE(m_doc->SaveDocument(m_files.Path() / "copy.ZBu"));
}

TEST_F(DocumentSaveTest, AFailedWriteLeavesTheTargetAsItWas) {
    const ByteVector stream = Stream(40);
    OpenCapture(CaptureInfo{}, stream);
    const fs::path target = m_files.Path() / "existing.ZBu";
    const ByteVector old(100, 0x5A);
    m_files.Write("existing.ZBu", old);
    const fs::path fresh = m_files.Path() / "fresh.ZBu";
    m_sink.Clear();
    {
        // Room for the header and part of the stream only.
        const tenrec::testing::FileSizeLimit full(kCaptureHeaderSize + stream.size() / 2);
        // Both fail under the limit: one replaces an existing file and one would create a new
        // name. With Stream(40) there are 80 records, and only half of the stream fits.
        EXPECT_FALSE(m_doc->SaveDocument(target));
        EXPECT_FALSE(m_doc->SaveDocument(fresh));
    }
    EXPECT_EQ(ReadFileBytes(target), old);
    EXPECT_FALSE(fs::exists(fresh)) << "no half capture under the name";
    // Only the opened capture and the untouched existing file remain, so no partial or temporary
    // file is left in the folder.
    EXPECT_EQ(NamesIn(m_files.Path()), (std::vector<std::string>{"capture.ZBu", "existing.ZBu"}));
    const auto messages = m_sink.Messages();
    // Four messages come from the two failed saves; the first two are checked for title, error
    // text and target path.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].title, "ErrorInfomation");
    EXPECT_NE(messages[1].text.find(" File SAVE ERROR!!"), std::string::npos) << messages[1].text;
    EXPECT_NE(messages[1].text.find(target.string()), std::string::npos) << messages[1].text;
    EXPECT_TRUE(m_sink.Titles().empty()) << "the document keeps its name";

    // With room again the same save replaces the file whole.
    ASSERT_TRUE(m_doc->SaveDocument(target));
    const auto saved = ReadFileBytes(target);
    // The successful save is exactly the header followed by the whole stream: kCaptureHeaderSize
    // plus stream.size() bytes.
    ASSERT_EQ(saved.size(), kCaptureHeaderSize + stream.size());
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), saved.begin() + kCaptureHeaderSize));
}

}  // namespace
}  // namespace tenrec::document::testing
