// Monitoring runs against usbsim as a real process: the engine drives the filter driver
// through its control device, as the main window does.

#include "app/engine/monitor_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "app/document/settings_record.h"
#include "app/engine/capture_save.h"
#include "app/engine/device_scan.h"
#include "app/engine/monitor_status.h"
#include "app/engine/monitor_threads.h"
#include "app/engine/run_messages.h"
#include "engine_test_support.h"
#include "platform/registry/registry.h"
#include "protocol/control_codes.h"
#include "protocol/registry_values.h"

namespace tenrec::engine::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

// Vendor id that the saved capture's header must carry for the simulated device; it is compared
// with StreamCheck::vendorId.
constexpr std::uint16_t kUsbsimVendorId = 0x1209;
// Every run of these tests ends well within this; a run that does not has hung.
constexpr auto kRunLimit = 30s;

// Starts from the defaults and changes only the mode, free-run and buffer sizes. Application mode
// sets MonitorMode and AppMonitor together, so the two never disagree. Both buffer sizes get the
// same value, and which one bounds the saved stream depends on the mode: in driver one-shot a
// value of 2 keeps the stream at or under 2 MiB.
document::MonitorSettings Settings(bool applicationMode, bool freeRun, std::uint16_t bufferMb = 8) {
    document::MonitorSettings s = document::DefaultMonitorSettings();
    s.MonitorMode = applicationMode ? document::kMonitorModeApplication : document::kMonitorModeDriver;
    s.AppMonitor = applicationMode ? 1 : 0;
    s.FreeRun = freeRun ? 1 : 0;
    s.AppBufferMB = bufferMb;
    s.DriverBufferMB = bufferMb;
    return s;
}

// Each test starts its own usbsim process through m_fixture. sink collects the messages and status
// texts a run posts. The last* fields keep what the monitoring object reported, so they can still
// be checked after Run has returned.
class MonitorRunTest : public ::testing::Test {
protected:
    // An ASSERT in a helper ends only the helper, so after a failed start the test goes on and its
    // later expectations fail instead.
    void StartUsbsim(const std::vector<std::string>& args) { ASSERT_TRUE(m_fixture.usbsim.Start(args)); }

    // Every capture goes under usbsim's drive root with the .ZBu extension; Run always uses the
    // name capture, so a second Run in one test would write over the first file.
    fs::path OutPath(const std::string& name) const { return m_fixture.usbsim.DriveRoot() / (name + ".ZBu"); }

    // status is Finish's result, and saved and streamLength come from Save. check is filled only
    // after a successful save, so it keeps its defaults whenever saved is false.
    struct Outcome {
        std::uint32_t status = 0;
        bool saved = false;
        std::uint64_t streamLength = 0;
        StreamCheck check;
    };

