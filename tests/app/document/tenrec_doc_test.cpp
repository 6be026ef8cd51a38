// The document's life: opening through a working copy, what each kind of data file means
// for deletion, the empty document, saving and the messages of each failure.

#include "app/document/tenrec_doc.h"

#include "app/document/capture_file_header.h"
#include "app/document/document_messages.h"
#include "platform/win32/files.h"
#include "tests/app/document/capture_records.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::document::testing {
namespace {

using test_support::StreamBuilder;

using LifecycleTest = DocumentTest;

// Each pair is a control request and its completion with the same number, so the default of two
// pairs gives 4 rows.
ByteVector SmallStream(std::uint32_t pairs = 2) {
    StreamBuilder s;
    for (std::uint32_t i = 1; i <= pairs; ++i) s.Record(Control(false, i)).Record(Control(true, i));
    return s.Take();
}

// Sorted, so the listing can be compared with an expected vector whatever order the directory
// gives.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(LifecycleTest, OpenWorksOnAFreshPrivateCopyAndDeletesTheOldOne) {
    CaptureInfo info;
    info.comment = u"first";
    const std::filesystem::path path = OpenCapture(info, SmallStream());
    const std::filesystem::path firstCopy = m_doc->WorkingCopyPath();
    // The working copy lives in the document's temporary folder, and its name begins with "Zzz".
    EXPECT_EQ(firstCopy.parent_path(), m_temp.Path());
    EXPECT_EQ(firstCopy.filename().string().substr(0, 3), "Zzz");
    EXPECT_EQ(m_doc->DataFilePath(), firstCopy);
    EXPECT_EQ(m_doc->DataFileKindNow(), DataFileKind::WorkingCopy);
    EXPECT_EQ(m_doc->PathName(), path);
    EXPECT_EQ(m_doc->RowCount(), 4u);
    EXPECT_TRUE(m_doc->Flags().dataFileLoaded.load());
    // The title carries the user's file, not the working copy.
    EXPECT_EQ(m_sink.Titles().back(), "Tenrec - " + path.string());
    EXPECT_EQ(m_doc->Info().comment, u"first");

    // The same file again: a new copy is made before the old one goes.
    Open(path);
    EXPECT_NE(m_doc->WorkingCopyPath(), firstCopy);
    EXPECT_FALSE(std::filesystem::exists(firstCopy));
    EXPECT_EQ(m_doc->RowCount(), 4u);
    // Afterwards the temporary folder holds just the two index files and the current copy, so the
    // old copy left no trace.
    EXPECT_EQ(FilesIn(m_temp.Path()),
              (std::vector<std::filesystem::path>{m_temp.Path() / "PktINDEX.PIX",
                                                  m_temp.Path() / "PktINDEX.PNO", m_doc->WorkingCopyPath()}));

    // Closing ("閉じる") leaves nothing behind and resets the filter.
    m_doc->MutableInfo().settings.Filter.FilterEnabled = 1;
    m_doc->NewDocument();
    EXPECT_TRUE(FilesIn(m_temp.Path()).empty());
    EXPECT_EQ(m_doc->RowCount(), 0u);
    EXPECT_FALSE(m_doc->HasDataFile());
    EXPECT_FALSE(m_doc->Flags().dataFileLoaded.load());
    // Only the Filter part is compared: both sides get a default Monitor part, so their bytes can
    // differ only in the filter.
    EXPECT_EQ(SettingsRecordBytes({{}, m_doc->Info().settings.Filter}),
              SettingsRecordBytes({{}, NewDocumentFilterSettings()}));
    EXPECT_FALSE(m_doc->Info().x64Layout);
    EXPECT_EQ(m_sink.Titles().back(), "Tenrec");
    EXPECT_TRUE(std::filesystem::exists(path)) << "the user's file stays";
}

