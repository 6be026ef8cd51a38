// The window's monitoring flows headless against usbsim as a real process: the dialogs,
// questions and the file chooser are answered by the test, the run is real.

#include "app/monitoring/monitor_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <deque>
#include <mutex>

#include "app/document/document_messages.h"
#include "app/engine/device_scan.h"
#include "app/engine/monitor_status.h"
#include "app/engine/run_messages.h"
#include "app/monitoring/monitor_done_report.h"
#include "platform/registry/registry.h"
#include "protocol/control_codes.h"
#include "protocol/registry_values.h"
#include "usbsim_process.h"

namespace tenrec::monitoring::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using usbsim::test::WaitFor;

// A guard far above what any run here needs; a run that takes longer has hung.
constexpr auto kLimit = 30s;

/// The window as the document and the run see it: messages recorded, posts kept for the test.
class WindowSink : public document::DocumentSink {
public:
    // Keeps only the lParam of WM_APP_MONITOR_DONE, cut to 32 bits, which overwrites a report not
    // yet taken, and a count of WM_APP_ANALYSIS_DONE; every post reports success.
    bool Post(document::AppMessage message, std::uintptr_t, std::intptr_t lParam) override {
        const std::lock_guard guard(m_lock);
        if (message == document::AppMessage::WM_APP_MONITOR_DONE) m_done = static_cast<std::uint32_t>(lParam);
        if (message == document::AppMessage::WM_APP_ANALYSIS_DONE) ++m_analysesDone;
        return true;
    }
    bool PostStatusText(std::string_view, std::uint32_t) override { return true; }
    void ShowMessage(const document::UserMessage& message) override { Record(message); }

    // Also called from the flow's showMessage hook, so messages from the document and from the
    // flow end up in one list.
    void Record(const document::UserMessage& message) {
        const std::lock_guard guard(m_lock);
        m_messages.push_back(message.text);
    }
    // Hands out the end status once and clears it, so each wait sees only a report that came after
    // the last take.
    std::optional<std::uint32_t> TakeDone() {
        const std::lock_guard guard(m_lock);
        return std::exchange(m_done, std::nullopt);
    }
    int AnalysesDone() const {
        const std::lock_guard guard(m_lock);
        return m_analysesDone;
    }
    std::vector<std::string> Messages() const {
        const std::lock_guard guard(m_lock);
        return m_messages;
    }

private:
    // Mutable so the const readers can lock it; every field below is read and written only under
    // it.
    mutable std::mutex m_lock;
    std::optional<std::uint32_t> m_done;
    int m_analysesDone = 0;
    std::vector<std::string> m_messages;
};

// Application mode sets both MonitorMode and AppMonitor; both buffer sizes are 8 MB whatever the
// mode.
document::MonitorSettings Settings(bool applicationMode, bool freeRun) {
    document::MonitorSettings s = document::DefaultMonitorSettings();
    s.MonitorMode = applicationMode ? document::kMonitorModeApplication : document::kMonitorModeDriver;
    s.AppMonitor = applicationMode ? 1 : 0;
    s.FreeRun = freeRun ? 1 : 0;
    s.AppBufferMB = 8;
    s.DriverBufferMB = 8;
    return s;
}

class MonitorFlowTest : public ::testing::Test {
protected:
    // TENREC_DEVICE_DIR is pointed at usbsim's device directory before the document and flow are
    // built; any earlier value is kept so the destructor can put it back.
    MonitorFlowTest() {
        if (const char* old = std::getenv("TENREC_DEVICE_DIR")) m_oldDir = old;
        ::setenv("TENREC_DEVICE_DIR", usbsim.DeviceDirectory().c_str(), 1);
        m_temp = usbsim.DriveRoot() / "private";
        fs::create_directories(m_temp);
        doc = std::make_unique<document::CTenrecDoc>(sink, m_temp);
        flow = std::make_unique<MonitorFlow>(*doc, sink, Ui());
    }
    // The flow goes before the document it was built on, then usbsim is terminated with a 10 s
    // grace, and only then is the environment restored.
    ~MonitorFlowTest() override {
        flow.reset();
        doc.reset();
        usbsim.Terminate(10s);
        if (m_oldDir) {
            ::setenv("TENREC_DEVICE_DIR", m_oldDir->c_str(), 1);
        } else {
            ::unsetenv("TENREC_DEVICE_DIR");
        }
    }

