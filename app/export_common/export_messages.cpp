/*
 * Builds the texts that the export commands show beyond the file itself: a failed create with the
 * path and the system's error text, a message chosen from an ExportResult's status when an export
 * ends, and a refusal to write over the open capture's files. Counts are worded by ExportUnit, so
 * one end message serves both CSV lines and pcap packets. ExportEndMessage reads the status,
 * message, count and targetUnchanged flag that the ExportResult builders set.
 */
#include "app/export_common/export_messages.h"

#include <string>

#include "app/common/error_message_text.h"

namespace tenrec::exporting {
namespace {

// Words a count by its unit; for example, 12 with Packets gives "12 パケット". A value outside the
// enum falls through to the bare number.
std::string CountText(std::uint32_t count, ExportUnit unit) {
    switch (unit) {
        case ExportUnit::Lines:
            return std::to_string(count) + " 行";
        case ExportUnit::Packets:
            return std::to_string(count) + " パケット";
    }
    return std::to_string(count);
}

// The path in angle brackets, followed by the worded count; both a write failure and a cancel use
// it.
std::string HoldsText(std::string_view path, std::uint32_t count, ExportUnit unit) {
    return " <" + std::string(path) + ">\r\n には " + CountText(count, unit) + "が書き出されています.";
}

}  // namespace

document::UserMessage CannotCreateExportMessage(std::string_view path, std::uint32_t systemError) {
    return {"ファイルを作成できません.\r\n <" + std::string(path) + ">\r\n" +
                common::Win32ErrorCodeBoxText(systemError),
            document::MessageIcon::Error,
            document::MessageButtons::Ok,
            {}};
}

std::optional<document::UserMessage> ExportEndMessage(const ExportResult& result, std::string_view path,
                                                      ExportUnit unit) {
    using Status = ExportResult::Status;
    // Statuses with nothing to add give no message, and a failed create shows the message its
    // result already carries.
    switch (result.status) {
        case Status::Written:
        case Status::NothingToList:
        case Status::NotBulkOnly:
            return std::nullopt;
        case Status::CreateFailed:
            return result.message;
        case Status::WriteFailed: {
            // The Win32 error box, with what the cut-short file still holds (a file replaced
            // only whole is as it was).
            document::UserMessage message = result.message.value_or(document::UserMessage{});
            message.text +=
                "\n\n" + (result.targetUnchanged ? " <" + std::string(path) + ">\r\n は書き出し前のままです."
                                                 : HoldsText(path, result.lines, unit));
            return message;
        }
        case Status::Cancelled:
            return document::UserMessage{"書き出しを中止しました.\r\n" + HoldsText(path, result.lines, unit),
                                         document::MessageIcon::Information,
                                         document::MessageButtons::Ok,
                                         {}};
    }
    return std::nullopt;
}

document::UserMessage RefusedTargetMessage(std::string_view reason) {
    return {"開いているキャプチャのファイルには書き出せません.\r\n" + std::string(reason),
            document::MessageIcon::Warning,
            document::MessageButtons::Ok,
            {}};
}

}  // namespace tenrec::exporting