TEST_F(LifecycleTest, FirstNewDocumentHidesThePanesLaterOnesResetTheViews) {
    // The first NewDocument posts a status refresh and then a progress reset, in that order, and
    // resets no view; the second resets the views once.
    m_doc->NewDocument();
    const auto posted = m_sink.PostedMessages();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].message, AppMessage::WM_APP_STATUS_REFRESH);
    EXPECT_EQ(posted[1].message, AppMessage::WM_APP_PROGRESS);
    EXPECT_EQ(posted[1].wParam, kProgressReset);
    EXPECT_EQ(m_sink.Resets(), 0);
    m_doc->NewDocument();
    EXPECT_EQ(m_sink.Resets(), 1);
}

TEST_F(LifecycleTest, MissingFileIsReportedAndLeavesTheDocumentAsItWas) {
    OpenCapture(CaptureInfo{}, SmallStream());
    const std::filesystem::path copy = m_doc->WorkingCopyPath();
    m_sink.Clear();
    const std::filesystem::path missing = m_files.Path() / "gone.ZBu";
    // Opening a missing file fails with one error message, and the earlier copy and its 4 rows
    // stay in use.
    EXPECT_FALSE(m_doc->OpenDocument(missing));
    const auto messages = m_sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "ファイルがみつかりません.\r\n <" + missing.string() + ">\r\n");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(m_doc->WorkingCopyPath(), copy);
    EXPECT_EQ(m_doc->RowCount(), 4u);
}

struct UnusableFileCase {
    std::string name;
    std::function<ByteVector()> bytes;
    std::optional<std::string> message;  // with "%s" for the path
};

class UnusableFileTest : public DocumentTest, public ::testing::WithParamInterface<UnusableFileCase> {};

TEST_P(UnusableFileTest, OpensAsAnEmptyDocumentTitledWithTheFile) {
    const std::filesystem::path path = m_files.Write("bad.ZBu", GetParam().bytes());
    EXPECT_TRUE(m_doc->OpenDocument(path)) << "the open still counts as done";
    // Background work is stopped before the counts and messages are read, so they are final.
    m_doc->StopWorkerThreads();
    EXPECT_EQ(m_doc->RowCount(), 0u);
    EXPECT_FALSE(m_doc->HasDataFile());
    EXPECT_FALSE(m_doc->Flags().dataFileLoaded.load());
    EXPECT_EQ(m_sink.Titles().back(), "Tenrec - " + path.string());
    std::vector<std::string> texts;
    for (const auto& m : m_sink.Messages()) texts.push_back(m.text);
    // No message text means the open must stay silent.
    if (!GetParam().message) {
        EXPECT_TRUE(texts.empty()) << ::testing::PrintToString(texts);
        return;
    }
    std::string expected = *GetParam().message;
    // The "%s" in the expected text is replaced by the file's path.
    expected.replace(expected.find("%s"), 2, path.string());
    EXPECT_EQ(texts, std::vector<std::string>{expected});
}

TEST_P(UnusableFileTest, OpenedInPlaceSaysTheSame) {
    const std::filesystem::path path = m_files.Write("bad.ZBu", GetParam().bytes());
    // Opened in place, the same files yield the same messages, or the same silence.
    m_doc->SetOpenInPlace(true);
    EXPECT_TRUE(m_doc->OpenDocument(path));
    m_doc->StopWorkerThreads();
    EXPECT_FALSE(m_doc->HasDataFile());
    std::vector<std::string> texts;
    for (const auto& m : m_sink.Messages()) texts.push_back(m.text);
    std::vector<std::string> expected;
    if (GetParam().message) {
        expected.push_back(*GetParam().message);
        expected.back().replace(expected.back().find("%s"), 2, path.string());
    }
    EXPECT_EQ(texts, expected);
}

// A capture file with the header and no stream bytes.
ByteVector HeaderBytes() { return test_support::CaptureFileBytes(CaptureInfo{}, {}); }

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableFileTest,
    ::testing::Values(UnusableFileCase{"Empty", [] { return ByteVector{}; },
                                       " MonitorDataFile (File:%s) is Empty!!!  No Sampling Data"},
                      UnusableFileCase{"TooShort",
                                       [] {
                                           ByteVector b = HeaderBytes();
                                           // Resized to 3919 bytes, the file opens as an empty
                                           // document without any message.
                                           b.resize(3919);
                                           return b;
                                       },
                                       std::nullopt},
                      UnusableFileCase{"BadSignature",
                                       [] {
                                           ByteVector b = HeaderBytes();
                                           // One byte of the header is changed; the file still
                                           // opens, empty and without a message.
                                           b[15] = '!';
                                           return b;
                                       },
                                       std::nullopt}),
    [](const auto& param) { return param.param.name; });