    // Sets up a run on device 0, lets it go for `runFor` (0: until it ends by itself) and saves it.
    Outcome Run(document::MonitorSettings settings, std::chrono::milliseconds runFor,
                CountingReceiver* receiver, const std::function<void(MonitorRun&)>& configure = {},
                const std::function<void()>& during = {}) {
        // Returned as it is when no monitoring object exists; saved stays false, so a caller's
        // ASSERT_TRUE(o.saved) stops the test there.
        Outcome outcome;
        // The run sets this flag while monitoring and clears it at the end. It is declared before
        // run so that it outlives it.
        std::atomic<bool> monitoringRunning{false};
        MonitorRun run(sink, receiver, &monitoringRunning);
        // Only an expectation, so the messages are printed and the guard below decides whether
        // anything more can be done.
        EXPECT_EQ(run.Setup(ControlDevicePath(0), settings), SetupOutcome::Ready)
            << ::testing::PrintToString(sink.Messages());
        if (run.Monitor() == nullptr) return outcome;
        // configure runs before StartThreads, so options set on the monitoring object, such as the
        // held drain, are in place before any data flows.
        if (configure) configure(run);
        document::CaptureInfo info;
        // The info is filled before the threads start, and Save gets this same object at the end.
        run.FillCaptureInfo(info);
        run.StartThreads();
        // A run that ends by itself at once (a trigger on the first transfer) may already have
        // cleared the flag again; then it must have ended.
        EXPECT_TRUE(monitoringRunning.load() || run.WaitForEnd(kRunLimit));
        // during runs on the test thread while the run goes on, for example to remove the device.
        // The waits below start only once it returns.
        if (during) during();
        // With runFor set, the run must still be going when that time is up, and the stop is then
        // requested as a user would. With 0, the run has to end by itself, through a trigger, a
        // full buffer, a removal or an overrun.
        if (runFor.count() > 0) {
            EXPECT_FALSE(run.WaitForEnd(runFor)) << "the run ended before its stop";
            run.RequestStop();
        }
        EXPECT_TRUE(run.WaitForEnd(kRunLimit)) << "the run did not end";
        // Finish gives the run's status. Afterwards the flag must be clear, and the done message
        // posted to the sink must carry the same value.
        outcome.status = run.Finish();
        EXPECT_FALSE(monitoringRunning.load());
        EXPECT_EQ(sink.Done(), outcome.status) << "WM_APP_MONITOR_DONE carries the run's status";
        // Copied into fields because run is destroyed when this method returns.
        lastTriggerSeen = run.Monitor()->TriggerSeen();
        lastDriverStopped = run.Monitor()->DriverStopped();
        lastPackets = run.Monitor()->PacketCount();
        const fs::path out = OutPath("capture");
        // Save sets streamLength, and the file is checked only when the save succeeded.
        outcome.saved = run.Save(out, info, outcome.streamLength);
        if (outcome.saved) outcome.check = CheckCapture(out);
        return outcome;
    }

    UsbsimFixture m_fixture;
    RunSink sink;
    // Set at the end of each Run; until a Run gets that far they stay false or 0.
    bool lastTriggerSeen = false;
    bool lastDriverStopped = false;
    std::uint64_t lastPackets = 0;
};

// name becomes the test's suffix through the instantiation's name generator, so it must be a valid
// test name.
struct ModeCase {
    const char* name;
    bool applicationMode;
    bool freeRun;
};

class EveryMode : public MonitorRunTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EveryMode, ARunStoppedByTheUserIsSavedWholeWithTheDevicesIdentity) {
    const ModeCase c = GetParam();
    // rate=200 paces the device at 200 transfers a second (compare rate=2000 below). Over 1.5 s
    // that gives some 300 transfers, well above the 50 records required.
    StartUsbsim({"--plug", "msc:rate=200"});
    CountingReceiver receiver;
    const Outcome o = Run(Settings(c.applicationMode, c.freeRun), 1500ms, &receiver);

    EXPECT_EQ(o.status, kStatusSuccess);
    ASSERT_TRUE(o.saved) << ::testing::PrintToString(sink.Messages());
    // The checker's byte count must match what Save reported, so the file holds the stream with
    // nothing added and nothing cut.
    EXPECT_EQ(o.check.streamBytes, o.streamLength);
    EXPECT_GT(o.check.records, 50u);
    EXPECT_EQ(o.check.gaps, 0u) << "no malformed record between records";
    EXPECT_EQ(o.check.unpairedCompletions, 0u);
    EXPECT_EQ(o.check.vendorId, kUsbsimVendorId);
    EXPECT_EQ(o.check.headerFlags & 0x3000, 0x3000);
    // The reader hands each record to the receiver, so PacketCount must equal the receiver's
    // count. The file may hold more records than the receiver saw, but never fewer.
    if (c.applicationMode) {
        EXPECT_GT(receiver.count.load(), 0u) << "the live list was fed";
        EXPECT_EQ(receiver.malformed.load(), 0u);
        EXPECT_EQ(lastPackets, receiver.count.load());
        EXPECT_LE(receiver.count.load(), o.check.records);
    } else {
        EXPECT_EQ(receiver.count.load(), 0u) << "driver-monitor mode has no reader thread";
        EXPECT_EQ(o.check.leadingBytes, 0u);
    }
    // Only a ring that has not filled its 8 MiB (8 388 608 bytes) can be held to this. Once it has
    // wrapped, the save may begin inside a record, so leadingBytes is not checked then.
    if (c.applicationMode && c.freeRun && o.streamLength < 8u * 1048576) {
        // A ring that has not come round is saved as written, without the zeros after it.
        EXPECT_EQ(o.check.leadingBytes, 0u);
    }
    // Whatever the mode, the stream never exceeds the 8 MiB that Settings gave.
    EXPECT_LE(o.streamLength, 8u * 1048576);
}

