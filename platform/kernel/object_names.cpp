/*
 * Keeps the object-name table for devices and symbolic links, and mirrors \DosDevices names into a
 * per-user directory on disk. Each name is parsed into a case-insensitive key. A device name first
 * reserves its key, then a \DosDevices name also gets a ControlPublication at a socket path. A
 * link to a published device becomes a relative file symlink to that socket, while a link to an
 * unpublished device gets a publication of its own. Table changes happen under ObjectDatabaseLock;
 * filesystem work and publication teardown run outside it, and a reserved key is rolled back on
 * failure.
 */
#include "platform/kernel/object_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/kernel/irql.h"
#include "platform/kernel/name_table.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/object_database.h"
#include "platform/kernel/unicode_string.h"

namespace tenrec::kernel {
namespace {

// When its device goes away, a link entry has its device cleared rather than being erased, so the
// link can still be deleted by name.
struct NameEntry {
    PDEVICE_OBJECT device = nullptr;  // the named device, or a link's target (nullptr once deleted)
    bool isLink = false;
    std::filesystem::path symlinkPath;                // a link published as a symlink
    std::unique_ptr<ControlPublication> publication;  // a link that serves its device itself
};

// Keyed by the upper-cased name, with every \DosDevices spelling as "\??\".
std::map<std::u16string, NameEntry>& NameTable() {
    static std::map<std::u16string, NameEntry> table;
    return table;
}

std::mutex g_directoryMutex;
std::filesystem::path g_directory;  // empty: the default

struct ParsedName {
    bool valid = false;
    bool dosDevices = false;
    std::u16string key;
    std::u16string component;  // the file name under the device directory
};

// The explicit length 3 makes the embedded NUL one of the searched characters; without it the
// search would stop at the NUL and check only backslash and slash.
bool ValidComponent(std::u16string_view component) noexcept {
    if (component.empty() || component == u"." || component == u"..") {
        return false;
    }
    return component.find_first_of(u"\\/\0", 0, 3) == std::u16string_view::npos;
}

ParsedName Parse(std::u16string_view name) {
    ParsedName parsed;
    if (name.empty() || name.front() != u'\\') {
        return parsed;
    }
    const std::u16string upper = AsciiUpper(name);
    for (const std::u16string_view prefix : {u"\\DOSDEVICES\\", u"\\??\\", u"\\GLOBAL??\\"}) {
        if (std::u16string_view(upper).starts_with(prefix)) {
            parsed.component = name.substr(prefix.size());
            parsed.valid = ValidComponent(parsed.component);
            parsed.dosDevices = true;
            parsed.key = u"\\??\\" + AsciiUpper(parsed.component);
            return parsed;
        }
    }
    parsed.valid = true;
    parsed.key = upper;
    return parsed;
}

// Order: TENREC_DEVICE_DIR, then XDG_RUNTIME_DIR/tenrec/devices, then /tmp/tenrec-<euid>/devices;
// an empty variable counts as unset.
std::filesystem::path DefaultDeviceDirectory() {
    if (const char* configured = std::getenv("TENREC_DEVICE_DIR");
        configured != nullptr && *configured != '\0') {
        return configured;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        return std::filesystem::path(runtime) / "tenrec" / "devices";
    }
    return std::filesystem::path("/tmp") / ("tenrec-" + std::to_string(::geteuid())) / "devices";
}

// Creates missing folders private to the user, and refuses a directory someone else owns:
// devio lets the directory's owner connect, so it must be us.
NTSTATUS EnsureDeviceDirectory(const std::filesystem::path& directory) {
    // mkdir runs on each prefix of the path in turn. An existing folder is accepted and keeps its
    // own mode, so only the final stat checks ownership. EACCES maps to STATUS_ACCESS_DENIED and
    // any other error to STATUS_OBJECT_PATH_NOT_FOUND.
    std::filesystem::path partial;
    for (const auto& part : directory) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return errno == EACCES ? STATUS_ACCESS_DENIED : STATUS_OBJECT_PATH_NOT_FOUND;
        }
    }
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return STATUS_OBJECT_PATH_NOT_FOUND;
    }
    return info.st_uid == ::geteuid() ? STATUS_SUCCESS : STATUS_ACCESS_DENIED;
}

