/*
 * Builds the start-up refusal messages, each with the error icon and an OK button through
 * ErrorMessage.
 */
#include "app/frame/startup_messages.h"

#include <string>

namespace tenrec::frame {
namespace {

document::UserMessage ErrorMessage(std::string text) {
    return {std::move(text), document::MessageIcon::Error, document::MessageButtons::Ok, {}};
}

}  // namespace

document::UserMessage CannotRunMessage() { return ErrorMessage(std::string(kCannotRunText)); }

document::UserMessage AlreadyRunningMessage() { return ErrorMessage(std::string(kAlreadyRunningText)); }

document::UserMessage UnsupportedOsMessage() { return ErrorMessage(std::string(kUnsupportedOsText)); }

document::UserMessage TempFolderMessage(std::uint32_t errorCode, std::string_view folder) {
    std::string text = "ERROR!  GetTempPath() : err_no = " + std::to_string(errorCode);
    text += "\n\n";
    // With an empty folder name its line is left out, so the code line is followed by a blank line
    // and then the closing sentence.
    if (!folder.empty()) {
        text += folder;
        text += "\n";
    }
    text += "一時フォルダを使用できないため、アプリケーションを終了します。";
    return ErrorMessage(std::move(text));
}

}  // namespace tenrec::frame
