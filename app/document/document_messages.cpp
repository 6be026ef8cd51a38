/*
 * Builds each user message from its text, icon, buttons and optional title, inserting the path,
 * cause number or error code given.
 */
#include "app/document/document_messages.h"

#include "app/common/error_message_text.h"

namespace tenrec::document {
namespace {

std::string PathAndCause(std::string_view path, FileExceptionCause cause) {
    // The cause is shown as its number: x.dat with cause 3 gives x.dat, a line break, then
    // (m_cause=3).
    return std::string(path) + " \n  (m_cause=" + std::to_string(static_cast<int>(cause)) + ")";
}

}  // namespace

std::string TitleFor(std::string_view path) {
    // An empty path gives the bare title with no trailing separator.
    if (path.empty()) return std::string(kAppTitle);
    return std::string(kAppTitle) + " - " + std::string(path);
}

UserMessage DiscardQuestion(bool afterCancelledSave) {
    return {std::string(kDiscardQuestionText),
            afterCancelledSave ? MessageIcon::Error : MessageIcon::None,
            MessageButtons::YesNoDefaultNo,
            {}};
}

UserMessage UnsavedChangesQuestion() {
    return {
        "現在のサンプリングデータのマーク・コメントの変更は保存されていません。\n\n"
        "変更を破棄してもよろしいですか？\n\n\n"
        "（保存が必要な場合は [いいえ] を選んだ後に保存を行なってください。）",
        MessageIcon::Warning,
        MessageButtons::YesNoDefaultNo,
        {}};
}

UserMessage FileNotFoundMessage(std::string_view path, MessageIcon icon) {
    // The path sits in angle brackets on its own line, with CR-LF breaks.
    return {"ファイルがみつかりません.\r\n <" + std::string(path) + ">\r\n", icon, MessageButtons::Ok, {}};
}

UserMessage EmptyDataMessage() {
    return {"モニタデータは空です\n(Empty data.)", MessageIcon::Warning, MessageButtons::Ok, {}};
}

UserMessage Win32ErrorCodeMessage(std::uint32_t code) {
    // This is the only message here with its own title; the others leave the title empty.
    return {common::Win32ErrorCodeBoxText(code), MessageIcon::None, MessageButtons::Ok,
            std::string(common::kErrorBoxTitle)};
}

UserMessage SaveFailedMessage(std::string_view path, FileExceptionCause cause) {
    return {"データ保存に失敗しました！\n\n" + PathAndCause(path, cause),
            MessageIcon::Error,
            MessageButtons::Ok,
            {}};
}

UserMessage SaveErrorMessage(std::string_view path, FileExceptionCause cause) {
    return {" File SAVE ERROR!!\n\n" + PathAndCause(path, cause), MessageIcon::Error, MessageButtons::Ok, {}};
}

UserMessage CannotOpenFileMessage(std::string_view path, std::uint32_t lastError) {
    // The system error code follows the path in decimal.
    return {"ファイルを開くことができません！\n\n" + std::string(path) +
                " \n  (lastError=" + std::to_string(lastError) + ")",
            MessageIcon::Error,
            MessageButtons::Ok,
            {}};
}

UserMessage DeleteFileFailedMessage(std::uint32_t code) {
    return {"DeleteFile()\n" + common::SystemErrorText(code), MessageIcon::None, MessageButtons::Ok, {}};
}

UserMessage StreamTooLongMessage(std::string_view path, std::uint64_t streamLength,
                                 std::uint64_t listedLength) {
    // A 5000000000-byte stream with 4294967295 listed reads: 5000000000 bytes of capture data;
    // only the packets in the first 4294967295 bytes are listed.
    return {" Data File too large (File:" + std::string(path) + ")\n " + std::to_string(streamLength) +
                " bytes of capture data; only the packets in the first " + std::to_string(listedLength) +
                " bytes are listed.",
            MessageIcon::Warning,
            MessageButtons::Ok,
            {}};
}

}  // namespace tenrec::document
