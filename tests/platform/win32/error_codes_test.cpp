/*
 * Checks the tables that turn POSIX errno values and NT status codes into Win32 error codes, the
 * message text behind those codes, and that the last-error value belongs to each thread.
 * Win32ErrorFromErrno maps the errno alone, while Win32ErrorFromPathErrno also looks at the path,
 * so a missing file and a missing folder give different codes. Values absent from a table fall to
 * a catch-all code, and the message test ties the tables to SystemMessageText.
 */
#include "platform/win32/error_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "platform/win32/system_messages.h"
#include "scratch_dir.h"

namespace tenrec::win32 {
namespace {

// Several errno values share one code: EACCES, EPERM and EISDIR all give ERROR_ACCESS_DENIED. EDOM
// stands for any value without a row, which gives ERROR_GEN_FAILURE.
TEST(ErrorCodes, ErrnoTable) {
    const struct {
        int err;
        std::uint32_t code;
    } cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {EROFS, ERROR_WRITE_PROTECT},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EEXIST, ERROR_FILE_EXISTS},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_FULL},
        {EFBIG, ERROR_FILE_TOO_LARGE},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EBUSY, ERROR_BUSY},
        {EIO, ERROR_IO_DEVICE},
        {ETIMEDOUT, ERROR_SEM_TIMEOUT},
        {ECONNRESET, ERROR_DEVICE_NOT_CONNECTED},
        {EPIPE, ERROR_DEVICE_NOT_CONNECTED},
        {EXDEV, ERROR_NOT_SAME_DEVICE},
        {EDOM, ERROR_GEN_FAILURE},  // anything unlisted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(Win32ErrorFromErrno(c.err), c.code);
    }
}

using PathErrno = testing::ScratchDir;

// For ENOENT the code depends on the parent. An existing folder gives ERROR_FILE_NOT_FOUND, while
// a missing parent, or one that is a regular file, gives ERROR_PATH_NOT_FOUND.
TEST_F(PathErrno, MissingFileAndMissingFolderDiffer) {
    std::filesystem::create_directory(m_dir / "folder");
    std::ofstream(m_dir / "file") << "x";
    EXPECT_EQ(Win32ErrorFromPathErrno(ENOENT, m_dir / "folder" / "missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Win32ErrorFromPathErrno(ENOENT, m_dir / "nofolder" / "missing"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Win32ErrorFromPathErrno(ENOENT, m_dir / "file" / "missing"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Win32ErrorFromPathErrno(ENOTDIR, m_dir / "file" / "x"), ERROR_PATH_NOT_FOUND);
    // A bare name has no folder part to check, so ENOENT stays ERROR_FILE_NOT_FOUND; EACCES
    // ignores the path.
    EXPECT_EQ(Win32ErrorFromPathErrno(ENOENT, "relative-name"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Win32ErrorFromPathErrno(EACCES, m_dir / "x"), ERROR_ACCESS_DENIED);
}

// Unknown statuses, such as 0xDEAD0001 here, map to ERROR_MR_MID_NOT_FOUND, while
// ERROR_GEN_FAILURE is kept for STATUS_UNSUCCESSFUL.
TEST(ErrorCodes, NtStatusTable) {
    const struct {
        std::uint32_t status;
        std::uint32_t code;
    } cases[] = {
        {0x00000000, ERROR_SUCCESS},
        {0xC0000206, ERROR_INVALID_USER_BUFFER},   // STATUS_INVALID_BUFFER_SIZE
        {0x80000011, ERROR_BUSY},                  // STATUS_DEVICE_BUSY
        {0xC0000002, ERROR_INVALID_FUNCTION},      // STATUS_NOT_IMPLEMENTED
        {0xC00000BB, ERROR_NOT_SUPPORTED},         // STATUS_NOT_SUPPORTED
        {0xC0000010, ERROR_INVALID_FUNCTION},      // STATUS_INVALID_DEVICE_REQUEST
        {0xC000000D, ERROR_INVALID_PARAMETER},     // STATUS_INVALID_PARAMETER
        {0xC0000023, ERROR_INSUFFICIENT_BUFFER},   // STATUS_BUFFER_TOO_SMALL
        {0x80000005, ERROR_MORE_DATA},             // STATUS_BUFFER_OVERFLOW
        {0xC000009A, ERROR_NO_SYSTEM_RESOURCES},   // STATUS_INSUFFICIENT_RESOURCES
        {0xC0000022, ERROR_ACCESS_DENIED},         // STATUS_ACCESS_DENIED
        {0xC000009D, ERROR_DEVICE_NOT_CONNECTED},  // STATUS_DEVICE_NOT_CONNECTED
        {0xC00000B5, ERROR_SEM_TIMEOUT},           // STATUS_IO_TIMEOUT
        {0xC0000001, ERROR_GEN_FAILURE},           // STATUS_UNSUCCESSFUL
        {0xDEAD0001, ERROR_MR_MID_NOT_FOUND},      // not a status the system knows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(Win32ErrorFromNtStatus(c.status), c.code);
    }
    // NtSuccess and NtError split statuses three ways: 0x00000103 counts as success, 0x80000011 is
    // neither, and 0xC0000206 is an error. The middle kind is the warning that the control device
    // test returns with data.
    EXPECT_TRUE(NtSuccess(0x00000103));
    EXPECT_FALSE(NtSuccess(0x80000011));
    EXPECT_FALSE(NtError(0x80000011));
    EXPECT_TRUE(NtError(0xC0000206));
}

// Every code the stand-in can produce has a message, so the error box never falls
// back for our own errors; an unknown code has none.
TEST(ErrorCodes, MessagesForEveryProducedCode) {
    // Errno values 0 through 134 are tried whether or not the table lists them, so the catch-all
    // code needs text too; every text must end with a period.
    for (int err = 0; err < 135; ++err) {
        const std::uint32_t code = Win32ErrorFromErrno(err);
        const auto text = SystemMessageText(code);
        ASSERT_TRUE(text.has_value()) << "errno " << err << " -> " << code;
        EXPECT_EQ(text->back(), '.');
    }
    // 0x12345678 is in no table, so this checks that whatever unknown statuses map to also has
    // text.
    for (std::uint32_t status : {0xC0000206u, 0x80000011u, 0xC0000002u, 0xC00000BBu, 0x12345678u}) {
        EXPECT_TRUE(SystemMessageText(Win32ErrorFromNtStatus(status)).has_value()) << status;
    }
    // These codes come from other parts of this layer rather than from the tables, such as the
    // errors the file mapping tests expect.
    for (std::uint32_t code : {ERROR_MAPPED_ALIGNMENT, ERROR_USER_MAPPED_FILE, ERROR_NEGATIVE_SEEK,
                               ERROR_FILE_INVALID, ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_NOT_ENOUGH_QUOTA}) {
        EXPECT_TRUE(SystemMessageText(code).has_value()) << code;
    }
    // A code with no entry yields an empty optional, not a placeholder text.
    EXPECT_FALSE(SystemMessageText(0xDEAD0001).has_value());
    EXPECT_FALSE(SystemMessageText(12345).has_value());
}

// A new thread starts at ERROR_SUCCESS whatever its creator set, and its own SetLastError leaves
// the creator's value unchanged.
TEST(ErrorCodes, LastErrorIsPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    std::thread([] {
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        SetLastError(ERROR_DISK_FULL);
    }).join();
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace tenrec::win32
