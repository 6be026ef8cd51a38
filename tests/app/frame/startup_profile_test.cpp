// The profile values read and written at start and exit, on a private registry.
#include "app/frame/startup_profile.h"

#include <gtest/gtest.h>

#include "app/frame/recent_files.h"
#include "app/frame/startup_config.h"
#include "app/frame/startup_workspace.h"
#include "platform/registry/registry.h"
#include "protocol/registry_values.h"
#include "tests/platform/win32/scratch_dir.h"

namespace tenrec::frame {
namespace {

using registry::Hive;
using registry::Status;
using registry::Value;

// Full key paths that the tests write directly to set up, or read to inspect, what the code under
// test uses.
const std::string kInfoKey = std::string(protocol::kAppProfileKey) + "\\TenrecInfo";
const std::string kServiceKey = std::string(protocol::kServicesKey) + "\\TapUsbFilter";
const std::string kRecentKey = std::string(protocol::kAppProfileKey) + "\\Recent File List";
const std::string kWorkspaceKey = std::string(protocol::kAppProfileKey) + "\\Workspace";

// Points the registry at a folder inside the scratch directory, so each test starts with an empty
// registry. Reg() opens a fresh handle on that folder at each call.
class ProfileTest : public win32::testing::ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        SetEnv("TENREC_REGISTRY_DIR", (m_dir / "registry").string());
    }
    void TearDown() override {
        static_cast<void>(ApplyWorkspaceResetAtExit());  // leaves no request behind for the next test
        ScratchDir::TearDown();
    }
    registry::Registry Reg() const { return registry::Registry(m_dir / "registry"); }
    // ASSERT inside a void helper only returns from the helper: the failure is recorded, but the
    // test body goes on.
    void SetDword(Hive hive, const std::string& key, std::string_view name, std::uint32_t value) {
        ASSERT_EQ(Reg().Set(hive, key, name, Value::Dword(value)), Status::Success);
    }
    // Any status other than Success gives nothing, so a missing key and a missing value look the
    // same.
    std::optional<std::uint32_t> GetDword(Hive hive, const std::string& key, std::string_view name) const {
        Value value;
        if (Reg().Get(hive, key, name, value) != Status::Success) return std::nullopt;
        return value.AsDword();
    }
};

// nullopt means the value is not written at all.
struct StoredLimits {
    const char* name;
    std::optional<std::uint32_t> maxDriver;
    std::optional<std::uint32_t> maxApp;
    std::uint32_t expectedDriver;
    std::uint32_t expectedApp;
};

class ProfileLimits : public ProfileTest, public testing::WithParamInterface<StoredLimits> {};

// The OS check must run first: it places the driver default in the config, and LoadProfileValues
// replaces it only from a stored value that passes the limit rules.
TEST_P(ProfileLimits, LoadedOverTheSystemDefaults) {
    const StoredLimits& c = GetParam();
    if (c.maxDriver) SetDword(Hive::CurrentUser, kInfoKey, "MaxDriverSize", *c.maxDriver);
    if (c.maxApp) SetDword(Hive::CurrentUser, kInfoKey, "MaxAppSize", *c.maxApp);
    StartupConfig config;
    ASSERT_FALSE(CheckOperatingSystem(config, win32::GetVersionEx()).has_value());
    LoadProfileValues(config);
    EXPECT_EQ(config.maxDriverSizeMB, c.expectedDriver);
    EXPECT_EQ(config.maxAppSizeMB, c.expectedApp);
}

