/*
 * Wraps the control requests of one monitoring run. Each method fills a protocol block with its
 * own size in the header and sends it through Request, where the driver answers in the same block;
 * the driver's result and flag word are then mapped to an mStatus. Calls need an order: the
 * constructor opens the device, then DriverSetting records the mode and the maximum record size,
 * which DriverSetting2 relies on (otherwise the analysis buffer would get
 * kUnconfiguredMaxRecordSize bytes), then Prepare, Start, and finally Stop or RequestStop. Prepare
 * creates the events anew for each run, and the destructor closes them.
 */
#include "app/engine/monitor_obj.h"

#include <cstring>
#include <new>

#include "app/common/local_time.h"
#include "app/engine/debug_trace.h"
#include "app/engine/monitor_status.h"
#include "app/engine/win32_error_box.h"
#include "platform/win32/control_device.h"
#include "platform/win32/error_codes.h"
#include "protocol/control_codes.h"

namespace tenrec::engine {
namespace {

// The span covers the block's own storage, so the driver's answer lands directly in the struct's
// fields.
template <typename Block>
std::span<std::uint8_t> BytesOf(Block& block) noexcept {
    return {reinterpret_cast<std::uint8_t*>(&block), sizeof block};
}

constexpr std::uint32_t kMiB = 1048576;

}  // namespace

CMonitorObj::CMonitorObj(std::string_view devicePath, document::DocumentSink& sink, TargetDeviceInfo& info,
                         CRingBuffer* ringBuffer, RecordReceiver* receiver,
                         std::atomic<bool>* monitoringRunning)
    : m_devicePath(devicePath.substr(0, 128)),
      m_sink(sink),
      m_ringBuffer(ringBuffer),
      m_receiver(receiver),
      m_monitoringRunning(monitoringRunning) {
    m_device = ReadDeviceInformation(m_devicePath, nullptr, info, sink);
    if (!m_device) {
        ShowLastWin32Error(sink, kDeviceOpenErrorPrefix);
        m_openFailed = true;
    }
}

CMonitorObj::~CMonitorObj() {
    win32::CloseHandle(m_stopEvent);
    win32::CloseHandle(m_dataEvent);
    win32::CloseHandle(m_hKyouseiBreakEvent);
    if (m_device) win32::CloseHandle(m_device);
}

bool CMonitorObj::Request(std::uint32_t code, std::span<std::uint8_t> block) const {
    std::uint32_t returned = 0;
    return win32::DeviceIoControl(m_device, code, block, block, returned);
}

std::uint32_t CMonitorObj::DriverSetting(std::uint32_t& driverBufferSize, std::uint32_t logMaxXferSize,
                                         bool applicationMode, bool ring, bool overrunStop) {
    m_applicationMode = applicationMode;
    m_ring = ring;
    m_overrunStop = overrunStop;
    m_logMaxXferSize = logMaxXferSize;
    // With the default 524288-byte data limit, a record may take 524288 + 65588 = 589876 bytes.
    m_maxRecordSize = logMaxXferSize + kRecordSizeAllowance;

    protocol::SetMonitorBufBlock buffer{};
    buffer.header.size = sizeof buffer;
    buffer.size = driverBufferSize;
    if (!Request(protocol::IOCTL_ZEB_SET_MONITOR_BUF, BytesOf(buffer))) return kStatusSystemCallFailed;
    const std::uint32_t bufferStatus = MapDriverResult(buffer.header.wMonitorFlag, buffer.result);
    // This return and the one after it come before the size is stored, so on failure both
    // `driverBufferSize` and m_driverBufferSize keep their old values.
    if (bufferStatus == kStatusDeviceRemoved) {
        DebugTrace(" IOCTL_ZEB_SET_MONITOR_BUF : REMOVE_DEVICE!! \n");
        return bufferStatus;
    }
    if (bufferStatus != kStatusSuccess) return bufferStatus;
    DebugTrace(" IOCTL_ZEB_SET_MONITOR_BUF : Request DriverBufSize : %u => KAKUHO SIZE: %u\n",
               driverBufferSize, buffer.size);
    // The driver may grant a size other than the one requested; its answer replaces the caller's
    // value.
    driverBufferSize = buffer.size;
    m_driverBufferSize = buffer.size;

    protocol::SetMaxXferSizeBlock xfer{};
    xfer.header.size = sizeof xfer;
    xfer.maxXferSize = logMaxXferSize;
    if (!Request(protocol::IOCTL_ZEB_SET_MAX_XFER_SIZE, BytesOf(xfer))) return kStatusSystemCallFailed;
    const std::uint32_t xferStatus = MapDriverResult(xfer.header.wMonitorFlag, xfer.result);
    // By this point the driver already holds the new buffer size, even if setting the transfer
    // size fails.
    if (xferStatus != kStatusSuccess) return xferStatus;
    DebugTrace(" Driver BufSize = %u (%u MB)\n", m_driverBufferSize, m_driverBufferSize / kMiB);
    DebugTrace(" Log DataSize = %u (%u KB)\n", logMaxXferSize, logMaxXferSize / 1024);
    return kStatusSuccess;
}

std::uint32_t CMonitorObj::DriverSetting2(std::uint32_t sizeLimit, bool freeRun,
                                          const protocol::TriggerBlock* trigger) {
    // Any buffer from an earlier call is released first, so a call that is not a free-run
    // application-monitor call leaves KaisekiBuffer() empty.
    m_kaisekiBuffer.reset();
    m_kaisekiBufferSize = 0;
    if (m_applicationMode && freeRun) {
        // The nothrow form turns an allocation failure into an error box and kStatusMemoryError
        // rather than an exception.
        m_kaisekiBuffer.reset(new (std::nothrow) std::uint8_t[m_maxRecordSize]);
        if (!m_kaisekiBuffer) {
            DebugTrace("allocate  KaisekiBuffer(size=%u)   Failed...\n", m_maxRecordSize);
            m_sink.ShowMessage({std::string(kAnalysisBufferFailedText),
                                document::MessageIcon::Error,
                                document::MessageButtons::Ok,
                                {}});
            return kStatusMemoryError;
        }
        m_kaisekiBufferSize = m_maxRecordSize;
        DebugTrace("===*** allocate  KaisekiBuffer new (size=%u)  adrs:0x%p !!! ***===\n", m_maxRecordSize,
                   static_cast<void*>(m_kaisekiBuffer.get()));
    }

    protocol::AppMonitorBlock app{};
    app.header.size = sizeof app;
    // The size limit is always sent, but the driver is told to apply it only in free-run.
    app.options = freeRun ? protocol::APP_MONITOR_OPTION_SIZE_LIMIT : 0;
    app.sizeLimit = sizeLimit;
    if (!Request(protocol::IOCTL_ZEB_SET_APP_MONITOR, BytesOf(app))) return kStatusSystemCallFailed;
    if (app.result != protocol::ZEB_RESULT_DONE) {
        DebugTrace(" IOCTL_ZEB_SET_APP_MONITOR : ERROR!! status = 0x%X\n", app.result);
        return MapDriverResult(app.header.wMonitorFlag, app.result);
    }

    // With no trigger, no trigger request is sent.
    if (trigger == nullptr) return kStatusSuccess;
    protocol::AppTriggerBlock block{};
    block.header.size = sizeof block;
    block.trigger = *trigger;
    if (!Request(protocol::IOCTL_ZEB_SET_APP_TRIGGER, BytesOf(block))) return kStatusSystemCallFailed;
    if (block.result != protocol::ZEB_RESULT_DONE) {
        DebugTrace(" IOCTL_ZEB_SET_APP_TRIGGER : ERROR!! status = 0x%X\n", block.result);
        return MapDriverResult(block.header.wMonitorFlag, block.result);
    }
    return kStatusSuccess;
}

void CMonitorObj::Prepare() {
    // A stop requested before Prepare is cleared here and has no effect on the run.
    m_stopRequest.store(false, std::memory_order_release);
    win32::CloseHandle(m_stopEvent);
    win32::CloseHandle(m_dataEvent);
    win32::CloseHandle(m_hKyouseiBreakEvent);
    m_stopEvent = win32::CreateEvent(true, false);
    // The data event is created again only in application-monitor mode with a ring buffer.
    if (m_applicationMode && m_ringBuffer != nullptr) m_dataEvent = win32::CreateEvent(false, false);
    m_hKyouseiBreakEvent = win32::CreateEvent(true, false);
    m_startTime = {};
    m_stopTime = {};
}

std::uint32_t CMonitorObj::Start() {
    protocol::StartBlock block{};
    block.header.size = sizeof block;
    if (m_applicationMode) {
        // In the request the flag word carries the start options; in answers the same field is
        // read as the driver's flags.
        block.header.wMonitorFlag = protocol::kStartOptionsAppMonitor;
    } else {
        block.header.wMonitorFlag =
            m_ring ? protocol::kStartOptionsDriverFreeRun : protocol::kStartOptionsDriverOneShot;
    }
    DebugTrace("\n\n ******  Start Monitoring!!!  ****** \n\n");
    // This local start time is only provisional: Stop replaces it with the driver's time.
    m_startTime = common::LocalTimeNow();
    DebugTrace(" *** Start Clock Time : [%02u:%02u:%02u.%u] *** \n", m_startTime.wHour, m_startTime.wMinute,
               m_startTime.wSecond, m_startTime.wMilliseconds);

    if (!Request(protocol::IOCTL_ZEB_START_MONITOR, BytesOf(block))) return kStatusSystemCallFailed;
    if (block.result == protocol::ZEB_RESULT_DONE) {
        m_running = true;
        m_holdsCapture = true;
        return kStatusSuccess;
    }
    DebugTrace(" START MONITOR : ERROR!! status = 0x%X\n", block.result);
    return MapDriverResult(block.header.wMonitorFlag, block.result);
}

bool CMonitorObj::Stop() {
    // The stop event is signalled before the request, so threads waiting on it wake even when the
    // request fails.
    if (m_stopEvent) win32::SetEvent(m_stopEvent);
    protocol::StopBlock block{};
    if (!Request(protocol::IOCTL_ZEB_STOP_MONITOR, BytesOf(block))) return false;
    // Once the request reaches the driver this is set, even when the result is not DONE; in that
    // case m_running stays true.
    m_holdsCapture = true;
    if (block.result != protocol::ZEB_RESULT_DONE) {
        DebugTrace(" STOP MONITOR : ERROR!! status = 0x%X\n", block.result);
    } else {
        m_running = false;
    }
    // The times are taken from the answer even when the result is not DONE.
    m_startTime = block.startTime;
    m_stopTime = block.stopTime;
    DebugTrace(" *** Monitoring END Time : [%02u:%02u:%02u.%u] *** \n", m_stopTime.wHour, m_stopTime.wMinute,
               m_stopTime.wSecond, m_stopTime.wMilliseconds);
    return true;
}

void CMonitorObj::RequestStop() noexcept {
    // This release store pairs with the acquire load in StopRequested.
    m_stopRequest.store(true, std::memory_order_release);
    if (m_stopEvent) win32::SetEvent(m_stopEvent);
}

}  // namespace tenrec::engine
