#pragma once
// What connection-time logging writes: the file name, the full kernel path, and the
// 4096-byte capture file header with the fields the driver knows. The header layout
// is the capture data file's; the driver fills only its own fields and leaves every
// other byte 0.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/system_time.h"

namespace tenrec::driver {

inline constexpr std::size_t kLogFileHeaderSize = 4096;  // protocol::CaptureFileHeader

/// "TENREC(PID_%04X)(VID_%04X)_%04u%02u%02u_%02u%02u,%02u_%03u.ZBu" with the local time
/// when `dated`, else "TENREC(PID_%04X)(VID_%04X).ZBu". An unknown id is 0xFFFF.
[[nodiscard]] std::u16string LogFileName(bool dated, std::uint16_t idProduct, std::uint16_t idVendor,
                                         const protocol::SystemTime& localNow);

/// LogPath as it is used: at most 255 characters (up to its first NUL), and one trailing
/// backslash removed when the path is longer than two characters ("D:\logs\" -> "D:\logs",
/// "C:\" -> "C:").
[[nodiscard]] std::u16string NormalizeLogPath(std::u16string_view raw);

/// "\??\<logPath>\<fileName>".
[[nodiscard]] std::u16string LogFilePath(std::u16string_view logPath, std::u16string_view fileName);

struct LogFileHeaderFields {
    std::uint32_t storedBytes = 0;
    std::uint16_t idVendor = 0xFFFF;
    std::uint16_t idProduct = 0xFFFF;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    protocol::SystemTime startTime{};  // local
    protocol::SystemTime endTime{};    // local
    std::uint32_t osMajor = 0;
    std::uint32_t osMinor = 0;
    std::uint32_t osBuild = 0;
    std::uint32_t osPlatform = 0;
    std::u16string_view servicePack;  // at most 127 characters are stored
    std::uint32_t defaultMonitorSize = 0;
    std::uint32_t logMaxXferSize = 0;
    std::u16string_view description;  // at most 127 characters are stored
    std::u16string_view location;
};

/// The header bytes, zero-filled except for the driver's fields.
[[nodiscard]] std::array<std::uint8_t, kLogFileHeaderSize> BuildLogFileHeader(
    const LogFileHeaderFields& fields);

}  // namespace tenrec::driver
