#include "app/cli/search_command.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "app/cli/capture_analysis.h"
#include "app/cli/command.h"
#include "app/navigation/capture_defaults.h"
#include "app/navigation/hex_byte_field.h"
#include "app/navigation/jump_commands.h"
#include "app/navigation/packet_rows.h"
#include "app/navigation/search_engine.h"

namespace tenrec::cli {
namespace {

using navigation::Direction;
using navigation::SearchKind;
using navigation::SearchOutcome;
using navigation::SearchState;

constexpr const char* kUsage =
    "usage: tenrec-cli search FILE.ZBu --kind K [--from ROW] [--up] [--count N] [criteria] [--json]\n"
    "  K: 2..14 or seq, data, status, function, mark, endpoint, length, setup, cbw, csw, cbw-csw, cdb,\n"
    "     csw-error; or corresponding, pair, cbw-csw-step, jump, trigger\n"
    "  criteria: --side 1|2|3  --seq N  --pattern HEX --length L  --data-dir N  --offset N\n"
    "            --relation 4|5|6  --value N|any  --status N  --all-errors 0|1  --function N\n"
    "            --endpoint N  --cdb HEX --cdb-length L  --setup HEX --setup-mask HEX  --target N\n";

/// What the first run does; the repeats are always F3 / Ctrl+F3.
enum class Action : std::uint8_t { Search, Corresponding, Pair, CbwCswStep, Jump, Trigger };

struct KindName {
    std::string_view name;
    Action action;
    SearchKind kind;
};

constexpr std::array kKindNames{
    KindName{"seq", Action::Search, SearchKind::SequenceNo},
    KindName{"data", Action::Search, SearchKind::Data},
    KindName{"status", Action::Search, SearchKind::UrbStatus},
    KindName{"function", Action::Search, SearchKind::UrbFunction},
    KindName{"mark", Action::Search, SearchKind::Mark},
    KindName{"endpoint", Action::Search, SearchKind::Endpoint},
    KindName{"length", Action::Search, SearchKind::TransferLength},
    KindName{"setup", Action::Search, SearchKind::SetupPacket},
    KindName{"cbw", Action::Search, SearchKind::Cbw},
    KindName{"csw", Action::Search, SearchKind::Csw},
    KindName{"cbw-csw", Action::Search, SearchKind::CbwOrCsw},
    KindName{"cdb", Action::Search, SearchKind::CbwWithCdb},
    KindName{"csw-error", Action::Search, SearchKind::CswWithError},
    KindName{"corresponding", Action::Corresponding, SearchKind::None},
    KindName{"pair", Action::Pair, SearchKind::None},
    KindName{"cbw-csw-step", Action::CbwCswStep, SearchKind::CbwOrCsw},
    KindName{"jump", Action::Jump, SearchKind::None},
    KindName{"trigger", Action::Trigger, SearchKind::None},
};

/// A whole argument as a number: decimal or "0x" hexadecimal, optionally negative, within
/// [low, high]. Nothing for anything else, so a typo never becomes a quiet 0.
std::optional<std::int64_t> ParseNumber(std::string_view text, std::int64_t low, std::int64_t high) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (value < low || value > high) return std::nullopt;
    return value;
}

/// Hex byte text as a field reads it; refuses text with nothing hexadecimal in it at all.
bool IsHexByteText(std::string_view text) {
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        const bool separator = std::string_view(":- _.,;xX").find(c) != std::string_view::npos;
        if (!hex && !separator) return false;
    }
    return text.find_first_of("0123456789abcdefABCDEF") != std::string_view::npos;
}

struct SearchRequest {
    std::string path;
    Action action = Action::Search;
    SearchKind kind = SearchKind::None;
    bool kindGiven = false;
    bool up = false;
    bool json = false;
    std::int64_t from = navigation::kNoRow;
    std::uint32_t count = 1;
    std::optional<std::uint32_t> target;
    /// Criteria, applied over the start-up state and the capture's defaults.
    std::vector<std::function<void(SearchState&)>> criteria;
};

