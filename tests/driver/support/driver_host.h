#pragma once
// The filter driver loaded into the kernel stand-in as the I/O manager loads it, with
// its own device directory and registry, and the device stacks it is attached to.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "driver/device_extension.h"
#include "fake_usb_bus.h"
#include "platform/registry/registry.h"

namespace tenrec::driver::test {

class DriverHost {
public:
    /// Fresh device and registry directories; the driver is not loaded yet, so that a test
    /// can set registry values first.
    DriverHost();
    ~DriverHost();
    DriverHost(const DriverHost&) = delete;
    DriverHost& operator=(const DriverHost&) = delete;

    /// Sets a value of the driver's service key.
    void SetDword(std::string_view name, std::uint32_t value);
    void SetString(std::string_view name, std::u16string_view value);
    void SetBinary(std::string_view name, std::vector<std::uint8_t> bytes);

    /// Calls DriverEntry (with `entry`, default the driver's own) through the kernel's loader.
    void Load(kernel::PDRIVER_INITIALIZE entry = nullptr);
    [[nodiscard]] kernel::PDRIVER_OBJECT Driver() const noexcept { return m_driver; }
    [[nodiscard]] const std::filesystem::path& DeviceDirectory() const noexcept { return m_devices; }
    [[nodiscard]] const std::filesystem::path& Root() const noexcept { return m_root; }
    /// Where the Windows drive C: lies.
    [[nodiscard]] std::filesystem::path DriveC() const { return m_root / "drives" / "c"; }

private:
    std::filesystem::path m_root;
    std::filesystem::path m_devices;
    std::filesystem::path m_registryRoot;
    kernel::PDRIVER_OBJECT m_driver = nullptr;
};

/// Answer of a control request sent through the I/O manager.
struct ControlReply {
    kernel::NTSTATUS status = 0;
    std::size_t information = 0;
    std::vector<std::uint8_t> output;  // as copied back to the caller's buffer
};

/// One URB sent down a stack, possibly completing later.
class UrbRequest {
public:
    UrbRequest(kernel::PDEVICE_OBJECT top, void* urb);
    /// The status IoCallDriver returned (STATUS_PENDING when the bus pended it).
    [[nodiscard]] kernel::NTSTATUS Sent() const noexcept { return m_sent; }
    /// Waits for the completion; the final status.
    kernel::NTSTATUS Wait();

private:
    kernel::KEVENT m_done{};
    kernel::IO_STATUS_BLOCK m_status{};
    kernel::NTSTATUS m_sent = 0;
};

/// A USB device's stack with the filter attached, as the Plug and Play manager builds it.
class FilterStack {
public:
    /// AddDevice, then IRP_MN_START_DEVICE through the stack.
    FilterStack(DriverHost& host, FakeUsbDevice& device);
    /// Removes the device when the test did not.
    ~FilterStack();
    FilterStack(const FilterStack&) = delete;
    FilterStack& operator=(const FilterStack&) = delete;

    [[nodiscard]] kernel::NTSTATUS AddStatus() const noexcept { return m_addStatus; }
    [[nodiscard]] kernel::PDEVICE_OBJECT Filter() const noexcept { return m_filter; }
    [[nodiscard]] DEVICE_EXTENSION& Extension() const noexcept { return *ExtensionOf(m_filter); }
    [[nodiscard]] MonitorState& Monitor() const noexcept { return Extension().monitor; }
    [[nodiscard]] kernel::PDEVICE_OBJECT Control() const noexcept { return Extension().controlDevice; }

    /// Submits a URB and waits for its completion.
    kernel::NTSTATUS Submit(void* urb);
    /// A control request to the control device (METHOD_BUFFERED or OUT_DIRECT as the code says).
    ControlReply Control(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t outputLength);
    /// A Plug and Play request sent to the top of the stack.
    kernel::IO_STATUS_BLOCK Pnp(kernel::UCHAR minor);
    /// IRP_MJ_CREATE / IRP_MJ_CLOSE on the control device, as opening and closing a handle do.
    kernel::NTSTATUS OpenHandle();
    kernel::NTSTATUS CloseHandle();
    /// IRP_MN_REMOVE_DEVICE; the filter is gone afterwards.
    kernel::IO_STATUS_BLOCK Remove();
    [[nodiscard]] bool Removed() const noexcept { return m_removed; }

private:
    kernel::IO_STATUS_BLOCK SendMajor(kernel::PDEVICE_OBJECT device, kernel::UCHAR major);

    FakeUsbDevice& m_device;
    kernel::NTSTATUS m_addStatus = 0;
    kernel::PDEVICE_OBJECT m_filter = nullptr;
    bool m_removed = false;
    kernel::FILE_OBJECT m_file{};
};

}  // namespace tenrec::driver::test
