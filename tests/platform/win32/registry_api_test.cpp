/*
 * Tests the registry functions against storage kept in a folder named by TENREC_REGISTRY_DIR. That
 * folder points into the scratch folder, so each test starts with an empty registry. Keys are
 * opened or created under a root or under a parent RegKey, values are written and read through
 * typed helpers, and each call returns a Win32 error code rather than setting last error.
 */
#include "platform/win32/registry_api.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/win32/error_codes.h"
#include "protocol/registry_values.h"
#include "scratch_dir.h"

namespace tenrec::win32 {
namespace {

class RegistryApiTest : public testing::ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        // Set in SetUp, so the storage location is in place before any key is opened.
        SetEnv("TENREC_REGISTRY_DIR", (m_dir / "registry").string());
    }
};

// Opening a missing key fails and leaves the RegKey invalid. Creating the parent and then the
// child through the parent's handle succeeds, and querying a value that was never set gives
// ERROR_FILE_NOT_FOUND.
TEST_F(RegistryApiTest, DriverServiceValue) {
    RegKey services;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\TapUsbFilter", services),
              ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(services.Valid());
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services", services),
              ERROR_SUCCESS);
    RegKey driver;
    ASSERT_EQ(RegCreateKeyEx(services, "TapUsbFilter", driver), ERROR_SUCCESS);
    std::uint32_t value = 7;
    EXPECT_EQ(RegQueryDword(driver, protocol::kValueDriverStartRun, value), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegSetDword(driver, protocol::kValueDriverStartRun, 0x9), ERROR_SUCCESS);

    // Another opening, by another path spelling, sees it.
    RegKey again;
    // Key paths and value names are matched regardless of case, so this spelling reaches the same
    // key and value.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\services\\tapusbfilter", again),
              ERROR_SUCCESS);
    ASSERT_EQ(RegQueryDword(again, "driverstartrun", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0x9u);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    // Once the key is closed, the handle is refused with ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegQueryDword(again, "DriverStartRun", value), ERROR_INVALID_HANDLE);
}

// RegQueryValueEx reports sizes like this. A 4-byte buffer for the 6-byte value gets
// ERROR_MORE_DATA, size 6, and no bytes copied. An empty span only asks for the size and succeeds.
// An 8-byte buffer receives the data and the type, with size still 6.
TEST_F(RegistryApiTest, QueryBufferSizes) {
    RegKey key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Norvik Systems\\Tenrec\\TenrecInfo", key),
              ERROR_SUCCESS);
    const std::array<std::uint8_t, 6> blob{1, 2, 3, 4, 5, 6};
    ASSERT_EQ(RegSetValueEx(key, "Blob", REG_BINARY, blob), ERROR_SUCCESS);
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::array<std::uint8_t, 4> small{};
    EXPECT_EQ(RegQueryValueEx(key, "Blob", type, small, size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(small[0], 0) << "nothing copied into a short buffer";
    EXPECT_EQ(RegQueryValueEx(key, "Blob", type, {}, size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    std::array<std::uint8_t, 8> big{};
    ASSERT_EQ(RegQueryValueEx(key, "Blob", type, big, size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(big[5], 6);

    // The declared type must fit the data. A DWORD given 6 bytes is refused, and so is a type
    // number the function does not accept.
    EXPECT_EQ(RegSetValueEx(key, "Bad", REG_DWORD, blob), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(key, "Bad", 7, blob), ERROR_INVALID_PARAMETER);
    std::uint32_t dword = 0;
    // Reading a binary value as a DWORD is refused as ERROR_INVALID_DATA rather than converted.
    EXPECT_EQ(RegQueryDword(key, "Blob", dword), ERROR_INVALID_DATA);
}

// A string round-trips with its non-ASCII text intact, while the lone byte 0xFF, which cannot
// occur in valid UTF-8, is refused. A deleted value then reads as missing.
TEST_F(RegistryApiTest, StringsAndDeletion) {
    RegKey key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Norvik Systems\\Tenrec", key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(key, "LogPath", "C:\\ログ"), ERROR_SUCCESS);
    std::string text;
    ASSERT_EQ(RegQueryString(key, "LogPath", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "C:\\ログ");
    EXPECT_EQ(RegSetString(key, "Bad", "\xFF"), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(RegDeleteValue(key, "LogPath"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryString(key, "LogPath", text), ERROR_FILE_NOT_FOUND);

    RegKey workspace;
    // A backslash in the subkey path creates both levels in one call.
    ASSERT_EQ(RegCreateKeyEx(key, "Workspace\\Sub", workspace), ERROR_SUCCESS);
    ASSERT_EQ(RegSetDword(workspace, "X", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(key, "Workspace"), ERROR_SUCCESS);
    EXPECT_EQ(RegSetDword(workspace, "X", 1), ERROR_FILE_NOT_FOUND) << "a deleted key is not re-created";
    EXPECT_EQ(RegDeleteTree(key, "Workspace"), ERROR_FILE_NOT_FOUND);
    // A relative path that climbs above the key is refused rather than resolved.
    EXPECT_EQ(RegOpenKeyEx(key, "..\\..", workspace), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace tenrec::win32