/// Parses the command line into `request`; the error text when it is not usable.
std::optional<std::string> ParseArguments(std::span<const std::string> args, SearchRequest& request) {
    bool havePath = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--up") {
            request.up = true;
            continue;
        }
        if (arg == "--json") {
            request.json = true;
            continue;
        }
        if (arg.empty() || arg[0] != '-' || arg == "-") {
            if (havePath) return "one file at a time";
            request.path = arg;
            havePath = true;
            continue;
        }
        if (i + 1 >= args.size()) return "option '" + arg + "' needs a value";
        const std::string value = args[++i];
        const auto bad = [&] { return "bad value '" + value + "' for " + arg; };
        const auto number = [&](std::int64_t low, std::int64_t high) {
            return ParseNumber(value, low, high);
        };
        constexpr std::int64_t kU32 = 0xFFFFFFFF;

        if (arg == "--kind") {
            request.kindGiven = true;
            if (const auto code = number(2, 14)) {
                request.action = Action::Search;
                request.kind = navigation::SearchKindFromCode(static_cast<unsigned>(*code));
                continue;
            }
            bool known = false;
            for (const KindName& k : kKindNames) {
                if (k.name != value) continue;
                request.action = k.action;
                request.kind = k.kind;
                known = true;
            }
            if (!known) return "unknown kind '" + value + "'";
        } else if (arg == "--from") {
            const auto row = number(-1, kU32 - 1);
            if (!row) return bad();
            request.from = *row;
        } else if (arg == "--count") {
            const auto n = number(1, kU32);
            if (!n) return bad();
            request.count = static_cast<std::uint32_t>(*n);
        } else if (arg == "--target") {
            const auto n = number(0, kU32);
            if (!n) return bad();
            request.target = static_cast<std::uint32_t>(*n);
        } else if (arg == "--pattern" || arg == "--cdb" || arg == "--setup" || arg == "--setup-mask") {
            if (!IsHexByteText(value)) return bad();
            std::function<void(SearchState&)> set;
            if (arg == "--pattern") {
                set = [value](SearchState& s) { navigation::ParseHexBytes(value, s.dataPattern); };
            } else if (arg == "--cdb") {
                set = [value](SearchState& s) { navigation::ParseHexBytes(value, s.commandBlock); };
            } else if (arg == "--setup") {
                set = [value](SearchState& s) { navigation::ParseHexBytes(value, s.setupValue); };
            } else {
                set = [value](SearchState& s) { navigation::ParseHexBytes(value, s.setupMask); };
            }
            request.criteria.push_back(std::move(set));
        } else if (arg == "--value" && value == "any") {
            request.criteria.emplace_back([](SearchState& s) { s.lengthValue = navigation::kAnyLength; });
        } else {
            // Numeric criteria: the option, its range and the field it sets.
            struct NumericOption {
                std::string_view name;
                std::int64_t low;
                std::int64_t high;
                void (*set)(SearchState&, std::int64_t);
            };
            static constexpr std::array kNumeric{
                NumericOption{
                    "--side", 1, 3,
                    [](SearchState& s, std::int64_t v) { s.packetSide = static_cast<std::uint8_t>(v); }},
                NumericOption{
                    "--seq", 0, kU32,
                    [](SearchState& s, std::int64_t v) { s.sequenceNo = static_cast<std::uint32_t>(v); }},
                NumericOption{
                    "--length", 1, 16,
                    [](SearchState& s, std::int64_t v) { s.dataLength = static_cast<std::uint8_t>(v); }},
                NumericOption{
                    "--data-dir", 0, 3,
                    [](SearchState& s, std::int64_t v) { s.dataDirection = static_cast<std::uint8_t>(v); }},
                NumericOption{
                    "--offset", -1, std::numeric_limits<std::int32_t>::max(),
                    [](SearchState& s, std::int64_t v) { s.dataOffset = static_cast<std::int32_t>(v); }},
                NumericOption{
                    "--relation", 4, 6,
                    [](SearchState& s, std::int64_t v) { s.lengthRelation = static_cast<std::uint8_t>(v); }},
                NumericOption{
                    "--value", 0, kU32,
                    [](SearchState& s, std::int64_t v) { s.lengthValue = static_cast<std::uint32_t>(v); }},
                NumericOption{
                    "--status", 0, kU32,
                    [](SearchState& s, std::int64_t v) { s.statusValue = static_cast<std::uint32_t>(v); }},
                NumericOption{
                    "--all-errors", 0, 1,
                    [](SearchState& s, std::int64_t v) { s.allErrors = static_cast<std::uint8_t>(v); }},
                NumericOption{
                    "--function", 0, 0xFFFF,
                    [](SearchState& s, std::int64_t v) { s.functionValue = static_cast<std::uint16_t>(v); }},
                NumericOption{
                    "--endpoint", 0, 0xFF,
                    [](SearchState& s, std::int64_t v) { s.endpoint = static_cast<std::uint8_t>(v); }},
                NumericOption{"--cdb-length", 1, 16,
                              [](SearchState& s, std::int64_t v) {
                                  s.commandBlockLength = static_cast<std::uint8_t>(v);
                              }},
            };
            const NumericOption* option = nullptr;
            for (const NumericOption& o : kNumeric) {
                if (o.name == arg) option = &o;
            }
            if (option == nullptr) return "unknown option '" + arg + "'";
            const auto n = number(option->low, option->high);
            if (!n) return bad();
            request.criteria.emplace_back([set = option->set, v = *n](SearchState& s) { set(s, v); });
        }
    }
    if (!havePath) return "no capture file given";
    if (!request.kindGiven) return "no --kind given";
    if (request.action == Action::Jump && !request.target) return "--kind jump needs --target N";
    return std::nullopt;
}

