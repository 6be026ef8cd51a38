/*
 * Carries one monitoring run from settings to saved capture. Setup builds the ring buffer
 * (application mode only) and the monitoring object, then applies DriverSetting and
 * DriverSetting2. StartThreads launches the worker threads, RequestStop, WaitForEnd and Finish end
 * them, and Save writes the capture while keeping rescue state across failed saves.
 * EndConnectionLogging instead opens the device only to stop logging that began at its connection.
 * Each Setup or EndConnectionLogging replaces m_monitor and m_ring, and m_settings keeps the
 * settings FillCaptureInfo writes into the header.
 */
#include "app/engine/monitor_run.h"

#include <algorithm>

#include "app/engine/capture_save.h"
#include "app/engine/device_scan.h"
#include "app/engine/monitor_status.h"
#include "app/engine/run_messages.h"
#include "app/engine/trigger_for_driver.h"
#include "platform/win32/system_info.h"
#include "protocol/trigger_block.h"

namespace tenrec::engine {
namespace {

// Buffer sizes are whole megabytes below 4 GiB.
std::uint32_t Bytes(std::uint32_t megabytes) noexcept {
    // The product is taken in 64 bits and capped, so 5000 MB gives 0xFFF00000 rather than a value
    // that wrapped around.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{megabytes} * kMegabyte, 0xFFF00000u));
}

std::u16string Widen(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

std::uint16_t DriverBufferMbOf(std::uint32_t bufferBytes) noexcept {
    // Shifting by 20 rounds down to whole mebibytes: 0x180000 bytes gives 1, 0 bytes is raised to
    // 1, and anything from 4095 MiB up gives 4095.
    return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(bufferBytes >> 20, 1, 4095));
}

bool IsApplicationMode(const document::MonitorSettings& settings) noexcept {
    return settings.MonitorMode != document::kMonitorModeDriver &&
           settings.MonitorMode != document::kMonitorModeDriverBootLog;
}

MonitorRun::MonitorRun(document::DocumentSink& sink, RecordReceiver* receiver,
                       std::atomic<bool>* monitoringRunning)
    : m_sink(sink), m_receiver(receiver), m_monitoringRunning(monitoringRunning) {}

MonitorRun::~MonitorRun() {
    if (m_threads) m_threads->Join();
}

// Shows the message and drops the ring and the monitoring object, so StartThreads after a failed
// setup does nothing.
SetupOutcome MonitorRun::Fail(document::UserMessage message) {
    m_sink.ShowMessage(message);
    m_monitor.reset();
    m_ring.reset();
    return SetupOutcome::Failed;
}

SetupOutcome MonitorRun::Setup(std::string_view devicePath, document::MonitorSettings& settings) {
    // Objects of an earlier setup go first, so each outcome starts clean and Setup may simply be
    // called again after BufferNotObtained.
    m_monitor.reset();
    m_ring.reset();
    ForgetRescue();
    settings.Trigger = TriggerBlockForDriver(settings.Trigger);
    settings.Trigger.TrgSetupOptions =
        static_cast<std::uint8_t>((settings.SetupOnRequest != 0 ? protocol::TRG_SETUP_OPT_ON_REQUEST : 0) +
                                  (settings.InferSetupPacket != 0 ? protocol::TRG_SETUP_OPT_DERIVED : 0));
    // m_settings takes the copy with the cleaned trigger block; the buffer sizes written back
    // below on BufferNotObtained do not reach it.
    m_settings = settings;
    const bool applicationMode = IsApplicationMode(settings);
    const bool freeRun = settings.FreeRun != 0;

    if (applicationMode) {
        const std::uint32_t requested = Bytes(settings.AppBufferMB);
        m_ring = std::make_unique<CRingBuffer>(requested, freeRun, settings.AppMonitor != 0, &m_sink);
        // A ring smaller than asked, say 300 MiB for 512 requested, writes 300 into AppBufferMB
        // (rounded down), drops the ring and returns before the device is opened.
        if (m_ring->Capacity() != requested) {
            m_sink.ShowMessage(
                BufferSizeNotObtainedMessage(settings.AppBufferMB, document::MessageIcon::Warning));
            settings.AppBufferMB = static_cast<std::uint16_t>(m_ring->Capacity() / kMegabyte);
            m_ring.reset();
            return SetupOutcome::BufferNotObtained;
        }
    }

    // The ring pointer is null in driver mode; the monitoring object gets m_target by reference,
    // which FillCaptureInfo later reads.
    m_monitor = std::make_unique<CMonitorObj>(devicePath, m_sink, m_target, m_ring.get(), m_receiver,
                                              m_monitoringRunning);
    if (m_monitor->OpenFailed()) return Fail(DeviceUnavailableMessage());

    // obtained goes in holding the request and comes back holding what DriverSetting granted.
    const std::uint32_t requested =
        applicationMode ? kAppModeDriverBufferSize : Bytes(settings.DriverBufferMB);
    std::uint32_t obtained = requested;
    // Application mode always runs the driver as a ring that stops on overrun; driver mode rings
    // only in free run and stops on overrun only in one-shot.
    const bool ring = applicationMode || freeRun;
    const bool overrunStop = applicationMode || !freeRun;
    const std::uint32_t status =
        m_monitor->DriverSetting(obtained, settings.DataLogSize, applicationMode, ring, overrunStop);
    if (IsErrorStatus(status)) return Fail(DeviceUnavailableMessage());
    // Only driver mode with a plain success compares sizes; both size fields get the obtained
    // megabytes, capped at 0xFFFF, and the monitoring object is dropped so the caller can choose
    // again.
    if (!applicationMode && status == kStatusSuccess && obtained != requested) {
        m_sink.ShowMessage(
            BufferSizeNotObtainedMessage(settings.DriverBufferMB, document::MessageIcon::Warning));
        const auto megabytes =
            static_cast<std::uint16_t>(std::min<std::uint32_t>(obtained / kMegabyte, 0xFFFF));
        settings.DriverBufferMB = megabytes;
        settings.AppBufferMB = megabytes;
        m_monitor.reset();
        return SetupOutcome::BufferNotObtained;
    }

    // DriverSetting2 gets the ring's size in application mode and the driver buffer actually
    // obtained otherwise.
    const std::uint32_t sizeLimit = applicationMode ? Bytes(settings.AppBufferMB) : obtained;
    const std::uint32_t status2 = m_monitor->DriverSetting2(sizeLimit, freeRun, &settings.Trigger);
    if (IsErrorStatus(status2)) return Fail(DriverSetting2FailedMessage(status2));
    return SetupOutcome::Ready;
}

void MonitorRun::FillCaptureInfo(document::CaptureInfo& info) const {
    // The header flag and x64Layout follow the processor architecture of the system, not that of
    // this process.
    const bool x64 = win32::GetNativeProcessorArchitecture() == win32::PROCESSOR_ARCHITECTURE_AMD64;
    info.headerFlags = static_cast<std::uint16_t>(document::HDR_OS_INFO | document::HDR_COMPUTER_NAME |
                                                  (x64 ? document::HDR_X64 : 0));
    info.x64Layout = x64;
    const win32::OsVersionInfo os = win32::GetVersionEx();
    info.osVersion = {os.majorVersion, os.minorVersion, os.buildNumber, os.platformId};
    info.osServicePack = Widen(os.servicePack);
    std::string name;
    info.computerName = win32::GetComputerName(name) ? Widen(name) : std::u16string();
    info.identity = m_target.identity;
    info.texts = m_target.texts;
    info.settings.Monitor = m_settings;
    // A new capture starts without the comment written for the previous one.
    info.comment.clear();
    info.storedComment.reset();
}

// Prepare runs before the running flag is set and the threads start; the monitor thread clears the
// flag when it ends.
void MonitorRun::StartThreads() {
    if (!m_monitor) return;
    m_monitor->Prepare();
    if (m_monitoringRunning != nullptr) m_monitoringRunning->store(true);
    m_threads = std::make_unique<MonitorThreads>(*m_monitor);
}

void MonitorRun::RequestStop() noexcept {
    if (m_monitor) m_monitor->RequestStop();
}

bool MonitorRun::WaitForEnd(std::chrono::milliseconds timeout) {
    // Without threads there is nothing to wait for, so the run counts as ended.
    if (!m_threads) return true;
    return m_threads->WaitForMonitorThread(timeout);
}

std::uint32_t MonitorRun::Finish() {
    if (m_threads) m_threads->Join();
    // Without a monitoring object the run never got its device, hence kStatusOpenFailed.
    return m_monitor ? m_monitor->Status() : kStatusOpenFailed;
}

bool MonitorRun::EndConnectionLogging(std::string_view devicePath, document::MonitorSettings& settings,
                                      std::uint32_t driverBufferBytes) {
    settings.DriverBufferMB = DriverBufferMbOf(driverBufferBytes);
    return EndConnectionLogging(devicePath, settings);
}

bool MonitorRun::EndConnectionLogging(std::string_view devicePath, document::MonitorSettings& settings) {
    // Tears down any earlier run and forces boot-log driver mode with no ring, application monitor
    // or free run before the device is opened.
    m_monitor.reset();
    m_ring.reset();
    ForgetRescue();
    settings.MonitorMode = document::kMonitorModeDriverBootLog;
    // The capture's header and the next start dialog show this size: never 0.
    settings.DriverBufferMB = std::clamp<std::uint16_t>(settings.DriverBufferMB, 1, 4095);
    settings.AppMonitor = 0;
    settings.FreeRun = 0;
    m_settings = settings;
    m_monitor = std::make_unique<CMonitorObj>(devicePath, m_sink, m_target);
    if (m_monitor->OpenFailed()) {
        m_sink.ShowMessage(DeviceUnavailableMessage());
        m_monitor.reset();
        return false;
    }
    // Only a device still logging from its connection is stopped: by now another program may
    // have started a run of its own on it, which is not ours to end.
    protocol::MonitorStatus before{};
    // A failed status query is treated the same as a device that no longer logs from its
    // connection.
    if (!QueryMonitorStatus(m_monitor->Device(), before) || !IsLoggingFromConnection(before)) {
        m_sink.ShowMessage(DeviceUnavailableMessage());
        m_monitor.reset();
        return false;
    }
    m_monitor->SetApplicationMode(false);
    // A refused stop leaves the driver's buffer to the run that still owns it: nothing to save.
    protocol::MonitorStatus after{};
    // Success needs the stop accepted and a second query showing that logging from the connection
    // has ended.
    if (!m_monitor->Stop() || !QueryMonitorStatus(m_monitor->Device(), after) ||
        IsLoggingFromConnection(after)) {
        m_sink.ShowMessage(DeviceUnavailableMessage());
        m_monitor.reset();
        return false;
    }
    // Cleared here because no monitor thread runs to clear it at the end.
    if (m_monitoringRunning != nullptr) m_monitoringRunning->store(false);
    return true;
}

void MonitorRun::ForgetRescue() {
    // A new capture: rescue files of an earlier one stay where their messages named them.
    std::filesystem::path folder = std::move(m_rescue.folder);
    // Everything but the folder is reset, so the next Save starts from this run's capture rather
    // than an earlier one's.
    m_rescue = CaptureRescue{};
    m_rescue.folder = std::move(folder);
}

bool MonitorRun::Save(const std::filesystem::path& path, document::CaptureInfo& info,
                      std::uint64_t& streamLength) {
    // m_monitor may be null here; m_rescue carries what a failed save kept into the next call.
    return SaveCapture(path, m_monitor.get(), info, m_sink, streamLength, m_rescue);
}

}  // namespace tenrec::engine
