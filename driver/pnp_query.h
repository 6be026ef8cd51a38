#pragma once
// Plug and Play queries the driver sends down its own stack: identifiers and device
// texts. Passive level (it waits for the answer).

#include "platform/kernel/device_object.h"

namespace tenrec::driver {

/// Sends IRP_MN_QUERY_ID or IRP_MN_QUERY_DEVICE_TEXT to `lowerDevice` and waits. On success
/// `result` is the answer's pool buffer (a UTF-16 string or string list), which the caller
/// frees with ExFreePool; null otherwise.
kernel::NTSTATUS QueryDeviceId(kernel::PDEVICE_OBJECT lowerDevice, kernel::ULONG idType,
                               kernel::PWSTR& result) noexcept;
kernel::NTSTATUS QueryDeviceText(kernel::PDEVICE_OBJECT lowerDevice, kernel::ULONG textType,
                                 kernel::LCID locale, kernel::PWSTR& result) noexcept;

}  // namespace tenrec::driver
