/*
 * Carries out the registry calls on registry::Registry. A RegKey only records root, hive and path;
 * each call builds a Registry over the key's root and works by path, so nothing stays held between
 * calls. Status values become Win32 codes by a plain numeric cast. The typed helpers funnel into
 * RegQueryValueEx and RegSetValueEx and use Value to convert DWORD bytes and UTF-16 text.
 */
#include "platform/win32/registry_api.h"

#include <cstring>

#include "platform/registry/text_encoding.h"
#include "platform/win32/error_codes.h"

namespace tenrec::win32 {
namespace {

using registry::Registry;
using registry::Status;
using registry::Value;
using registry::ValueType;

// The Status enumerator's number is returned unchanged as the Win32 code.
std::uint32_t ToWin32(Status s) noexcept { return static_cast<std::uint32_t>(s); }

// ("Software", "App") gives "Software\\App"; an empty side returns the other, so keys right below
// the hive get no leading backslash.
std::string JoinPath(std::string_view parent, std::string_view sub) {
    if (parent.empty()) return std::string(sub);
    if (sub.empty()) return std::string(parent);
    std::string path(parent);
    path += '\\';
    path += sub;
    return path;
}

std::uint32_t Open(const std::filesystem::path& root, registry::Hive hive, std::string path, bool create,
                   RegKey& key) {
    Registry reg(root);
    // Creating also makes any missing keys above; otherwise the key must already exist.
    const Status s = create ? reg.CreateKey(hive, path) : reg.KeyExists(hive, path);
    if (s != Status::Success) return ToWin32(s);
    // `key` is assigned only on success, so a failed open leaves the caller's key as it was.
    key = RegKey(root, hive, std::move(path));
    return ERROR_SUCCESS;
}

}  // namespace

std::uint32_t RegOpenKeyEx(registry::Hive hive, std::string_view subKey, RegKey& key) {
    // Keys opened from a hive use the default root; keys opened below a parent inherit the
    // parent's root, so a key tree stays in one registry.
    return Open(Registry::DefaultRoot(), hive, std::string(subKey), false, key);
}

std::uint32_t RegOpenKeyEx(const RegKey& parent, std::string_view subKey, RegKey& key) {
    if (!parent.Valid()) return ERROR_INVALID_HANDLE;
    return Open(parent.Root(), parent.Hive(), JoinPath(parent.Path(), subKey), false, key);
}

std::uint32_t RegCreateKeyEx(registry::Hive hive, std::string_view subKey, RegKey& key) {
    return Open(Registry::DefaultRoot(), hive, std::string(subKey), true, key);
}

std::uint32_t RegCreateKeyEx(const RegKey& parent, std::string_view subKey, RegKey& key) {
    if (!parent.Valid()) return ERROR_INVALID_HANDLE;
    return Open(parent.Root(), parent.Hive(), JoinPath(parent.Path(), subKey), true, key);
}

std::uint32_t RegCloseKey(RegKey& key) noexcept {
    if (!key.Valid()) return ERROR_INVALID_HANDLE;
    // Resetting to a default RegKey makes it invalid, so a second close reports
    // ERROR_INVALID_HANDLE.
    key = RegKey();
    return ERROR_SUCCESS;
}

std::uint32_t RegQueryValueEx(const RegKey& key, std::string_view name, std::uint32_t& type,
                              std::vector<std::uint8_t>& data) {
    if (!key.Valid()) return ERROR_INVALID_HANDLE;
    Value value;
    if (const Status s = Registry(key.Root()).Get(key.Hive(), key.Path(), name, value);
        s != Status::Success) {
        return ToWin32(s);
    }
    type = static_cast<std::uint32_t>(value.type);
    // The whole value is read and its bytes moved into the caller's vector.
    data = std::move(value.data);
    return ERROR_SUCCESS;
}

std::uint32_t RegQueryValueEx(const RegKey& key, std::string_view name, std::uint32_t& type,
                              std::span<std::uint8_t> data, std::uint32_t& size) {
    std::vector<std::uint8_t> bytes;
    if (const std::uint32_t err = RegQueryValueEx(key, name, type, bytes); err != ERROR_SUCCESS) return err;
    // The size is stored before the buffer is checked: a 10-byte value with a 4-byte buffer sets
    // size 10 and returns ERROR_MORE_DATA.
    size = static_cast<std::uint32_t>(bytes.size());
    if (data.empty()) return ERROR_SUCCESS;  // a size query
    if (bytes.size() > data.size()) return ERROR_MORE_DATA;
    // memcpy is skipped for an empty value, whose vector data pointer may be null.
    if (!bytes.empty()) std::memcpy(data.data(), bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

std::uint32_t RegSetValueEx(const RegKey& key, std::string_view name, std::uint32_t type,
                            std::span<const std::uint8_t> data) {
    if (!key.Valid()) return ERROR_INVALID_HANDLE;
    // Only these three types are accepted, and a REG_DWORD must be exactly 4 bytes.
    if ((type != REG_SZ && type != REG_BINARY && type != REG_DWORD) ||
        (type == REG_DWORD && data.size() != 4)) {
        return ERROR_INVALID_PARAMETER;
    }
    Registry reg(key.Root());
    // The key must still exist: setting a value never creates one.
    if (const Status s = reg.KeyExists(key.Hive(), key.Path()); s != Status::Success) return ToWin32(s);
    // The bytes are copied out of the caller's span into the stored Value.
    const Value value{static_cast<ValueType>(type), std::vector<std::uint8_t>(data.begin(), data.end())};
    return ToWin32(reg.Set(key.Hive(), key.Path(), name, value));
}

std::uint32_t RegDeleteValue(const RegKey& key, std::string_view name) {
    if (!key.Valid()) return ERROR_INVALID_HANDLE;
    return ToWin32(Registry(key.Root()).DeleteValue(key.Hive(), key.Path(), name));
}

std::uint32_t RegDeleteTree(const RegKey& parent, std::string_view subKey) {
    if (!parent.Valid()) return ERROR_INVALID_HANDLE;
    // An empty subkey would name the parent itself, so it is refused.
    if (subKey.empty()) return ERROR_ACCESS_DENIED;
    return ToWin32(Registry(parent.Root()).DeleteKey(parent.Hive(), JoinPath(parent.Path(), subKey)));
}

std::uint32_t RegQueryDword(const RegKey& key, std::string_view name, std::uint32_t& value) {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    if (const std::uint32_t err = RegQueryValueEx(key, name, type, data); err != ERROR_SUCCESS) return err;
    // AsDword decides what counts as a DWORD; an empty result becomes ERROR_INVALID_DATA.
    const auto dword = Value{static_cast<ValueType>(type), std::move(data)}.AsDword();
    if (!dword) return ERROR_INVALID_DATA;
    value = *dword;
    return ERROR_SUCCESS;
}

std::uint32_t RegSetDword(const RegKey& key, std::string_view name, std::uint32_t value) {
    const Value v = Value::Dword(value);
    // The encoded bytes go through RegSetValueEx, so they face the same type and 4-byte checks as
    // any caller's.
    return RegSetValueEx(key, name, REG_DWORD, v.data);
}

std::uint32_t RegQueryString(const RegKey& key, std::string_view name, std::string& value) {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    if (const std::uint32_t err = RegQueryValueEx(key, name, type, data); err != ERROR_SUCCESS) return err;
    // Two separate failures both yield ERROR_INVALID_DATA: a value that is not a string, and
    // UTF-16 that does not convert.
    const auto units = Value{static_cast<ValueType>(type), std::move(data)}.AsString();
    if (!units) return ERROR_INVALID_DATA;
    const auto text = registry::Utf16ToUtf8(*units);
    if (!text) return ERROR_INVALID_DATA;
    value = *text;
    return ERROR_SUCCESS;
}

std::uint32_t RegSetString(const RegKey& key, std::string_view name, std::string_view value) {
    // The text is converted before anything else, so invalid UTF-8 reports ERROR_INVALID_PARAMETER
    // even for an invalid key.
    const auto units = registry::Utf8ToUtf16(value);
    if (!units) return ERROR_INVALID_PARAMETER;
    const Value v = Value::String(*units);
    return RegSetValueEx(key, name, REG_SZ, v.data);
}

}  // namespace tenrec::win32
