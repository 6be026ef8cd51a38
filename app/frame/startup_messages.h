#pragma once
// The messages of a start that cannot go on.

#include <cstdint>
#include <string_view>

#include "app/document/document_sink.h"

namespace tenrec::frame {

inline constexpr std::string_view kCannotRunText =
    "何らかの理由により アプリケーションを実行できません。";                                         // 116
inline constexpr std::string_view kAlreadyRunningText = "アプリケーションはすでに起動しています！";  // 118
inline constexpr std::string_view kUnsupportedOsText =
    "この OS では動作しません！  対応外の OS です。";  // 119

/// Message 116 (error icon): the single-instance mutex cannot be created.
[[nodiscard]] document::UserMessage CannotRunMessage();
/// Message 118 (error icon): another `tenrec` runs.
[[nodiscard]] document::UserMessage AlreadyRunningMessage();
/// Message 119 (error icon): the operating system is not supported.
[[nodiscard]] document::UserMessage UnsupportedOsMessage();

/// The private temporary folder cannot be used: "ERROR!  GetTempPath() : err_no = %u" with the
/// system error code, the folder and the consequence (error icon). The program ends after it.
[[nodiscard]] document::UserMessage TempFolderMessage(std::uint32_t errorCode, std::string_view folder);

}  // namespace tenrec::frame
