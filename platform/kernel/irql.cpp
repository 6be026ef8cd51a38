/*
 * Keeps a per-thread interrupt request level and bug checks a raise to a lower level, a lower to a
 * higher level, or a call made above an allowed maximum.
 */
#include "platform/kernel/irql.h"

#include "platform/kernel/bugcheck.h"

namespace tenrec::kernel {
namespace {

// thread_local, so one thread's raises and lowers never change another thread's level.
thread_local KIRQL t_irql = PASSIVE_LEVEL;

}  // namespace

KIRQL KeGetCurrentIrql() noexcept { return t_irql; }

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) noexcept {
    if (newIrql < t_irql) {
        KeBugCheckEx(IRQL_NOT_GREATER_OR_EQUAL, "KeRaiseIrql to a lower level", t_irql, newIrql);
    }
    *oldIrql = t_irql;
    t_irql = newIrql;
}

void KeLowerIrql(KIRQL newIrql) noexcept {
    if (newIrql > t_irql) {
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, "KeLowerIrql to a higher level", t_irql, newIrql);
    }
    t_irql = newIrql;
}

KIRQL KeRaiseIrqlToDpcLevel() noexcept {
    KIRQL old = PASSIVE_LEVEL;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

void CheckIrqlAtMost(KIRQL maximum, const char* operation) noexcept {
    // A level equal to maximum passes: at DISPATCH_LEVEL, CheckIrqlAtMost(DISPATCH_LEVEL, ...)
    // returns, while CheckIrqlAtMost(PASSIVE_LEVEL, ...) bug checks.
    if (t_irql > maximum) {
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, operation, t_irql, maximum);
    }
}

}  // namespace tenrec::kernel
