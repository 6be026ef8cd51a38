/*
 * Tests the temporary-path helpers. GetTempPath is derived from TMPDIR, and GetTempFileName forms
 * names and, when asked to pick the number, creates each file. GetApplicationTempFolder makes and
 * checks a private folder for each user. TMPDIR changes go through the fixture's SetEnv, so they
 * are undone after each test.
 */
#include "platform/win32/temp_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "platform/win32/error_codes.h"
#include "scratch_dir.h"

namespace tenrec::win32 {
namespace {

namespace fs = std::filesystem;

using TempFilesTest = testing::ScratchDir;

// Worked cases: TMPDIR set to the folder gives the folder plus "/", and a trailing slash is not
// doubled. An empty value falls back to "/tmp/", while a relative path is refused with
// ERROR_INVALID_PARAMETER.
TEST_F(TempFilesTest, TempPathFollowsTmpdirAndEndsInSeparator) {
    std::string path;
    SetEnv("TMPDIR", m_dir.string());
    ASSERT_TRUE(GetTempPath(path));
    EXPECT_EQ(path, m_dir.string() + "/");
    SetEnv("TMPDIR", m_dir.string() + "/");
    ASSERT_TRUE(GetTempPath(path));
    EXPECT_EQ(path, m_dir.string() + "/");
    SetEnv("TMPDIR", "");
    ASSERT_TRUE(GetTempPath(path));
    EXPECT_EQ(path, "/tmp/");
    SetEnv("TMPDIR", "relative");
    EXPECT_FALSE(GetTempPath(path));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Four threads each ask for 100 names in one folder. All 400 must be distinct and each must exist
// as an empty file, which shows that a name is claimed by creating its file.
TEST_F(TempFilesTest, UniqueNamesAreCreatedAtomically) {
    constexpr int kThreads = 4;
    constexpr int kEach = 100;
    std::vector<std::vector<fs::path>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                fs::path name;
                // Number 0 asks the function to pick the number and create the file; a non-zero
                // return means success.
                if (GetTempFileName(m_dir, "Zzz", 0, name) != 0)
                    names[static_cast<std::size_t>(t)].push_back(name);
            }
        });
    }
    for (auto& t : threads) t.join();
    std::set<fs::path> unique;
    for (const auto& list : names) unique.insert(list.begin(), list.end());
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads * kEach));
    for (const fs::path& p : unique) {
        const std::string file = p.filename().string();
        EXPECT_EQ(file.substr(0, 3), "Zzz");
        EXPECT_EQ(file.substr(file.size() - 4), ".TMP");
        EXPECT_EQ(fs::file_size(p), 0u);
    }
}

// Only the first three characters of the prefix are kept, and the given number is written in hex.
// So "PrefixLong" with 0x1A2B becomes Pre1A2B.TMP, and that number is returned. A missing folder
// gives 0 with ERROR_PATH_NOT_FOUND.
TEST_F(TempFilesTest, PrefixAndGivenNumber) {
    fs::path name;
    EXPECT_EQ(GetTempFileName(m_dir, "PrefixLong", 0x1A2B, name), 0x1A2Bu);
    EXPECT_EQ(name, m_dir / "Pre1A2B.TMP");
    EXPECT_FALSE(fs::exists(name)) << "a given number only forms the name";
    EXPECT_EQ(GetTempFileName(m_dir / "missing", "Zzz", 0, name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(TempFilesTest, ApplicationFolderIsPrivate) {
    SetEnv("TMPDIR", m_dir.string());
    std::string folder;
    ASSERT_TRUE(GetApplicationTempFolder(folder));
    // The folder is TMPDIR plus "tenrec-" plus the effective user id, ends in a separator, and is
    // created with mode 0700.
    EXPECT_EQ(folder, m_dir.string() + "/tenrec-" + std::to_string(::geteuid()) + "/");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(GetApplicationTempFolder(folder)) << "an existing private folder is reused";

    // A folder planted by someone else, or opened to others, is refused.
    fs::remove(folder.substr(0, folder.size() - 1));
    fs::create_directory(m_dir / "elsewhere");
    // A symlink standing in for the folder is refused with ERROR_ACCESS_DENIED, even though it
    // leads to a real folder.
    fs::create_directory_symlink(m_dir / "elsewhere", folder.substr(0, folder.size() - 1));
    EXPECT_FALSE(GetApplicationTempFolder(folder));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    fs::remove(m_dir / ("tenrec-" + std::to_string(::geteuid())));
    // A real folder that is open to everyone (mode 0777) is refused as well.
    fs::create_directory(m_dir / ("tenrec-" + std::to_string(::geteuid())));
    ::chmod((m_dir / ("tenrec-" + std::to_string(::geteuid()))).c_str(), 0777);
    EXPECT_FALSE(GetApplicationTempFolder(folder));
}

}  // namespace
}  // namespace tenrec::win32