TEST_F(LifecycleTest, HeaderAloneIsAnEmptyCapture) {
    OpenCapture(CaptureInfo{}, {});
    EXPECT_TRUE(m_doc->HasDataFile());
    EXPECT_EQ(m_doc->StreamLength(), 0u);
    EXPECT_EQ(m_doc->RowCount(), 0u);
    EXPECT_TRUE(m_sink.Messages().empty());
    EXPECT_FALSE(m_doc->ApplyFilter()) << "nothing to analyse";

    // Seeded with 99 so the call is seen to set the length, here to 0.
    std::uint64_t length = 99;
    EXPECT_FALSE(m_doc->SaveDataFile(m_files.Path() / "out.ZBu", length));
    EXPECT_EQ(length, 0u);
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    EXPECT_EQ(m_sink.Messages()[0], (UserMessage{"モニタデータは空です\n(Empty data.)", MessageIcon::Warning,
                                                 MessageButtons::Ok, ""}));
    EXPECT_FALSE(std::filesystem::exists(m_files.Path() / "out.ZBu"));
}

TEST_F(LifecycleTest, SaveAsOntoTheOpenedFilesOwnPath) {
    CaptureInfo info;
    info.identity = {0x0781, 0x5567, 8, 6, 0x50};
    info.comment = u"keep me";
    const ByteVector stream = SmallStream(3);
    const std::filesystem::path path = OpenCapture(info, stream);
    const auto before = ReadFileBytes(path);

    // Saving onto the very file that was opened: the bytes behind the header must equal the
    // stream, and the rewritten header must still carry the identity and comment.
    ASSERT_TRUE(m_doc->SaveDocument(path));
    const auto after = ReadFileBytes(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(after.begin() + kCaptureHeaderSize, after.end(), stream.begin()));
    CaptureInfo reread;
    ASSERT_EQ(ReadCaptureHeader(after, reread), HeaderCheck::Accepted);
    EXPECT_EQ(reread.identity, info.identity);
    EXPECT_EQ(reread.comment, u"keep me");
    EXPECT_EQ(m_sink.Titles().back(), "Tenrec - " + path.string());
    EXPECT_EQ(m_doc->RowCount(), 6u) << "the document still works on its copy";
}

TEST_F(LifecycleTest, SaveFailuresSayWhy) {
    OpenCapture(CaptureInfo{}, SmallStream());
    std::uint64_t length = 0;

    const std::filesystem::path noFolder = m_files.Path() / "no-such-folder" / "x.ZBu";
    // A path in a missing folder fails with the not-found message, though length is already set to
    // the stream's size.
    EXPECT_FALSE(m_doc->SaveDataFile(noFolder, length));
    EXPECT_EQ(length, SmallStream().size());
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    EXPECT_EQ(m_sink.Messages()[0].text, "ファイルがみつかりません.\r\n <" + noFolder.string() + ">\r\n");

    m_sink.Clear();
    const std::filesystem::path folder = m_files.Path() / "a-folder";
    std::filesystem::create_directory(folder);
    // A folder as the target fails with Win32 error 5: first a message with the error information,
    // then the save failure naming the folder.
    EXPECT_FALSE(m_doc->SaveDataFile(folder, length));
    const auto messages = m_sink.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].title, "ErrorInfomation");
    EXPECT_NE(messages[0].text.find("Win32 ErrorCode : 5"), std::string::npos) << messages[0].text;
    EXPECT_EQ(messages[1].text, "データ保存に失敗しました！\n\n" + folder.string() + " \n  (m_cause=5)");
    EXPECT_EQ(messages[1].icon, MessageIcon::Error);

    // Without a data file there is nothing to save and nothing is said.
    m_doc->NewDocument();
    m_sink.Clear();
    // Seeded with 77 to show that without a data file the call leaves length untouched.
    length = 77;
    EXPECT_FALSE(m_doc->SaveDataFile(m_files.Path() / "y.ZBu", length));
    EXPECT_EQ(length, 77u);
    EXPECT_TRUE(m_sink.Messages().empty());
}