std::string_view ResultName(navigation::SearchResult result) {
    switch (result) {
        case navigation::SearchResult::Inert:
            return "inert";
        case navigation::SearchResult::Found:
            return "found";
        case navigation::SearchResult::NotFound:
            return "not found";
        case navigation::SearchResult::Cancelled:
            return "cancelled";
    }
    return "inert";
}

SearchOutcome FirstRun(const SearchRequest& request, navigation::PacketRows& rows, SearchState& state,
                       std::int64_t selected, const navigation::SearchContext& context) {
    const Direction direction = request.up ? Direction::Previous : Direction::Next;
    switch (request.action) {
        case Action::Search:
            // As a search dialog does: its kind and direction go into the state first.
            state.lastKind = request.kind;
            state.direction = direction;
            return navigation::Search(rows, state, request.kind, selected, context);
        case Action::Corresponding:
            return navigation::JumpToCorrespondingPacket(rows, state, selected, context);
        case Action::Pair:
            return navigation::JumpToCorrespondingWrapper(rows, state, selected, context);
        case Action::CbwCswStep:
            return navigation::StepSearch(rows, state, SearchKind::CbwOrCsw, direction, selected, context);
        case Action::Jump:
            return navigation::JumpToPacketNumber(rows, request.target.value_or(0), selected, context);
        case Action::Trigger:
            return navigation::JumpToTrigger(rows, selected, context);
    }
    return {};
}

void PrintRun(std::ostream& out, bool json, std::uint32_t run, const SearchOutcome& outcome,
              std::int64_t selected, navigation::PacketRows& rows, const SearchState& state) {
    if (!json) {
        if (outcome.result == navigation::SearchResult::Found && selected >= 0) {
            out << selected << '\n';
        } else {
            out << "none\n";
        }
        return;
    }
    nlohmann::ordered_json line;
    line["run"] = run;
    line["outcome"] = ResultName(outcome.result);
    line["message"] = outcome.message;
    line["text"] = std::string(navigation::NavigationMessageText(outcome.message));
    line["messageBox"] = outcome.messageBox;
    line["row"] = nullptr;
    line["packet"] = nullptr;
    if (selected >= 0) {
        line["row"] = selected;
        if (const auto number = rows.PacketNumber(static_cast<std::uint32_t>(selected)))
            line["packet"] = *number;
    }
    line["dataOffset"] = state.dataOffset;
    line["highlight"] = nullptr;
    if (outcome.highlight) {
        line["highlight"] = {{"offset", outcome.highlight->offset}, {"length", outcome.highlight->length}};
    }
    out << line.dump() << '\n';
}

}  // namespace

int RunSearch(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    SearchRequest request;
    if (const auto error = ParseArguments(args, request)) {
        err << "tenrec-cli search: " << *error << '\n' << kUsage;
        return kExitUsage;
    }

    int status = kExitOk;
    const AnalysisOutcome outcome = AnalyseCapture(request.path, [&](document::CTenrecDoc& doc) {
        navigation::DocumentRows rows(doc);
        if (request.from >= static_cast<std::int64_t>(rows.RowCount())) {
            err << "tenrec-cli search: --from " << request.from << " is not one of the " << rows.RowCount()
                << " listed rows\n"
                << kUsage;
            status = kExitUsage;
            return;
        }
        SearchState state;
        navigation::ApplyCaptureDefaults(state, doc.Info());
        for (const auto& set : request.criteria) set(state);
        const navigation::SearchContext context = navigation::ContextOf(doc, false);

        std::int64_t selected = request.from;
        for (std::uint32_t run = 1; run <= request.count; ++run) {
            const SearchOutcome result =
                run == 1 ? FirstRun(request, rows, state, selected, context)
                         : navigation::Repeat(rows, state, request.up ? Direction::Previous : Direction::Next,
                                              selected, context);
            selected = navigation::FollowOutcome(state, selected, result);
            PrintRun(out, request.json, run, result, selected, rows, state);
        }
    });
    err << MessageLines(outcome.messages);
    if (!outcome.usable) {
        if (outcome.messages.empty()) err << request.path << ": not a capture data file\n";
        return kExitFailed;
    }
    return status;
}

}  // namespace tenrec::cli
