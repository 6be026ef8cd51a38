#pragma once
// The operating-system check and the upper buffer limits read from the profile.

#include <cstdint>
#include <optional>

namespace tenrec::frame {

inline constexpr std::uint32_t kDriverLimitDefaultMB = 300;
inline constexpr std::uint32_t kDriverLimitDefaultOldOsMB = 126;  // systems of version 5.1 and 5.2
inline constexpr std::uint32_t kAppLimitDefaultMB = 480;
/// Stored limits below this are replaced by the default.
inline constexpr std::uint32_t kMinProfileLimitMB = 16;
/// Stored limits above this are capped: the limit in bytes (MB × 2^20) must fit 32 bits.
inline constexpr std::uint32_t kMaxProfileLimitMB = 4095;

/// The driver-mode limit default on a system of version `major`.`minor`, or nothing when
/// the program does not run there (message 119): 6.0 and later, and 5.1 and later, run.
[[nodiscard]] std::optional<std::uint32_t> DriverLimitDefaultFor(std::uint32_t major,
                                                                 std::uint32_t minor) noexcept;

/// A limit as the profile gives it: `stored` (nothing when the value is missing) read as the
/// signed number it was written as; below 16 the default, above 4095 capped at 4095.
[[nodiscard]] std::uint32_t ProfileLimitMB(std::optional<std::uint32_t> stored,
                                           std::uint32_t defaultMB) noexcept;

}  // namespace tenrec::frame
