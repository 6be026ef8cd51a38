#pragma once
// The engine's diagnostic traces: the steps of a monitoring run as a developer follows them.
// Never shown to the user. Each trace is formatted into at most 512 characters and written to
// stderr when tracing is on (TENREC_DEBUG_TRACE=1 in the environment, or EnableDebugTrace);
// otherwise it is dropped before it is formatted.

#include <functional>
#include <string_view>

namespace tenrec::engine {

/// Longest trace text, terminating zero included; longer ones are cut.
inline constexpr int kDebugTraceMaxChars = 512;

/// Switches tracing on or off for the whole process (overrides the environment).
void EnableDebugTrace(bool on) noexcept;

/// Whether traces are written at all.
[[nodiscard]] bool DebugTraceEnabled() noexcept;

/// Receives every trace instead of stderr while set (tests); an empty function restores stderr.
/// Setting a receiver switches tracing on.
void SetDebugTraceReceiver(std::function<void(std::string_view)> receiver);

/// Formats and writes one trace (printf conventions).
void DebugTrace(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

}  // namespace tenrec::engine
