#pragma once
// UTF-8 <-> UTF-16 conversion for registry strings: Windows stores REG_SZ as
// UTF-16LE, our key files hold UTF-8 text.

#include <optional>
#include <string>
#include <string_view>

namespace tenrec::registry {

/// UTF-16 to UTF-8; nullopt when `text` holds an unpaired surrogate.
[[nodiscard]] std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

/// UTF-8 to UTF-16; nullopt when `text` is not well-formed UTF-8 (overlong forms,
/// surrogates and code points above U+10FFFF included).
[[nodiscard]] std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

}  // namespace tenrec::registry
