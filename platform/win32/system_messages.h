#pragma once
// English message texts for the Win32 error codes, in the manner of FormatMessage
// with FORMAT_MESSAGE_FROM_SYSTEM.

#include <cstdint>
#include <optional>
#include <string>

namespace tenrec::win32 {

/// The system's message for `code`, one sentence ending in '.', without a line end.
/// nullopt for a code the system has no text for, so callers take their fallback.
[[nodiscard]] std::optional<std::string> SystemMessageText(std::uint32_t code);

}  // namespace tenrec::win32
