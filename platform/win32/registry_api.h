#pragma once
// The application's registry calls (RegOpenKeyEx, RegQueryValueEx, RegSetValueEx, ...)
// over the shared file-backed registry. Like their Windows models they return the
// Win32 code instead of setting the last error.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace tenrec::win32 {

inline constexpr registry::Hive HKEY_LOCAL_MACHINE = registry::Hive::LocalMachine;
inline constexpr registry::Hive HKEY_CURRENT_USER = registry::Hive::CurrentUser;

inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;

/// An open key: where it lives (the registry root is fixed when the hive's key is
/// opened, from TENREC_REGISTRY_DIR or the default) and its path below the hive.
class RegKey {
public:
    RegKey() = default;
    [[nodiscard]] bool Valid() const noexcept { return m_open; }
    [[nodiscard]] registry::Hive Hive() const noexcept { return m_hive; }
    /// Backslash-separated path below the hive ("" for the hive itself).
    [[nodiscard]] const std::string& Path() const noexcept { return m_path; }
    [[nodiscard]] const std::filesystem::path& Root() const noexcept { return m_root; }

    RegKey(std::filesystem::path root, registry::Hive hive, std::string path)
        : m_root(std::move(root)), m_hive(hive), m_path(std::move(path)), m_open(true) {}

private:
    std::filesystem::path m_root;
    registry::Hive m_hive = registry::Hive::LocalMachine;
    std::string m_path;
    bool m_open = false;
};

/// Opens an existing key below a hive or below an open key. ERROR_FILE_NOT_FOUND
/// when it does not exist; ERROR_ACCESS_DENIED for a path that would leave the registry.
[[nodiscard]] std::uint32_t RegOpenKeyEx(registry::Hive hive, std::string_view subKey, RegKey& key);
[[nodiscard]] std::uint32_t RegOpenKeyEx(const RegKey& parent, std::string_view subKey, RegKey& key);

/// Opens a key, creating it (and the keys above it) when missing.
[[nodiscard]] std::uint32_t RegCreateKeyEx(registry::Hive hive, std::string_view subKey, RegKey& key);
[[nodiscard]] std::uint32_t RegCreateKeyEx(const RegKey& parent, std::string_view subKey, RegKey& key);

/// Closes the key (it only forgets it; there is nothing to release).
std::uint32_t RegCloseKey(RegKey& key) noexcept;

/// RegQueryValueEx with a caller's buffer: `size` is the buffer's capacity on entry
/// (data.size()) and the value's size on return. ERROR_MORE_DATA when the buffer is too
/// small (nothing copied; `size` tells what is needed); an empty `data` only asks the size.
[[nodiscard]] std::uint32_t RegQueryValueEx(const RegKey& key, std::string_view name, std::uint32_t& type,
                                            std::span<std::uint8_t> data, std::uint32_t& size);
/// RegQueryValueEx into a vector sized to the value.
[[nodiscard]] std::uint32_t RegQueryValueEx(const RegKey& key, std::string_view name, std::uint32_t& type,
                                            std::vector<std::uint8_t>& data);

/// Sets a value of type REG_SZ, REG_BINARY or REG_DWORD (ERROR_INVALID_PARAMETER for
/// another type or a DWORD that is not 4 bytes). The key must exist.
[[nodiscard]] std::uint32_t RegSetValueEx(const RegKey& key, std::string_view name, std::uint32_t type,
                                          std::span<const std::uint8_t> data);

[[nodiscard]] std::uint32_t RegDeleteValue(const RegKey& key, std::string_view name);
/// Deletes a subkey of `parent` with everything below it (RegDeleteTree).
[[nodiscard]] std::uint32_t RegDeleteTree(const RegKey& parent, std::string_view subKey);

// Typed helpers over the calls above. Strings are UTF-8 here and UTF-16 in the registry.

/// ERROR_INVALID_DATA when the value is not a 4-byte REG_DWORD.
[[nodiscard]] std::uint32_t RegQueryDword(const RegKey& key, std::string_view name, std::uint32_t& value);
[[nodiscard]] std::uint32_t RegSetDword(const RegKey& key, std::string_view name, std::uint32_t value);
/// ERROR_INVALID_DATA when the value is not a REG_SZ; text up to its first NUL.
[[nodiscard]] std::uint32_t RegQueryString(const RegKey& key, std::string_view name, std::string& value);
/// ERROR_INVALID_PARAMETER when `value` is not valid UTF-8.
[[nodiscard]] std::uint32_t RegSetString(const RegKey& key, std::string_view name, std::string_view value);

}  // namespace tenrec::win32