// The four cases cover application and driver mode, each in one-shot and in free-run.
INSTANTIATE_TEST_SUITE_P(Modes, EveryMode,
                         ::testing::Values(ModeCase{"AppOneShot", true, false},
                                           ModeCase{"AppFreeRun", true, true},
                                           ModeCase{"DriverOneShot", false, false},
                                           ModeCase{"DriverFreeRun", false, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(MonitorRunTest, ATriggerEndsTheRunByItselfAndIsReportedOnce) {
    StartUsbsim({"--plug", "msc:rate=200"});
    document::MonitorSettings s = Settings(true, true);
    s.Trigger.TrgControl = protocol::TRG_CONTROL_ON;
    s.Trigger.TrgPosition = 0;  // nothing after the trigger
    s.Trigger.TrgFunctionOn = 1;
    s.Trigger.TrgFunction = 0x0009;  // BULK_OR_INTERRUPT_TRANSFER
    CountingReceiver receiver;
    // runFor is 0, so the trigger alone must end the run, well within kRunLimit.
    const Outcome o = Run(s, 0ms, &receiver);

    EXPECT_EQ(o.status, kStatusSuccess);
    EXPECT_TRUE(lastTriggerSeen);
    EXPECT_TRUE(lastDriverStopped);
    ASSERT_TRUE(o.saved);
    // Exactly one record in the file carries the trigger mark.
    EXPECT_EQ(o.check.triggerRecords, 1u);
    EXPECT_EQ(o.check.gaps, 0u);
    // Each status text is a pair of text and colour. Only the pairs in the monitor thread's colour
    // are counted, and there must be exactly one.
    const auto texts = sink.StatusTexts();
    EXPECT_THAT(texts, Contains(std::pair<std::string, std::uint32_t>(std::string(kTriggerDetectedText),
                                                                      kTriggerColourMonitorThread)));
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const auto& t) { return t.second == kTriggerColourMonitorThread; }),
              1)
        << "the monitor thread posts the trigger once however often it polls";
}

TEST_F(MonitorRunTest, ATriggerBlockFromAFileIsCleanedBeforeItReachesTheDriver) {
    StartUsbsim({"--plug", "msc:rate=200"});
    document::MonitorSettings s = Settings(true, true);
    // As a capture saved after its trigger fired stores it, with bits no version defines: the
    // driver never fires a block whose TrgDetected is set.
    s.Trigger.TrgDetected = 1;
    s.Trigger.TrgControl = 0xF1;  // on, an undefined group code and stray bits
    s.Trigger.TrgPosition = 0;
    s.Trigger.TrgFunctionOn = 0x80;
    s.Trigger.TrgFunction = 0x0009;  // BULK_OR_INTERRUPT_TRANSFER
    CountingReceiver receiver;
    std::atomic<bool> running{false};
    // Run is not used here because the trigger block must be checked between FillCaptureInfo and
    // StartThreads.
    MonitorRun run(sink, &receiver, &running);
    ASSERT_EQ(run.Setup(ControlDevicePath(0), s), SetupOutcome::Ready)
        << ::testing::PrintToString(sink.Messages());
    document::CaptureInfo info;
    run.FillCaptureInfo(info);
    // What the driver got is what the capture's header keeps.
    for (const protocol::TriggerBlock& block : {s.Trigger, info.settings.Monitor.Trigger}) {
        // Setup changes s in place, so both s and the info's copy hold the cleaned values:
        // TrgDetected 1 becomes 0, TrgControl 0xF1 becomes TRG_CONTROL_ON, and TrgFunctionOn 0x80
        // becomes 1.
        EXPECT_EQ(int{block.TrgDetected}, 0);
        EXPECT_EQ(int{block.TrgControl}, protocol::TRG_CONTROL_ON);
        EXPECT_EQ(int{block.TrgFunctionOn}, 1);
    }
    run.StartThreads();
    // Ending at all shows that the driver took the cleaned block. With TrgDetected still set it
    // would never fire, and the wait would run out at kRunLimit.
    ASSERT_TRUE(run.WaitForEnd(kRunLimit)) << "the trigger never fired";
    EXPECT_EQ(run.Finish(), kStatusSuccess);
    EXPECT_TRUE(run.Monitor()->TriggerSeen());
}

