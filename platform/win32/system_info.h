#pragma once
// System information: computer name, operating-system version, processor
// architecture, memory status, the performance counter and the clock.

#include <cstdint>
#include <string>

namespace tenrec::win32 {

/// The host name as the system reports it (gethostname), not upper-cased: it is
/// what the user knows the machine by, and a capture records it as text only.
[[nodiscard]] bool GetComputerName(std::string& name);

inline constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;

/// The version the application sees. The stand-in reports itself as Windows 10 on
/// x64 (10.0, platform 2, build kReportedBuildNumber, no service pack), the only
/// system family the capture files know, so that the version check passes and files
/// written here read like those of such a system.
struct OsVersionInfo {
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
    std::uint32_t buildNumber = 0;
    std::uint32_t platformId = 0;
    std::string servicePack;  // empty
};
inline constexpr std::uint32_t kReportedBuildNumber = 19045;

[[nodiscard]] OsVersionInfo GetVersionEx();

inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;

/// GetNativeSystemInfo's processor architecture: AMD64 for any 64-bit host (the URB
/// layout in records follows the pointer width, not the instruction set), INTEL for
/// a 32-bit one.
[[nodiscard]] std::uint16_t GetNativeProcessorArchitecture() noexcept;

struct MemoryStatus {
    std::uint32_t memoryLoad = 0;  // percent of physical memory in use
    std::uint64_t totalPhys = 0;
    std::uint64_t availPhys = 0;  // memory available without swapping (MemAvailable)
};
[[nodiscard]] bool GlobalMemoryStatusEx(MemoryStatus& status);

/// A monotonic counter in units of 100 ns; the frequency is always 10 000 000.
[[nodiscard]] bool QueryPerformanceCounter(std::int64_t& count) noexcept;
[[nodiscard]] bool QueryPerformanceFrequency(std::int64_t& frequency) noexcept;

/// A calendar date and time split into fields.
struct SYSTEMTIME {
    std::uint16_t wYear;
    std::uint16_t wMonth;
    std::uint16_t wDayOfWeek;  // 0 = Sunday
    std::uint16_t wDay;
    std::uint16_t wHour;
    std::uint16_t wMinute;
    std::uint16_t wSecond;
    std::uint16_t wMilliseconds;

    friend bool operator==(const SYSTEMTIME&, const SYSTEMTIME&) = default;
};

/// The local time and the UTC time.
[[nodiscard]] SYSTEMTIME GetLocalTime() noexcept;
[[nodiscard]] SYSTEMTIME GetSystemTime() noexcept;

/// Where the system's files live: TENREC_SYSTEM_DIR, else $XDG_DATA_HOME/tenrec/system,
/// else ~/.local/share/tenrec/system. The driver file is looked for in its "Drivers" folder.
[[nodiscard]] std::string GetSystemDirectory();

}  // namespace tenrec::win32
