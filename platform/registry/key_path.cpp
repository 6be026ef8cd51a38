/*
 * Maps a hive and a list of key names onto nested folders below the registry root. SplitKeyPath
 * checks and splits the backslash-separated path. ResolveKeyFolder then walks from the root
 * through the hive folder and each name with Descend. Descend finds an existing entry by
 * case-insensitive match through FindEntry, or makes the folder when asked. StatusFromErrno turns
 * filesystem errors into Status codes.
 */
#include "platform/registry/key_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/registry/key_file_format.h"

namespace tenrec::registry {
namespace {

bool IsValidKeyName(std::string_view name) {
    // A leading '.' rules out ".", ".." and the values file name in one test, and refusing '/'
    // keeps each name to a single folder level.
    if (name.empty() || name.front() == '.') return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

// A missing entry becomes FileNotFound, permission and path-shape errors become AccessDenied, and
// any other error becomes WriteFault.
Status StatusFromErrno(int err) {
    switch (err) {
        case ENOENT:
            return Status::FileNotFound;
        case EACCES:
        case EPERM:
        case ENOTDIR:
        case ELOOP:
            return Status::AccessDenied;
        default:
            return Status::WriteFault;
    }
}

// Looks for `name` among the entries of `dir` ignoring case. An exact match wins
// over a case-folded one so that a folder made by hand in two spellings stays reachable.
std::optional<std::string> FindEntry(const std::filesystem::path& dir, std::string_view name) {
    std::error_code ec;
    std::optional<std::string> folded;
    // An iteration error ends the loop quietly, so a folder that cannot be read looks like one
    // without the entry. When several case-folded matches exist, the first one in iteration order
    // is kept.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry == name) return entry;
        if (!folded && NamesEqual(entry, name)) folded = entry;
    }
    return folded;
}

// One step down: the folder `name` below `dir`, created when asked.
Status Descend(std::filesystem::path& dir, std::string_view name, bool create) {
    // Two rounds allow one retry after mkdir fails with EEXIST. If the entry still cannot be found
    // and made on the second round, the result is AccessDenied.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const auto existing = FindEntry(dir, name)) {
            const std::filesystem::path next = dir / *existing;
            struct stat st {};
            // lstat does not follow symbolic links, so a link, even one pointing to a folder, is
            // not S_ISDIR and gives AccessDenied.
            if (::lstat(next.c_str(), &st) != 0) return StatusFromErrno(errno);
            if (!S_ISDIR(st.st_mode)) return Status::AccessDenied;
            dir = next;
            return Status::Success;
        }
        if (!create) return Status::FileNotFound;
        const std::filesystem::path next = dir / std::string(name);
        if (::mkdir(next.c_str(), 0700) == 0) {
            dir = next;
            return Status::Success;
        }
        // Another writer made it (perhaps in another case) between our look and mkdir: look again.
        if (errno != EEXIST) return StatusFromErrno(errno);
    }
    return Status::AccessDenied;
}

}  // namespace

std::string_view HiveFolder(Hive hive) noexcept {
    switch (hive) {
        case Hive::LocalMachine:
            return "HKLM";
        case Hive::CurrentUser:
            return "HKCU";
    }
    // Reached only for a Hive value outside the enumeration.
    return "HKLM";
}

std::string_view HiveTitle(Hive hive) noexcept {
    switch (hive) {
        case Hive::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
        case Hive::CurrentUser:
            return "HKEY_CURRENT_USER";
    }
    return "HKEY_LOCAL_MACHINE";
}

std::optional<std::vector<std::string>> SplitKeyPath(std::string_view key) {
    if (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    if (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    std::vector<std::string> names;
    if (key.empty()) return names;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = std::min(key.find('\\', pos), key.size());
        const std::string_view name = key.substr(pos, end - pos);
        if (!IsValidKeyName(name)) return std::nullopt;
        names.emplace_back(name);
        if (end == key.size()) return names;
        pos = end + 1;
    }
}

Status ResolveKeyFolder(const std::filesystem::path& root, Hive hive, const std::vector<std::string>& names,
                        bool create, std::filesystem::path& folder) {
    // The hive folder goes through Descend like any key name, so its case is matched the same way.
    // folder is set only when every step succeeds.
    std::filesystem::path dir = root;
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
        if (ec) return StatusFromErrno(ec.value());
    }
    if (const Status s = Descend(dir, HiveFolder(hive), create); s != Status::Success) return s;
    for (const std::string& name : names) {
        if (const Status s = Descend(dir, name, create); s != Status::Success) return s;
    }
    folder = dir;
    return Status::Success;
}

}  // namespace tenrec::registry
