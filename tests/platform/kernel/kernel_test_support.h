#pragma once
// Small drivers and folders for the kernel suites: a test driver whose devices
// dispatch to a std::function the test sets, and a temporary folder that
// removes itself.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/kernel/drive_paths.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/wdm.h"

namespace tenrec::kernel::testing {

using Dispatch = std::function<NTSTATUS(PDEVICE_OBJECT, PIRP)>;

/// What a test device does with every request; the device's extension points to it.
struct TestDevice {
    Dispatch dispatch;
    PDEVICE_OBJECT self = nullptr;
    PDEVICE_OBJECT lower = nullptr;  // set by Attach
};

/// A driver (service `name`) whose every major function calls the device's TestDevice::dispatch.
[[nodiscard]] PDRIVER_OBJECT LoadTestDriver(std::u16string_view name);

/// Creates a device of `driver` for `device` (optionally named) and clears DO_DEVICE_INITIALIZING.
NTSTATUS CreateTestDevice(PDRIVER_OBJECT driver, TestDevice& device, std::u16string_view name = {});

/// Attaches `upper` above `lower`'s stack.
void Attach(TestDevice& upper, TestDevice& lower);

/// Completes the IRP with `status` and returns it (a dispatch routine's last line).
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0);

/// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace tenrec::kernel::testing