    // Every hook answers from the fields below, so a test scripts dialogs and questions by filling
    // queues before calling the flow.
    MonitorFlowUi Ui() {
        MonitorFlowUi ui;
        ui.showMessage = [this](const document::UserMessage& message) {
            sink.Record(message);
            if (message.systemModal) systemModal.push_back(message.text);
            // A message with only an OK button counts as acknowledged; a question takes the next
            // queued answer, and an empty queue answers No.
            if (message.buttons == document::MessageButtons::Ok) return true;
            if (answers.empty()) return false;
            const bool yes = answers.front();
            answers.pop_front();
            return yes;
        };
        // Every dialog input is kept for inspection; with no queued choice the dialog is cancelled
        // by returning nullopt.
        ui.startDialog = [this](const MonitorStartInput& input) -> std::optional<MonitorStartChoice> {
            dialogInputs.push_back(input);
            if (choices.empty()) return std::nullopt;
            MonitorStartChoice choice = choices.front();
            choices.pop_front();
            return choice;
        };
        ui.bootLogStopDialog = [this]() { return bootLogChoice; };
        ui.chooseSavePath = [this]() -> std::optional<fs::path> {
            // chooserShown is raised before beforeChoosing runs, so the hook sees the number of
            // this very call and can still queue the path this call returns.
            ++chooserShown;
            if (beforeChoosing) beforeChoosing();
            if (savePaths.empty()) return std::nullopt;
            fs::path path = savePaths.front();
            savePaths.pop_front();
            return path;
        };
        // Timers run their continuation at once here; what they hold back is tested by Busy().
        ui.continueAfter = [this](std::chrono::milliseconds delay, std::function<void()> then) {
            // The delay is recorded so a test can check which pauses the flow asked for; the
            // continuation then runs at once on this thread.
            pauses.push_back(delay);
            then();
        };
        ui.newDocument = [this] { doc->NewDocument(); };
        // The opened path is recorded, then the capture is opened through the document; the open's
        // result is dropped.
        ui.openCapture = [this](const fs::path& path) {
            opened = path;
            doc->SetCapturedFile(path);
            static_cast<void>(doc->OpenCapturedFile());
        };
        // The live ring pointer is what WaitForTraffic and the tests read after the run has
        // started.
        ui.runStarting = [this](const packet_list::LiveRing& ring) { liveRing = &ring; };
        ui.listEmptied = [this] { ++listEmptied; };
        ui.clearStatus = [this] { ++statusCleared; };
        // With failThreads set, starting the run's threads throws a system_error, and
        // run.StartThreads is never called.
        ui.startThreads = [this](engine::MonitorRun& run) {
            if (failThreads)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            run.StartThreads();
        };
        return ui;
    }

    void StartUsbsim(const std::vector<std::string>& args) { ASSERT_TRUE(usbsim.Start(args)); }

    MonitorStartChoice Choice(const document::MonitorSettings& settings, int device = 0) {
        MonitorStartChoice choice;
        choice.deviceIndex = device;
        // The control path is derived from the same index, so the choice always names one device
        // consistently.
        choice.devicePath = engine::ControlDevicePath(device);
        choice.settings = settings;
        return choice;
    }

    /// Bytes the driver holds for device 0 now, read through a handle of its own.
    static std::uint32_t DriverBytes() {
        const win32::FileHandle device = engine::OpenControlDevice(engine::ControlDevicePath(0));
        protocol::MonitorStatus status{};
        // A failed open or status query reads as 0 bytes, so the waits below simply keep polling.
        if (!device || !engine::QueryMonitorStatus(device, status)) return 0;
        return status.dwMonitorLength;
    }

    /// Waits until the run has captured something worth saving.
    void WaitForTraffic(bool applicationMode) {
        // Application mode waits for 20 rows in the live ring; driver mode waits for 20000 bytes
        // held in the driver's buffer, as the driver keeps them until read.
        if (applicationMode) {
            ASSERT_NE(liveRing, nullptr);
            ASSERT_TRUE(WaitFor([&] { return liveRing->FillCount() >= 20; }, kLimit));
        } else {
            ASSERT_TRUE(WaitFor([&] { return DriverBytes() >= 20000; }, kLimit));
        }
    }

