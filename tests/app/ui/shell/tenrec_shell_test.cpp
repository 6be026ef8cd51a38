// Start-up and exit of the application object under the offscreen platform, each test in its
// own runtime, temporary, registry and device folders.
#include "app/ui/shell/tenrec_shell.h"

#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "app/frame/command_ids.h"
#include "app/frame/startup_instance.h"
#include "app/frame/startup_workspace.h"
#include "app/ui/frame/main_frame.h"
#include "platform/registry/registry.h"
#include "protocol/registry_values.h"
#include "tests/app/engine/fake_control_device.h"
#include "tests/support/record_file_builder.h"

using tenrec::document::UserMessage;
using tenrec::ui::TenrecShell;

namespace {

constexpr int kGuardMs = 20000;  // failure guard for waits on explicit conditions

// Both keys sit below the application profile key, joined with a backslash. The tests read them
// through a Registry rooted at the per-test registry folder.
const std::string kWorkspaceKey = std::string(tenrec::protocol::kAppProfileKey) + "\\Workspace";
const std::string kRecentKey = std::string(tenrec::protocol::kAppProfileKey) + "\\Recent File List";

}  // namespace

// Each test gets a fresh temporary directory from init, and environment variables point at its
// subfolders. Cleanup applies any pending workspace reset before that directory is removed.
class TenrecShellTest : public QObject {
    Q_OBJECT
private:
    // Created in init and dropped in cleanup. Folder dereferences it, so Folder may only run while
    // a test is active.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Every message the shell would have shown the user, in order. Tests count and inspect these
    // instead of seeing dialogs.
    std::vector<UserMessage> m_messages;

    // Returns the path of a named subfolder, creating it if absent and limiting its permissions to
    // the owner. Calling it again with the same name gives the same path.
    QString Folder(const char* name) const {
        const QString path = m_dir->filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // Builds a shell that records its messages in m_messages and does not register the file type.
    // The lambda captures this, so the shell must not outlive the test object.
    std::unique_ptr<TenrecShell> NewShell() {
        tenrec::ui::ShellOptions options;
        options.showMessage = [this](QWidget*, const UserMessage& message) { m_messages.push_back(message); };
        options.registerFileType = false;
        return std::make_unique<TenrecShell>(std::move(options));
    }
    // Opens the registry in the same folder that TENREC_REGISTRY_DIR names, so the test reads what
    // the shell wrote.
    tenrec::registry::Registry Registry() const {
        return tenrec::registry::Registry(Folder("registry").toStdString());
    }
    // True when the frame's current state counts as idle. It needs a started shell whose frame
    // exists.
    static bool Idle(TenrecShell& shell) { return tenrec::frame::IsIdle(shell.Frame()->CurrentState()); }

private slots:
    // Sets the environment before the test builds its shell. TMPDIR is absolute here, unlike the
    // relative value one test sets to make the start fail.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_messages.clear();
        ::setenv("XDG_RUNTIME_DIR", Folder("run").toLocal8Bit().constData(), 1);
        ::setenv("TMPDIR", Folder("tmp").toLocal8Bit().constData(), 1);
        ::setenv("TENREC_REGISTRY_DIR", Folder("registry").toLocal8Bit().constData(), 1);
        ::setenv("TENREC_DEVICE_DIR", Folder("devices").toLocal8Bit().constData(), 1);
        ::setenv("TENREC_SYSTEM_DIR", Folder("system").toLocal8Bit().constData(), 1);
    }
    // Applies any workspace reset a test left pending and discards the result, then removes the
    // temporary directory.
    void cleanup() {
        static_cast<void>(tenrec::frame::ApplyWorkspaceResetAtExit());
        m_dir.reset();
    }

