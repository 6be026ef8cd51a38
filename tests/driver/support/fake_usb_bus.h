#pragma once
// A scriptable USB bus driver for the driver's tests: one physical device object per
// FakeUsbDevice, which answers Plug and Play queries with fixed identifiers and texts
// and completes URBs the way a test tells it to (at once, later from the test, or on
// another thread).

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/driver_loader.h"
#include "platform/kernel/wdm.h"

namespace tenrec::driver::test {

/// How the bus completes one URB.
enum class UrbCompletion {
    Now,          // completed inside the call, as a synchronous bus would
    Pending,      // pended; the test completes it with CompletePending()
    OtherThread,  // pended and completed by the bus's own worker thread
    AtDispatch,   // completed inside the call at DISPATCH_LEVEL, as from a DPC
};

class FakeUsbDevice {
public:
    /// Called for every URB before it is completed: may change the URB (status, length,
    /// data) and returns how to complete it.
    using UrbScript = std::function<UrbCompletion(kernel::URB& urb)>;

    FakeUsbDevice();
    ~FakeUsbDevice();  // completes what is still pending and deletes the PDO
    FakeUsbDevice(const FakeUsbDevice&) = delete;
    FakeUsbDevice& operator=(const FakeUsbDevice&) = delete;

    [[nodiscard]] kernel::PDEVICE_OBJECT Pdo() const noexcept { return m_pdo; }
    void SetUrbScript(UrbScript script);
    /// Completes the oldest pended URB; false when none is pending.
    bool CompletePending();
    [[nodiscard]] std::size_t PendingCount();
    /// Blocks until the worker thread has completed every URB handed to it.
    void DrainWorker();

    // Answers to Plug and Play queries (UTF-16; lists hold NUL-separated strings).
    std::u16string deviceId = u"USB\\VID_1234&PID_5678";
    std::u16string hardwareIds =
        std::u16string(u"USB\\VID_1234&PID_5678&REV_0100\0USB\\VID_1234&PID_5678\0", 53);
    std::u16string compatibleIds = std::u16string(u"USB\\Class_08&SubClass_06&Prot_50\0USB\\Class_08\0", 46);
    std::u16string instanceId = u"5&2a1c3e&0&1";
    std::u16string description = u"Fake Mass Storage";
    std::u16string location = u"Port_#0001.Hub_#0002";
    /// Last locale a device text query asked for.
    kernel::LCID lastTextLocale = 0;
    /// Status the bus answers IRP_MN_START_DEVICE with.
    kernel::NTSTATUS startStatus = kernel::STATUS_SUCCESS;
    /// Number of requests the bus received, by major function (URBs come on several threads).
    std::array<std::atomic<int>, kernel::IRP_MJ_MAXIMUM_FUNCTION + 1> received{};

    // Used by the bus driver's dispatch routines.
    kernel::NTSTATUS HandleUrb(kernel::PIRP irp);
    kernel::NTSTATUS HandlePnp(kernel::PIRP irp);

private:
    void WorkerLoop();
    static kernel::PWSTR PoolString(const std::u16string& text);

    kernel::PDEVICE_OBJECT m_pdo = nullptr;
    std::mutex m_mutex;
    UrbScript m_script;
    std::deque<kernel::PIRP> m_pending;  // guarded by m_mutex
    std::deque<kernel::PIRP> m_forWorker;
    std::condition_variable m_workerWake;
    std::condition_variable m_workerIdle;
    bool m_stopping = false;
    bool m_workerBusy = false;
    std::thread m_worker;
};

}  // namespace tenrec::driver::test