// For example, a driver value of 10 is below 16 and keeps 300, 100000 is capped to 4095, and an
// app value of 8 falls back to 480.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileLimits,
                         testing::Values(StoredLimits{"NoProfile", std::nullopt, std::nullopt, 300, 480},
                                         StoredLimits{"AppEight", std::nullopt, 8u, 300, 480},
                                         StoredLimits{"AppSixteen", std::nullopt, 16u, 300, 16},
                                         StoredLimits{"AppFiveThousand", std::nullopt, 5000u, 300, 4095},
                                         StoredLimits{"DriverTen", 10u, std::nullopt, 300, 480},
                                         StoredLimits{"DriverTwoGiB", 2048u, 1000u, 2048, 1000},
                                         StoredLimits{"DriverHuge", 100000u, std::nullopt, 4095, 480}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A string value, even one that holds digits, is not read as a number.
TEST_F(ProfileTest, LimitOfAnotherTypeReadsAsMissing) {
    ASSERT_EQ(Reg().Set(Hive::CurrentUser, kInfoKey, "MaxAppSize", Value::String(u"1000")), Status::Success);
    EXPECT_FALSE(ReadProfileNumber("MaxAppSize").has_value());
}

// The service key exists but holds no value: the first read writes 0 and says so, and the second
// finds that value, so it writes nothing.
TEST_F(ProfileTest, MissingDriverStartRunIsWrittenZero) {
    ASSERT_EQ(Reg().CreateKey(Hive::LocalMachine, kServiceKey), Status::Success);
    const DriverStartRun first = ReadDriverStartRun();
    EXPECT_EQ(first.value, 0u);
    EXPECT_TRUE(first.written);
    EXPECT_EQ(GetDword(Hive::LocalMachine, kServiceKey, "DriverStartRun"), 0u);
    EXPECT_FALSE(ReadDriverStartRun().written);
}

TEST_F(ProfileTest, DriverStartRunIsReadAndNotRewritten) {
    SetDword(Hive::LocalMachine, kServiceKey, "DriverStartRun", 0x0B);
    StartupConfig config;
    LoadProfileValues(config);
    EXPECT_EQ(config.driverStartRun, 0x0Bu);
    EXPECT_EQ(GetDword(Hive::LocalMachine, kServiceKey, "DriverStartRun"), 0x0Bu);
}

// With no service key, the read gives 0 and does not create the key.
TEST_F(ProfileTest, MissingServiceKeyIsNotCreated) {
    const DriverStartRun result = ReadDriverStartRun();
    EXPECT_EQ(result.value, 0u);
    EXPECT_FALSE(result.written);
    EXPECT_EQ(Reg().KeyExists(Hive::LocalMachine, kServiceKey), Status::FileNotFound);
}

// A value of the wrong type reads as 0 and is left as it was, not replaced.
TEST_F(ProfileTest, DriverStartRunOfAnotherTypeIsLeftAlone) {
    ASSERT_EQ(Reg().Set(Hive::LocalMachine, kServiceKey, "DriverStartRun", Value::String(u"1")),
              Status::Success);
    EXPECT_EQ(ReadDriverStartRun().value, 0u);
    Value value;
    ASSERT_EQ(Reg().Get(Hive::LocalMachine, kServiceKey, "DriverStartRun", value), Status::Success);
    EXPECT_EQ(value.AsString(), u"1");
}

// Five additions keep the four newest, newest first. After two removals, exactly two named values
// remain, so values from the longer earlier write are removed. The non-ASCII path survives the
// round trip.
TEST_F(ProfileTest, RecentListRoundTripsNewestFirstAndShrinks) {
    using Paths = std::vector<std::filesystem::path>;
    RecentFiles list;
    for (const char* p : {"/c/1.ZBu", "/c/2.ZBu", "/c/ü 3.ZBu", "/c/4.ZBu", "/c/5.ZBu"}) list.Add(p);
    ASSERT_EQ(WriteRecentFileList(list.Entries()), 0u);
    EXPECT_EQ(ReadRecentFileList(), (Paths{"/c/5.ZBu", "/c/4.ZBu", "/c/ü 3.ZBu", "/c/2.ZBu"}));

    list.Remove("/c/4.ZBu");
    list.Remove("/c/2.ZBu");
    ASSERT_EQ(WriteRecentFileList(list.Entries()), 0u);
    EXPECT_EQ(ReadRecentFileList(), (Paths{"/c/5.ZBu", "/c/ü 3.ZBu"}));
    std::vector<std::string> names;
    ASSERT_EQ(Reg().ListValues(Hive::CurrentUser, kRecentKey, names), Status::Success);
    EXPECT_EQ(names.size(), 2u);

    RecentFiles loaded;
    const Paths stored = ReadRecentFileList();
    loaded.Assign(stored);
    EXPECT_EQ(loaded.Entries(), list.Entries());
}

TEST_F(ProfileTest, EntryThatIsNotTextIsLeftOut) {
    // "\xff" is not valid UTF-8, so that entry is dropped on write while the write itself still
    // reports 0.
    const std::vector<std::filesystem::path> entries{"/c/\xff.ZBu", "/c/ok.ZBu"};
    EXPECT_EQ(WriteRecentFileList(entries), 0u);
    EXPECT_EQ(ReadRecentFileList(), (std::vector<std::filesystem::path>{"/c/ok.ZBu"}));
}

TEST_F(ProfileTest, WorkspaceRoundTrips) {
    EXPECT_FALSE(ReadWorkspace().has_value());
    const WindowWorkspace saved{{1, 2, 3}, {4, 5, 6, 7}};
    ASSERT_EQ(WriteWorkspace(saved), 0u);
    EXPECT_EQ(ReadWorkspace(), saved);
    // Nothing asked for a reset: the exit step keeps the layout.
    EXPECT_EQ(ApplyWorkspaceResetAtExit(), 0u);
    EXPECT_EQ(ReadWorkspace(), saved);
}

// The menu reset asked for during a run survives the window's own save at exit.
TEST_F(ProfileTest, ResetIsAppliedAfterTheExitSave) {
    ASSERT_EQ(WriteWorkspace({{1}, {2}}), 0u);
    SetDword(Hive::CurrentUser, kInfoKey, "MaxAppSize", 100);
    RequestWorkspaceReset();
    EXPECT_TRUE(WorkspaceResetRequested());
    ASSERT_EQ(WriteWorkspace({{3}, {4}}), 0u);  // what closing the window saves
    EXPECT_EQ(ApplyWorkspaceResetAtExit(), 0u);
    EXPECT_FALSE(ReadWorkspace().has_value());
    EXPECT_EQ(Reg().KeyExists(Hive::CurrentUser, kWorkspaceKey), Status::FileNotFound);
    EXPECT_FALSE(WorkspaceResetRequested());
    EXPECT_EQ(ReadProfileNumber("MaxAppSize"), 100u);  // the rest of the profile stays
}

// With no profile key at all, applying the reset must not create one.
TEST_F(ProfileTest, ResetWithoutProfileDoesNothing) {
    RequestWorkspaceReset();
    EXPECT_EQ(ApplyWorkspaceResetAtExit(), 0u);
    EXPECT_EQ(Reg().KeyExists(Hive::CurrentUser, std::string(protocol::kAppProfileKey)),
              Status::FileNotFound);
}

}  // namespace
}  // namespace tenrec::frame