    // The test holds the single-instance claim itself. The shell's Start therefore returns 1 and
    // reports one error, without a frame or any top-level window.
    void secondStartIsRefusedWithoutAWindow() {
        tenrec::frame::InstanceClaim first = tenrec::frame::ClaimSingleInstance();
        QVERIFY(!first.refusal.has_value());
        auto shell = NewShell();
        QCOMPARE(shell->Start({QStringLiteral("tenrec")}), std::optional<int>(1));
        QCOMPARE(m_messages.size(), std::size_t{1});
        QCOMPARE(m_messages[0].text, std::string("アプリケーションはすでに起動しています！"));
        QCOMPARE(m_messages[0].icon, tenrec::document::MessageIcon::Error);
        QVERIFY(shell->Frame() == nullptr);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    // A relative TMPDIR makes Start return 1 with one message that begins with the temp-path
    // error, and no frame is built.
    void startWithoutATemporaryFolderEnds() {
        ::setenv("TMPDIR", "relative/tmp", 1);
        auto shell = NewShell();
        QCOMPARE(shell->Start({QStringLiteral("tenrec")}), std::optional<int>(1));
        QCOMPARE(m_messages.size(), std::size_t{1});
        QVERIFY(m_messages[0].text.starts_with("ERROR!  GetTempPath() : err_no = "));
        QVERIFY(shell->Frame() == nullptr);
        // The refused start holds no mutex.
        QVERIFY(!tenrec::frame::ClaimSingleInstance().refusal.has_value());
    }

    // For a command-line path that does not exist, a frame is still created but stays hidden.
    // Start returns 1, and the single message names the file.
    void missingCommandLineFileEndsTheStart() {
        auto shell = NewShell();
        const QString missing = m_dir->filePath(QStringLiteral("gone.ZBu"));
        QCOMPARE(shell->Start({QStringLiteral("tenrec"), missing}), std::optional<int>(1));
        QCOMPARE(m_messages.size(), std::size_t{1});
        QVERIFY(m_messages[0].text.find("gone.ZBu") != std::string::npos);  // message 120 with the path
        QVERIFY(!shell->Frame()->isVisible());
    }

    // Builds a capture with one request and one completion for the same transfer, which the
    // document shows as two rows. After loading, the path becomes the first recent-file entry.
    void commandLineCaptureIsOpenedAndRemembered() {
        using namespace tenrec::test_support;
        const auto urb = PlainUrb(128);
        auto stream = StreamBuilder().Request(1, urb).Completion(1, urb, CountingBytes(18)).Take();
        TempCaptureFile file(CaptureFileBytes(tenrec::document::CaptureInfo{}, stream), "start.ZBu");

        auto shell = NewShell();
        QCOMPARE(shell->Start({QStringLiteral("tenrec"), QString::fromStdString(file.Path().string())}),
                 std::optional<int>());
        QVERIFY(shell->Frame()->isVisible());
        // Loading goes on after Start returns, so the test polls until the frame is idle before
        // counting rows.
        QTRY_VERIFY_WITH_TIMEOUT(Idle(*shell), kGuardMs);
        QCOMPARE(shell->Frame()->Document().RowCount(), 2u);
        QCOMPARE(shell->Frame()->Document().PathName(), file.Path());

        tenrec::registry::Value first;
        QCOMPARE(Registry().Get(tenrec::registry::Hive::CurrentUser, kRecentKey, "File1", first),
                 tenrec::registry::Status::Success);
        QCOMPARE(first.AsString().value_or(u""),
                 QString::fromStdString(file.Path().string()).toStdU16String());
        QVERIFY(shell->Frame()->close());
        shell->Finish();
    }

    // The layout a run leaves is the next run's; a menu reset during a run gives the next run
    // the default layout, even though closing the window saves the layout once more.
    void layoutIsKeptAndAResetWinsOverTheExitSave() {
        // Holds the size the frame actually took, which may differ from the requested 913 by 611,
        // so the second run compares against that.
        QSize saved;
        {
            auto shell = NewShell();
            QCOMPARE(shell->Start({QStringLiteral("tenrec")}), std::optional<int>());
            shell->Frame()->resize(913, 611);
            saved = shell->Frame()->size();
            QVERIFY(shell->Frame()->close());
            shell->Finish();
        }
        // The first run's exit saved the workspace key.
        QCOMPARE(Registry().KeyExists(tenrec::registry::Hive::CurrentUser, kWorkspaceKey),
                 tenrec::registry::Status::Success);
        {
            auto shell = NewShell();
            QCOMPARE(shell->Start({QStringLiteral("tenrec")}), std::optional<int>());
            QCOMPARE(shell->Frame()->size(), saved);
            tenrec::frame::RequestWorkspaceReset();
            QVERIFY(shell->Frame()->close());
            shell->Finish();
        }
        // The second close saved the layout again, yet the pending reset removed the whole key at
        // exit.
        QCOMPARE(Registry().KeyExists(tenrec::registry::Hive::CurrentUser, kWorkspaceKey),
                 tenrec::registry::Status::FileNotFound);
        QVERIFY(m_messages.empty());
    }

    // When the splash has gone, a device that logs since its connection is named, and ending
    // that logging is offered.
    void splashEndLeadsToTheLoggingReminder() {
        tenrec::engine::test::FakeControlDevices devices;  // points TENREC_DEVICE_DIR at its own folder
        tenrec::engine::test::FakeDeviceAnswers answers;
        // Makes the fake device report logging since connection, which is the condition the
        // reminder looks for.
        answers.monitorFlag = tenrec::protocol::MONITOR_FLAG_BIT_BOOT_LOG;
        QVERIFY(devices.Add(3, answers));

        auto shell = NewShell();
        QCOMPARE(shell->Start({QStringLiteral("tenrec")}), std::optional<int>());
        // The reminder comes only after the splash ends, so the test waits for the first message
        // rather than checking right after Start.
        QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), std::size_t{1}, kGuardMs);
        QVERIFY(m_messages[0].text.starts_with("デバイス接続時ロギングモードで動作中のデバイスがあります。"));
        QCOMPARE(m_messages[0].icon, tenrec::document::MessageIcon::Information);
        QVERIFY(shell->Frame()->CommandAction(tenrec::frame::CommandId::EndBootLog)->isEnabled());
        QVERIFY(shell->Frame()->close());
        shell->Finish();
    }
};

QTEST_MAIN(TenrecShellTest)
#include "tenrec_shell_test.moc"
