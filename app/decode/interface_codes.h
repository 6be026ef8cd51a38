#pragma once
// The monitored device's interface class and protocol: they decide whether class and
// vendor requests read as mass-storage requests and whether bulk traffic is Bulk-Only.

#include <cstdint>

namespace tenrec::decode {

struct InterfaceCodes {
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceProtocol = 0;
};

inline constexpr std::uint8_t kMassStorageInterfaceClass = 0x08;
inline constexpr std::uint8_t kBulkOnlyInterfaceProtocol = 0x50;

/// Interface class 08h with protocol 50h; the subclass plays no part.
[[nodiscard]] constexpr bool IsBulkOnlyDevice(InterfaceCodes codes) noexcept {
    return codes.interfaceClass == kMassStorageInterfaceClass &&
           codes.interfaceProtocol == kBulkOnlyInterfaceProtocol;
}

}  // namespace tenrec::decode
