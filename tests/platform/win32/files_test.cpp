/*
 * Exercises the Win32-style file functions of this namespace against real files in a fresh scratch
 * folder, checking each call's result, the last-error value it leaves, and what ends up on disk.
 * Each test writes its files with Put, calls CreateFile, ReadFile, WriteFile, CopyFile and the
 * rest, then reads the folder back through Text and std::filesystem. Table-driven tests tag each
 * row with SCOPED_TRACE or a streamed message so that a failing row can be told apart. Several
 * expectations depend on when a FileHandle is released, whether through CloseHandle, by assigning
 * an empty FileHandle, or by the handle leaving scope.
 */
#include "platform/win32/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/win32/error_codes.h"
#include "scratch_dir.h"

namespace tenrec::win32 {
namespace {

namespace fs = std::filesystem;

// Both access rights at once, used where one handle must read and write, and in share-mode rows
// that need both rights.
constexpr std::uint32_t kReadWrite = GENERIC_READ | GENERIC_WRITE;

// Builds on ScratchDir, so m_dir is an empty folder of its own in every test.
class FilesTest : public testing::ScratchDir {
protected:
    // Binary mode keeps the text byte for byte, and the temporary stream is flushed and closed at
    // the end of the statement, so the file is complete before the next line runs.
    void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    static std::string Text(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The span borrows the string's storage without copying, so it must not outlive the text; the
    // tests pass string literals.
    static std::span<const std::uint8_t> Bytes(std::string_view s) {
        return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
    }
};

// Runs every creation disposition against a missing file and an existing one holding "old",
// checking whether it opens, which last error it leaves, and what the file holds afterwards. For
// example, CreateAlways on an existing file opens, reports ERROR_ALREADY_EXISTS and leaves it
// empty, while OpenAlways also reports ERROR_ALREADY_EXISTS but keeps "old".
TEST_F(FilesTest, DispositionsOnExistingAndMissingFiles) {
    using D = CreationDisposition;
    const struct {
        D disposition;
        bool exists;
        bool opens;
        std::uint32_t lastError;
        const char* contentAfter;  // nullptr: no file
    } cases[] = {
        {D::CreateNew, false, true, ERROR_SUCCESS, ""},
        {D::CreateNew, true, false, ERROR_FILE_EXISTS, "old"},
        {D::CreateAlways, false, true, ERROR_SUCCESS, ""},
        {D::CreateAlways, true, true, ERROR_ALREADY_EXISTS, ""},
        {D::OpenExisting, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {D::OpenExisting, true, true, ERROR_SUCCESS, "old"},
        {D::OpenAlways, false, true, ERROR_SUCCESS, ""},
        {D::OpenAlways, true, true, ERROR_ALREADY_EXISTS, "old"},
        {D::TruncateExisting, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {D::TruncateExisting, true, true, ERROR_SUCCESS, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each row gets its own file f0, f1 and so on, so a file left by one row never makes a
        // later "missing" row find an existing file.
        const fs::path p = m_dir / ("f" + std::to_string(n++));
        SCOPED_TRACE(p.filename().string());
        if (c.exists) Put(p, "old");
        // A sentinel that no row expects, so even a successful open has to set ERROR_SUCCESS or
        // ERROR_ALREADY_EXISTS itself rather than pass an earlier value through.
        SetLastError(12345);
        // Share mode 0 is harmless here because the handle is closed before anything else touches
        // the file.
        FileHandle h = CreateFile(p, kReadWrite, 0, c.disposition);
        EXPECT_EQ(h.Valid(), c.opens);
        EXPECT_EQ(GetLastError(), c.lastError);
        // Closed before reading the contents so that Text sees the file exactly as the open left
        // it; for failed opens the call gets an invalid handle and its result is ignored.
        CloseHandle(h);
        // A null content marks rows where the failed open must not have created the file.
        if (c.contentAfter == nullptr) {
            EXPECT_FALSE(fs::exists(p));
        } else {
            EXPECT_EQ(Text(p), c.contentAfter);
        }
    }
}

// Failed opens must say what is missing: a missing file gives ERROR_FILE_NOT_FOUND, while a
// missing parent, or a parent that is a plain file, gives ERROR_PATH_NOT_FOUND. Opening a folder
// gives ERROR_ACCESS_DENIED. Truncating through a read-only handle, a disposition outside the
// enumeration, and an empty path give ERROR_INVALID_PARAMETER.
TEST_F(FilesTest, OpenFailuresSayWhatIsMissing) {
    // "folder" exists for the rows that open a folder as a file, and "plain" is a regular file, so
    // a path through it has a parent that is not a folder.
    fs::create_directory(m_dir / "folder");
    Put(m_dir / "plain", "x");
    const struct {
        fs::path path;
        CreationDisposition disposition;
        std::uint32_t access;
        std::uint32_t error;
    } cases[] = {
        {m_dir / "folder" / "missing.ZBu", CreationDisposition::OpenExisting, GENERIC_READ,
         ERROR_FILE_NOT_FOUND},
        {m_dir / "nofolder" / "a.ZBu", CreationDisposition::OpenExisting, GENERIC_READ, ERROR_PATH_NOT_FOUND},
        {m_dir / "nofolder" / "a.ZBu", CreationDisposition::CreateAlways, GENERIC_WRITE,
         ERROR_PATH_NOT_FOUND},
        {m_dir / "plain" / "a.ZBu", CreationDisposition::CreateAlways, GENERIC_WRITE, ERROR_PATH_NOT_FOUND},
        {m_dir / "folder", CreationDisposition::OpenExisting, GENERIC_READ, ERROR_ACCESS_DENIED},
        {m_dir / "folder", CreationDisposition::OpenExisting, kReadWrite, ERROR_ACCESS_DENIED},
        {m_dir / "plain", CreationDisposition::TruncateExisting, GENERIC_READ, ERROR_INVALID_PARAMETER},
        {m_dir / "plain", static_cast<CreationDisposition>(9), GENERIC_READ, ERROR_INVALID_PARAMETER},
        {"", CreationDisposition::OpenExisting, GENERIC_READ, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        FileHandle h = CreateFile(c.path, c.access, FILE_SHARE_READ, c.disposition);
        EXPECT_FALSE(h.Valid());
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// Drives one handle through write, size, seek, read, truncate and a far seek. Ten bytes are
// written, and seeking -4 from the end lands at 6, so the read returns "6789". A second read then
// succeeds with 0 bytes. A seek of -7 from the current position 10 reaches 3, and SetEndOfFile
// cuts the file to "012".
TEST_F(FilesTest, ReadWriteSeekAndSize) {
    const fs::path p = m_dir / "data";
    FileHandle h = CreateFile(p, kReadWrite, 0, CreationDisposition::CreateNew);
    ASSERT_TRUE(h.Valid());
    std::uint32_t written = 0;
    ASSERT_TRUE(WriteFile(h, Bytes("0123456789"), written));
    EXPECT_EQ(written, 10u);
    std::uint64_t size = 0;
    ASSERT_TRUE(GetFileSizeEx(h, size));
    EXPECT_EQ(size, 10u);

    std::uint64_t pos = 0;
    ASSERT_TRUE(SetFilePointerEx(h, -4, MoveMethod::End, &pos));
    EXPECT_EQ(pos, 6u);
    std::uint8_t buf[8] = {};
    std::uint32_t read = 0;
    // ReadFile asks for up to the 8 bytes of buf, so read must count only the 4 bytes that remain.
    ASSERT_TRUE(ReadFile(h, buf, read));
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), read), "6789");
    ASSERT_TRUE(ReadFile(h, buf, read)) << "the end of the file is not an error";
    EXPECT_EQ(read, 0u);

    // The refused seek must leave the pointer at 10, which the relative seek of -7 to position 3
    // depends on.
    EXPECT_FALSE(SetFilePointerEx(h, -1, MoveMethod::Begin));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    ASSERT_TRUE(SetFilePointerEx(h, -7, MoveMethod::Current, &pos));
    EXPECT_EQ(pos, 3u);
    ASSERT_TRUE(SetEndOfFile(h));
    ASSERT_TRUE(GetFileSizeEx(h, size));
    EXPECT_EQ(size, 3u);
    // Positions past 4 GiB are kept as 64-bit values.
    ASSERT_TRUE(SetFilePointerEx(h, 5'000'000'000, MoveMethod::Begin, &pos));
    EXPECT_EQ(pos, 5'000'000'000u);
    ASSERT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    // Seeking to 5 000 000 000 without writing must not grow the file, so after closing it still
    // holds only the three bytes kept by SetEndOfFile.
    EXPECT_EQ(Text(p), "012");
}

// A read-only handle can neither write nor truncate, and a write-only handle cannot read; each
// refusal sets ERROR_ACCESS_DENIED. A default FileHandle makes both ReadFile and CloseHandle fail
// with ERROR_INVALID_HANDLE.
TEST_F(FilesTest, AccessIsChecked) {
    const fs::path p = m_dir / "data";
    Put(p, "abc");
    // Both opens share reading and writing so that the second one is not refused because of the
    // first.
    FileHandle reader =
        CreateFile(p, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, CreationDisposition::OpenExisting);
    FileHandle writer =
        CreateFile(p, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CreationDisposition::OpenExisting);
    ASSERT_TRUE(reader.Valid());
    ASSERT_TRUE(writer.Valid());
    std::uint8_t buf[4];
    std::uint32_t n = 0;
    EXPECT_FALSE(WriteFile(reader, Bytes("x"), n));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ReadFile(writer, buf, n));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // A default-constructed FileHandle refers to no open file.
    FileHandle invalid;
    EXPECT_FALSE(ReadFile(invalid, buf, n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(invalid));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Two opens of one file conflict both ways. The second fails with ERROR_SHARING_VIOLATION if the
// first does not share the access the second asks for, or if the second does not share the access
// the first already holds. In the third row, the first handle reads and writes but shares only
// reading, so a second writer is refused.
TEST_F(FilesTest, ShareModes) {
    const fs::path p = m_dir / "shared";
    Put(p, "abc");
    const struct {
        std::uint32_t firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {kReadWrite, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {kReadWrite, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, 0, false},  // the second refuses the first's reading
        {GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {kReadWrite, FILE_SHARE_READ | FILE_SHARE_WRITE, kReadWrite, FILE_SHARE_READ | FILE_SHARE_WRITE,
         true},
    };
    // The rows depend on both handles releasing their share restrictions when they leave scope at
    // the end of each iteration; otherwise the next row's first open would collide with the
    // handles still held from the row before.
    for (const auto& c : cases) {
        FileHandle first = CreateFile(p, c.firstAccess, c.firstShare, CreationDisposition::OpenExisting);
        ASSERT_TRUE(first.Valid());
        FileHandle second = CreateFile(p, c.secondAccess, c.secondShare, CreationDisposition::OpenExisting);
        EXPECT_EQ(second.Valid(), c.secondOpens)
            << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
        if (!c.secondOpens) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
    }
    // Closing a handle lifts its restriction.
    FileHandle exclusive = CreateFile(p, kReadWrite, 0, CreationDisposition::OpenExisting);
    ASSERT_TRUE(exclusive.Valid());
    // While the exclusive handle is open, even an open that shares everything is refused, and so
    // is deleting the file.
    EXPECT_FALSE(
        CreateFile(p, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, CreationDisposition::OpenExisting));
    EXPECT_FALSE(DeleteFile(p));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(exclusive);
    // The temporary handle is released at the end of this statement, so the DeleteFile below is
    // not blocked by it.
    EXPECT_TRUE(CreateFile(p, GENERIC_READ, 0, CreationDisposition::OpenExisting).Valid());
    EXPECT_TRUE(DeleteFile(p));
}

// A delete-on-close file goes away only when its last handle closes, and every other open must
// include FILE_SHARE_DELETE. The removal applies to the file the handle opened, not to whatever
// later holds the same path.
TEST_F(FilesTest, DeleteOnCloseRemovesTheFileWithItsLastHandle) {
    const fs::path p = m_dir / "PktINDEX.PIX";
    const std::uint32_t share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    FileHandle index = CreateFile(p, kReadWrite, share, CreationDisposition::CreateAlways,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_TRUE(index.Valid());
    EXPECT_TRUE(fs::exists(p));
    // Another open must share delete with it.
    EXPECT_FALSE(
        CreateFile(p, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, CreationDisposition::OpenExisting));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // This open shares delete along with reading and writing, so unlike the one above it succeeds.
    FileHandle reader = CreateFile(p, GENERIC_READ, share, CreationDisposition::OpenExisting);
    ASSERT_TRUE(reader.Valid());
    CloseHandle(index);
    EXPECT_TRUE(fs::exists(p)) << "still open through the second handle";
    // Assigning an empty handle closes the reader; as the last handle, its close removes the file.
    reader = FileHandle();
    EXPECT_FALSE(fs::exists(p));

    // A file put at the same name after ours is not removed by our close.
    FileHandle gone =
        CreateFile(p, kReadWrite, share, CreationDisposition::CreateNew, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_TRUE(gone.Valid());
    // The original is unlinked while still open and a new file with different text takes its name,
    // which the close that follows must leave alone.
    fs::remove(p);
    Put(p, "someone else's");
    CloseHandle(gone);
    EXPECT_EQ(Text(p), "someone else's");
}

// With the third argument true, CopyFile refuses an existing target with ERROR_FILE_EXISTS and
// leaves it unchanged; with false, it overwrites. The failure rows show a missing source giving
// ERROR_FILE_NOT_FOUND and a missing target folder giving ERROR_PATH_NOT_FOUND. Copying a file
// onto itself, or onto a target open without shared writing, gives ERROR_SHARING_VIOLATION.
TEST_F(FilesTest, CopyFile) {
    const fs::path source = m_dir / "source.ZBu";
    const fs::path target = m_dir / "ZzzA1.TMP";
    Put(source, std::string(3'000'000, 'S'));
    Put(target, "old");
    EXPECT_FALSE(CopyFile(source, target, true));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Text(target), "old");
    ASSERT_TRUE(CopyFile(source, target, false));
    EXPECT_EQ(Text(target), Text(source));
    ASSERT_TRUE(CopyFile(source, m_dir / "new", true));
    EXPECT_EQ(fs::file_size(m_dir / "new"), 3'000'000u);

    EXPECT_FALSE(CopyFile(m_dir / "missing", target, false));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CopyFile(source, m_dir / "nofolder" / "x", false));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(CopyFile(source, source, false));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    {
        // The target is held open sharing only reading, so replacing it must be refused until this
        // block ends.
        FileHandle open =
            CreateFile(target, GENERIC_READ, FILE_SHARE_READ, CreationDisposition::OpenExisting);
        EXPECT_FALSE(CopyFile(source, target, false));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    // No failed copy may leave a temporary file behind. The pattern ".TMP." needs a dot after TMP,
    // so the target's own name ZzzA1.TMP does not match it.
    for (const auto& entry : fs::directory_iterator(m_dir)) {
        EXPECT_EQ(entry.path().filename().string().find(".TMP."), std::string::npos) << "temporary copy left";
    }
}

// Files whose size says nothing of their contents still copy whole: an empty file, and a
// pseudo-file that reports size 0 and yet has text to read.
TEST_F(FilesTest, CopyFileOfEmptyAndSizelessFiles) {
    const fs::path empty = m_dir / "empty.ZBu";
    Put(empty, "");
    ASSERT_TRUE(CopyFile(empty, m_dir / "copy-of-empty", true));
    EXPECT_EQ(fs::file_size(m_dir / "copy-of-empty"), 0u);

    // A procfs file reports size 0 to stat yet yields text when read, so the copy must come out
    // non-empty.
    const fs::path pseudo = "/proc/self/mountinfo";
    // Skipped on systems that have no procfs.
    if (!fs::exists(pseudo)) GTEST_SKIP() << "no " << pseudo;
    ASSERT_TRUE(CopyFile(pseudo, m_dir / "copy-of-pseudo", true));
    EXPECT_GT(fs::file_size(m_dir / "copy-of-pseudo"), 0u);
}

// DeleteFile, MoveFile, GetFileAttributes and PathFileExists each report the expected error.
// MoveFile refuses an existing target with ERROR_ALREADY_EXISTS, unlike CopyFile's
// ERROR_FILE_EXISTS, and once "a" has been moved to "c", "a" is gone.
TEST_F(FilesTest, DeleteMoveAndAttributes) {
    fs::create_directory(m_dir / "folder");
    Put(m_dir / "a", "a");
    Put(m_dir / "b", "b");
    EXPECT_FALSE(DeleteFile(m_dir / "missing"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFile(m_dir / "nofolder" / "x"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(DeleteFile(m_dir / "folder"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    EXPECT_FALSE(MoveFile(m_dir / "a", m_dir / "b"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(MoveFile(m_dir / "a", m_dir / "c"));
    EXPECT_EQ(Text(m_dir / "c"), "a");
    EXPECT_FALSE(MoveFile(m_dir / "a", m_dir / "d"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // Attributes are derived from the file's type and mode: a folder gives DIRECTORY, a writable
    // file gives NORMAL, and mode 0444 gives READONLY.
    EXPECT_EQ(GetFileAttributes(m_dir / "folder"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes(m_dir / "c"), FILE_ATTRIBUTE_NORMAL);
    ::chmod((m_dir / "c").c_str(), 0444);
    EXPECT_EQ(GetFileAttributes(m_dir / "c"), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributes(m_dir / "missing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributes(m_dir / "nofolder" / "x"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(PathFileExists(m_dir / "c"));
    // "a" no longer exists because it was moved to "c" above.
    EXPECT_FALSE(PathFileExists(m_dir / "a"));
}

}  // namespace
}  // namespace tenrec::win32
