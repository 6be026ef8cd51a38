#pragma once
// The control requests that act on a device's capture state alone (everything but
// the three Plug and Play queries and the device property request, which need the
// device stack). Each runs at passive level in the caller's thread, concurrently with
// URB traffic.

#include <cstdint>
#include <span>

#include "driver/monitor_state.h"
#include "driver/status_codes.h"

namespace tenrec::driver {

struct ControlRequest {
    std::uint32_t code = 0;
    /// METHOD_BUFFERED: the block, max(input, output) bytes, input in its first bytes and
    /// the answer written over it. METHOD_OUT_DIRECT: the input.
    std::span<std::uint8_t> systemBuffer;
    std::uint32_t inputLength = 0;
    std::uint32_t outputLength = 0;
    /// METHOD_OUT_DIRECT: the output buffer mapped to system space; empty when it could
    /// not be mapped.
    std::span<std::uint8_t> directOutput;
};

struct ControlAnswer {
    NtStatus status = kStatusSuccess;
    std::uint32_t information = 0;  // bytes returned
};

/// Answers `request` when its code is one of the capture-state requests; returns false
/// for any other code, leaving `answer` untouched.
[[nodiscard]] bool HandleMonitorRequest(MonitorState& state, const ControlRequest& request,
                                        ControlAnswer& answer) noexcept;

/// The wMonitorFlag word: the basic bits, optionally the two stop bits, and for the
/// status request also the trigger and memory-error bits.
enum class FlagScope : std::uint8_t { Basic, WithStop, Status };
[[nodiscard]] std::uint16_t MonitorFlags(const MonitorState& state, FlagScope scope) noexcept;

}  // namespace tenrec::driver
