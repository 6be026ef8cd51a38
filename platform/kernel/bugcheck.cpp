/*
 * Turns a broken kernel rule into the end of the process. The check code is given a name, and that
 * name is printed to stderr with the caller's description and two parameters before the process
 * aborts.
 */
#include "platform/kernel/bugcheck.h"

#include <cstdio>
#include <cstdlib>

namespace tenrec::kernel {
namespace {

// Names only the codes declared in bugcheck.h; any other code prints as UNKNOWN.
const char* BugCheckName(ULONG code) noexcept {
    switch (code) {
        case IRQL_NOT_GREATER_OR_EQUAL:
            return "IRQL_NOT_GREATER_OR_EQUAL";
        case IRQL_NOT_LESS_OR_EQUAL:
            return "IRQL_NOT_LESS_OR_EQUAL";
        case SPIN_LOCK_ALREADY_OWNED:
            return "SPIN_LOCK_ALREADY_OWNED";
        case SPIN_LOCK_NOT_OWNED:
            return "SPIN_LOCK_NOT_OWNED";
        case NO_MORE_IRP_STACK_LOCATIONS:
            return "NO_MORE_IRP_STACK_LOCATIONS";
        case MULTIPLE_IRP_COMPLETE_REQUESTS:
            return "MULTIPLE_IRP_COMPLETE_REQUESTS";
        case INVALID_WORK_QUEUE_ITEM:
            return "INVALID_WORK_QUEUE_ITEM";
        case BAD_POOL_CALLER:
            return "BAD_POOL_CALLER";
        case DRIVER_VERIFIER_IOMANAGER_VIOLATION:
            return "DRIVER_VERIFIER_IOMANAGER_VIOLATION";
        case WORKER_THREAD_RETURNED_AT_BAD_IRQL:
            return "WORKER_THREAD_RETURNED_AT_BAD_IRQL";
        default:
            return "UNKNOWN";
    }
}

}  // namespace

void KeBugCheckEx(ULONG code, const char* what, ULONG_PTR parameter1, ULONG_PTR parameter2) noexcept {
    // The two parameters are widened to size_t so they match the %zx conversions.
    std::fprintf(stderr, "*** STOP 0x%08X (%s): %s [0x%zx, 0x%zx]\n", code, BugCheckName(code), what,
                 static_cast<std::size_t>(parameter1), static_cast<std::size_t>(parameter2));
    // Flushed before abort, which need not flush open streams, so the STOP line is not lost.
    std::fflush(stderr);
    std::abort();
}

}  // namespace tenrec::kernel
