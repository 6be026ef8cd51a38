/*
 * Builds the ExportResult for each way an export can stop early, so that ExportEndMessage gets a
 * status, count and message that agree. A cancel closes the file first and becomes a write failure
 * when closing fails.
 */
#include "app/export_common/export_result.h"

#include "app/document/document_messages.h"
#include "app/export_common/export_messages.h"

namespace tenrec::exporting {

ExportResult CreateFailedResult(CreateFailure failure, const std::filesystem::path& path,
                                std::uint32_t systemError) {
    ExportResult result;
    result.status = ExportResult::Status::CreateFailed;
    // A missing folder gets the document's file-not-found message with no icon; any other reason
    // gets the path with the system error text.
    switch (failure) {
        case CreateFailure::NotFound:
            result.message = document::FileNotFoundMessage(path.string(), document::MessageIcon::None);
            break;
        case CreateFailure::Other:
            // A file that cannot be created is never passed over in silence: the user would
            // look for an export that was never written.
            result.message = CannotCreateExportMessage(path.string(), systemError);
            break;
    }
    return result;
}

ExportResult WriteFailedResult(const ExportFile& file) {
    ExportResult result;
    result.status = ExportResult::Status::WriteFailed;
    result.targetUnchanged = file.ReplacesWhole();
    // A target replaced only whole keeps its old contents, so it reports zero lines.
    result.lines = result.targetUnchanged ? 0 : file.LinesWritten();
    result.message = document::Win32ErrorCodeMessage(file.ErrorCode());
    return result;
}

ExportResult CancelledResult(ExportFile& file, std::uint32_t lines) {
    if (!file.Close()) return WriteFailedResult(file);
    return {ExportResult::Status::Cancelled, lines, std::nullopt};
}

}  // namespace tenrec::exporting
