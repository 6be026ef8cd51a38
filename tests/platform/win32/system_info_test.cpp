/*
 * Checks the system-information functions against the host and against fixed expectations. The
 * version and processor must be those of a Windows 10 x64 system. The computer name must equal the
 * host name, memory figures must stay in range, the performance counter must run at 10 MHz, and
 * UTC and local time must be plausible. The VersionInfo tests build files in the scratch folder
 * that carry the product-version marker and check what GetFileProductVersion extracts from them.
 */
#include "platform/win32/system_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "platform/win32/error_codes.h"
#include "platform/win32/version_info.h"
#include "scratch_dir.h"

namespace tenrec::win32 {
namespace {

TEST(SystemInfo, ReportsAWindows10X64System) {
    const OsVersionInfo v = GetVersionEx();
    EXPECT_EQ(v.majorVersion, 10u);
    EXPECT_EQ(v.minorVersion, 0u);
    EXPECT_EQ(v.buildNumber, kReportedBuildNumber);
    EXPECT_EQ(v.platformId, VER_PLATFORM_WIN32_NT);
    EXPECT_TRUE(v.servicePack.empty());
    EXPECT_EQ(GetNativeProcessorArchitecture(), PROCESSOR_ARCHITECTURE_AMD64);
}

TEST(SystemInfo, ComputerNameAndMemory) {
    std::string name;
    ASSERT_TRUE(GetComputerName(name));
    // One byte is held back from gethostname, so the zeroed buffer stays terminated even if the
    // name is cut short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(name, host);

    MemoryStatus status;
    ASSERT_TRUE(GlobalMemoryStatusEx(status));
    EXPECT_GT(status.totalPhys, 0u);
    EXPECT_LE(status.availPhys, status.totalPhys);
    EXPECT_LE(status.memoryLoad, 100u);
}

TEST(SystemInfo, PerformanceCounterRunsAt10MHz) {
    std::int64_t frequency = 0;
    ASSERT_TRUE(QueryPerformanceFrequency(frequency));
    // At 10 000 000 ticks a second, one tick is 100 ns.
    EXPECT_EQ(frequency, 10'000'000);
    std::int64_t a = 0;
    std::int64_t b = 0;
    ASSERT_TRUE(QueryPerformanceCounter(a));
    ::usleep(2000);
    ASSERT_TRUE(QueryPerformanceCounter(b));
    EXPECT_GE(b - a, 20'000) << "2 ms is at least 20000 ticks of 100 ns";
}

TEST(SystemInfo, LocalAndSystemTimeAreSystemTimes) {
    const SYSTEMTIME utc = GetSystemTime();
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    // Only the year is compared with the C library's UTC time; the other fields are checked
    // against their ranges.
    EXPECT_EQ(utc.wYear, tm.tm_year + 1900);
    EXPECT_GE(utc.wMonth, 1);
    EXPECT_LE(utc.wMonth, 12);
    EXPECT_LE(utc.wDayOfWeek, 6);
    EXPECT_LT(utc.wMilliseconds, 1000);
    const SYSTEMTIME local = GetLocalTime();
    EXPECT_LE(local.wHour, 23);
    EXPECT_LE(local.wSecond, 59);
}

using VersionInfo = testing::ScratchDir;

TEST_F(VersionInfo, ProductVersionOfAFile) {
    const auto file = m_dir / "TapUsbFilterX64.Sys";
    {
        std::ofstream out(file, std::ios::binary);
        out << std::string(100000, '\x90');
        // Pieced together here, so that this test program does not itself carry the marker.
        const std::string marker = std::string("TenrecVersionInfo:") + "ProductVersion=";
        out << marker << '\0';  // an empty one is skipped
        out << marker << "0.5.1.1" << '\0' << "tail";
    }
    const auto version = GetFileProductVersion(file);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(*version, "0.5.1.1");

    std::ofstream(m_dir / "plain") << "no version here";
    EXPECT_FALSE(GetFileProductVersion(m_dir / "plain").has_value());
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_FALSE(GetFileProductVersion(m_dir / "missing").has_value());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The test program's own embedded version must be non-empty and must match what
// GetFileProductVersion finds when it scans the running executable through /proc/self/exe.
TEST(VersionInfoModule, OwnVersionIsEmbedded) {
    EXPECT_FALSE(GetModuleProductVersion().empty());
    const auto fromFile = GetFileProductVersion("/proc/self/exe");
    ASSERT_TRUE(fromFile.has_value());
    EXPECT_EQ(*fromFile, GetModuleProductVersion());
}

TEST(SystemInfo, SystemDirectoryFollowsEnvironment) {
    // This is a plain TEST without the fixture, so the variable is saved and restored by hand.
    const char* saved = std::getenv("TENREC_SYSTEM_DIR");
    ::setenv("TENREC_SYSTEM_DIR", "/opt/system", 1);
    EXPECT_EQ(GetSystemDirectory(), "/opt/system");
    if (saved != nullptr) {
        ::setenv("TENREC_SYSTEM_DIR", saved, 1);
    } else {
        ::unsetenv("TENREC_SYSTEM_DIR");
    }
}

}  // namespace
}  // namespace tenrec::win32
