/*
 * Aliases the kernel's NTSTATUS as NtStatus and gives driver-namespace names to the six kernel
 * status values that control requests are answered with; each constant equals its kernel
 * counterpart.
 */
#pragma once
// NTSTATUS values the driver answers control requests with.

#include "platform/kernel/ntstatus.h"

namespace tenrec::driver {

using NtStatus = kernel::NTSTATUS;

inline constexpr NtStatus kStatusSuccess = kernel::STATUS_SUCCESS;
inline constexpr NtStatus kStatusDeviceBusy = kernel::STATUS_DEVICE_BUSY;
inline constexpr NtStatus kStatusNotImplemented = kernel::STATUS_NOT_IMPLEMENTED;
inline constexpr NtStatus kStatusBufferTooSmall = kernel::STATUS_BUFFER_TOO_SMALL;
inline constexpr NtStatus kStatusNotSupported = kernel::STATUS_NOT_SUPPORTED;
inline constexpr NtStatus kStatusInvalidBufferSize = kernel::STATUS_INVALID_BUFFER_SIZE;

}  // namespace tenrec::driver