TEST_F(MonitorRunTest, ARemovedDeviceEndsBothThreadsWithStatus0x80AndKeepsWhatWasCaptured) {
    StartUsbsim({"--plug", "msc:rate=200"});
    // The id that usbsim's surprise-remove command takes.
    const std::string id = m_fixture.DeviceId();
    ASSERT_FALSE(id.empty());
    CountingReceiver receiver;
    // The device is removed after 0.7 s, about 140 transfers at 200 a second, which is enough for
    // the 10 records required below. Exit code 0 means usbsim carried out the command.
    const Outcome o = Run(Settings(true, false), 0ms, &receiver, {}, [&] {
        std::this_thread::sleep_for(700ms);
        int code = -1;
        m_fixture.usbsim.Ctl({"surprise-remove", id}, code);
        EXPECT_EQ(code, 0);
    });
    EXPECT_EQ(o.status, kStatusDeviceRemoved);
    // The done message for this status has a text of its own.
    EXPECT_THAT(MonitorDoneMessage(o.status)->text, HasSubstr("取り外されました"));
    ASSERT_TRUE(o.saved) << "the data captured so far is saved";
    EXPECT_GT(o.check.records, 10u);
    EXPECT_EQ(o.check.gaps, 0u);
}

TEST_F(MonitorRunTest, AFullDriverBufferInOneShotEndsTheRunAndIsReadOutWhole) {
    StartUsbsim({"--plug", "load:size=16384,in=100"});
    const Outcome o = Run(Settings(false, false, 2), 0ms, nullptr);
    EXPECT_EQ(o.status, kStatusSuccess);
    EXPECT_TRUE(lastDriverStopped);
    ASSERT_TRUE(o.saved);
    // The lower bound leaves room for the buffer's tail to stay unused when the next transfer of
    // size 16384 does not fit. That gap is a few records, under 70 000 bytes, below 2 097 152.
    EXPECT_GT(o.streamLength, 2u * 1048576 - 70000);
    EXPECT_LE(o.streamLength, 2u * 1048576);
    EXPECT_EQ(o.check.gaps, 0u);
    EXPECT_EQ(o.check.unpairedCompletions, 0u);
}

TEST_F(MonitorRunTest, ADriverOverrunEndsTheRunAfterTheDriverBufferIsDrained) {
    StartUsbsim({"--plug", "load:size=1048576,in=100"});
    // A drain held until the driver stops lets the 64 MiB driver buffer overrun however fast
    // the device is; records of 1 MiB fill it quickly.
    document::MonitorSettings s = Settings(true, false, 128);
    s.DataLogSize = 1048576;
    const Outcome o =
        Run(s, 0ms, nullptr, [](MonitorRun& run) { run.Monitor()->SetDrainHeldUntilDriverStops(true); });
    // Tested through a mask, since the overrun bit may come together with other bits of the
    // status.
    EXPECT_EQ(o.status & kStatusDriverOverrun, kStatusDriverOverrun);
    EXPECT_EQ(MonitorDoneMessage(o.status)->text, std::string(kDriverOverrunText));
    ASSERT_TRUE(o.saved);
    // More than 60 of the driver's 64 MiB reached the file, so the buffer was read out after the
    // overrun and before the end.
    EXPECT_GT(o.streamLength, 60u * 1048576) << "the driver's buffer was drained before the end";
    EXPECT_EQ(o.check.gaps, 0u);
}

