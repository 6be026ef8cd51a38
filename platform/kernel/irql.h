#pragma once
// Interrupt request levels. Nothing is masked on Linux, but each thread keeps
// its level so that the rules the driver must follow (no waiting, no paged
// memory, no file I/O at DISPATCH_LEVEL) are checked as Windows checks them.

#include "platform/kernel/types.h"

namespace tenrec::kernel {

inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;
inline constexpr KIRQL HIGH_LEVEL = 15;

/// The calling thread's level (PASSIVE_LEVEL for a new thread).
[[nodiscard]] KIRQL KeGetCurrentIrql() noexcept;
/// Raises the calling thread's level; raising to a lower level is a bug check.
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) noexcept;
/// Lowers the calling thread's level; lowering to a higher level is a bug check.
void KeLowerIrql(KIRQL newIrql) noexcept;
/// KeRaiseIrql(DISPATCH_LEVEL, ...), returning the old level.
[[nodiscard]] KIRQL KeRaiseIrqlToDpcLevel() noexcept;

/// Bug check (IRQL_NOT_LESS_OR_EQUAL) unless the caller runs at `maximum` or below.
void CheckIrqlAtMost(KIRQL maximum, const char* operation) noexcept;

}  // namespace tenrec::kernel
