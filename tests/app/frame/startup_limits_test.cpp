/*
 * Checks the start-up limits. ProfileLimitMB turns a stored profile value into a megabyte limit:
 * below 16, or negative as a signed 32-bit number, it falls back to the default, and above
 * kMaxProfileLimitMB it is capped. DriverLimitDefaultFor maps an OS major/minor version to a
 * driver default or to nothing. CheckOperatingSystem records the version in the config and, when
 * it accepts it, overwrites maxDriverSizeMB with that default; otherwise it returns an error
 * message.
 */
#include "app/frame/startup_limits.h"

#include <gtest/gtest.h>

#include "app/frame/startup_config.h"
#include "app/frame/startup_messages.h"

namespace tenrec::frame {
namespace {

struct LimitCase {
    const char* name;
    std::optional<std::uint32_t> stored;
    std::uint32_t expected;
};

class ProfileLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(ProfileLimit, AppLimitFollowsTheProfileRules) {
    EXPECT_EQ(ProfileLimitMB(GetParam().stored, kAppLimitDefaultMB), GetParam().expected);
}

// Examples: 15 falls back to 480 while 16 is kept. 4096 is capped to 4095. 0x7FFFFFFF is positive
// and capped, while 0x80000000 and 0xFFFFFFFF are negative as ints and fall back.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileLimit,
    testing::Values(LimitCase{"Missing", std::nullopt, 480}, LimitCase{"Zero", 0u, 480},
                    LimitCase{"Eight", 8u, 480}, LimitCase{"Fifteen", 15u, 480},
                    LimitCase{"Sixteen", 16u, 16}, LimitCase{"FourThousand", 4000u, 4000},
                    LimitCase{"Largest", 4095u, 4095}, LimitCase{"Above32Bits", 4096u, 4095},
                    LimitCase{"FiveThousand", 5000u, 4095}, LimitCase{"NegativeInt", 0xFFFFFFFFu, 480},
                    LimitCase{"TopBit", 0x80000000u, 480}, LimitCase{"LargestInt", 0x7FFFFFFFu, 4095}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The capped limit in bytes still fits the 32-bit sizes the driver is given.
TEST(ProfileLimitCap, LargestLimitFitsThirtyTwoBits) {
    // 4095 << 20 is 4,293,918,720, which fits; 4096 << 20 is 4,294,967,296, one past 0xFFFFFFFF.
    // The operands are widened to 64 bits first, so the second shift cannot wrap.
    EXPECT_LE(std::uint64_t{kMaxProfileLimitMB} << 20, std::uint64_t{0xFFFFFFFF});
    EXPECT_GT(std::uint64_t{kMaxProfileLimitMB + 1} << 20, std::uint64_t{0xFFFFFFFF});
}

struct OsCase {
    const char* name;
    std::uint32_t major;
    std::uint32_t minor;
    std::optional<std::uint32_t> driverDefault;  // nothing: refused
};

class OsCheck : public testing::TestWithParam<OsCase> {};

// maxDriverSizeMB starts at 1, so an accepted version must visibly overwrite it; the major version
// is recorded even when the system is refused. The version's other fields hold fixed values.
TEST_P(OsCheck, AcceptsAndSetsTheDriverLimitDefault) {
    const OsCase& c = GetParam();
    EXPECT_EQ(DriverLimitDefaultFor(c.major, c.minor), c.driverDefault);

    StartupConfig config;
    config.maxDriverSizeMB = 1;
    const auto refusal = CheckOperatingSystem(config, {c.major, c.minor, 1234, 2, {}});
    EXPECT_EQ(config.osVersion.majorVersion, c.major);
    if (c.driverDefault) {
        EXPECT_FALSE(refusal.has_value());
        EXPECT_EQ(config.maxDriverSizeMB, *c.driverDefault);
    } else {
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->text, "この OS では動作しません！  対応外の OS です。");
        EXPECT_EQ(refusal->icon, document::MessageIcon::Error);
    }
}

// Major 6 or above gives 300, and 5 with minor 1 or more gives 126. Version 5.0 and anything below
// it are refused, whatever the minor number, as 4.90 shows.
INSTANTIATE_TEST_SUITE_P(Cases, OsCheck,
                         testing::Values(OsCase{"Windows10", 10, 0, 300u}, OsCase{"Vista", 6, 0, 300u},
                                         OsCase{"Seven", 6, 1, 300u}, OsCase{"Xp", 5, 1, 126u},
                                         OsCase{"Server2003", 5, 2, 126u},
                                         OsCase{"Win2000", 5, 0, std::nullopt},
                                         OsCase{"Nt4", 4, 0, std::nullopt},
                                         OsCase{"Nt4Minor9", 4, 90, std::nullopt}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The stand-in system passes the check.
TEST(OsCheckHost, ThisSystemRuns) {
    StartupConfig config;
    // The running system must pass, leaving the config with the default driver limit.
    EXPECT_FALSE(CheckOperatingSystem(config, win32::GetVersionEx()).has_value());
    EXPECT_EQ(config.maxDriverSizeMB, kDriverLimitDefaultMB);
}

}  // namespace
}  // namespace tenrec::frame
