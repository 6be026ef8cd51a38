// Kernel file writes on Windows paths mapped below the drive root.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/kernel/kernel_test_support.h"

namespace tenrec::kernel {
namespace {

// Windows paths resolve beneath a temporary drive root in which a drive letter is a lower-case
// directory. Here c holds Logs and d is empty.
class FileIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDriveRoot(m_root.Path());
        std::filesystem::create_directories(m_root.Path() / "c" / "Logs");
        std::filesystem::create_directories(m_root.Path() / "d");
    }
    void TearDown() override { SetDriveRoot({}); }

    // The helper opens for synchronous, non-alertable I/O and refuses directories. It checks that
    // the status block echoes the returned status and optionally passes back its Information.
    NTSTATUS Create(std::u16string path, ULONG disposition, HANDLE& handle, ULONG_PTR* information = nullptr,
                    ACCESS_MASK access = GENERIC_WRITE) {
        UNICODE_STRING name{};
        RtlInitUnicodeString(&name, path.c_str());
        OBJECT_ATTRIBUTES attributes{};
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                                   nullptr);
        IO_STATUS_BLOCK iosb{};
        const NTSTATUS status =
            ZwCreateFile(&handle, access | SYNCHRONIZE, &attributes, &iosb, nullptr, FILE_ATTRIBUTE_NORMAL, 0,
                         disposition, FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, nullptr, 0);
        EXPECT_EQ(iosb.Status, status);
        if (information != nullptr) {
            *information = iosb.Information;
        }
        return status;
    }

    // The file is read in binary, so embedded zero bytes survive.
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    testing::TempDirectory m_root;
};

TEST_F(FileIoTest, WritesAFileWhereTheWindowsPathPoints) {
    HANDLE handle = nullptr;
    ULONG_PTR information = 0;
    // The folder exists as "Logs"; the name matches it without case, as on Windows.
    ASSERT_EQ(
        Create(u"\\??\\C:\\logs\\TENREC(PID_0001)(VID_FFFF).ZBu", FILE_OVERWRITE_IF, handle, &information),
        STATUS_SUCCESS);
    // The file did not exist, so the create reports FILE_CREATED.
    EXPECT_EQ(information, FILE_CREATED);
    IO_STATUS_BLOCK iosb{};
    char header[] = "header";
    char data[] = "-data";
    // With no offset, writes go on at the current position, so 6 bytes and then 5 bytes give
    // header-data.
    ASSERT_EQ(ZwWriteFile(handle, nullptr, nullptr, nullptr, &iosb, header, 6, nullptr, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(iosb.Information, 6u);
    ASSERT_EQ(ZwWriteFile(handle, nullptr, nullptr, nullptr, &iosb, data, 5, nullptr, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
    EXPECT_EQ(Read(m_root.Path() / "c" / "Logs" / "TENREC(PID_0001)(VID_FFFF).ZBu"), "header-data");

    // Overwriting replaces the whole file.
    ASSERT_EQ(Create(u"C:\\Logs\\TENREC(PID_0001)(VID_FFFF).ZBu", FILE_OVERWRITE_IF, handle, &information),
              STATUS_SUCCESS);
    EXPECT_EQ(information, FILE_OVERWRITTEN);
    LARGE_INTEGER offset{};
    offset.QuadPart = 2;
    // Writing 5 bytes at offset 2 into the emptied file leaves two zero bytes in front, 7 bytes in
    // all.
    ASSERT_EQ(ZwWriteFile(handle, nullptr, nullptr, nullptr, &iosb, data, 5, &offset, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
    EXPECT_EQ(Read(m_root.Path() / "c" / "Logs" / "TENREC(PID_0001)(VID_FFFF).ZBu"),
              std::string("\0\0-data", 7));
}

TEST_F(FileIoTest, PathsThatLeadNowhereGiveTheirStatus) {
    struct Case {
        std::u16string path;
        ULONG disposition;
        NTSTATUS expected;
    };
    // The cases are: a missing folder, a file opened but absent, an unmapped drive, .. climbing
    // above the root, a wildcard character, no drive letter, a directory as target, and
    // disposition 9, which none of the FILE_ values uses.
    const Case cases[] = {
        {u"\\??\\C:\\missing\\x.ZBu", FILE_OVERWRITE_IF, STATUS_OBJECT_PATH_NOT_FOUND},
        {u"\\??\\C:\\Logs\\absent.ZBu", FILE_OPEN, STATUS_OBJECT_NAME_NOT_FOUND},
        {u"\\??\\Q:\\x.ZBu", FILE_OVERWRITE_IF, STATUS_OBJECT_PATH_NOT_FOUND},
        {u"\\??\\C:\\Logs\\..\\..\\escape", FILE_OVERWRITE_IF, STATUS_OBJECT_NAME_INVALID},
        {u"\\??\\C:\\Logs\\a?b", FILE_OVERWRITE_IF, STATUS_OBJECT_NAME_INVALID},
        {u"\\??\\logs\\x.ZBu", FILE_OVERWRITE_IF, STATUS_OBJECT_PATH_SYNTAX_BAD},
        {u"\\??\\C:\\Logs", FILE_OVERWRITE_IF, STATUS_FILE_IS_A_DIRECTORY},
        {u"\\??\\C:\\Logs\\x.ZBu", 9, STATUS_INVALID_PARAMETER},
    };
    // Every failure leaves the handle null.
    for (const Case& c : cases) {
        HANDLE handle = nullptr;
        EXPECT_EQ(Create(c.path, c.disposition, handle), c.expected) << ToUtf8(c.path);
        EXPECT_EQ(handle, nullptr);
    }
    // The .. case would reach above the drive root, and nothing may be created there.
    EXPECT_FALSE(std::filesystem::exists(m_root.Path() / "escape"));
}

TEST_F(FileIoTest, CreateRefusesAnExistingFileAndHandlesAreChecked) {
    HANDLE handle = nullptr;
    ASSERT_EQ(Create(u"D:\\new.bin", FILE_CREATE, handle), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
    // FILE_CREATE collides with the existing file even though the case of the name differs.
    EXPECT_EQ(Create(u"D:\\NEW.BIN", FILE_CREATE, handle), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(ZwClose(handle), STATUS_INVALID_HANDLE) << "a failed create gives no handle";

    // The file is opened for read only, so a write is refused with STATUS_ACCESS_DENIED.
    ASSERT_EQ(Create(u"D:\\new.bin", FILE_OPEN, handle, nullptr, GENERIC_READ), STATUS_SUCCESS);
    IO_STATUS_BLOCK iosb{};
    char byte = 'x';
    EXPECT_EQ(ZwWriteFile(handle, nullptr, nullptr, nullptr, &iosb, &byte, 1, nullptr, nullptr),
              STATUS_ACCESS_DENIED);
    EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
    // A handle already closed is rejected.
    EXPECT_EQ(ZwWriteFile(handle, nullptr, nullptr, nullptr, &iosb, &byte, 1, nullptr, nullptr),
              STATUS_INVALID_HANDLE);
}

}  // namespace
}  // namespace tenrec::kernel