TEST_F(LifecycleTest, TemporaryCaptureIsDeletedAtTheEndAndAUsersFileNever) {
    // The capture just taken, in "test.ZBu": worked on directly, deleted when the document closes.
    const ByteVector file = test_support::CaptureFileBytes(CaptureInfo{}, SmallStream());
    m_temp.Write("test.ZBu", file);
    // OpenCapturedFile opens the temporary capture file directly, with no working copy and no path
    // name, so the title stays plain.
    ASSERT_TRUE(m_doc->OpenCapturedFile());
    m_doc->StopWorkerThreads();
    EXPECT_EQ(m_doc->DataFileKindNow(), DataFileKind::TempCapture);
    EXPECT_EQ(m_doc->DataFilePath(), m_doc->TempDataFilePath());
    EXPECT_TRUE(m_doc->WorkingCopyPath().empty());
    EXPECT_TRUE(m_doc->PathName().empty());
    EXPECT_EQ(m_sink.Titles().back(), "Tenrec");
    EXPECT_EQ(m_doc->RowCount(), 4u);
    m_doc->NewDocument();
    EXPECT_TRUE(std::filesystem::exists(m_doc->TempDataFilePath())) << "only the end deletes it";

    // A file the user chose when saving after monitoring: worked on directly, never deleted.
    const std::filesystem::path chosen = m_files.Write("chosen.ZBu", file);
    // SetCapturedFile makes the next OpenCapturedFile use the chosen file instead of the temporary
    // one.
    m_doc->SetCapturedFile(chosen);
    ASSERT_TRUE(m_doc->OpenCapturedFile());
    m_doc->StopWorkerThreads();
    EXPECT_EQ(m_doc->DataFileKindNow(), DataFileKind::UserFile);
    EXPECT_EQ(m_doc->RowCount(), 4u);
    // CloseDocument removes the temporary capture, leaves the temporary folder empty and keeps the
    // user's file byte for byte.
    m_doc->CloseDocument();
    EXPECT_TRUE(std::filesystem::exists(chosen));
    EXPECT_FALSE(std::filesystem::exists(m_doc->TempDataFilePath()));
    EXPECT_TRUE(FilesIn(m_temp.Path()).empty());
    EXPECT_EQ(ReadFileBytes(chosen), file);
}

TEST_F(LifecycleTest, WorkingCopyThatCannotBeDeletedIsReportedAndForgotten) {
    OpenCapture(CaptureInfo{}, SmallStream());
    // Another open of the copy that does not share deletion keeps the system from deleting it.
    win32::FileHandle holder = win32::CreateFile(m_doc->WorkingCopyPath(), win32::GENERIC_READ,
                                                 win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE,
                                                 win32::CreationDisposition::OpenExisting);
    ASSERT_TRUE(holder.Valid());
    const std::filesystem::path copy = m_doc->WorkingCopyPath();
    // NewDocument reports the failed deletion once, naming DeleteFile and error 32, and drops the
    // copy's path all the same.
    m_doc->NewDocument();
    const auto messages = m_sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.rfind("DeleteFile()\n", 0), 0u);
    EXPECT_NE(messages[0].text.find("(32)"), std::string::npos) << messages[0].text;
    EXPECT_TRUE(m_doc->WorkingCopyPath().empty());
    // The test closes its own handle and removes the copy the document could not delete.
    win32::CloseHandle(holder);
    std::filesystem::remove(copy);
}

