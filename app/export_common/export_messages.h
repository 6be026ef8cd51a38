#pragma once
// Messages of the export commands beyond those the file itself gives: a file that cannot be
// created, an export stopped early (by the user or by a write failure) with how much the file
// holds, and a target that is one of the open capture's own files.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/document/document_sink.h"
#include "app/export_common/export_result.h"

namespace tenrec::exporting {

/// What an export's count of written lines counts, for the messages.
enum class ExportUnit : std::uint8_t {
    Lines,    // text lines of a CSV file (a header line included)
    Packets,  // packets of a pcap file
};

/// The export file `path` cannot be created for a reason other than a missing folder: the path
/// and the system's text for `systemError`.
[[nodiscard]] document::UserMessage CannotCreateExportMessage(std::string_view path,
                                                              std::uint32_t systemError);

/// What the window shows when an export of `path` has ended: the result's own message (message
/// 120, a file that cannot be created, the Win32 error box), completed by how much the file
/// holds when writing stopped early, or a notice that the user stopped it. Nothing for a whole
/// file or when there was nothing to write.
[[nodiscard]] std::optional<document::UserMessage> ExportEndMessage(const ExportResult& result,
                                                                    std::string_view path, ExportUnit unit);

/// Writing was refused because the target is one of the open capture's files; `reason` names
/// both files.
[[nodiscard]] document::UserMessage RefusedTargetMessage(std::string_view reason);

}  // namespace tenrec::exporting
