/*
 * Reads and writes the profile in the registry: numbers and recent files under the per-user
 * application key, and DriverStartRun under the driver's service key in HKEY_LOCAL_MACHINE. Each
 * function opens its key itself and reports a failure as a missing value, an empty list, a default
 * or a Win32 code.
 */
#include "app/frame/startup_profile.h"

#include <string>

#include "platform/win32/error_codes.h"
#include "platform/win32/registry_api.h"
#include "protocol/registry_values.h"

namespace tenrec::frame {
namespace {

std::string ProfileSectionPath(std::string_view section) {
    std::string path(protocol::kAppProfileKey);
    path += '\\';
    path += section;
    return path;
}

std::string DriverServicePath() {
    std::string path(protocol::kServicesKey);
    path += '\\';
    path += protocol::kDriverServiceName;
    return path;
}

// Slot 0 is "File1", so the four slots are File1 to File4.
std::string RecentValueName(std::size_t index) { return "File" + std::to_string(index + 1); }

constexpr std::size_t kRecentSlots = 4;

}  // namespace

std::optional<std::uint32_t> ReadProfileNumber(std::string_view name) {
    win32::RegKey key;
    if (win32::RegOpenKeyEx(win32::HKEY_CURRENT_USER, ProfileSectionPath(protocol::kAppInfoSection), key) !=
        win32::ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    if (win32::RegQueryDword(key, name, value) != win32::ERROR_SUCCESS) return std::nullopt;
    return value;
}

std::vector<std::filesystem::path> ReadRecentFileList() {
    std::vector<std::filesystem::path> entries;
    win32::RegKey key;
    if (win32::RegOpenKeyEx(win32::HKEY_CURRENT_USER, ProfileSectionPath(kRecentFileSection), key) !=
        win32::ERROR_SUCCESS) {
        return entries;
    }
    for (std::size_t i = 0; i < kRecentSlots; ++i) {
        std::string text;
        // A missing slot is skipped, not ended on: with File1 and File3 set, the list has two
        // entries.
        if (win32::RegQueryString(key, RecentValueName(i), text) != win32::ERROR_SUCCESS) continue;
        if (!text.empty()) entries.emplace_back(text);
    }
    return entries;
}

std::uint32_t WriteRecentFileList(std::span<const std::filesystem::path> entries) {
    win32::RegKey key;
    if (const std::uint32_t err =
            win32::RegCreateKeyEx(win32::HKEY_CURRENT_USER, ProfileSectionPath(kRecentFileSection), key);
        err != win32::ERROR_SUCCESS) {
        return err;
    }
    std::size_t slot = 0;
    for (const auto& entry : entries) {
        if (slot == kRecentSlots) break;
        // The slot moves on only after a successful write, so the next entry takes the slot of one
        // that failed.
        if (win32::RegSetString(key, RecentValueName(slot), entry.string()) == win32::ERROR_SUCCESS) ++slot;
    }
    std::uint32_t result = win32::ERROR_SUCCESS;
    // Slots left after the last entry are deleted, so a shorter list keeps no old entries. An
    // already-missing value is no error, and the returned code is the last other delete error.
    for (; slot < kRecentSlots; ++slot) {
        const std::uint32_t err = win32::RegDeleteValue(key, RecentValueName(slot));
        if (err != win32::ERROR_SUCCESS && err != win32::ERROR_FILE_NOT_FOUND) result = err;
    }
    return result;
}

DriverStartRun ReadDriverStartRun() {
    win32::RegKey key;
    if (win32::RegOpenKeyEx(win32::HKEY_LOCAL_MACHINE, DriverServicePath(), key) != win32::ERROR_SUCCESS) {
        return {protocol::kDefaultDriverStartRun, false};
    }
    std::uint32_t value = 0;
    const std::uint32_t err = win32::RegQueryDword(key, protocol::kValueDriverStartRun, value);
    // There are three outcomes. A stored DWORD is returned, any other failure reads as the default
    // and leaves the key untouched, and only a missing value is written with the default.
    if (err == win32::ERROR_SUCCESS) return {value, false};
    if (err != win32::ERROR_FILE_NOT_FOUND) return {protocol::kDefaultDriverStartRun, false};
    const bool written = win32::RegSetDword(key, protocol::kValueDriverStartRun,
                                            protocol::kDefaultDriverStartRun) == win32::ERROR_SUCCESS;
    return {protocol::kDefaultDriverStartRun, written};
}

}  // namespace tenrec::frame
