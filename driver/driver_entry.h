#pragma once
// The driver's entry points as the kernel calls them.

#include "platform/kernel/device_object.h"

namespace tenrec::driver {

/// Keeps a copy of the registry path, reads the driver-wide values and sets the dispatch
/// entry points, the add-device routine and the unload routine.
kernel::NTSTATUS DriverEntry(kernel::PDRIVER_OBJECT driverObject,
                             kernel::PUNICODE_STRING registryPath) noexcept;

/// Creates and attaches the filter device and its control device for one USB device.
kernel::NTSTATUS AddDevice(kernel::PDRIVER_OBJECT driverObject,
                           kernel::PDEVICE_OBJECT physicalDeviceObject) noexcept;

void DriverUnload(kernel::PDRIVER_OBJECT driverObject) noexcept;

// Dispatch routines; each looks at the device's kind.
kernel::NTSTATUS DispatchCreate(kernel::PDEVICE_OBJECT device, kernel::PIRP irp) noexcept;
kernel::NTSTATUS DispatchClose(kernel::PDEVICE_OBJECT device, kernel::PIRP irp) noexcept;
kernel::NTSTATUS DispatchDeviceControl(kernel::PDEVICE_OBJECT device, kernel::PIRP irp) noexcept;
kernel::NTSTATUS DispatchInternalDeviceControl(kernel::PDEVICE_OBJECT device, kernel::PIRP irp) noexcept;
kernel::NTSTATUS DispatchFlushOrShutdown(kernel::PDEVICE_OBJECT device, kernel::PIRP irp) noexcept;
kernel::NTSTATUS DispatchPower(kernel::PDEVICE_OBJECT device, kernel::PIRP irp) noexcept;
kernel::NTSTATUS DispatchPnp(kernel::PDEVICE_OBJECT device, kernel::PIRP irp) noexcept;
kernel::NTSTATUS DispatchOther(kernel::PDEVICE_OBJECT device, kernel::PIRP irp) noexcept;

}  // namespace tenrec::driver
