/*
 * Implements the Registry's key and value operations on top of the folder resolution in key_path
 * and the text form in key_file_format, together with Value's byte encodings. Get, KeyExists and
 * ListValues resolve the folder and parse its values file without taking the writers' lock. Set
 * and DeleteValue go through EditKey, which takes the lock, loads the values, applies an edit and
 * rewrites the whole file with WriteFileAtomically. CreateKey and DeleteKey take the same lock and
 * work on folders directly. A missing values file means a key with no values.
 */
#include "platform/registry/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/registry/atomic_file.h"
#include "platform/registry/key_file_format.h"
#include "platform/registry/key_path.h"

namespace tenrec::registry {
namespace {

// For example, LocalMachine with System and Services gives HKEY_LOCAL_MACHINE\System\Services, the
// bracketed title in the file; ParseKeyFile does not read this title back.
std::string KeyTitle(Hive hive, const std::vector<std::string>& names) {
    std::string title(HiveTitle(hive));
    for (const std::string& name : names) {
        title += '\\';
        title += name;
    }
    return title;
}

// The values stored in a key folder; a folder without a values file has none.
Status LoadValues(const std::filesystem::path& folder, std::vector<NamedValue>& values) {
    std::string text;
    const Status s = ReadWholeFile(folder / kValuesFileName, text);
    // A key made by CreateKey has a folder but no file yet, so an absent file means an empty value
    // list, not an error.
    if (s == Status::FileNotFound) {
        values.clear();
        return Status::Success;
    }
    if (s != Status::Success) return s;
    auto parsed = ParseKeyFile(text);
    // Any parse failure, including a duplicate name, makes the whole key unreadable as
    // InvalidData.
    if (!parsed) return Status::InvalidData;
    values = std::move(*parsed);
    return Status::Success;
}

std::vector<NamedValue>::iterator FindValue(std::vector<NamedValue>& values, std::string_view name) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (NamesEqual(it->name, name)) return it;
    }
    return values.end();
}

std::filesystem::path HomeDirectory() {
    // HOME is tried first, then the password database, and /tmp is used when neither gives a
    // directory.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/tmp";
}

// Read-modify-write of one key's values under the writers' lock.
template <typename Edit>
Status EditKey(const std::filesystem::path& root, Hive hive, std::string_view key, bool create, Edit edit) {
    const auto names = SplitKeyPath(key);
    // A path that SplitKeyPath refuses is reported as AccessDenied.
    if (!names) return Status::AccessDenied;
    std::error_code ec;
    if (create) {
        std::filesystem::create_directories(root, ec);
        if (ec) return Status::WriteFault;
    } else if (!std::filesystem::is_directory(root, ec)) {
        return Status::FileNotFound;  // nothing written yet
    }
    // The lock is taken before the folder is resolved and the file is read, so the whole read,
    // edit and write runs under it.
    WriterLock lock(root);
    if (lock.Result() != Status::Success) return lock.Result();
    std::filesystem::path folder;
    if (const Status s = ResolveKeyFolder(root, hive, *names, create, folder); s != Status::Success) return s;
    std::vector<NamedValue> values;
    if (const Status s = LoadValues(folder, values); s != Status::Success) return s;
    // A failing edit leaves the file untouched. On success the whole file is written again from
    // the values, so hand-written comments and layout are not kept.
    if (const Status s = edit(values); s != Status::Success) return s;
    return WriteFileAtomically(folder / kValuesFileName, FormatKeyFile(KeyTitle(hive, *names), values));
}

}  // namespace

Value Value::Dword(std::uint32_t v) {
    // The value is stored little-endian, so 0x12345678 becomes 78 56 34 12.
    return Value{ValueType::Dword,
                 {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                  static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}};
}

