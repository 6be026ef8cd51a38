/*
 * Answers system queries from POSIX calls and /proc/meminfo, reshaped into Windows forms.
 * Broken-down times become SYSTEMTIME, the monotonic clock is counted in 100 ns ticks at a fixed
 * frequency, and memory comes in bytes with a load percentage. The version and architecture are
 * fixed values.
 */
#include "platform/win32/system_info.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>

#include "platform/win32/error_codes.h"

namespace tenrec::win32 {
namespace {

SYSTEMTIME ToSystemTime(const std::tm& tm, long nanoseconds) noexcept {
    SYSTEMTIME st{};
    st.wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
    // tm counts months from 0 and SYSTEMTIME from 1, so tm_mon 0 becomes wMonth 1; both count
    // weekdays from Sunday as 0.
    st.wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
    st.wDay = static_cast<std::uint16_t>(tm.tm_mday);
    st.wHour = static_cast<std::uint16_t>(tm.tm_hour);
    st.wMinute = static_cast<std::uint16_t>(tm.tm_min);
    st.wSecond = static_cast<std::uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // no leap second in SYSTEMTIME
    // 999,999,999 ns truncates to 999 ms.
    st.wMilliseconds = static_cast<std::uint16_t>(nanoseconds / 1000000);
    return st;
}

// A "<name>: <n> kB" line of /proc/meminfo, in bytes.
bool MemInfoValue(std::string_view line, std::string_view name, std::uint64_t& bytes) {
    // The name must be followed directly by ':', so "MemAvailableX:" does not match
    // "MemAvailable". "MemAvailable:   2048 kB" parses as 2048, with leading spaces skipped and
    // parsing stopped at " kB", giving 2097152 bytes.
    if (line.substr(0, name.size()) != name || line.size() <= name.size() || line[name.size()] != ':')
        return false;
    bytes = std::strtoull(std::string(line.substr(name.size() + 1)).c_str(), nullptr, 10) * 1024u;
    return true;
}

}  // namespace

bool GetComputerName(std::string& name) {
    char buffer[256] = {};
    // Passing one byte less than the zeroed buffer's size keeps a terminating NUL even if the name
    // is truncated without one.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return false;
    }
    name = buffer;
    return true;
}

OsVersionInfo GetVersionEx() { return OsVersionInfo{10, 0, kReportedBuildNumber, VER_PLATFORM_WIN32_NT, {}}; }

std::uint16_t GetNativeProcessorArchitecture() noexcept {
    // Pointer width alone picks the architecture reported.
    return sizeof(void*) == 8 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
}

bool GlobalMemoryStatusEx(MemoryStatus& status) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    status.totalPhys = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    // Free pages serve only as a fallback for when /proc/meminfo has no MemAvailable line.
    const long freePages = ::sysconf(_SC_AVPHYS_PAGES);
    status.availPhys =
        freePages > 0 ? static_cast<std::uint64_t>(freePages) * static_cast<std::uint64_t>(pageSize) : 0;
    // MemAvailable counts reclaimable caches too, which is what "available" means to a user.
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::uint64_t bytes = 0;
        if (MemInfoValue(line, "MemAvailable", bytes)) {
            status.availPhys = bytes;
            break;
        }
    }
    // The clamp keeps the subtraction below from wrapping, and totalPhys is nonzero after the
    // check above. For example, 8 GiB total with 2 GiB available gives a load of 75.
    if (status.availPhys > status.totalPhys) status.availPhys = status.totalPhys;
    status.memoryLoad =
        static_cast<std::uint32_t>((status.totalPhys - status.availPhys) * 100 / status.totalPhys);
    return true;
}

bool QueryPerformanceCounter(std::int64_t& count) noexcept {
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    // Ticks of 100 ns: 1 s and 250 ns gives 10000000 + 2 = 10000002.
    count = static_cast<std::int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
    return true;
}

bool QueryPerformanceFrequency(std::int64_t& frequency) noexcept {
    // Matches the 100 ns unit of QueryPerformanceCounter.
    frequency = 10000000;
    return true;
}

SYSTEMTIME GetLocalTime() noexcept {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    ::localtime_r(&ts.tv_sec, &tm);
    return ToSystemTime(tm, ts.tv_nsec);
}

SYSTEMTIME GetSystemTime() noexcept {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    ::gmtime_r(&ts.tv_sec, &tm);
    return ToSystemTime(tm, ts.tv_nsec);
}

std::string GetSystemDirectory() {
    // TENREC_SYSTEM_DIR wins if non-empty; XDG_DATA_HOME counts only when absolute; otherwise HOME
    // is used if absolute, else /tmp.
    if (const char* dir = std::getenv("TENREC_SYSTEM_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return std::string(data) + "/tenrec/system";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && *home == '/' ? home : "/tmp") + "/.local/share/tenrec/system";
}

}  // namespace tenrec::win32
