#include "app/frame/startup_limits.h"

#include <algorithm>

namespace tenrec::frame {

std::optional<std::uint32_t> DriverLimitDefaultFor(std::uint32_t major, std::uint32_t minor) noexcept {
    if (major >= 6) return kDriverLimitDefaultMB;
    if (major == 5 && minor >= 1) return kDriverLimitDefaultOldOsMB;
    return std::nullopt;
}

std::uint32_t ProfileLimitMB(std::optional<std::uint32_t> stored, std::uint32_t defaultMB) noexcept {
    if (!stored) return defaultMB;
    // The profile number is an int: a DWORD with the top bit set reads as negative.
    const auto value = static_cast<std::int32_t>(*stored);
    if (value < static_cast<std::int32_t>(kMinProfileLimitMB)) return defaultMB;
    return std::min(static_cast<std::uint32_t>(value), kMaxProfileLimitMB);
}

}  // namespace tenrec::frame
