#pragma once
// One port of the virtual hub: the physical device object of a plugged device and
// the host controller work behind it. URBs are executed on the port's own thread,
// in order, each after the latency the bus would take, and completed from there
// at DISPATCH_LEVEL as a DPC would. Transfers the device cannot answer yet stay
// pending until it has data, their pipe is aborted, their sender cancels them or the
// device goes away.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/kernel/wdm.h"
#include "usbsim/usb_device.h"

namespace tenrec::usbsim {

/// Bus timing of a port. Zero latencies complete as fast as the port thread can.
struct PortTiming {
    std::chrono::microseconds controlLatency{200};
    std::chrono::microseconds transferLatency{125};
    /// Bytes the bus moves per microsecond on bulk pipes (480 Mbit/s high speed gives ~40).
    std::uint32_t bytesPerMicrosecond = 40;
};

/// The NTSTATUS a completed URB carries with its USBD status.
[[nodiscard]] kernel::NTSTATUS NtStatusForUsbd(kernel::USBD_STATUS status) noexcept;

class VirtualPort {
public:
    /// Creates the PDO "\Device\USBPDO-<n>" of `device` on port `portNumber` with its properties.
    VirtualPort(kernel::PDRIVER_OBJECT busDriver, std::shared_ptr<UsbDevice> device, int portNumber,
                PortTiming timing);
    /// Stops the port thread, fails what is still pending and deletes the PDO. The stack above
    /// must be gone (removed) by then.
    ~VirtualPort();
    VirtualPort(const VirtualPort&) = delete;
    VirtualPort& operator=(const VirtualPort&) = delete;

    [[nodiscard]] kernel::PDEVICE_OBJECT Pdo() const noexcept { return m_pdo; }
    [[nodiscard]] UsbDevice& Device() const noexcept { return *m_device; }
    [[nodiscard]] int PortNumber() const noexcept { return m_portNumber; }
    [[nodiscard]] bool Valid() const noexcept { return m_pdo != nullptr; }

    /// The device left the bus: pending URBs complete with USBD_STATUS_CANCELED, later ones fail
    /// with USBD_STATUS_DEVICE_GONE.
    void Disconnect();
    /// URBs completed so far.
    [[nodiscard]] std::uint64_t CompletedCount() const noexcept {
        return m_completed.load(std::memory_order_relaxed);
    }
    /// Blocks until every transfer queued before the call has been executed: completed (its
    /// completion routines have run) or parked because the device has nothing for it yet.
    /// Work queued later (a read sent again from a completion) is not waited for. False when
    /// the deadline passed first.
    [[nodiscard]] bool WaitQueuedWorkDone(std::chrono::steady_clock::time_point deadline);
    /// Transfers parked because the device had nothing for them yet.
    [[nodiscard]] std::size_t ParkedCount() const;
    void SetTiming(PortTiming timing);

    // The bus driver's dispatch routines.
    kernel::NTSTATUS DispatchInternalControl(kernel::PIRP irp);
    kernel::NTSTATUS DispatchPnp(kernel::PIRP irp);

    /// Plug and Play identifiers (UTF-16, lists NUL-separated and ended by an empty string).
    [[nodiscard]] std::u16string DeviceId() const;
    [[nodiscard]] std::u16string HardwareIds() const;
    [[nodiscard]] std::u16string CompatibleIds() const;
    [[nodiscard]] std::u16string InstanceId() const;
    [[nodiscard]] std::u16string LocationText() const;

private:
    struct Work {
        kernel::PIRP irp = nullptr;
        std::chrono::steady_clock::time_point due;
        bool timedOut = false;     // a control transfer whose timeout ran out
        std::uint64_t ticket = 0;  // order of queueing, for WaitQueuedWorkDone
    };

    void Run();
    void Execute(Work work);
    [[nodiscard]] bool QueuedBefore(std::uint64_t ticket) const;  // called with m_mutex held
    /// Runs the URB against the device; false when the device answered NotReady.
    bool Perform(kernel::URB& urb);
    void Complete(kernel::PIRP irp, kernel::USBD_STATUS status);
    void Enqueue(kernel::PIRP irp, std::chrono::microseconds latency);
    void Wake();
    /// Takes a parked IRP back from its cancel routine; false when the routine has it already.
    static bool Unpark(kernel::PIRP irp) noexcept;
    static void CancelParked(kernel::PDEVICE_OBJECT pdo, kernel::PIRP irp);
    void CancelPipe(kernel::USBD_PIPE_HANDLE pipe);
    [[nodiscard]] std::chrono::microseconds LatencyOf(const kernel::URB& urb) const;
    /// Nothing queued or running on the port thread (and the device still there).
    [[nodiscard]] bool Idle() const;
    kernel::USBD_STATUS SelectConfiguration(kernel::URB& urb);
    kernel::USBD_STATUS SelectInterface(kernel::URB& urb);
    kernel::USBD_STATUS FillInterface(kernel::USBD_INTERFACE_INFORMATION& info, std::size_t room);
    [[nodiscard]] kernel::USBD_PIPE_HANDLE PipeHandleFor(std::uint8_t endpoint);
    [[nodiscard]] bool EndpointOf(kernel::USBD_PIPE_HANDLE pipe, std::uint8_t& endpoint) const;

    std::shared_ptr<UsbDevice> m_device;
    int m_portNumber;
    kernel::PDEVICE_OBJECT m_pdo = nullptr;
    std::atomic<std::uint64_t> m_completed{0};
    /// Wakes from the device so far (changed under m_mutex): a transfer the device answered
    /// NotReady is asked again instead of parked when a wake came in between.
    std::atomic<std::uint64_t> m_wakes{0};

    mutable std::mutex m_mutex;  // guards everything below
    std::condition_variable m_wake;
    std::condition_variable m_executed;  // after each executed transfer
    std::deque<Work> m_queue;            // in execution order
    std::uint64_t m_nextTicket = 1;
    std::uint64_t m_executing = 0;      // ticket of the transfer the port thread runs, 0 for none
    std::deque<kernel::PIRP> m_parked;  // the device had nothing for them yet
    std::map<std::uint8_t, kernel::USBD_PIPE_HANDLE> m_pipes;  // by endpoint address
    PortTiming m_timing;
    std::chrono::steady_clock::time_point m_busFree;  // when the bus finishes what is queued
    bool m_gone = false;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace tenrec::usbsim
