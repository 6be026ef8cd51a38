// The export file's own buffering: bytes arrive whole and in order whatever the sizes of the
// writes, and a refused write is kept as the file's error.
#include "app/export/csv_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/error_codes.h"

namespace tenrec::exporting {
namespace {

namespace fs = std::filesystem;

class CsvFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("csv-file-test-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    static std::string Text(const fs::path& p) {
        // Through rdbuf: GCC 12 at -O3 sees a null dereference in istreambuf_iterator's inlining.
        std::ifstream in(p, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path m_dir;
};

// Small lines, a write larger than any buffer between them, and lines that fill a buffer
// across its end.
TEST_F(CsvFileTest, WritesOfEverySizeArriveInOrder) {
    const fs::path path = m_dir / "out.csv";
    { std::ofstream(path) << "what was there before"; }
    CsvFile file;
    ASSERT_FALSE(file.Create(path));
    std::string expected;
    const auto write = [&](const std::string& text) {
        ASSERT_TRUE(file.Write(text));
        expected += text;
    };
    write("first line\r\n");
    write(std::string(3'000'000, 'L'));
    for (std::size_t i = 0; i < 20'000; ++i)
        write("line " + std::to_string(i) + " " + std::string(i % 200, 'x') + "\r\n");
    write("");
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(Text(path), expected);
}

TEST_F(CsvFileTest, ARefusedWriteIsKeptAndEndsWriting) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    CsvFile file;
    ASSERT_FALSE(file.Create("/dev/full"));
    bool refused = false;
    // The refusal shows when the buffer goes to the system at the latest.
    for (int i = 0; i < 100'000 && !refused; ++i) refused = !file.Write(std::string(100, 'x'));
    EXPECT_TRUE(refused);
    EXPECT_EQ(file.ErrorCode(), win32::ERROR_DISK_FULL);
    EXPECT_FALSE(file.Write("more"));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(file.ErrorCode(), win32::ERROR_DISK_FULL);
}

TEST_F(CsvFileTest, CreateFailures) {
    CsvFile missingFolder;
    EXPECT_EQ(missingFolder.Create(m_dir / "no-such-folder" / "out.csv"), CreateFailure::NotFound);
    CsvFile folder;
    EXPECT_EQ(folder.Create(m_dir), CreateFailure::Other);
    EXPECT_FALSE(folder.Write("x"));
    EXPECT_TRUE(folder.Close());
}

}  // namespace
}  // namespace tenrec::exporting
