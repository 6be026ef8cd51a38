#pragma once
// What the filter needs to know about each URB function before it looks inside.

#include <cstdint>

namespace tenrec::driver {

// Property bits of a URB function.
inline constexpr std::uint8_t kUrbHasTransferBuffer = 0x01;  // TransferBufferLength/Buffer/MDL at 36/40/48
inline constexpr std::uint8_t kUrbDirectionByFlags = 0x02;   // TransferFlags bit 0 gives the direction
inline constexpr std::uint8_t kUrbAlwaysIn = 0x04;
inline constexpr std::uint8_t kUrbAlwaysOut = 0x08;
inline constexpr std::uint8_t kUrbNamesPipe = 0x10;  // PipeHandle at 24

/// Property bits of a URB function code; codes above 0x32 and unlisted codes have none.
[[nodiscard]] std::uint8_t UrbFunctionProperties(std::uint16_t function) noexcept;

}  // namespace tenrec::driver
