#pragma once
// The function driver's device object above the filter, and the two ways its
// class drivers send URBs down: synchronously (an I/O-manager-built request and an
// event, as a class driver's passive-level code does) and asynchronously with a
// reusable request and a completion routine (as a streaming driver keeps several
// transfers in flight).

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/kernel/wdm.h"

namespace tenrec::usbsim {

class FunctionDevice {
public:
    /// AddDevice of the function driver: creates the FDO and attaches it on top of `pdo`'s
    /// stack. nullptr (with `status`) on failure.
    [[nodiscard]] static std::unique_ptr<FunctionDevice> Create(kernel::PDEVICE_OBJECT pdo,
                                                                kernel::NTSTATUS& status);
    /// Deletes the FDO if the stack was never removed.
    ~FunctionDevice();
    FunctionDevice(const FunctionDevice&) = delete;
    FunctionDevice& operator=(const FunctionDevice&) = delete;

    [[nodiscard]] kernel::PDEVICE_OBJECT Fdo() const noexcept { return m_fdo; }
    [[nodiscard]] kernel::PDEVICE_OBJECT Lower() const noexcept { return m_lower; }
    /// Sends the URB down and waits for it; the request's final status.
    kernel::NTSTATUS Submit(kernel::URB& urb);
    /// Set by the function driver's REMOVE handling once the FDO is detached and deleted.
    [[nodiscard]] bool Removed() const noexcept { return m_removed.load(); }

    // Dispatch of the FDO (used by the function driver object).
    kernel::NTSTATUS DispatchPnp(kernel::PIRP irp);
    kernel::NTSTATUS DispatchPassDown(kernel::PIRP irp);

private:
    FunctionDevice() = default;

    kernel::PDEVICE_OBJECT m_fdo = nullptr;
    kernel::PDEVICE_OBJECT m_lower = nullptr;
    std::atomic<bool> m_removed{false};
};

/// A request allocated once and sent again and again, each time with one URB.
class AsyncUrb {
public:
    using Callback = void (*)(void* context, AsyncUrb& request, kernel::NTSTATUS status);

    AsyncUrb(FunctionDevice& device, Callback callback, void* context);
    ~AsyncUrb();
    AsyncUrb(const AsyncUrb&) = delete;
    AsyncUrb& operator=(const AsyncUrb&) = delete;

    [[nodiscard]] bool Valid() const noexcept { return m_irp != nullptr; }
    /// Sends `urb`; the callback runs at completion, on the completing thread (up to
    /// DISPATCH_LEVEL). The URB must stay alive until then.
    void Send(kernel::URB& urb);

private:
    static kernel::NTSTATUS OnComplete(kernel::PDEVICE_OBJECT, kernel::PIRP irp, kernel::PVOID context);

    FunctionDevice& m_device;
    kernel::PIRP m_irp = nullptr;
    Callback m_callback;
    void* m_context;
};

}  // namespace tenrec::usbsim
