/*
 * Checks memory-mapped files built from FileHandle, FileMapping and MappedView: CreateFileMapping
 * over an open file, MapViewOfFile at an offset and length, and the prefetch, flush and unmap
 * calls on a view. View offsets must be multiples of 65536, which the tests also use as their
 * step. MakeFile writes a pattern that depends on position, so comparing a view's first and last
 * bytes with Expected shows where the view landed. A view keeps its file mapped after the handle
 * and the mapping are closed, which blocks truncation, deletion and narrow-share opens until it is
 * unmapped.
 */
#include "platform/win32/file_mapping.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/win32/error_codes.h"
#include "scratch_dir.h"

namespace tenrec::win32 {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kReadWrite = GENERIC_READ | GENERIC_WRITE;
// Lets other opens read, write and delete while this handle or its mapping is live.
constexpr std::uint32_t kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class FileMappingTest : public testing::ScratchDir {
protected:
    // A file whose byte i is (i * 7 + i / 65536) mod 256, so every view's position shows.
    fs::path MakeFile(std::size_t size) {
        const fs::path p = m_dir / "capture.ZBu";
        std::vector<char> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(Expected(i));
        // MakeFile always writes the same name, so each call truncates and replaces the previous
        // file.
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
        return p;
    }
    // The i / 65536 term makes blocks differ. Byte 0 is 0, but byte 65536 is (458752 + 1) mod 256
    // = 1, so a view placed one block off would show.
    static std::uint8_t Expected(std::uint64_t i) { return static_cast<std::uint8_t>(i * 7 + i / 65536); }
};

TEST_F(FileMappingTest, ViewsAtGranularOffsets) {
    // Five full 64 KiB blocks plus 1000 bytes, so the file does not end on a block boundary.
    const std::size_t size = 5 * 65536 + 1000;
    FileHandle file =
        CreateFile(MakeFile(size), GENERIC_READ, FILE_SHARE_READ, CreationDisposition::OpenExisting);
    FileMapping mapping = CreateFileMapping(file, PAGE_READONLY);
    ASSERT_TRUE(mapping.Valid());
    // With no size given, the mapping takes the file's length.
    EXPECT_EQ(mapping.Size(), size);
    const struct {
        std::uint64_t offset;
        std::size_t length;
        std::size_t expectedSize;
    } cases[] = {
        {0, 65536, 65536},
        {65536, 100, 100},
        {3 * 65536, 0, 2 * 65536 + 1000},  // 0: to the end of the mapping
        {5 * 65536, 1000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        MappedView view = MapViewOfFile(mapping, FILE_MAP_READ, c.offset, c.length);
        ASSERT_TRUE(view.Valid()) << GetLastError();
        EXPECT_EQ(view.Size(), c.expectedSize);
        EXPECT_EQ(view.Offset(), c.offset);
        // Expected(3 * 65536) is 3. The length-0 case must end at the file's last byte, 2 * 65536
        // + 1000 bytes on.
        EXPECT_EQ(view.Data()[0], Expected(c.offset));
        EXPECT_EQ(view.Data()[view.Size() - 1], Expected(c.offset + view.Size() - 1));
    }
}

TEST_F(FileMappingTest, PrefetchLeavesTheBytesAsTheyAre) {
    const std::size_t size = 3 * 65536 + 1000;
    FileHandle file =
        CreateFile(MakeFile(size), kReadWrite, FILE_SHARE_READ, CreationDisposition::OpenExisting);
    FileMapping mapping = CreateFileMapping(file, PAGE_READWRITE);
    MappedView view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0);
    ASSERT_TRUE(view.Valid());
    // An unaligned start and an end short of the view; then the whole view and nothing.
    EXPECT_TRUE(PrefetchVirtualMemory(view.Bytes().subspan(4097, 70000)));
    EXPECT_TRUE(PrefetchVirtualMemory(view.Bytes()));
    EXPECT_TRUE(PrefetchVirtualMemory({}));
    // Reads spread across every page after the prefetches, to confirm that they changed no byte.
    for (std::size_t i = 0; i < size; i += 4093) ASSERT_EQ(view.Data()[i], Expected(i)) << i;
    view.Data()[5000] = 0x5A;  // still writable after the read-only prefetch
    EXPECT_EQ(view.Data()[5000], 0x5A);
}

TEST_F(FileMappingTest, RefusedViews) {
    FileHandle file =
        CreateFile(MakeFile(2 * 65536), GENERIC_READ, FILE_SHARE_READ, CreationDisposition::OpenExisting);
    FileMapping mapping = CreateFileMapping(file, PAGE_READONLY);
    ASSERT_TRUE(mapping.Valid());
    // 4096 and 65535 are not multiples of 65536; 65536 + 65537 ends one byte past the 131072-byte
    // file; offset 131072 with length 0 leaves nothing to map; and FILE_MAP_WRITE needs a writable
    // mapping.
    const struct {
        std::uint64_t offset;
        std::size_t length;
        std::uint32_t access;
        std::uint32_t error;
    } cases[] = {
        {4096, 100, FILE_MAP_READ, ERROR_MAPPED_ALIGNMENT},  // page-aligned is not enough
        {65535, 1, FILE_MAP_READ, ERROR_MAPPED_ALIGNMENT},
        {65536, 65537, FILE_MAP_READ, ERROR_ACCESS_DENIED},  // past the end
        {2 * 65536, 0, FILE_MAP_READ, ERROR_ACCESS_DENIED},
        {0, 10, FILE_MAP_WRITE, ERROR_ACCESS_DENIED},  // a read-only mapping
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        MappedView view = MapViewOfFile(mapping, c.access, c.offset, c.length);
        EXPECT_FALSE(view.Valid());
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A default FileMapping has no handle behind it.
    EXPECT_FALSE(MapViewOfFile(FileMapping(), FILE_MAP_READ, 0, 0).Valid());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileMappingTest, CreateFileMappingChecks) {
    const fs::path empty = m_dir / "empty";
    std::ofstream(empty).close();
    FileHandle emptyFile = CreateFile(empty, kReadWrite, 0, CreationDisposition::OpenExisting);
    // A zero-length file cannot be mapped without a size, which gives ERROR_FILE_INVALID.
    EXPECT_FALSE(CreateFileMapping(emptyFile, PAGE_READONLY).Valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);

    FileHandle reader =
        CreateFile(MakeFile(100), GENERIC_READ, FILE_SHARE_READ, CreationDisposition::OpenExisting);
    // A read-only handle cannot back a read-write mapping, nor a read-only mapping larger than the
    // file (1000 bytes against 100); 0x40 is also refused as a protection value.
    EXPECT_FALSE(CreateFileMapping(reader, PAGE_READWRITE).Valid());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CreateFileMapping(reader, PAGE_READONLY, 1000).Valid());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CreateFileMapping(reader, 0x40).Valid());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A read-write mapping larger than the file grows it.
    FileHandle grown = CreateFile(empty, kReadWrite, 0, CreationDisposition::OpenExisting);
    // emptyFile was opened with share mode 0, so a second open fails until it is closed.
    EXPECT_FALSE(grown.Valid()) << "emptyFile does not share";
    CloseHandle(emptyFile);
    grown = CreateFile(empty, kReadWrite, 0, CreationDisposition::OpenExisting);
    // The read-write form grows the empty file to 3 * 65536 = 196608 bytes.
    FileMapping mapping = CreateFileMapping(grown, PAGE_READWRITE, 3 * 65536);
    ASSERT_TRUE(mapping.Valid());
    EXPECT_EQ(fs::file_size(empty), 3u * 65536u);
}

