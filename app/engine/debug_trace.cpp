/*
 * Decides once per process whether diagnostic traces are written, formats each trace into a fixed
 * stack buffer, and hands it either to a receiver function set by tests or to stderr. An atomic
 * flag, checked before any formatting, gates every trace, and one mutex-guarded receiver
 * serialises delivery.
 */
#include "app/engine/debug_trace.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tenrec::engine {
namespace {

bool EnvironmentAsksForTraces() noexcept {
    const char* value = std::getenv("TENREC_DEBUG_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::atomic<bool>& EnabledFlag() noexcept {
    // Initialised once, on first use, so the environment is read only then and later changes to it
    // have no effect.
    static std::atomic<bool> enabled{EnvironmentAsksForTraces()};
    return enabled;
}

struct Receiver {
    std::mutex lock;  // guards function and serialises the writes
    std::function<void(std::string_view)> function;
};

Receiver& TheReceiver() {
    static Receiver receiver;
    return receiver;
}

}  // namespace

void EnableDebugTrace(bool on) noexcept { EnabledFlag().store(on, std::memory_order_relaxed); }

bool DebugTraceEnabled() noexcept { return EnabledFlag().load(std::memory_order_relaxed); }

void SetDebugTraceReceiver(std::function<void(std::string_view)> receiver) {
    Receiver& r = TheReceiver();
    const std::lock_guard guard(r.lock);
    const bool set = static_cast<bool>(receiver);
    r.function = std::move(receiver);
    if (set) EnableDebugTrace(true);
}

void DebugTrace(const char* format, ...) noexcept {
    if (!DebugTraceEnabled()) return;
    char text[kDebugTraceMaxChars];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return;
    // vsnprintf returns the full length wanted, not what fit: a 600-character trace gives 600,
    // which is clamped here to 511.
    const std::size_t shown = std::min(static_cast<std::size_t>(length), sizeof text - 1);

    Receiver& r = TheReceiver();
    // Held during the receiver call too, so a receiver never runs on two threads at once and
    // stderr writes do not interleave.
    const std::lock_guard guard(r.lock);
    if (r.function) {
        try {
            r.function(std::string_view(text, shown));
        } catch (...) {
            // A trace must never end a worker thread.
        }
        return;
    }
    std::fwrite(text, 1, shown, stderr);
}

}  // namespace tenrec::engine