void EraseName(const std::u16string& key) {
    std::lock_guard lock(ObjectDatabaseLock());
    NameTable().erase(key);
}

// A symlink `linkPath` -> `targetFile` (relative, beside it); a dangling one left by an
// earlier run is replaced.
NTSTATUS CreateLinkFile(const std::filesystem::path& linkPath, const std::filesystem::path& targetFile) {
    // Two attempts. If the clash is with a symlink whose target is gone, that symlink is removed
    // and creation is retried once; a live link or a regular file in the way is a name collision.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::error_code error;
        std::filesystem::create_symlink(targetFile, linkPath, error);
        if (!error) {
            return STATUS_SUCCESS;
        }
        if (error != std::errc::file_exists) {
            return STATUS_UNSUCCESSFUL;
        }
        std::error_code ignored;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(linkPath, ignored)) ||
            std::filesystem::exists(linkPath, ignored)) {
            return STATUS_OBJECT_NAME_COLLISION;
        }
        std::filesystem::remove(linkPath, ignored);
    }
    return STATUS_OBJECT_NAME_COLLISION;
}

}  // namespace

void SetDeviceDirectory(std::filesystem::path directory) {
    std::lock_guard lock(g_directoryMutex);
    g_directory = std::move(directory);
}

std::filesystem::path DeviceDirectory() {
    std::lock_guard lock(g_directoryMutex);
    return g_directory.empty() ? DefaultDeviceDirectory() : g_directory;
}

std::u16string GenerateDeviceName() {
    static std::atomic<ULONG> counter{0};
    char digits[9];
    // fetch_add returns the old value, so the first name is \Device\00000001, always eight
    // upper-case hex digits.
    std::snprintf(digits, sizeof digits, "%08X", counter.fetch_add(1) + 1);
    return u"\\Device\\" + ToUtf16(digits);
}

NTSTATUS RegisterDeviceName(PDEVICE_OBJECT device, const std::u16string& name) {
    const ParsedName parsed = Parse(name);
    if (!parsed.valid) {
        return STATUS_OBJECT_NAME_INVALID;
    }
    {
        std::lock_guard lock(ObjectDatabaseLock());
        // The key is reserved under the lock before any filesystem work, so a concurrent
        // registration of the same name gets STATUS_OBJECT_NAME_COLLISION instead of racing for
        // the socket.
        auto [entry, inserted] = NameTable().try_emplace(parsed.key);
        if (!inserted) {
            return STATUS_OBJECT_NAME_COLLISION;
        }
        entry->second.device = device;
    }
    RecordOf(device).name = name;
    if (!parsed.dosDevices) {
        return STATUS_SUCCESS;
    }
    const std::filesystem::path directory = DeviceDirectory();
    NTSTATUS status = EnsureDeviceDirectory(directory);
    const std::filesystem::path socketPath = directory / ToUtf8(parsed.component);
    std::unique_ptr<ControlPublication> publication;
    if (NT_SUCCESS(status)) {
        publication = ControlPublication::Create(device, socketPath, status);
    }
    // If either step fails, the reserved key is removed and the status left by
    // EnsureDeviceDirectory or ControlPublication::Create is returned.
    if (publication == nullptr) {
        EraseName(parsed.key);
        return status;
    }
    std::lock_guard lock(ObjectDatabaseLock());
    RecordOf(device).publication = std::move(publication);
    RecordOf(device).socketPath = socketPath;
    return STATUS_SUCCESS;
}

