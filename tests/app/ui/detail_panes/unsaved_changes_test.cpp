// The main window with a capture whose marks or comment the user changed: a new document,
// opening another file and closing the window ask first, No keeps the capture for saving,
// and after a save nothing is asked.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/document/document_messages.h"
#include "app/ui/detail_panes/detail_panes.h"
#include "app/ui/frame/main_frame.h"
#include "tests/support/record_file_builder.h"

using tenrec::document::UserMessage;
using tenrec::frame::CommandId;
using tenrec::ui::MainFrame;

namespace {

// Drives a MainFrame over a real capture file and swaps its message presenter for a lambda that
// records each UserMessage and returns m_answer. Every unsaved-changes question is counted rather
// than shown, by comparing each message with UnsavedChangesQuestion. Changes come from the
// ToggleMark command and from the panes' SetComment. While m_answer is false, each replace or
// close is refused and the document stays modified; once it is true, the new file takes over. init
// builds a fresh frame and temporary folder for each test, and cleanup removes them.
constexpr int kWaitMs = 20000;  // a failure guard only

// A request and a completion built from the same URB and pipe options, wrapped in a capture file
// with default info, give a capture that opens with row 0 current.
std::vector<std::uint8_t> CaptureBytes() {
    tenrec::test_support::StreamBuilder stream;
    const auto urb = tenrec::test_support::PlainUrb(128);
    const auto pipe = tenrec::test_support::PipeOptions(0x81, 2, 8);
    stream.Request(1, urb, {}, pipe).Completion(1, urb, tenrec::test_support::CountingBytes(8), pipe);
    return tenrec::test_support::CaptureFileBytes(tenrec::document::CaptureInfo{}, stream.Bytes());
}

}  // namespace

class UnsavedChangesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void markedCaptureAsksBeforeItIsReplacedOrClosed();
    void editedCommentAsksAndYesReplacesIt();

private:
    void OpenAndWait(const std::filesystem::path& path);
    [[nodiscard]] int Questions() const;
    [[nodiscard]] bool CloseAccepted();

    std::filesystem::path m_tempFolder;
    tenrec::frame::StartupConfig m_config;
    tenrec::frame::RecentFiles m_recent;
    std::vector<UserMessage> m_messages;
    bool m_answer = false;
    std::unique_ptr<MainFrame> m_frame;
};

void UnsavedChangesTest::init() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tenrec-unsaved-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place in the string's buffer and creates the folder, so the final
    // path is read back from pattern.
    QVERIFY(mkdtemp(pattern.data()) != nullptr);
    m_tempFolder = pattern;
    m_config = {};
    m_config.tempFolder = m_tempFolder;
    m_config.tempCaptureFile = m_tempFolder / "test.ZBu";
    m_recent = {};
    m_messages.clear();
    m_answer = false;
    m_frame = std::make_unique<MainFrame>(m_config, m_recent);
    // Every message the frame would show goes here instead. Its return value is the answer, so a
    // question gets yes only while m_answer is true.
    m_frame->SetMessagePresenter([this](const UserMessage& message) {
        m_messages.push_back(message);
        return m_answer;
    });
}

void UnsavedChangesTest::cleanup() {
    // The frame is destroyed before the folder it was given is removed. Errors while removing are
    // ignored.
    m_frame.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_tempFolder, ignored);
}

// Opening returns before analysis ends, so the wait lasts until analysing is off and row 0 is
// current, with kWaitMs only as a timeout.
void UnsavedChangesTest::OpenAndWait(const std::filesystem::path& path) {
    QVERIFY(m_frame->OpenCaptureFile(path));
    QTRY_VERIFY_WITH_TIMEOUT(!m_frame->CurrentState().analysing, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_frame->CurrentPacket().row, std::optional<std::uint32_t>(0), kWaitMs);
}

