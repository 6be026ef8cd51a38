#pragma once
// NTSTATUS values the driver answers with.

#include <cstdint>

namespace tenrec::driver {

using NtStatus = std::uint32_t;

inline constexpr NtStatus kStatusSuccess = 0x00000000;
inline constexpr NtStatus kStatusDeviceBusy = 0x80000011;
inline constexpr NtStatus kStatusNotImplemented = 0xC0000002;
inline constexpr NtStatus kStatusBufferTooSmall = 0xC0000023;
inline constexpr NtStatus kStatusNotSupported = 0xC00000BB;
inline constexpr NtStatus kStatusInvalidBufferSize = 0xC0000206;

}  // namespace tenrec::driver