TEST(LifecycleWithoutTempFolderTest, CopyThatCannotBeMadeIsReportedForTheUsersFile) {
    TempFolder files;
    RecordingSink sink;
    // The document's temporary folder does not exist, so no working copy can be made.
    CTenrecDoc doc(sink, files.Path() / "missing-temp-folder");
    const std::filesystem::path path =
        files.Write("a.ZBu", test_support::CaptureFileBytes(CaptureInfo{}, SmallStream()));
    // The open still returns true but yields no row, and the one message names the user's file and
    // the last error.
    EXPECT_TRUE(doc.OpenDocument(path));
    doc.StopWorkerThreads();
    EXPECT_EQ(doc.RowCount(), 0u);
    const auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.rfind(
                  "ファイルを開くことができません！\n\n" + path.string() + " \n  (lastError=", 0),
              0u)
        << messages[0].text;
}

TEST_F(LifecycleTest, ClosingDuringAnAnalysisCancelsAndWaitsForIt) {
    StreamBuilder s;
    // 20000 records give the analysis enough work that the document is destroyed while it may
    // still be running.
    for (std::uint32_t i = 0; i < 20000; ++i) s.Record(Control(false, i + 1));
    const std::filesystem::path path =
        m_files.Write("big.ZBu", test_support::CaptureFileBytes(CaptureInfo{}, s.Bytes()));
    ASSERT_TRUE(m_doc->OpenDocument(path));
    m_doc.reset();  // must not unmap under the running analysis
    // Destruction also leaves the temporary folder empty.
    EXPECT_TRUE(FilesIn(m_temp.Path()).empty());
}

}  // namespace
}  // namespace tenrec::document::testing

