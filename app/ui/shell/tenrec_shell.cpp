/*
 * Runs the program's start-up in a fixed order, and its bookkeeping at exit. The command line is
 * parsed first. Then come three checks whose refusal ends the start with code 1: the temporary
 * folder, the single-instance claim and the startup configuration. After them come the recent-file
 * list, the optional file-type registration, the main frame with its saved workspace, an optional
 * capture file, and last the window and the splash. Every message goes through Show, which uses
 * the presenter from ShellOptions when one is set and real message boxes otherwise.
 */
#include "app/ui/shell/tenrec_shell.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include "app/frame/startup_profile.h"
#include "app/frame/startup_workspace.h"
#include "app/frame/title_texts.h"
#include "app/ui/frame/main_frame.h"
#include "app/ui/shell/file_type_registration.h"
#include "app/ui/shell/message_box.h"
#include "app/ui/shell/title_window.h"
#include "app/ui/shell/window_workspace.h"

namespace tenrec::ui {
namespace {

// A start refused by a check or by a file that failed to open.
constexpr int kRefusedExitCode = 1;
// A malformed command line; help and version return 0.
constexpr int kUsageExitCode = 2;

// Relays the document's messages to the shell's presenter (a failing status request during
// the reminder's scan).
class PresenterSink : public document::DocumentSink {
public:
    explicit PresenterSink(std::function<void(const document::UserMessage&)> show)
        : m_show(std::move(show)) {}
    // Posted messages and status texts are dropped but reported as accepted.
    bool Post(document::AppMessage, std::uintptr_t, std::intptr_t) override { return true; }
    bool PostStatusText(std::string_view, std::uint32_t) override { return true; }
    void ShowMessage(const document::UserMessage& message) override { m_show(message); }

private:
    std::function<void(const document::UserMessage&)> m_show;
};

}  // namespace

TenrecShell::TenrecShell(ShellOptions options) : m_options(std::move(options)) {}

TenrecShell::~TenrecShell() = default;

void TenrecShell::Show(QWidget* parent, const document::UserMessage& message) const {
    if (m_options.showMessage) {
        m_options.showMessage(parent, message);
        return;
    }
    ShowUserMessage(parent, message);
}

// Returns nullopt when the program should go on to the event loop, else the exit code.
std::optional<int> TenrecShell::Start(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tenrec: USB request monitor"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A capture data file (.ZBu) to open."),
                                 QStringLiteral("[file]"));
    // parse, unlike process, never exits the process itself, so help and version come back as
    // return codes here.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return kUsageExitCode;
    }
    // More than one file is a usage error, reported before help is considered.
    if (parser.positionalArguments().size() > 1) {
        std::fprintf(stderr, "Only one capture file can be opened.\n%s", qPrintable(parser.helpText()));
        return kUsageExitCode;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }

    if (auto refusal = frame::PrepareTempFolder(m_config)) {
        Show(nullptr, *refusal);
        return kRefusedExitCode;
    }
    // Kept in a member, so the claim lasts as long as the shell.
    m_instance = frame::ClaimSingleInstance();
    if (m_instance.refusal) {
        Show(nullptr, *m_instance.refusal);
        return kRefusedExitCode;
    }
    if (auto refusal = frame::LoadStartupConfig(m_config)) {
        Show(nullptr, *refusal);
        return kRefusedExitCode;
    }
    const std::vector<std::filesystem::path> stored = frame::ReadRecentFileList();
    m_recentFiles.Assign(stored);
    if (m_options.registerFileType) RegisterCaptureFileTypeForUser();

    m_frame = std::make_unique<MainFrame>(m_config, m_recentFiles);
    // The test presenter also takes the frame's own messages; the lambda reads m_frame when a
    // message arrives, so it always parents to the live frame.
    if (m_options.showMessage) {
        m_frame->SetMessagePresenter([this](const document::UserMessage& message) {
            m_options.showMessage(m_frame.get(), message);
            return true;
        });
    }
    RestoreWindowWorkspace(*m_frame);
    // The recent list is written on each change, and a failed write is ignored.
    connect(m_frame.get(), &MainFrame::recentFilesChanged, this,
            [this] { static_cast<void>(frame::WriteRecentFileList(m_recentFiles.Entries())); });
    // The workspace is saved as the window closes, which is before Finish applies any reset.
    connect(m_frame.get(), &MainFrame::aboutToClose, this, [this] { SaveWindowWorkspace(*m_frame); });

    if (!parser.positionalArguments().isEmpty()) {
        // A relative path is resolved against the current directory before the frame opens it.
        const QString file = QFileInfo(parser.positionalArguments().front()).absoluteFilePath();
        // The document shows why (message 120 for a missing file); a start that cannot open
        // the file it was given ends here.
        if (!m_frame->OpenCaptureFile(file.toStdString())) return kRefusedExitCode;
    }

    m_frame->show();
    // The reminder is handed to the splash as a callback, so the splash decides when it runs.
    ShowSplash(m_frame.get(), m_config, [this] { RemindOfLoggingDevices(); });
    return std::nullopt;
}

void TenrecShell::RemindOfLoggingDevices() {
    // Any failure message from the scan reaches the user through the same Show, parented to the
    // frame.
    PresenterSink sink([this](const document::UserMessage& message) { Show(m_frame.get(), message); });
    const auto reminder = frame::LoggingReminder(sink);
    // The same scan decides whether ending that logging is offered.
    m_frame->SetBootLogActive(reminder.has_value());
    if (reminder) Show(m_frame.get(), *reminder);
}

void TenrecShell::Finish() {
    // A start that ended before the frame was built has nothing to store.
    if (!m_frame) return;
    static_cast<void>(frame::WriteRecentFileList(m_recentFiles.Entries()));
    // Comes after the recent list is written; both results are ignored.
    static_cast<void>(frame::ApplyWorkspaceResetAtExit());
}

}  // namespace tenrec::ui
