#pragma once
// Where Windows stops the machine because a driver broke a kernel rule, the
// stand-in stops the process with the check's name and a description, so a
// test sees the driver fault at the line that made it.

#include "platform/kernel/types.h"

namespace tenrec::kernel {

inline constexpr ULONG IRQL_NOT_GREATER_OR_EQUAL = 0x09;
inline constexpr ULONG IRQL_NOT_LESS_OR_EQUAL = 0x0A;
inline constexpr ULONG SPIN_LOCK_ALREADY_OWNED = 0x0F;
inline constexpr ULONG SPIN_LOCK_NOT_OWNED = 0x10;
inline constexpr ULONG NO_MORE_IRP_STACK_LOCATIONS = 0x35;
inline constexpr ULONG MULTIPLE_IRP_COMPLETE_REQUESTS = 0x44;
inline constexpr ULONG INVALID_WORK_QUEUE_ITEM = 0x96;
inline constexpr ULONG BAD_POOL_CALLER = 0xC2;
inline constexpr ULONG DRIVER_VERIFIER_IOMANAGER_VIOLATION = 0xC9;
inline constexpr ULONG WORKER_THREAD_RETURNED_AT_BAD_IRQL = 0xE1;

/// Writes "*** STOP 0x<code> (<name>): <what>" to stderr and aborts the process.
[[noreturn]] void KeBugCheckEx(ULONG code, const char* what, ULONG_PTR parameter1 = 0,
                               ULONG_PTR parameter2 = 0) noexcept;

}  // namespace tenrec::kernel