int UnsavedChangesTest::Questions() const {
    const UserMessage question = tenrec::document::UnsavedChangesQuestion();
    int count = 0;
    for (const UserMessage& m : m_messages) count += m == question ? 1 : 0;
    return count;
}

// Sends a close event straight to the frame and reports whether it was accepted. aboutToClose
// should fire exactly when the close goes through; a mismatch only produces a warning.
bool UnsavedChangesTest::CloseAccepted() {
    QSignalSpy closing(m_frame.get(), &MainFrame::aboutToClose);
    QCloseEvent event;
    QCoreApplication::sendEvent(m_frame.get(), &event);
    if (event.isAccepted() != (closing.count() == 1)) qWarning("aboutToClose does not match the answer");
    return event.isAccepted();
}

void UnsavedChangesTest::markedCaptureAsksBeforeItIsReplacedOrClosed() {
    const tenrec::test_support::TempCaptureFile file(CaptureBytes());
    const tenrec::test_support::TempCaptureFile other(CaptureBytes(), "other.ZBu");
    OpenAndWait(file.Path());
    QVERIFY(CloseAccepted());  // nothing changed: nothing asked
    QCOMPARE(Questions(), 0);

    // ToggleMark acts on the current packet, row 0, and leaves the document modified.
    m_frame->ExecuteCommand(CommandId::ToggleMark);
    QVERIFY(m_frame->Document().IsModified());

    // No keeps the capture with its mark, whatever was to replace it.
    m_frame->ExecuteCommand(CommandId::FileNew);
    QCOMPARE(Questions(), 1);
    // A refused replacement makes OpenCaptureFile return false. The open file, its path and its
    // modified state all stay.
    QVERIFY(!m_frame->OpenCaptureFile(other.Path()));
    QCOMPARE(Questions(), 2);
    QVERIFY(!CloseAccepted());
    QCOMPARE(Questions(), 3);
    QVERIFY(m_frame->Document().HasDataFile());
    QCOMPARE(m_frame->Document().PathName(), file.Path());
    QVERIFY(m_frame->Document().IsModified());

    // A file that does not exist replaces nothing: only its own message.
    m_messages.clear();
    QVERIFY(!m_frame->OpenCaptureFile(m_tempFolder / "missing.ZBu"));
    QCOMPARE(Questions(), 0);
    QCOMPARE(m_messages.size(), std::size_t{1});

    // After FileSave the document is unmodified, so the close and FileNew go ahead without a
    // question, and FileNew leaves no data file open.
    m_frame->ExecuteCommand(CommandId::FileSave);
    QVERIFY(!m_frame->Document().IsModified());
    m_messages.clear();
    QVERIFY(CloseAccepted());
    m_frame->ExecuteCommand(CommandId::FileNew);
    QCOMPARE(Questions(), 0);
    QVERIFY(!m_frame->Document().HasDataFile());
}

void UnsavedChangesTest::editedCommentAsksAndYesReplacesIt() {
    const tenrec::test_support::TempCaptureFile file(CaptureBytes());
    const tenrec::test_support::TempCaptureFile other(CaptureBytes(), "other.ZBu");
    OpenAndWait(file.Path());
    // Passing the document's own comment back counts as no change; only a different text marks it
    // modified.
    m_frame->Panes().SetComment(m_frame->Document().Info().comment);  // the same text: no change
    QVERIFY(!m_frame->Document().IsModified());
    m_frame->Panes().SetComment(u"一行目\r\n二行目");
    QVERIFY(m_frame->Document().IsModified());

    // With m_answer true the question is answered yes. The other file replaces the modified one
    // and opens unmodified, after exactly one question.
    m_answer = true;
    OpenAndWait(other.Path());
    QCOMPARE(Questions(), 1);
    QCOMPARE(m_frame->Document().PathName(), other.Path());
    QVERIFY(!m_frame->Document().IsModified());
}

QTEST_MAIN(UnsavedChangesTest)
#include "unsaved_changes_test.moc"
