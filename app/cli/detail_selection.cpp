#include "app/cli/detail_selection.h"

#include <charconv>
#include <ostream>

#include "app/cli/capture_analysis.h"
#include "app/cli/command.h"

namespace tenrec::cli {

std::optional<std::uint32_t> ParseRowNumber(std::string_view text, std::string& problem) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) {
        problem = "--row needs a listed row number (0, 1, ...), not '" + std::string(text) + "'";
        return std::nullopt;
    }
    return value;
}

namespace {

/// Selects `row` as the list would; false after a line on `err` when its record cannot be read.
bool SelectRow(std::string_view command, document::CTenrecDoc& doc, detail_panes::PaneSelection& panes,
               std::uint32_t row, std::ostream& err) {
    const document::Packet packet = doc.GetPacket(row, document::ViewSlot::Selection);
    if (!packet.Found() || !packet.packetNumber) {
        err << "tenrec-cli " << command << ": the record of row " << row << " cannot be read\n";
        return false;
    }
    const detail_panes::SenseLookup lookup = [&doc, row](std::uint32_t maxLength) {
        return doc.FindSenseData(row, maxLength);
    };
    if (!panes.Select(packet.record, row, *packet.packetNumber, lookup)) {
        err << "tenrec-cli " << command << ": row " << row
            << " is not a valid record; the panes keep what they showed before\n";
    }
    return true;
}

}  // namespace

int WithSelectedRow(std::string_view command, const std::string& path, std::uint32_t row, std::ostream& err,
                    const SelectedRowFn& use) {
    int status = kExitFailed;
    const AnalysisOutcome outcome = AnalyseCapture(path, [&](document::CTenrecDoc& doc) {
        const std::uint32_t rows = doc.RowCount();
        if (rows == 0) {
            err << "tenrec-cli " << command << ": " << path << " lists no packet\n";
            return;
        }
        if (row >= rows) {
            err << "tenrec-cli " << command << ": row " << row << " is beyond the list: " << path << " lists "
                << rows << (rows == 1 ? " row" : " rows") << " (0 to " << rows - 1 << ")\n";
            return;
        }
        detail_panes::PaneSelection panes(doc.Info());
        // The window selects the first row once the analysis has listed it; a greyed CBW/CSW
        // grid of row `row` still shows what that selection filled.
        if (!SelectRow(command, doc, panes, 0, err)) return;
        if (row != 0 && !SelectRow(command, doc, panes, row, err)) return;
        status = use(doc, panes);
    });
    // The document's messages come first: they say why a capture could not be used.
    std::string messages = MessageLines(outcome.messages);
    if (!messages.empty()) err << messages;
    if (!outcome.usable) {
        if (outcome.messages.empty()) err << path << ": the capture cannot be analysed\n";
        return kExitFailed;
    }
    return status;
}

}  // namespace tenrec::cli
