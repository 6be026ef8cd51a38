// The buffered output file: bytes arrive whole and in order whatever the sizes of the writes,
// a refused write is kept as the file's error, and a file that cannot be created says why.
#include "platform/win32/buffered_output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/error_codes.h"
#include "tests/platform/win32/scratch_dir.h"

namespace tenrec::win32 {
namespace {

namespace fs = std::filesystem;

class BufferedOutputFileTest : public testing::ScratchDir {
protected:
    static std::string Text(const fs::path& p) {
        // Through rdbuf: GCC 12 at -O3 sees a null dereference in istreambuf_iterator's inlining.
        std::ifstream in(p, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Small records, one larger than any buffer between them, records that fill a buffer across
// its end, and records in two parts.
TEST_F(BufferedOutputFileTest, WritesOfEverySizeArriveInOrder) {
    const fs::path path = m_dir / "out.csv";
    { std::ofstream(path) << "what was there before"; }
    BufferedOutputFile file;
    ASSERT_EQ(file.Create(path), 0u);
    std::string expected;
    const auto write = [&](const std::string& text, const std::string& more = {}) {
        ASSERT_TRUE(file.Write(text, more));
        expected += text + more;
    };
    write("first line\r\n");
    write(std::string(3'000'000, 'L'));
    for (std::size_t i = 0; i < 20'000; ++i)
        write("line " + std::to_string(i) + " ", std::string(i % 200, 'x') + "\r\n");
    write("");
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(file.RecordsWritten(), 20'003u);
    EXPECT_EQ(Text(path), expected);
}

TEST_F(BufferedOutputFileTest, ARefusedWriteIsKeptAndEndsWriting) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    BufferedOutputFile file;
    ASSERT_EQ(file.Create("/dev/full"), 0u);
    bool refused = false;
    // The refusal shows when the buffer goes to the system at the latest.
    for (int i = 0; i < 100'000 && !refused; ++i) refused = !file.Write(std::string(100, 'x'));
    EXPECT_TRUE(refused);
    EXPECT_EQ(file.ErrorCode(), ERROR_DISK_FULL);
    EXPECT_FALSE(file.Write("more"));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(file.ErrorCode(), ERROR_DISK_FULL);
    EXPECT_EQ(file.RecordsWritten(), 0u);
}

TEST_F(BufferedOutputFileTest, CreateFailuresNameTheirCause) {
    BufferedOutputFile missingFolder;
    EXPECT_EQ(missingFolder.Create(m_dir / "no-such-folder" / "out.csv"), ERROR_PATH_NOT_FOUND);
    BufferedOutputFile folder;
    EXPECT_EQ(folder.Create(m_dir), ERROR_ACCESS_DENIED);
    EXPECT_EQ(folder.ErrorCode(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(folder.IsOpen());
    EXPECT_FALSE(folder.Write("x"));
    EXPECT_TRUE(folder.Close());
}

}  // namespace
}  // namespace tenrec::win32
