#pragma once
// A date and time as stop blocks and capture file headers store it: eight
// little-endian 16-bit fields, year first (the layout of a Windows SYSTEMTIME).

#include <cstddef>
#include <cstdint>

namespace tenrec::protocol {

#pragma pack(push, 1)
struct SystemTime {
    std::uint16_t wYear;
    std::uint16_t wMonth;
    std::uint16_t wDayOfWeek;
    std::uint16_t wDay;
    std::uint16_t wHour;
    std::uint16_t wMinute;
    std::uint16_t wSecond;
    std::uint16_t wMilliseconds;

    friend bool operator==(const SystemTime&, const SystemTime&) = default;
};
#pragma pack(pop)
static_assert(sizeof(SystemTime) == 16);

}  // namespace tenrec::protocol