namespace tenrec::document::testing {
namespace {

/// A second document over its own temporary folder (the index files' names are fixed).
struct InPlaceDocument {
    // Members are built in declaration order before this body runs, so folder and sink already
    // exist when doc is built with them; moving doc above them would hand it unbuilt objects.
    explicit InPlaceDocument(const std::filesystem::path& path) {
        doc.SetOpenInPlace(true);
        EXPECT_TRUE(doc.OpenDocument(path));
        doc.StopWorkerThreads();
    }
    TempFolder folder;
    RecordingSink sink;
    CTenrecDoc doc{sink, folder.Path()};
};

// The four-iterator std::equal also fails when the lengths differ.
bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

TEST_F(LifecycleTest, OpenedInPlaceTheFileReadsAsItsWorkingCopyAndStaysUntouched) {
    StreamBuilder s;
    // Each request and its completion have a stray "ZE" between them, which the scan must step
    // over.
    for (std::uint32_t i = 1; i <= 40; ++i)
        s.Record(Control(false, i)).Garbage(ByteVector{'Z', 'E'}).Record(Control(true, i));
    // A bulk completion with 512 data bytes, of which CutLast keeps only the first 300 bytes of
    // the record.
    s.Record(Bulk(true, 41, 0x81, test_support::CountingBytes(512))).CutLast(300);
    const std::filesystem::path original = OpenCapture(CaptureInfo{}, s.Bytes());
    const auto originalBytes = ReadFileBytes(original);

    InPlaceDocument inPlace(original);
    CTenrecDoc& doc = inPlace.doc;
    EXPECT_TRUE(doc.WorkingCopyPath().empty());
    EXPECT_EQ(doc.DataFilePath(), original);
    // 40 pairs give 80 rows, and the cut bulk record adds one more: 81.
    ASSERT_EQ(doc.RowCount(), 81u);
    ASSERT_EQ(doc.RowCount(), m_doc->RowCount());
    PacketSweep sweep;
    PacketSweep copySweep;
    // Rows 0 to 81: row 81 is one past the last, so both documents must also agree on a packet
    // that is not there.
    for (std::uint32_t row = 0; row <= 81; ++row) {
        // Each of the three view slots is compared, and the sweep read after them.
        for (const ViewSlot slot : {ViewSlot::List, ViewSlot::Selection, ViewSlot::Search}) {
            const Packet read = doc.GetPacket(row, slot);
            const Packet copied = m_doc->GetPacket(row, slot);
            EXPECT_EQ(read.packetNumber, copied.packetNumber) << row;
            EXPECT_TRUE(SameBytes(read.record, copied.record)) << "row " << row << " (the last one is cut)";
        }
        EXPECT_TRUE(SameBytes(doc.SweepPacket(row, sweep).record, m_doc->SweepPacket(row, copySweep).record))
            << row;
    }
    EXPECT_FALSE(doc.ToggleMark(0)) << "nothing can be changed";
    inPlace.doc.NewDocument();
    // After NewDocument the original holds exactly its earlier bytes and still exists.
    EXPECT_EQ(ReadFileBytes(original), originalBytes);
    EXPECT_TRUE(std::filesystem::exists(original));
}

TEST_F(LifecycleTest, RecordsTooLargeToScanInPiecesAreOpenedThroughAWorkingCopyAfterAll) {
    CaptureInfo info;
    // DataLogSize of 8 << 20 = 8,388,608; with it the in-place open falls back to a working copy
    // and says nothing.
    info.settings.Monitor.DataLogSize = 8u << 20;
    const std::filesystem::path original = OpenCapture(info, SmallStream());
    InPlaceDocument inPlace(original);
    EXPECT_FALSE(inPlace.doc.WorkingCopyPath().empty());
    EXPECT_EQ(inPlace.doc.RowCount(), 4u);
    EXPECT_TRUE(inPlace.sink.Messages().empty());
}

TEST_F(LifecycleTest, AFileShortenedUnderADocumentOpenedInPlaceEndsItsRecordsWithoutAFault) {
    StreamBuilder s;
    for (std::uint32_t i = 1; i <= 6000; ++i) s.Record(Control(i % 2 == 0, i));
    const std::filesystem::path path =
        m_files.Write("shrinking.ZBu", test_support::CaptureFileBytes(CaptureInfo{}, s.Bytes()));
    InPlaceDocument inPlace(path);
    CTenrecDoc& doc = inPlace.doc;
    // All 6000 rows are indexed before the file shrinks.
    ASSERT_EQ(doc.RowCount(), 6000u);
    const std::uint32_t firstGone = 5000;
    // File offsets are stream offsets plus the header, so record 5000 keeps only its first 10
    // bytes and every later record is gone.
    std::filesystem::resize_file(path, kCaptureHeaderSize + s.RecordOffsets()[firstGone] + 10);

    PacketSweep sweep;
    // Row 10 comes last, after the missing rows, to show that a row still present reads again
    // after those misses.
    for (const std::uint32_t row : {0u, firstGone - 1, firstGone, 5999u, 10u}) {
        const bool present = row < firstGone;
        // GetPacket and SweepPacket must both report row 5000, which keeps 10 bytes, as not found,
        // just like the rows cut away entirely.
        EXPECT_EQ(doc.GetPacket(row, ViewSlot::Search).Found(), present) << row;
        EXPECT_EQ(doc.SweepPacket(row, sweep).Found(), present) << row;
    }
}

TEST_F(LifecycleTest, OpenedInPlaceASlotAskedAgainGivesTheRecordAtTheSameAddress) {
    StreamBuilder s;
    for (std::uint32_t i = 1; i <= 20000; ++i) s.Record(Control(i % 2 == 0, i));
    const std::filesystem::path path =
        m_files.Write("long.ZBu", test_support::CaptureFileBytes(CaptureInfo{}, s.Bytes()));
    InPlaceDocument inPlace(path);
    CTenrecDoc& doc = inPlace.doc;
    ASSERT_GT(s.Bytes().size(), 3u << 20) << "the rows must lie in different windows";
    const Packet first = doc.GetPacket(1, ViewSlot::Search);
    // A copy of row 1's bytes, to check later that its span still shows them.
    const std::vector<std::uint8_t> bytes(first.record.begin(), first.record.end());
    // Reading row 19999 in between makes the document fetch a distant part of the file.
    ASSERT_TRUE(doc.GetPacket(19999, ViewSlot::Search).Found());
    const Packet again = doc.GetPacket(1, ViewSlot::Search);
    // Asking for row 1 again gives the very same address, and the bytes there are still row 1's.
    EXPECT_EQ(again.record.data(), first.record.data());
    EXPECT_TRUE(SameBytes(first.record, bytes));
}

}  // namespace
}  // namespace tenrec::document::testing
