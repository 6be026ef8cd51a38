/*
 * Formats each trace into a fixed stack buffer and cuts it to kMaxDebugPrintChars. It then passes
 * the trace, under a global mutex, to the host's sink, or with no sink to stderr when
 * TENREC_KERNEL_DEBUG is non-empty. The mutex also keeps traces from interleaving.
 */
#include "platform/kernel/debug_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/kernel/ntstatus.h"

namespace tenrec::kernel {
namespace {

std::mutex g_sinkMutex;
std::function<void(std::string_view)> g_sink;  // guarded by g_sinkMutex

}  // namespace

ULONG DbgPrint(const char* format, ...) noexcept {
    // The extra byte holds vsnprintf's terminating NUL.
    char text[kMaxDebugPrintChars + 1];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) {
        return static_cast<ULONG>(STATUS_INVALID_PARAMETER);
    }
    // vsnprintf returns the untruncated length, so a 700-character trace yields 700 here and a
    // view of 512.
    const std::string_view trace(text, static_cast<std::size_t>(length) < kMaxDebugPrintChars
                                           ? static_cast<std::size_t>(length)
                                           : kMaxDebugPrintChars);
    // The lock is held during the sink call, so the sink never runs concurrently with itself or
    // with SetDebugPrintSink.
    std::lock_guard lock(g_sinkMutex);
    if (g_sink) {
        g_sink(trace);
    } else if (const char* enabled = std::getenv("TENREC_KERNEL_DEBUG");
               enabled != nullptr && *enabled != '\0') {
        std::fprintf(stderr, "%.*s", static_cast<int>(trace.size()), trace.data());
    }
    return static_cast<ULONG>(STATUS_SUCCESS);
}

void SetDebugPrintSink(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

}  // namespace tenrec::kernel
