#pragma once
// Interlocked operations on plain LONG and pointer fields (driver structures
// stay plain data; the operations are atomic through std::atomic_ref).

#include <atomic>

#include "platform/kernel/types.h"

namespace tenrec::kernel {

/// Returns the incremented value.
inline LONG InterlockedIncrement(LONG* addend) noexcept {
    return std::atomic_ref<LONG>(*addend).fetch_add(1) + 1;
}
/// Returns the decremented value.
inline LONG InterlockedDecrement(LONG* addend) noexcept {
    return std::atomic_ref<LONG>(*addend).fetch_sub(1) - 1;
}
/// Returns the value before the addition.
inline LONG InterlockedExchangeAdd(LONG* addend, LONG value) noexcept {
    return std::atomic_ref<LONG>(*addend).fetch_add(value);
}
/// Returns the value before the exchange.
inline LONG InterlockedExchange(LONG* target, LONG value) noexcept {
    return std::atomic_ref<LONG>(*target).exchange(value);
}
/// Stores `exchange` when the target equals `comparand`; returns the value found.
inline LONG InterlockedCompareExchange(LONG* destination, LONG exchange, LONG comparand) noexcept {
    std::atomic_ref<LONG>(*destination).compare_exchange_strong(comparand, exchange);
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID* target, PVOID value) noexcept {
    return std::atomic_ref<PVOID>(*target).exchange(value);
}
inline PVOID InterlockedCompareExchangePointer(PVOID* destination, PVOID exchange, PVOID comparand) noexcept {
    std::atomic_ref<PVOID>(*destination).compare_exchange_strong(comparand, exchange);
    return comparand;
}

}  // namespace tenrec::kernel