Value Value::String(std::u16string_view text) {
    Value v{ValueType::Sz, {}};
    // Two bytes per UTF-16 unit plus the two-byte NUL; for example, u"Hi" becomes 48 00 69 00 00
    // 00.
    v.data.reserve(text.size() * 2 + 2);
    for (const char16_t c : text) {
        v.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        v.data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    v.data.push_back(0);
    v.data.push_back(0);
    return v;
}

Value Value::Binary(std::vector<std::uint8_t> bytes) { return Value{ValueType::Binary, std::move(bytes)}; }

std::optional<std::uint32_t> Value::AsDword() const {
    if (type != ValueType::Dword || data.size() != 4) return std::nullopt;
    return static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
           (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
}

std::optional<std::u16string> Value::AsString() const {
    if (type != ValueType::Sz) return std::nullopt;
    std::u16string text;
    // Reading stops at the first NUL unit and ignores an odd trailing byte, so Sz data with
    // embedded NULs or no terminator still yields text.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == u'\0') break;
        text.push_back(c);
    }
    return text;
}

Registry::Registry(std::filesystem::path root) : m_root(std::move(root)) {}

Registry Registry::Default() { return Registry(DefaultRoot()); }

std::filesystem::path Registry::DefaultRoot() {
    // TENREC_REGISTRY_DIR comes first, then XDG_DATA_HOME, then the home directory; an empty
    // variable counts as unset.
    if (const char* dir = std::getenv("TENREC_REGISTRY_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
        return std::filesystem::path(data) / "tenrec" / "registry";
    }
    return HomeDirectory() / ".local" / "share" / "tenrec" / "registry";
}

Status Registry::Get(Hive hive, std::string_view key, std::string_view name, Value& out) const {
    const auto names = SplitKeyPath(key);
    if (!names) return Status::AccessDenied;
    std::filesystem::path folder;
    if (const Status s = ResolveKeyFolder(m_root, hive, *names, false, folder); s != Status::Success)
        return s;
    std::vector<NamedValue> values;
    if (const Status s = LoadValues(folder, values); s != Status::Success) return s;
    const auto it = FindValue(values, name);
    if (it == values.end()) return Status::FileNotFound;
    // values is a local copy of the file's contents, so the value can be moved out of it.
    out = std::move(it->value);
    return Status::Success;
}

Status Registry::Set(Hive hive, std::string_view key, std::string_view name, const Value& value) {
    // A type number cast from outside the enumeration has no file form.
    if (value.type != ValueType::Sz && value.type != ValueType::Binary && value.type != ValueType::Dword) {
        return Status::InvalidData;
    }
    return EditKey(m_root, hive, key, true, [&](std::vector<NamedValue>& values) {
        const auto it = FindValue(values, name);
        if (it != values.end()) {
            it->value = value;  // the name keeps the case it was first written with
        } else {
            values.push_back(NamedValue{std::string(name), value});
        }
        return Status::Success;
    });
}

Status Registry::DeleteValue(Hive hive, std::string_view key, std::string_view name) {
    // create is false, so a missing key gives FileNotFound. An absent value returns before
    // anything is written.
    return EditKey(m_root, hive, key, false, [&](std::vector<NamedValue>& values) {
        const auto it = FindValue(values, name);
        if (it == values.end()) return Status::FileNotFound;
        values.erase(it);
        return Status::Success;
    });
}

Status Registry::DeleteKey(Hive hive, std::string_view key) {
    const auto names = SplitKeyPath(key);
    if (!names) return Status::AccessDenied;
    // An empty list of names means the hive itself.
    if (names->empty()) return Status::AccessDenied;  // a hive cannot be deleted
    std::error_code ec;
    if (!std::filesystem::is_directory(m_root, ec)) return Status::FileNotFound;
    WriterLock lock(m_root);
    if (lock.Result() != Status::Success) return lock.Result();
    std::filesystem::path folder;
    if (const Status s = ResolveKeyFolder(m_root, hive, *names, false, folder); s != Status::Success)
        return s;
    // remove_all deletes the key folder together with its values file and the folders of all its
    // subkeys.
    std::filesystem::remove_all(folder, ec);
    if (ec) return ec == std::errc::permission_denied ? Status::AccessDenied : Status::WriteFault;
    return Status::Success;
}

Status Registry::KeyExists(Hive hive, std::string_view key) const {
    const auto names = SplitKeyPath(key);
    if (!names) return Status::AccessDenied;
    std::filesystem::path folder;
    // Resolving without create gives FileNotFound for a missing key, and AccessDenied for a link
    // or a non-folder on the way.
    return ResolveKeyFolder(m_root, hive, *names, false, folder);
}

Status Registry::CreateKey(Hive hive, std::string_view key) {
    const auto names = SplitKeyPath(key);
    if (!names) return Status::AccessDenied;
    std::error_code ec;
    std::filesystem::create_directories(m_root, ec);
    if (ec) return Status::WriteFault;
    WriterLock lock(m_root);
    if (lock.Result() != Status::Success) return lock.Result();
    std::filesystem::path folder;
    // Only folders are made and no values file is written, so the new key reads as having no
    // values.
    return ResolveKeyFolder(m_root, hive, *names, true, folder);
}

Status Registry::ListValues(Hive hive, std::string_view key, std::vector<std::string>& names) const {
    const auto keyNames = SplitKeyPath(key);
    if (!keyNames) return Status::AccessDenied;
    std::filesystem::path folder;
    if (const Status s = ResolveKeyFolder(m_root, hive, *keyNames, false, folder); s != Status::Success)
        return s;
    std::vector<NamedValue> values;
    if (const Status s = LoadValues(folder, values); s != Status::Success) return s;
    names.clear();
    // For a file written only by Set, this is the order in which the names were first added, since
    // Set appends new names at the end.
    for (NamedValue& nv : values) names.push_back(std::move(nv.name));
    return Status::Success;
}

}  // namespace tenrec::registry
