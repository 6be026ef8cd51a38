#pragma once
// Numbers typed into dialogs.

#include <cstdint>
#include <string_view>

namespace tenrec::common {

/// Reads an unsigned 32-bit number with automatic base: "0x"/"0X" hexadecimal, a
/// leading "0" octal, otherwise decimal. Leading white space and one sign are taken;
/// reading stops at the first character that is not a digit of the base. The rules
/// the dialogs rely on:
///   - no digits at all gives 0;
///   - a minus sign negates modulo 2^32 ("-1" gives 0xFFFFFFFF);
///   - a value above 0xFFFFFFFF gives 0xFFFFFFFF, whatever its sign.
/// So 0xFFFFFFFF is the one result that stands for "not a usable number".
[[nodiscard]] std::uint32_t ReadAutoBaseNumber(std::string_view text) noexcept;

/// The result ReadAutoBaseNumber gives for negative, overflowing and all-ones texts.
inline constexpr std::uint32_t kBadNumber = 0xFFFFFFFF;

}  // namespace tenrec::common
