#pragma once
// The file-backed registry shared by the driver side (usbsim) and the application.
// Keys are folders below the registry directory; each key's values live in one
// human-readable file written atomically (temporary file + rename), so a reader
// never sees half a write.
//
// Root directory: TENREC_REGISTRY_DIR, else $XDG_DATA_HOME/tenrec/registry, else
// ~/.local/share/tenrec/registry.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tenrec::registry {

enum class Hive { LocalMachine, CurrentUser };

/// Windows registry value types that the system uses.
enum class ValueType : std::uint32_t { Sz = 1, Binary = 3, Dword = 4 };

struct Value {
    ValueType type = ValueType::Binary;
    /// Raw bytes as Windows stores them: DWORD = 4 little-endian bytes,
    /// SZ = UTF-16LE with its terminating NUL, BINARY = the bytes.
    std::vector<std::uint8_t> data;

    [[nodiscard]] static Value Dword(std::uint32_t v);
    [[nodiscard]] static Value String(std::u16string_view text);
    [[nodiscard]] static Value Binary(std::vector<std::uint8_t> bytes);

    [[nodiscard]] std::optional<std::uint32_t> AsDword() const;    // nullopt unless Dword of 4 bytes
    [[nodiscard]] std::optional<std::u16string> AsString() const;  // nullopt unless Sz; up to the first NUL
};

/// Result codes use the Win32 numbers so callers can pass them straight on.
enum class Status : std::uint32_t {
    Success = 0,
    FileNotFound = 2,  // key or value absent
    AccessDenied = 5,
    InvalidData = 13,  // the key's file could not be parsed
    WriteFault = 29,
};

class Registry {
public:
    /// Opens the registry rooted at `root` (created on first write).
    explicit Registry(std::filesystem::path root);
    /// The registry at the default root (see above).
    [[nodiscard]] static Registry Default();
    [[nodiscard]] static std::filesystem::path DefaultRoot();

    /// `key` is a backslash-separated Windows key path such as
    /// "System\\CurrentControlSet\\Services\\TapUsbFilter"; comparison is case-insensitive.
    [[nodiscard]] Status Get(Hive hive, std::string_view key, std::string_view name, Value& out) const;
    [[nodiscard]] Status Set(Hive hive, std::string_view key, std::string_view name, const Value& value);
    [[nodiscard]] Status DeleteValue(Hive hive, std::string_view key, std::string_view name);
    [[nodiscard]] Status DeleteKey(Hive hive, std::string_view key);  // with its subkeys
    /// Success when the key exists (FileNotFound otherwise); nothing is created.
    [[nodiscard]] Status KeyExists(Hive hive, std::string_view key) const;
    /// Creates the key and the keys above it when missing (with no values).
    [[nodiscard]] Status CreateKey(Hive hive, std::string_view key);
    /// Names of the values of a key, in the order stored.
    [[nodiscard]] Status ListValues(Hive hive, std::string_view key, std::vector<std::string>& names) const;

    [[nodiscard]] const std::filesystem::path& Root() const noexcept { return m_root; }

private:
    std::filesystem::path m_root;
};

}  // namespace tenrec::registry
