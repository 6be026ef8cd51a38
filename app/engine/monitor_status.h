#pragma once
// mStatus: the run status of the monitoring engine, returned by the monitoring object's
// operations and by the monitor thread, and what the driver's block results map to.

#include <cstdint>

namespace tenrec::engine {

inline constexpr std::uint32_t kStatusSuccess = 0;
inline constexpr std::uint32_t kStatusAppBufferFull = 0x00000004;  // one-shot application buffer full
inline constexpr std::uint32_t kStatusDeviceRemoved = 0x00000080;
inline constexpr std::uint32_t kStatusNoStartBit = 0x80000001;          // driver result passed on
inline constexpr std::uint32_t kStatusRunning = 0x80000008;             // driver result passed on
inline constexpr std::uint32_t kStatusAppRingOverrun = 0x80001106;      // free-run application ring overran
inline constexpr std::uint32_t kStatusDriverOverrun = 0x80001202;       // MONITOR_FLAG_BIT_OVERRUN_STOP
inline constexpr std::uint32_t kStatusMemoryError = 0xA10C0000;         // analysis buffer or driver memory
inline constexpr std::uint32_t kStatusDriverBufferFailed = 0xA11CD000;  // driver result 0x80000004
inline constexpr std::uint32_t kStatusSystemCallFailed = 0xFFFFF000;    // DeviceIoControl failed
inline constexpr std::uint32_t kStatusOpenFailed = 0xFF001000;          // the device could not be opened

/// A status with any of these bits is an error for the caller.
inline constexpr std::uint32_t kStatusErrorMask = 0xFF0FF000;

/// A status with any of the bits of the error mask.
[[nodiscard]] constexpr bool IsErrorStatus(std::uint32_t status) noexcept {
    return (status & kStatusErrorMask) != 0;
}

/// The mStatus of a driver's answer: a removed device (the state word, unless it reads 0xFFFF,
/// or result 0xDEAD0001) gives 0x80; result 0x80000004 gives 0xA11CD000; others pass unchanged.
[[nodiscard]] std::uint32_t MapDriverResult(std::uint16_t monitorFlag, std::uint32_t result) noexcept;

}  // namespace tenrec::engine