TEST_F(FileMappingTest, WritesReachTheFileAndViewsOutliveHandles) {
    const fs::path p = MakeFile(3 * 65536);
    MappedView view;
    {
        FileHandle file = CreateFile(p, kReadWrite, kShareAll, CreationDisposition::OpenExisting);
        FileMapping mapping = CreateFileMapping(file, PAGE_READWRITE);
        // The view covers the second 64 KiB block, so its byte 5 is file offset 65541, which the
        // read below checks.
        view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 65536, 65536);
        ASSERT_TRUE(view.Valid());
    }
    // Handle and mapping are closed; the view still works and keeps the file mapped.
    view.Data()[5] = 0xAB;
    // The offset and length passed here are relative to the view, not to the file.
    ASSERT_TRUE(FlushViewOfFile(view, 5, 1));
    std::ifstream in(p, std::ios::binary);
    in.seekg(65536 + 5);
    EXPECT_EQ(static_cast<std::uint8_t>(in.get()), 0xAB);

    // The mapping still holds the file open with its share mode.
    EXPECT_FALSE(CreateFile(p, kReadWrite, FILE_SHARE_READ, CreationDisposition::OpenExisting).Valid());
    // This open fits the mapping's share mode, while the FILE_SHARE_READ open just before it was
    // refused.
    FileHandle other = CreateFile(p, kReadWrite, kShareAll, CreationDisposition::OpenExisting);
    ASSERT_TRUE(other.Valid());
    // An end at 1000 would cut below the view, which starts at 65536, so SetEndOfFile is refused
    // with ERROR_USER_MAPPED_FILE.
    ASSERT_TRUE(SetFilePointerEx(other, 1000, MoveMethod::Begin));
    EXPECT_FALSE(SetEndOfFile(other)) << "cutting under a live view";
    EXPECT_EQ(GetLastError(), ERROR_USER_MAPPED_FILE);
    CloseHandle(other);
    // Deleting is refused while the view still maps the file.
    EXPECT_FALSE(DeleteFile(p));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    EXPECT_TRUE(UnmapViewOfFile(view));
    // A second unmap of the same view fails; only after the first one does the delete go through.
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_TRUE(DeleteFile(p)) << "nothing maps it any more; error " << GetLastError();
}

TEST_F(FileMappingTest, MovedViewsUnmapOnce) {
    FileHandle file = CreateFile(MakeFile(65536), GENERIC_READ, 0, CreationDisposition::OpenExisting);
    FileMapping mapping = CreateFileMapping(file, PAGE_READONLY);
    std::vector<MappedView> views;
    // Four separate views of the same first 4096 bytes.
    for (int i = 0; i < 4; ++i) views.push_back(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096));
    MappedView moved = std::move(views[0]);
    EXPECT_FALSE(views[0].Valid());
    // Move-assigning over views[1] gives up its own view and takes the moved one; reading byte 1
    // shows that the taken view still maps the file.
    views[1] = std::move(moved);
    EXPECT_TRUE(views[1].Valid());
    EXPECT_EQ(views[1].Data()[1], Expected(1));
}

}  // namespace
}  // namespace tenrec::win32
