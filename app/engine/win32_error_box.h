#pragma once
// The Win32 error message box the engine shows when a system call fails in front of the user.

#include <cstdint>
#include <string_view>

#include "app/document/document_sink.h"

namespace tenrec::engine {

/// The box for a failed call: `prefix`, the system's message for `code` and the code, under
/// the title "ErrorInfomation".
[[nodiscard]] document::UserMessage Win32ErrorBox(std::string_view prefix, std::uint32_t code);

/// Shows Win32ErrorBox(prefix, the calling thread's last error) through `sink`.
void ShowLastWin32Error(document::DocumentSink& sink, std::string_view prefix);

}  // namespace tenrec::engine