// Expects the caller to hold ObjectDatabaseLock. Plain names are erased, while links to the device
// stay with their device cleared. Publications are moved out and returned, so the caller chooses
// when to destroy them.
std::vector<std::unique_ptr<ControlPublication>> UnregisterDeviceNamesLocked(PDEVICE_OBJECT device) {
    std::vector<std::unique_ptr<ControlPublication>> publications;
    DeviceRecord& record = RecordOf(device);
    if (record.publication != nullptr) {
        publications.push_back(std::move(record.publication));
    }
    auto& table = NameTable();
    for (auto entry = table.begin(); entry != table.end();) {
        if (entry->second.device != device) {
            ++entry;
            continue;
        }
        if (!entry->second.isLink) {
            entry = table.erase(entry);
            continue;
        }
        if (entry->second.publication != nullptr) {
            publications.push_back(std::move(entry->second.publication));
        }
        entry->second.device = nullptr;
        ++entry;
    }
    return publications;
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING symbolicLinkName, PUNICODE_STRING deviceName) noexcept {
    CheckIrqlAtMost(PASSIVE_LEVEL, "IoCreateSymbolicLink above PASSIVE_LEVEL");
    const ParsedName link = Parse(ViewOf(*symbolicLinkName));
    const ParsedName target = Parse(ViewOf(*deviceName));
    if (!link.valid || !target.valid) {
        return STATUS_OBJECT_NAME_INVALID;
    }
    PDEVICE_OBJECT device = nullptr;
    std::filesystem::path targetSocket;
    {
        std::lock_guard lock(ObjectDatabaseLock());
        auto& table = NameTable();
        const auto found = table.find(target.key);
        // A link whose device was deleted keeps its entry with a null device, so it cannot serve
        // as a target.
        if (found == table.end() || found->second.device == nullptr) {
            return STATUS_OBJECT_NAME_NOT_FOUND;
        }
        device = found->second.device;
        targetSocket = RecordOf(device).socketPath;
        auto [entry, inserted] = table.try_emplace(link.key);
        if (!inserted) {
            return STATUS_OBJECT_NAME_COLLISION;
        }
        entry->second.device = device;
        entry->second.isLink = true;
    }
    if (!link.dosDevices) {
        return STATUS_SUCCESS;
    }
    const std::filesystem::path directory = DeviceDirectory();
    NTSTATUS status = EnsureDeviceDirectory(directory);
    const std::filesystem::path linkPath = directory / ToUtf8(link.component);
    std::unique_ptr<ControlPublication> publication;
    // A published target gets a file symlink naming only the socket's file name, so it resolves
    // beside the link. An unpublished target gets a publication of its own at the link path.
    if (NT_SUCCESS(status) && !targetSocket.empty()) {
        status = CreateLinkFile(linkPath, targetSocket.filename());
    } else if (NT_SUCCESS(status)) {
        publication = ControlPublication::Create(device, linkPath, status);
    }
    if (!NT_SUCCESS(status)) {
        EraseName(link.key);
        return status;
    }
    // If the device was unregistered during the unlocked filesystem work, the new publication
    // moves to stale and is destroyed after the lock is released; the entry then keeps none.
    std::unique_ptr<ControlPublication> stale;
    {
        std::lock_guard lock(ObjectDatabaseLock());
        NameEntry& entry = NameTable().at(link.key);
        if (entry.device == nullptr) {
            stale = std::move(publication);  // the device was deleted meanwhile
        }
        // Recorded only for a file symlink, so IoDeleteSymbolicLink removes files this code made
        // and nothing else.
        entry.symlinkPath = targetSocket.empty() ? std::filesystem::path() : linkPath;
        entry.publication = std::move(publication);
    }
    return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING symbolicLinkName) noexcept {
    CheckIrqlAtMost(PASSIVE_LEVEL, "IoDeleteSymbolicLink above PASSIVE_LEVEL");
    const ParsedName link = Parse(ViewOf(*symbolicLinkName));
    std::unique_ptr<ControlPublication> publication;
    std::filesystem::path symlinkPath;
    {
        std::lock_guard lock(ObjectDatabaseLock());
        auto& table = NameTable();
        const auto found = table.find(link.key);
        // Only link entries can be deleted here; a device name, an unknown name or an invalid name
        // gives STATUS_OBJECT_NAME_NOT_FOUND.
        if (!link.valid || found == table.end() || !found->second.isLink) {
            return STATUS_OBJECT_NAME_NOT_FOUND;
        }
        publication = std::move(found->second.publication);
        symlinkPath = found->second.symlinkPath;
        table.erase(found);
    }
    // The publication is destroyed after the lock is released, and the file is removed only if it
    // is still a symlink.
    publication.reset();
    std::error_code ignored;
    if (!symlinkPath.empty() &&
        std::filesystem::is_symlink(std::filesystem::symlink_status(symlinkPath, ignored))) {
        std::filesystem::remove(symlinkPath, ignored);
    }
    return STATUS_SUCCESS;
}

}  // namespace tenrec::kernel
