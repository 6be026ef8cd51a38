// The private temporary folder and the driver file path decided at start-up.
#include "app/frame/startup_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/win32/error_codes.h"
#include "tests/platform/win32/scratch_dir.h"

namespace tenrec::frame {
namespace {

// PrivateFolder is the folder expected under the scratch directory, named with the effective user
// id.
class TempFolderTest : public win32::testing::ScratchDir {
protected:
    [[nodiscard]] std::filesystem::path PrivateFolder() const {
        return m_dir / ("tenrec-" + std::to_string(::geteuid()));
    }
};

// TMPDIR points at the scratch directory, and success returns no message. Appending "" gives the
// folder a trailing separator. The folder must be a real directory with mode exactly 0700.
TEST_F(TempFolderTest, PrivateFolderIsMadeForThisUserAlone) {
    SetEnv("TMPDIR", m_dir.string());
    StartupConfig config;
    ASSERT_FALSE(PrepareTempFolder(config).has_value());
    EXPECT_EQ(config.tempFolder, PrivateFolder() / "");
    EXPECT_EQ(config.tempCaptureFile, PrivateFolder() / "test.ZBu");
    struct stat st {};
    ASSERT_EQ(::stat(PrivateFolder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// error is the code the failure message must quote after err_no.
struct UnusableCase {
    const char* name;
    // Spoils the folder (or TMPDIR) before start-up; returns the TMPDIR to use.
    std::string (*spoil)(const std::filesystem::path& scratch, const std::filesystem::path& privateFolder);
    std::uint32_t error;
};

class UnusableTempFolder : public TempFolderTest, public testing::WithParamInterface<UnusableCase> {};

// Without its private folder the program says so and ends; it never falls back to the
// current folder, where closing would delete a "test.ZBu" of the user's.
TEST_P(UnusableTempFolder, EndsWithAMessage) {
    // spoil runs before start-up, so the folder or TMPDIR is already unusable when
    // PrepareTempFolder looks.
    SetEnv("TMPDIR", GetParam().spoil(m_dir, PrivateFolder()));
    StartupConfig config;
    // Preset so the test can see a failure clear the field rather than keep an old value.
    config.tempFolder = "stale";
    const auto message = PrepareTempFolder(config);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->icon, document::MessageIcon::Error);
    // rfind at position 0 returning 0 means the text starts with the prefix; anything may follow
    // it.
    EXPECT_EQ(message->text.rfind("ERROR!  GetTempPath() : err_no = " + std::to_string(GetParam().error), 0),
              0u)
        << message->text;
    EXPECT_TRUE(config.tempFolder.empty());
    EXPECT_TRUE(config.tempCaptureFile.empty());
}

// A relative TMPDIR is an invalid parameter. A file or a symlink at the private path, or a folder
// open to others, is access denied. A TMPDIR beneath a regular file is path not found.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableTempFolder,
    testing::Values(UnusableCase{"RelativeTmpdir",
                                 [](const auto&, const auto&) { return std::string("relative/tmp"); },
                                 win32::ERROR_INVALID_PARAMETER},
                    UnusableCase{"FolderIsAFile",
                                 [](const auto& scratch, const auto& folder) {
                                     std::ofstream(folder) << "x";
                                     return scratch.string();
                                 },
                                 win32::ERROR_ACCESS_DENIED},
                    UnusableCase{"FolderIsALink",
                                 [](const auto& scratch, const auto& folder) {
                                     std::filesystem::create_directory(scratch / "elsewhere");
                                     std::filesystem::create_directory_symlink(scratch / "elsewhere", folder);
                                     return scratch.string();
                                 },
                                 win32::ERROR_ACCESS_DENIED},
                    UnusableCase{"FolderOpenToOthers",
                                 [](const auto& scratch, const auto& folder) {
                                     std::filesystem::create_directory(folder);
                                     // perms::all gives mode 0777, which is not the owner-only
                                     // mode the success case requires.
                                     std::filesystem::permissions(folder, std::filesystem::perms::all);
                                     return scratch.string();
                                 },
                                 win32::ERROR_ACCESS_DENIED},
                    UnusableCase{"TmpdirUnderAFile",
                                 [](const auto& scratch, const auto&) {
                                     std::ofstream(scratch / "file") << "x";
                                     return (scratch / "file" / "tmp").string();
                                 },
                                 win32::ERROR_PATH_NOT_FOUND}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// One config is reused, so the second call must overwrite both the 64-bit flag and the driver
// path.
TEST(DriverFile, PathFollowsTheProcessorArchitecture) {
    StartupConfig config;
    SetDriverFile(config, win32::PROCESSOR_ARCHITECTURE_AMD64, "/sys/root");
    EXPECT_TRUE(config.is64BitSystem);
    EXPECT_EQ(config.driverFilePath, std::filesystem::path("/sys/root/Drivers/TapUsbFilterX64.Sys"));
    SetDriverFile(config, win32::PROCESSOR_ARCHITECTURE_INTEL, "/sys/root");
    EXPECT_FALSE(config.is64BitSystem);
    EXPECT_EQ(config.driverFilePath, std::filesystem::path("/sys/root/Drivers/TapUsbFilter.Sys"));
}

// substr returns the whole name when it is shorter than kMaxComputerNameChars, so short names are
// expected unchanged.
TEST(ComputerName, IsKeptToItsLimit) {
    StartupConfig config;
    LoadProfileValues(config);
    std::string host;
    ASSERT_TRUE(win32::GetComputerName(host));
    EXPECT_EQ(config.computerName, host.substr(0, kMaxComputerNameChars));
}

}  // namespace
}  // namespace tenrec::frame
