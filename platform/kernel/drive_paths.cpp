/*
 * Maps Windows paths onto Linux paths under a drive root that can be configured. MapWindowsPath
 * strips an object-manager prefix, checks the drive letter, and splits and validates every
 * component before touching the file system. It then finds the drive folder through DriveRoot and,
 * when asked, matches each component against existing entries ignoring ASCII case. The root
 * override is a global with its own mutex, and the default is recomputed from the environment on
 * every call.
 */
#include "platform/kernel/drive_paths.h"

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/kernel/ntstatus.h"
#include "platform/kernel/unicode_string.h"

namespace tenrec::kernel {
namespace {

std::mutex g_rootMutex;
std::filesystem::path g_root;  // empty: the default

// Each variable counts only when it is set and non-empty. With HOME unset as well, the result is
// /tmp/.local/share/tenrec/drives.
std::filesystem::path DefaultDriveRoot() {
    if (const char* configured = std::getenv("TENREC_DRIVE_ROOT");
        configured != nullptr && *configured != '\0') {
        return configured;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
        return std::filesystem::path(data) / "tenrec" / "drives";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".local" / "share" /
           "tenrec" / "drives";
}

// Separators never reach here because MapWindowsPath splits on both. Code units below 0x20 are the
// control characters.
bool ValidComponent(std::u16string_view component) noexcept {
    if (component.empty() || component == u"." || component == u"..") {
        return false;
    }
    for (const char16_t c : component) {
        if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
            c == u'*') {
            return false;
        }
    }
    return true;
}

// The candidate is upper-cased before comparing, so "\dosdevices\" matches too. Only the first
// matching prefix is removed.
std::u16string_view StripNamespace(std::u16string_view path) {
    for (const std::u16string_view prefix : {u"\\??\\", u"\\DOSDEVICES\\", u"\\GLOBAL??\\"}) {
        if (path.size() >= prefix.size() && AsciiUpper(path.substr(0, prefix.size())) == prefix) {
            return path.substr(prefix.size());
        }
    }
    return path;
}

// The entry of `folder` whose name equals `name` ignoring ASCII case, else `name` itself.
std::string MatchEntry(const std::filesystem::path& folder, const std::string& name) {
    std::error_code error;
    // symlink_status lets an entry with the exact name count even when it is a dangling link, and
    // trying the exact name first avoids scanning the folder. An iteration error ends the scan
    // with `name`, and with several case variants the first one the iterator yields wins.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder / name, error))) {
        return name;
    }
    const std::u16string wanted = AsciiUpper(ToUtf16(name));
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string candidate = entry->path().filename().string();
        if (AsciiUpper(ToUtf16(candidate)) == wanted) {
            return candidate;
        }
    }
    return name;
}

}  // namespace

void SetDriveRoot(std::filesystem::path root) {
    std::lock_guard lock(g_rootMutex);
    g_root = std::move(root);
}

std::filesystem::path DriveRoot() {
    std::lock_guard lock(g_rootMutex);
    return g_root.empty() ? DefaultDriveRoot() : g_root;
}

MappedPath MapWindowsPath(std::u16string_view windowsPath, bool caseInsensitive) {
    const std::u16string_view path = StripNamespace(windowsPath);
    if (path.size() < 2 || path[1] != u':' ||
        !((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'))) {
        return {STATUS_OBJECT_PATH_SYNTAX_BAD, {}};
    }
    // OR-ing with 0x20 lowers an ASCII letter: 'C' (0x43) becomes 'c' (0x63).
    const char letter = static_cast<char>(path[0] | 0x20);
    std::vector<std::u16string_view> components;
    std::u16string_view rest = path.substr(2);
    // Traced for "C:\a\b\": the loop yields "a", then "b", then an empty last component that ends
    // it. "C:\" maps to the drive folder itself.
    while (!rest.empty()) {
        if (rest.front() != u'\\' && rest.front() != u'/') {
            return {STATUS_OBJECT_NAME_INVALID, {}};  // "C:dir" (drive-relative) is not a full path
        }
        rest.remove_prefix(1);
        const std::size_t end = rest.find_first_of(u"\\/");
        const std::u16string_view component = rest.substr(0, end);
        rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end);
        // Only an empty final component is allowed. An empty one in the middle, as in "C:\a\\b",
        // fails ValidComponent.
        if (component.empty() && rest.empty()) {
            break;  // one trailing separator
        }
        if (!ValidComponent(component)) {
            return {STATUS_OBJECT_NAME_INVALID, {}};
        }
        components.push_back(component);
    }
    std::filesystem::path mapped = DriveRoot() / std::string(1, letter);
    std::error_code error;
    // Only drive C's folder is created. A creation error is left to the is_directory check below.
    if (letter == 'c') {
        std::filesystem::create_directories(mapped, error);
    }
    if (!std::filesystem::is_directory(mapped, error)) {
        return {STATUS_OBJECT_PATH_NOT_FOUND, {}};
    }
    for (const std::u16string_view component : components) {
        const std::string name = ToUtf8(component);
        // Each match is looked up in the path built so far, so the real spelling of a matched
        // parent folder is used for the next search.
        mapped /= caseInsensitive ? MatchEntry(mapped, name) : name;
    }
    return {STATUS_SUCCESS, mapped};
}

}  // namespace tenrec::kernel