    /// Waits for the run's WM_APP_MONITOR_DONE and hands it to the flow, as the window does.
    std::uint32_t DeliverMonitorDone() {
        // With no end report within kLimit, OnMonitorDone is not called and 0xFFFFFFFF comes back,
        // which matches none of the statuses checked.
        std::optional<std::uint32_t> status;
        EXPECT_TRUE(WaitFor([&] { return (status = sink.TakeDone()).has_value(); }, kLimit));
        if (!status) return 0xFFFFFFFF;
        flow->OnMonitorDone(*status);
        return *status;
    }

    // Both conditions are needed: the analysis must have posted its end at least once and the
    // document's analysis flag must be clear again.
    void WaitForAnalysis() {
        ASSERT_TRUE(
            WaitFor([&] { return sink.AnalysesDone() > 0 && !doc->Flags().analysisRunning.load(); }, kLimit));
    }

    // usbsim is declared first and sink before doc and flow, which are given sink, so on
    // destruction sink outlives them and usbsim goes last.
    usbsim::test::UsbsimProcess usbsim;
    WindowSink sink;
    std::unique_ptr<document::CTenrecDoc> doc;
    std::unique_ptr<MonitorFlow> flow;

    // The queues are consumed front first by the hooks; choices, savePaths and answers are meant
    // to be filled before the flow call they answer.
    std::deque<MonitorStartChoice> choices;
    std::vector<MonitorStartInput> dialogInputs;
    // Returned as it stands by the boot-log stop dialog hook; unset means that dialog is
    // cancelled.
    std::optional<BootLogStopChoice> bootLogChoice;
    std::deque<fs::path> savePaths;
    std::function<void()> beforeChoosing;
    std::deque<bool> answers;
    std::vector<std::string> systemModal;
    std::vector<std::chrono::milliseconds> pauses;
    std::optional<fs::path> opened;
    const packet_list::LiveRing* liveRing = nullptr;
    int chooserShown = 0;
    int listEmptied = 0;
    int statusCleared = 0;
    bool failThreads = false;

private:
    fs::path m_temp;
    std::optional<std::string> m_oldDir;
};

struct ModeCase {
    const char* name;
    bool applicationMode;
    bool freeRun;
};

class EveryMode : public MonitorFlowTest, public ::testing::WithParamInterface<ModeCase> {};

// One case for each pairing of application or driver mode with one-shot or free run: start,
// traffic, stop, the end report, the save into the private folder and the capture opened and
// analysed.
TEST_P(EveryMode, StartStopSaveAndOpenTheCapture) {
    const ModeCase c = GetParam();
    StartUsbsim({"--plug", "msc:rate=400"});
    choices.push_back(Choice(Settings(c.applicationMode, c.freeRun)));
    flow->Start();
    // When no run starts, the messages shown are printed to tell why.
    ASSERT_NE(flow->Run(), nullptr) << ::testing::PrintToString(sink.Messages());
    EXPECT_TRUE(flow->Busy());
    EXPECT_TRUE(doc->Flags().monitoringRunning.load());
    WaitForTraffic(c.applicationMode);
    if (c.applicationMode) {
        const auto first = liveRing->Slot(0);
        ASSERT_TRUE(first.has_value());
        const std::uint32_t summaryNo = first->SummaryNo;  // a copy: the summary is packed
        EXPECT_EQ(summaryNo, 0u) << "the ring starts empty at every run";
    }

    flow->Stop();
    EXPECT_TRUE(flow->Busy()) << "the stop does not wait for the threads";
    // The stop itself returns before the threads end; only the delivered end report finishes the
    // run and saves.
    EXPECT_EQ(DeliverMonitorDone(), engine::kStatusSuccess);
    EXPECT_EQ(statusCleared, 1);
    EXPECT_EQ(flow->LastSave(), SaveOutcome::Saved) << ::testing::PrintToString(sink.Messages());
    EXPECT_EQ(flow->Run(), nullptr);
    EXPECT_FALSE(flow->Busy());
    EXPECT_FALSE(doc->Flags().monitoringRunning.load());
    // kAfterRunPause must be among the delays asked of continueAfter.
    EXPECT_THAT(pauses, Contains(kAfterRunPause));
    ASSERT_TRUE(opened.has_value());
    // The capture was saved into the document's temporary data file, which is why the chooser is
    // never shown.
    EXPECT_EQ(*opened, doc->TempDataFilePath());
    WaitForAnalysis();
    // Application mode showed 20 live rows before the stop; in driver mode the 20000 bytes
    // waited for may be only a few records with their data.
    EXPECT_GE(doc->RowCount(), c.applicationMode ? 20u : 1u);
    EXPECT_EQ(chooserShown, 0);
    // The opened capture records the run's mode, as 0 for application and 1 for driver.
    EXPECT_EQ(doc->Info().settings.Monitor.MonitorMode, c.applicationMode ? 0 : 1);
}