struct AppBufferCase {
    const char* name;
    bool freeRun;
    std::uint32_t status;

    // gtest would otherwise dump the case's bytes, padding included, when a case fails.
    friend void PrintTo(const AppBufferCase& c, std::ostream* os) { *os << c.name; }
};

// The instantiation below gives one case per mode, each with the status that mode must end with.
class AppBufferEnd : public MonitorRunTest, public ::testing::WithParamInterface<AppBufferCase> {};

TEST_P(AppBufferEnd, AnApplicationBufferThatCannotTakeMoreEndsTheRun) {
    const AppBufferCase c = GetParam();
    // A reader slower than the device lets a free-run ring overrun. The device is paced there
    // (2 000 transfers/s against the reader's 200), so however slowly a loaded or sanitized build
    // drains, the driver's 64 MiB cannot overrun before the application's 2 MiB ring does.
    StartUsbsim({"--plug", c.freeRun ? "load:size=16384,in=100,rate=2000" : "load:size=16384,in=100"});
    // A 5 ms pause per record limits the reader to 200 records a second, a tenth of the device's 2
    // 000. In one-shot there is no pause, and the buffer simply fills.
    CountingReceiver receiver(c.freeRun ? 5ms : 0ms);
    const Outcome o = Run(Settings(true, c.freeRun, 2), 0ms, &receiver);
    EXPECT_EQ(o.status, c.status);
    ASSERT_TRUE(o.saved);
    // Either way the stream is exactly the 2 MiB buffer, 2 097 152 bytes: full in one-shot, and
    // wrapped in free-run.
    EXPECT_EQ(o.streamLength, 2u * 1048576);
    if (c.freeRun) {
        EXPECT_EQ(MonitorDoneMessage(o.status)->text, std::string(kAppOverrunText));
    } else {
        EXPECT_FALSE(MonitorDoneMessage(o.status).has_value()) << "a full one-shot buffer is no error";
        EXPECT_EQ(o.check.gaps, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, AppBufferEnd,
                         ::testing::Values(AppBufferCase{"OneShotFull", false, kStatusAppBufferFull},
                                           AppBufferCase{"FreeRunOverrun", true, kStatusAppRingOverrun}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(MonitorRunTest, AStartOnADeviceAnotherHandleMonitorsIsRefusedAndLeavesItsCaptureAlone) {
    StartUsbsim({"--plug", "msc:rate=200"});
    // A second handle starts monitoring the same device first. The 300 ms give its capture data
    // that must survive the refused attempts.
    usbsim::test::ControlHandle other(m_fixture.usbsim.ControlPath(0));
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(other.StartMonitor());
    std::this_thread::sleep_for(300ms);

    // The buffer request is refused first, so the run cannot even be set up.
    document::MonitorSettings s = Settings(false, false);
    {
        // Without a receiver or running flag; the run is destroyed at the end of this block.
        MonitorRun run(sink);
        EXPECT_EQ(run.Setup(ControlDevicePath(0), s), SetupOutcome::Failed);
        EXPECT_THAT(sink.Messages(), Contains(std::string(kDeviceUnavailableText)));
    }
    // The start request itself is refused as a failing system call.
    {
        TargetDeviceInfo target;
        // A bare CMonitorObj gets past the buffer request that stopped MonitorRun, so the start
        // request is what gets refused here.
        CMonitorObj monitor(ControlDevicePath(0), sink, target);
        ASSERT_FALSE(monitor.OpenFailed());
        monitor.Prepare();
        {
            // The inner block ends the threads object before Status and SaveCapture are used.
            MonitorThreads threads(monitor);
            ASSERT_TRUE(threads.WaitForMonitorThread(kRunLimit));
        }
        EXPECT_EQ(monitor.Status(), kStatusSystemCallFailed);
        document::CaptureInfo info;
        // Starts at 99, so a 0 afterwards shows that SaveCapture set it.
        std::uint64_t length = 99;
        EXPECT_FALSE(SaveCapture(OutPath("refused"), &monitor, info, sink, length));
        EXPECT_EQ(length, 0u) << "the other run's buffer is not read";
    }
    EXPECT_FALSE(other.StopAndRead().empty()) << "the other handle's capture is intact";
}

TEST_F(MonitorRunTest, EndingLoggingFromConnectionSavesTheEnumeration) {
    // The registry value is written before usbsim starts, so its driver comes up already logging
    // from connection.
    registry::Registry r(m_fixture.usbsim.RegistryDirectory());
    const std::string key =
        std::string(protocol::kServicesKey) + "\\" + std::string(protocol::kDriverServiceName);
    ASSERT_EQ(r.Set(registry::Hive::LocalMachine, key, protocol::kValueDriverStartRun,
                    registry::Value::Dword(protocol::DRIVER_START_RUN_LOG)),
              registry::Status::Success);
    // With the workload off, the requests in the file come only from the enumeration.
    StartUsbsim({"--plug", "msc:workload=off"});
    {
        const win32::FileHandle device = OpenControlDevice(ControlDevicePath(0));
        protocol::MonitorStatus status{};
        // A precondition: the logging must be running before it is ended.
        ASSERT_TRUE(device && QueryMonitorStatus(device, status));
        ASSERT_TRUE(IsLoggingFromConnection(status));
    }

    document::MonitorSettings s = document::DefaultMonitorSettings();
    // Set to 1 so the test can see EndConnectionLogging reset them for a boot-log capture.
    s.AppMonitor = 1;
    s.FreeRun = 1;
    MonitorRun run(sink);
    // A buffer below 1 MiB is still a buffer: its size is stored as 1 MB, never 0.
    ASSERT_TRUE(run.EndConnectionLogging(ControlDevicePath(0), s, 512u << 10));
    EXPECT_EQ(int{s.MonitorMode}, int{document::kMonitorModeDriverBootLog});
    EXPECT_EQ(int{s.DriverBufferMB}, 1);
    EXPECT_EQ(int{s.AppMonitor}, 0);
    EXPECT_EQ(int{s.FreeRun}, 0);
    document::CaptureInfo info;
    // Both are set as a previous capture would leave them, to show that FillCaptureInfo clears
    // them.
    info.comment = u"the previous capture's comment";
    info.storedComment = document::StoredComment{{0x81, 0x20}, u""};  // the previous file's field
    run.FillCaptureInfo(info);
    EXPECT_TRUE(info.comment.empty());
    EXPECT_FALSE(info.storedComment.has_value());
    std::uint64_t length = 0;
    ASSERT_TRUE(run.Save(OutPath("bootlog"), info, length)) << ::testing::PrintToString(sink.Messages());
    const StreamCheck check = CheckCapture(OutPath("bootlog"));
    EXPECT_GT(check.requests, 5u) << "the enumeration's requests";
    EXPECT_EQ(check.gaps, 0u);
    EXPECT_EQ(check.unpairedCompletions, 0u);

    // The control device is opened again after Save, to check the driver's own state.
    const win32::FileHandle device = OpenControlDevice(ControlDevicePath(0));
    protocol::MonitorStatus status{};
    ASSERT_TRUE(device && QueryMonitorStatus(device, status));
    EXPECT_FALSE(IsLoggingFromConnection(status)) << "the logging has ended";
}

}  // namespace
}  // namespace tenrec::engine::test
