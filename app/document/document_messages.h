#pragma once
// The texts the document shows or posts: window titles, message boxes and status texts,
// exactly as the user sees them.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/document/document_sink.h"
#include "app/document/file_exception_cause.h"

namespace tenrec::document {

/// The main window's title without a document (string 160).
inline constexpr std::string_view kAppTitle = "Tenrec";

/// Shown while an analysis runs, and its colour.
inline constexpr std::string_view kAnalysingStatusText = "データ解析中...";
inline constexpr std::uint32_t kAnalysingStatusColour = Rgb(0x94, 0x4D, 0x53);

/// Message 953, asked before the current capture is replaced by a new one.
inline constexpr std::string_view kDiscardQuestionText =
    "現在のサンプリングデータは破棄します。\n\nよろしいですか？\n\n\n"
    "（保存が必要な場合は [いいえ] を選んだ後に保存を行なってください。）";

/// Result code of an analysis whose index files cannot be written.
inline constexpr std::uint32_t kIndexFileError = 0x80120000;

/// "Tenrec - <path>", or "Tenrec" for an empty path.
[[nodiscard]] std::string TitleFor(std::string_view path);

/// The discard question with Yes/No buttons and No as default; with the error icon when the
/// user has just cancelled the save dialog after monitoring, else none.
[[nodiscard]] UserMessage DiscardQuestion(bool afterCancelledSave);

/// Asked before a capture whose marks or comment the user changed is replaced or closed
/// unsaved: Yes/No, No as default; No keeps it so that it can be saved first.
[[nodiscard]] UserMessage UnsavedChangesQuestion();

/// Message 120 with the path inserted: a file to open, or the folder of a file to save, is missing.
[[nodiscard]] UserMessage FileNotFoundMessage(std::string_view path, MessageIcon icon);

/// Message 64205: the capture to save is empty (warning icon).
[[nodiscard]] UserMessage EmptyDataMessage();

/// The Win32 error message box for a system error code shown without context.
[[nodiscard]] UserMessage Win32ErrorCodeMessage(std::uint32_t code);

/// Message 117 with the path and the failure reason: the file to save cannot be created.
[[nodiscard]] UserMessage SaveFailedMessage(std::string_view path, FileExceptionCause cause);

/// " File SAVE ERROR!!" with the path and the failure reason: writing the file failed.
[[nodiscard]] UserMessage SaveErrorMessage(std::string_view path, FileExceptionCause cause);

/// Message 842 with the path and the system error code: an index file cannot be created.
[[nodiscard]] UserMessage CannotOpenFileMessage(std::string_view path, std::uint32_t lastError);

/// "DeleteFile()" and the system error text: the working copy cannot be deleted.
[[nodiscard]] UserMessage DeleteFileFailedMessage(std::uint32_t code);

/// A stream longer than the 32-bit offsets of the index reach: says how much of it is listed.
[[nodiscard]] UserMessage StreamTooLongMessage(std::string_view path, std::uint64_t streamLength,
                                               std::uint64_t listedLength);

}  // namespace tenrec::document