// Each case's name becomes the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Modes, EveryMode,
                         ::testing::Values(ModeCase{"AppOneShot", true, false},
                                           ModeCase{"AppFreeRun", true, true},
                                           ModeCase{"DriverOneShot", false, false},
                                           ModeCase{"DriverFreeRun", false, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(MonitorFlowTest, ARemovedDeviceReports902AndTheCaptureIsStillSaved) {
    StartUsbsim({"--plug", "msc:rate=400"});
    choices.push_back(Choice(Settings(true, false)));
    flow->Start();
    ASSERT_NE(flow->Run(), nullptr);
    WaitForTraffic(true);
    int code = -1;
    const std::string listing = usbsim.Ctl({"list"}, code);
    // The device id is taken from the usbsim list output as the text from offset 7 up to the next
    // space.
    const std::string id = listing.substr(7, listing.find(' ', 7) - 7);
    usbsim.Ctl({"surprise-remove", id}, code);
    ASSERT_EQ(code, 0);

    // A device removed mid-run ends with kStatusDeviceRemoved; its text is shown without being
    // system-modal, and what was captured is still saved.
    EXPECT_EQ(DeliverMonitorDone(), engine::kStatusDeviceRemoved);
    EXPECT_THAT(sink.Messages(), Contains(std::string(engine::kDeviceRemovedText)));
    EXPECT_TRUE(systemModal.empty());
    EXPECT_EQ(flow->LastSave(), SaveOutcome::Saved);
    WaitForAnalysis();
    EXPECT_GT(doc->RowCount(), 10u);
}

TEST_F(MonitorFlowTest, ASaveFailingPartWayLosesNothingWhenSavedElsewhere) {
    StartUsbsim({"--plug", "load:size=4096,in=100"});
    choices.push_back(Choice(Settings(false, false)));
    flow->Start();
    ASSERT_NE(flow->Run(), nullptr);
    // A driver-mode read consumes the driver's buffer: what a failed save took must be kept.
    ASSERT_TRUE(WaitFor([&] { return DriverBytes() >= 2u * 1048576; }, kLimit));
    flow->Stop();

    // Every file of this process stops at 256 KiB: the save and its rescue file fail part-way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered; old keeps both values so it can be put back.
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The first chooser is cancelled and 953 answered No: the same save is tried again (and
    // fails again); the second chooser, with room again, names a file that takes it whole.
    answers = {false};
    const fs::path chosen = usbsim.DriveRoot() / "chosen.ZBu";
    // On the second chooser the limit is restored and the path is queued inside that same call, so
    // that chooser returns it.
    beforeChoosing = [&] {
        if (chooserShown == 2) {
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
            savePaths.push_back(chosen);
        }
    };
    std::optional<std::uint32_t> status;
    // The end report is waited for by hand rather than through DeliverMonitorDone, so the driver's
    // buffer can be measured before the flow reads it out.
    ASSERT_TRUE(WaitFor([&] { return (status = sink.TakeDone()).has_value(); }, kLimit));
    // The stopped driver's buffer, before anything reads it out.
    const std::uint32_t stored = DriverBytes();
    flow->OnMonitorDone(*status);
    // Restores the limit again in case the second chooser never ran.
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(chooserShown, 2);
    EXPECT_EQ(flow->LastSave(), SaveOutcome::Saved) << ::testing::PrintToString(sink.Messages());
    EXPECT_EQ(flow->LastSavePath(), chosen);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, chosen);
    WaitForAnalysis();
    // Every record the driver held is in the file: the stream is whole, not only its rest.
    EXPECT_GE(stored, 2u * 1048576);
    // The file's stream length must equal everything the driver held at the stop.
    EXPECT_EQ(doc->StreamLength(), stored);
    EXPECT_GT(doc->RowCount(), 100u);
    const document::Packet first = doc->GetPacket(0, document::ViewSlot::List);
    ASSERT_TRUE(first.Found());
    // value_or(99) makes a record with no packet number fail the check.
    EXPECT_EQ(first.packetNumber.value_or(99), 0u) << "the file starts with the run's first record";
}

TEST_F(MonitorFlowTest, AnUnsavedCaptureGivenUpEmptiesTheList) {
    StartUsbsim({"--plug", "msc:rate=400"});
    choices.push_back(Choice(Settings(true, false)));
    flow->Start();
    ASSERT_NE(flow->Run(), nullptr);
    WaitForTraffic(true);
    flow->Stop();
    // The private folder is gone: the save into it fails; the chooser is cancelled, 953 Yes.
    fs::remove_all(doc->TempDataFilePath().parent_path());
    answers = {true};
    // The end status itself is not checked here, only the discard that follows it.
    DeliverMonitorDone();
    EXPECT_EQ(chooserShown, 1);
    EXPECT_EQ(flow->LastSave(), SaveOutcome::Discarded);
    EXPECT_EQ(listEmptied, 1);
    EXPECT_FALSE(opened.has_value());
    EXPECT_FALSE(flow->Busy());
}

// startThreads throws, so the start reports 911, empties the list and leaves no run and the
// monitoring flag clear.
TEST_F(MonitorFlowTest, AThreadThatCannotStartEndsTheRunWith911) {
    StartUsbsim({"--plug", "msc:rate=400"});
    choices.push_back(Choice(Settings(true, false)));
    failThreads = true;
    flow->Start();
    EXPECT_THAT(sink.Messages(), Contains(std::string(engine::kDeviceUnavailableText)));
    EXPECT_EQ(flow->Run(), nullptr);
    EXPECT_FALSE(flow->Busy());
    EXPECT_FALSE(doc->Flags().monitoringRunning.load());
    EXPECT_EQ(listEmptied, 1);
    // A later end report of such a run finds nothing to save.
    flow->OnMonitorDone(0);
    EXPECT_FALSE(flow->LastSave().has_value());

    // The next start runs normally.
    failThreads = false;
    choices.push_back(Choice(Settings(true, false)));
    flow->Start();
    ASSERT_NE(flow->Run(), nullptr);
    flow->Stop();
    DeliverMonitorDone();
    // After failThreads is cleared the flow starts a run again; stopping it gives an end report
    // and a save outcome.
    EXPECT_TRUE(flow->LastSave().has_value());
}

TEST_F(MonitorFlowTest, NoToTheDiscardQuestionKeepsTheFileAndShowsNoDialog) {
    StartUsbsim({"--plug", "msc:rate=400"});
    // A loaded data file makes Start ask first whether to discard it; No leaves before the start
    // dialog, and the flag is cleared again at the end.
    doc->Flags().dataFileLoaded.store(true);
    answers = {false};
    flow->Start();
    EXPECT_TRUE(dialogInputs.empty());
    EXPECT_THAT(sink.Messages(), Contains(std::string(document::kDiscardQuestionText)));
    EXPECT_FALSE(flow->Busy());
    doc->Flags().dataFileLoaded.store(false);
}

// No choice is queued, so the start dialog is cancelled; its input still showed the remembered
// free-run setting.
TEST_F(MonitorFlowTest, CancellingTheDialogStartsNothing) {
    StartUsbsim({"--plug", "msc:rate=400"});
    document::MonitorSettings remembered = Settings(false, true);
    doc->MutableInfo().settings.Monitor = remembered;
    flow->Start();
    ASSERT_EQ(dialogInputs.size(), 1u);
    EXPECT_EQ(dialogInputs[0].settings.FreeRun, 1) << "the dialog shows the current settings";
    EXPECT_EQ(flow->Run(), nullptr);
    EXPECT_FALSE(flow->Busy());
}

// The 64 MB asked for cannot be had from a 16 MB pool: 802 names the size asked for and the dialog
// opens again with what was obtained.
TEST_F(MonitorFlowTest, ADriverBufferThatCannotBeObtainedShows802AndTheDialogAgainWithWhatWasObtained) {
    // The virtual host's non-paged pool holds far less than the 64 MB asked for.
    StartUsbsim({"--nonpaged-pool-mb", "16", "--plug", "msc:rate=400"});
    document::MonitorSettings asked = Settings(false, false);
    asked.DriverBufferMB = 64;
    choices.push_back(Choice(asked));
    flow->Start();
    EXPECT_THAT(sink.Messages(), Contains(HasSubstr("[64 MB]")));
    ASSERT_EQ(dialogInputs.size(), 2u) << "the dialog again after 802";
    // Copied whole before reading fields, as the settings are packed.
    const document::MonitorSettings offered = dialogInputs[1].settings;
    const int offeredMb = offered.DriverBufferMB;  // a copy: the settings are packed
    EXPECT_GT(offeredMb, 0);
    EXPECT_LT(offeredMb, 16);
    // The offered settings keep driver mode and give both buffer sizes the amount obtained.
    EXPECT_EQ(int{offered.AppBufferMB}, offeredMb) << "both sizes take what was obtained";
    EXPECT_EQ(int{offered.MonitorMode}, int{document::kMonitorModeDriver});
    EXPECT_EQ(flow->Run(), nullptr);
    EXPECT_FALSE(flow->Busy());

    // Accepting the size offered runs.
    choices.push_back(Choice(offered));
    flow->Start();
    ASSERT_NE(flow->Run(), nullptr) << ::testing::PrintToString(sink.Messages());
    WaitForTraffic(false);
    flow->Stop();
    DeliverMonitorDone();
    EXPECT_EQ(flow->LastSave(), SaveOutcome::Saved) << ::testing::PrintToString(sink.Messages());
    EXPECT_EQ(int{doc->Info().settings.Monitor.DriverBufferMB}, offeredMb);
}

// A 1 MB pool leaves nothing to offer: 911 is shown, the dialog is not opened again and no end
// report is posted.
TEST_F(MonitorFlowTest, NoDriverBufferAtAllEndsTheStartWith911) {
    // Not even one step of the driver's allocation fits: there is no smaller size to offer.
    StartUsbsim({"--nonpaged-pool-mb", "1", "--plug", "msc:rate=400"});
    choices.push_back(Choice(Settings(false, true)));
    flow->Start();
    EXPECT_THAT(sink.Messages(), Contains(std::string(engine::kDeviceUnavailableText)));
    EXPECT_EQ(dialogInputs.size(), 1u);
    EXPECT_EQ(flow->Run(), nullptr);
    EXPECT_FALSE(flow->Busy());
    EXPECT_FALSE(doc->Flags().monitoringRunning.load());
    EXPECT_FALSE(sink.TakeDone().has_value());
}

// Asking for the boot-log mode on a device that is not logging from connection fails with 911 and
// never posts WM_APP_MONITOR_DONE.
TEST_F(MonitorFlowTest, Mode3OnADeviceNotLoggingFromConnectionShows911AndPostsNoEnd) {
    StartUsbsim({"--plug", "msc:rate=400"});
    MonitorStartChoice choice = Choice(Settings(false, false));
    choice.loggingDeviceChosen = true;
    choice.settings.MonitorMode = document::kMonitorModeDriverBootLog;
    choices.push_back(choice);
    flow->Start();
    EXPECT_THAT(sink.Messages(), Contains(std::string(engine::kDeviceUnavailableText)));
    EXPECT_FALSE(sink.TakeDone().has_value()) << "no WM_APP_MONITOR_DONE";
    EXPECT_EQ(flow->Run(), nullptr);
    EXPECT_FALSE(flow->Busy());
}

class BootLogTest : public MonitorFlowTest {
protected:
    // DRIVER_START_RUN_LOG is written into the driver's service key of usbsim's registry before
    // usbsim starts, so the device logs from connection; the msc workload is off.
    void StartLogging() {
        registry::Registry r(usbsim.RegistryDirectory());
        const std::string key =
            std::string(protocol::kServicesKey) + "\\" + std::string(protocol::kDriverServiceName);
        ASSERT_EQ(r.Set(registry::Hive::LocalMachine, key, protocol::kValueDriverStartRun,
                        registry::Value::Dword(protocol::DRIVER_START_RUN_LOG)),
                  registry::Status::Success);
        StartUsbsim({"--plug", "msc:workload=off"});
    }
};

TEST_F(BootLogTest, EndingTheLoggingSavesAndOpensTheEnumeration) {
    StartLogging();
    // A buffer below 1 MiB: the dialog's whole-MB size (1) is what the run's settings keep.
    bootLogChoice = BootLogStopChoice{0, engine::ControlDevicePath(0), 512u << 10, 1};
    // Application free-run settings are set beforehand, so the checks below show the boot-log run
    // replacing them with its own: driver boot-log mode, AppMonitor 0 and FreeRun 0.
    doc->MutableInfo().settings.Monitor = Settings(true, true);
    flow->EndBootLog();
    // Ending the logging delivers an end status of 0 and saves.
    EXPECT_EQ(DeliverMonitorDone(), 0u);
    EXPECT_EQ(flow->LastSave(), SaveOutcome::Saved) << ::testing::PrintToString(sink.Messages());
    WaitForAnalysis();
    EXPECT_GT(doc->RowCount(), 5u);
    // Copies: the settings are packed.
    const document::MonitorSettings settings = doc->Info().settings.Monitor;
    EXPECT_EQ(int{settings.MonitorMode}, int{document::kMonitorModeDriverBootLog});
    EXPECT_EQ(int{settings.DriverBufferMB}, 1);
    EXPECT_EQ(int{settings.AppMonitor}, 0);
    EXPECT_EQ(int{settings.FreeRun}, 0);
}

TEST_F(BootLogTest, ADeviceNoLongerLoggingIsNotStopped) {
    StartLogging();
    // Another program ends the logging and starts its own run between the dialog and the end.
    usbsim::test::ControlHandle other(usbsim.ControlPath(0));
    ASSERT_TRUE(other.Open());
    // The other handle ends the logging itself, its read result is dropped, and it then starts a
    // run of its own.
    static_cast<void>(other.StopAndRead());
    ASSERT_TRUE(other.StartMonitor());
    // The choice still names device 0, which is no longer logging, so EndBootLog must leave the
    // other run alone.
    bootLogChoice = BootLogStopChoice{0, engine::ControlDevicePath(0), 16u << 20, 16};
    flow->EndBootLog();
    EXPECT_THAT(sink.Messages(), Contains(std::string(engine::kDeviceUnavailableText)));
    EXPECT_FALSE(sink.TakeDone().has_value());
    EXPECT_FALSE(flow->Busy());
    // The other handle's run keeps MONITOR_FLAG_BIT_RUNNING set.
    EXPECT_NE(other.MonitorFlags() & protocol::MONITOR_FLAG_BIT_RUNNING, 0) << "the other run goes on";
}

TEST(MonitorDoneReport, OverrunsAreSystemModalAndTheOthersAreNot) {
    struct Case {
        std::uint32_t status;
        bool shown;
        bool systemModal;
    };
    // Status 0 and kStatusAppBufferFull give no report; removal, memory and open errors are shown
    // but not system-modal; both overruns are system-modal.
    for (const Case c :
         {Case{0, false, false}, Case{engine::kStatusAppBufferFull, false, false},
          Case{engine::kStatusDeviceRemoved, true, false}, Case{engine::kStatusDriverOverrun, true, true},
          Case{engine::kStatusAppRingOverrun, true, true}, Case{engine::kStatusMemoryError, true, false},
          Case{engine::kStatusOpenFailed, true, false}}) {
        const auto report = MonitorDoneReport(c.status);
        EXPECT_EQ(report.has_value(), c.shown) << std::hex << c.status;
        if (report) {
            EXPECT_EQ(report->systemModal, c.systemModal) << std::hex << c.status;
        }
    }
}

}  // namespace
}  // namespace tenrec::monitoring::test
