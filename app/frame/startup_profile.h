#pragma once
// The application profile below HKEY_CURRENT_USER "Software\Norvik Systems\Tenrec": the
// buffer limits of "TenrecInfo", the recent-file list, and the driver's start-up value.
// Every call opens the registry afresh (TENREC_REGISTRY_DIR or the default root).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tenrec::frame {

/// The section of the recent-file list; its values are "File1" (newest) to "File4".
inline constexpr std::string_view kRecentFileSection = "Recent File List";

/// A number of the section "TenrecInfo" (`MaxDriverSize`, `MaxAppSize`): nothing when the
/// value is missing or is not a DWORD.
[[nodiscard]] std::optional<std::uint32_t> ReadProfileNumber(std::string_view name);

/// The recent-file list as stored, newest first (missing and empty entries left out).
[[nodiscard]] std::vector<std::filesystem::path> ReadRecentFileList();

/// Stores the list, newest first, removing entries beyond it. 0 or a Win32 code; an entry that
/// is not valid UTF-8 is left out (the registry holds text only).
[[nodiscard]] std::uint32_t WriteRecentFileList(std::span<const std::filesystem::path> entries);

/// The driver's "DriverStartRun" and whether start-up had to write it.
struct DriverStartRun {
    std::uint32_t value = 0;
    bool written = false;  // the value was missing from an existing service key and is now 0
};

/// Reads "DriverStartRun" of the driver's service key. When the key exists and the value is
/// missing, writes 0; a missing key, or a value of another type, is left alone and reads as 0.
[[nodiscard]] DriverStartRun ReadDriverStartRun();

}  // namespace tenrec::frame
