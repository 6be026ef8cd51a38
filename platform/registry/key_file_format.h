#pragma once
// The text of one key's values file, in the style of a .reg export (UTF-8):
//
//   ; Tenrec registry key
//
//   [HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\TapUsbFilter]
//   "DriverStartRun"=dword:00000001
//   "LogPath"="C:\\logs"
//   "TriggerSetting"=hex:00,01,02,...,19,1a
//
// Long hex lists are wrapped: a line ending in a backslash continues on the next.
// The default value is written as @. Strings escape \ and " with a backslash and
// control characters as \xHH. A value whose bytes do not fit its type's text form
// (a DWORD that is not 4 bytes, a string that is not NUL-terminated well-formed
// UTF-16) is written as hex(<type>): so that every value reads back byte for byte.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace tenrec::registry {

struct NamedValue {
    std::string name;
    Value value;
};

/// The file text for `values` of the key titled `keyTitle` (the bracketed line).
[[nodiscard]] std::string FormatKeyFile(std::string_view keyTitle, std::span<const NamedValue> values);

/// Parses a file written by FormatKeyFile (or edited by hand in the same form).
/// nullopt when any line cannot be parsed or a value name occurs twice.
[[nodiscard]] std::optional<std::vector<NamedValue>> ParseKeyFile(std::string_view text);

/// ASCII case-insensitive equality, the comparison used for key and value names.
[[nodiscard]] bool NamesEqual(std::string_view a, std::string_view b) noexcept;

}  // namespace tenrec::registry
