/*
 * Implements the detail command. It parses a file, a required row and --json, and lets
 * WithSelectedRow open the capture and select row 0 and then the asked row. It then prints the
 * panes' content either as indented text or as one JSON object. Both forms come from the same
 * PanesContent and isochronous rows, and each prints the CBW/CSW rows only when that grid is not
 * hidden.
 */
#include "app/cli/detail_command.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>

#include "app/cli/command.h"
#include "app/cli/command_line.h"
#include "app/cli/detail_selection.h"
#include "app/detail_panes/iso_packet_list.h"

namespace tenrec::cli {
namespace {

using Json = nlohmann::ordered_json;
using detail_panes::CbwCswState;
using detail_panes::PanesContent;
using detail_panes::PropertyGroup;
using detail_panes::PropertyTree;

// Names the grid state for both outputs; the final return covers a value outside the three
// enumerators.
const char* StateName(CbwCswState state) noexcept {
    switch (state) {
        case CbwCswState::Hidden:
            return "hidden";
        case CbwCswState::Filled:
            return "filled";
        case CbwCswState::Greyed:
            return "greyed";
    }
    return "hidden";
}

// Flattens the tree into one JSON object per row, each with its path, so the rows form a flat list
// instead of nested groups.
Json RowsJson(const PropertyTree& tree) {
    Json rows = Json::array();
    for (const detail_panes::FlatRow& flat : detail_panes::Flatten(tree)) {
        rows.push_back(Json{{"path", flat.path},
                            {"name", flat.row->name},
                            {"value", flat.row->value},
                            {"description", flat.row->description},
                            {"greyed", flat.row->greyed}});
    }
    return rows;
}

// Keys keep insertion order because Json is ordered_json. cbw_csw always has both keys, and its
// rows are an empty array when the grid is hidden.
std::string DetailJson(std::uint32_t row, const PanesContent& content,
                       const std::vector<std::vector<std::string>>& isoRows) {
    const bool cbwShown = content.cbwCswState != CbwCswState::Hidden;
    const Json j{
        {"row", row},
        {"packet_number", content.packetNumber},
        {"urb_info", RowsJson(content.urbInfo)},
        {"cbw_csw", Json{{"state", StateName(content.cbwCswState)},
                         {"rows", cbwShown ? RowsJson(content.cbwCsw) : Json::array()}}},
        {"iso", Json{{"shown", content.isoShown}, {"rows", isoRows}}},
        {"monitor_info", RowsJson(content.monitorInfo)},
    };
    // Two-space indent, non-ASCII left unescaped, and invalid UTF-8 replaced instead of throwing,
    // followed by one newline.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Prints a group at depth*2 spaces and its rows two spaces further in, then recurses into
// subgroups one level deeper. For example, a top-level group at depth 1 is indented two spaces and
// its rows four.
void GroupText(std::ostream& os, const PropertyGroup& group, int depth) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    os << indent << group.name << (group.greyed ? "  (greyed)" : "") << '\n';
    for (const detail_panes::PropertyRow& r : group.rows) {
        os << indent << "  " << r.name << ": " << r.value << (r.greyed ? "  (greyed)" : "") << '\n';
    }
    for (const PropertyGroup& sub : group.groups) GroupText(os, sub, depth + 1);
}

void TreeText(std::ostream& os, const PropertyTree& tree) {
    for (const PropertyGroup& group : tree) GroupText(os, group, 1);
}

// Sections follow the pane order: URB info, CBW/CSW state, ISO state, then monitor info. Each
// section after the first is preceded by a blank line.
std::string DetailText(std::uint32_t row, const PanesContent& content,
                       const std::vector<std::vector<std::string>>& isoRows) {
    std::ostringstream os;
    os << "row " << row << ", packet number " << content.packetNumber << "\n\nURB Info\n";
    TreeText(os, content.urbInfo);
    os << "\nCBW/CSW Info: " << StateName(content.cbwCswState) << '\n';
    if (content.cbwCswState != CbwCswState::Hidden) TreeText(os, content.cbwCsw);
    os << "\nISO Packet Info: " << (content.isoShown ? "shown" : "hidden") << '\n';
    // The ISO table starts with the column titles as its header line; each cell follows one space,
    // without alignment.
    if (content.isoShown) {
        os << " ";
        for (std::string_view title : detail_panes::kIsoColumnTitles) os << ' ' << title;
        os << '\n';
        for (const std::vector<std::string>& cells : isoRows) {
            os << " ";
            for (const std::string& cell : cells) os << ' ' << cell;
            os << '\n';
        }
    }
    os << "\nMonitor Info\n";
    TreeText(os, content.monitorInfo);
    return os.str();
}

}  // namespace

const Command kDetailCommand{
    "detail", "FILE.ZBu --row N [--json]",
    "show what the information panes show for listed row N after opening the capture", &RunDetail};

// The row stays nullopt only when --row is absent, which the required flag refuses during Parse,
// so *row is set below.
int RunDetail(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    bool json = false;
    std::string path;
    std::optional<std::uint32_t> row;
    CommandLine cli(kDetailCommand);
    cli.Parser().add_option("FILE.ZBu", path, "the capture data file")->required()->type_name("");
    AddParsedOption<std::uint32_t>(cli.Parser(), "--row", row, &ParseRowNumber, "N",
                                   "the listed row to select (0, 1, ...)")
        ->required();
    cli.Parser().add_flag("--json", json, "print the panes as one JSON object");
    if (const auto exit = cli.Parse(args, out, err)) return *exit;

    return WithSelectedRow(
        "detail", path, *row, err, [&](document::CTenrecDoc& doc, const detail_panes::PaneSelection& panes) {
            const PanesContent& content = panes.Content();
            // A failed selection keeps what the panes showed before, so this case is reached only
            // when row 0 was not a valid record either.
            if (!content.record) {
                err << "tenrec-cli detail: the panes show no packet: neither row 0 nor row " << *row
                    << " is a valid record\n";
                return kExitFailed;
            }
            // The isochronous rows are built from the selected content and the document's header
            // info, once for either output form.
            const auto isoRows = detail_panes::IsoRows(content, doc.Info());
            out << (json ? DetailJson(*row, content, isoRows) : DetailText(*row, content, isoRows));
            return kExitOk;
        });
}

}  // namespace tenrec::cli
