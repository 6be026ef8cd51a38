/*
 * Runs the window's searches and jumps from the command line and prints the row each run selects.
 * Arguments become a SearchRequest. Criteria options are stored as closures, because the
 * SearchState they change exists only inside the analysis callback. There the state takes the
 * capture's defaults and then each criterion in the order it was read. The first run dispatches on
 * the action; runs 2 to N repeat in the chosen direction, as F3 or Ctrl+F3 do. After each run,
 * FollowOutcome gives the new selected row, and one line is printed: the row number or "none", or
 * one JSON object.
 */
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
#include "app/cli/command_line.h"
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

/// What the first run does; the repeats are always F3 / Ctrl+F3.
enum class Action : std::uint8_t { Search, Corresponding, Pair, CbwCswStep, Jump, Trigger };

// One --kind word, with the action it starts and the search kind it passes.
struct KindName {
    std::string_view name;
    Action action;
    SearchKind kind;
};

// The action-only words carry SearchKind::None because their runs take no kind. cbw-csw-step
// carries CbwOrCsw, yet FirstRun passes CbwOrCsw to StepSearch itself.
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
    // The sign is taken off first, so "-0x10" reads as -16 and "-1" as -1.
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    // The size must exceed 2, so "0x" alone stays decimal. from_chars then stops at the x, and the
    // end check refuses it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // A lone "-", a lone "0x" prefix or an empty argument gives nothing.
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // from_chars into an unsigned type accepts no sign, so "--5", "+5" and " 5" fail. Trailing
    // text such as "12ab" fails the end check.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The magnitude is capped at the int64 maximum, so the negation below cannot overflow. As a
    // result, the int64 minimum itself is refused.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    // With [0, 0xFF], "0x1F" gives 31, while "256" and "-1" give nothing.
    if (value < low || value > high) return std::nullopt;
    return value;
}

/// Hex byte text as a field reads it; refuses text with nothing hexadecimal in it at all.
bool IsHexByteText(std::string_view text) {
    // Every character must be a hex digit or one of the separators. Since x and X count as
    // separators, text like "0x55 0x53" passes.
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        const bool separator = std::string_view(":- _.,;xX").find(c) != std::string_view::npos;
        if (!hex && !separator) return false;
    }
    // Text made only of separators, such as ":-:" or "", is refused because no hex digit is found.
    return text.find_first_of("0123456789abcdefABCDEF") != std::string_view::npos;
}

// Everything the command line asked for. from starts at kNoRow and count at 1, and target is read
// only by the jump action.
struct SearchRequest {
    std::string path;
    Action action = Action::Search;
    SearchKind kind = SearchKind::None;
    bool up = false;
    bool json = false;
    std::int64_t from = navigation::kNoRow;
    std::uint32_t count = 1;
    std::optional<std::uint32_t> target;
    /// Criteria, applied over the start-up state and the capture's defaults.
    std::vector<std::function<void(SearchState&)>> criteria;
};

// The upper bound for options that fill 32-bit unsigned fields.
constexpr std::int64_t kU32 = 0xFFFFFFFF;

/// A number option's value in [low, high], refused as "bad value 'X' for NAME".
ValueParser<std::int64_t> NumberIn(std::string name, std::int64_t low, std::int64_t high) {
    // The lambda holds its own copy of the name, so the message can still name the option when a
    // value is parsed later.
    return [name = std::move(name), low, high](std::string_view text, std::string& problem) {
        const auto value = ParseNumber(text, low, high);
        if (!value) problem = "bad value '" + std::string(text) + "' for " + name;
        return value;
    };
}

std::optional<KindName> ParseKind(std::string_view text, std::string& problem) {
    // A number in 2..14 is tried first and becomes a search kind through SearchKindFromCode. A
    // numeric kind is therefore always a plain search, never one of the action words.
    if (const auto code = ParseNumber(text, 2, 14)) {
        return KindName{text, Action::Search, navigation::SearchKindFromCode(static_cast<unsigned>(*code))};
    }
    for (const KindName& k : kKindNames) {
        if (k.name == text) return k;
    }
    problem = "unknown kind '" + std::string(text) + "'";
    return std::nullopt;
}

/// Numeric criteria: the option, its range and the field it sets.
struct NumericOption {
    std::string_view name;
    std::string_view help;
    std::int64_t low;
    std::int64_t high;
    void (*set)(SearchState&, std::int64_t);
};

// Each range is checked when the option is read, and it fits the field the setter narrows to. For
// example, --endpoint 0x81 fits a uint8_t, and --offset -1 stands for the start.
constexpr std::array kNumericOptions{
    NumericOption{"--side", "packet side: 1 requests, 2 completions, 3 both", 1, 3,
                  [](SearchState& s, std::int64_t v) { s.packetSide = static_cast<std::uint8_t>(v); }},
    NumericOption{"--seq", "SequenceNo to find", 0, kU32,
                  [](SearchState& s, std::int64_t v) { s.sequenceNo = static_cast<std::uint32_t>(v); }},
    NumericOption{"--length", "bytes of --pattern compared (1 to 16)", 1, 16,
                  [](SearchState& s, std::int64_t v) { s.dataLength = static_cast<std::uint8_t>(v); }},
    NumericOption{"--data-dir", "data direction: 1 IN, 2 OUT, 0 or 3 both", 0, 3,
                  [](SearchState& s, std::int64_t v) { s.dataDirection = static_cast<std::uint8_t>(v); }},
    NumericOption{"--offset", "data offset the search goes on from (-1: the start)", -1,
                  std::numeric_limits<std::int32_t>::max(),
                  [](SearchState& s, std::int64_t v) { s.dataOffset = static_cast<std::int32_t>(v); }},
    NumericOption{"--relation", "transfer length relation: 4 equal, 5 at most, 6 at least", 4, 6,
                  [](SearchState& s, std::int64_t v) { s.lengthRelation = static_cast<std::uint8_t>(v); }},
    NumericOption{"--status", "URB status to find", 0, kU32,
                  [](SearchState& s, std::int64_t v) { s.statusValue = static_cast<std::uint32_t>(v); }},
    NumericOption{"--all-errors", "1: any error status matches", 0, 1,
                  [](SearchState& s, std::int64_t v) { s.allErrors = static_cast<std::uint8_t>(v); }},
    NumericOption{"--function", "URB function to find", 0, 0xFFFF,
                  [](SearchState& s, std::int64_t v) { s.functionValue = static_cast<std::uint16_t>(v); }},
    NumericOption{"--endpoint", "endpoint address to find", 0, 0xFF,
                  [](SearchState& s, std::int64_t v) { s.endpoint = static_cast<std::uint8_t>(v); }},
    NumericOption{
        "--cdb-length", "bytes of --cdb compared (1 to 16)", 1, 16,
        [](SearchState& s, std::int64_t v) { s.commandBlockLength = static_cast<std::uint8_t>(v); }},
};

/// Hex byte criteria: the option and the field it fills.
struct HexOption {
    std::string_view name;
    std::string_view help;
    void (*set)(SearchState&, const std::string&);
};

// Only the text is checked when the option is read. ParseHexBytes fills the field later, when the
// stored criterion is applied to the state.
constexpr std::array kHexOptions{
    HexOption{"--pattern", "data bytes to find, e.g. 55:53:42:43",
              [](SearchState& s, const std::string& v) { navigation::ParseHexBytes(v, s.dataPattern); }},
    HexOption{"--cdb", "command block bytes to find",
              [](SearchState& s, const std::string& v) { navigation::ParseHexBytes(v, s.commandBlock); }},
    HexOption{"--setup", "setup packet bytes to find",
              [](SearchState& s, const std::string& v) { navigation::ParseHexBytes(v, s.setupValue); }},
    HexOption{"--setup-mask", "setup packet bits compared",
              [](SearchState& s, const std::string& v) { navigation::ParseHexBytes(v, s.setupMask); }},
};

/// Declares the command line on `parser`, read into `request`.
void DeclareArguments(CLI::App& parser, SearchRequest& request) {
    parser.add_option("FILE.ZBu", request.path, "the capture data file")->required()->type_name("");
    // --kind is required and sets both the action and the kind, so a later --kind replaces an
    // earlier one.
    parser
        .add_option_function<std::string>(
            "--kind",
            [&request](const std::string& text) {
                std::string problem;
                const std::optional<KindName> kind = ParseKind(text, problem);
                // Throwing CLI11's ValidationError makes the parser reject the command line with
                // this problem text.
                if (!kind) throw CLI::ValidationError(problem);
                request.action = kind->action;
                request.kind = kind->kind;
            },
            "2..14 or seq, data, status, function, mark, endpoint, length, setup, cbw, csw, cbw-csw, cdb, "
            "csw-error; or corresponding, pair, cbw-csw-step, jump, trigger")
        ->required()
        ->type_name("K");
    // Declares one numeric option that is parsed as a string, checked against [low, high] by
    // NumberIn, and handed to store.
    const auto number = [&parser](const std::string& name, std::int64_t low, std::int64_t high,
                                  std::string_view valueName, std::string_view help,
                                  std::function<void(std::int64_t)> store) {
        const ValueParser<std::int64_t> parse = NumberIn(name, low, high);
        parser
            .add_option_function<std::string>(
                name,
                [parse, store = std::move(store)](const std::string& text) {
                    std::string problem;
                    const auto value = parse(text, problem);
                    if (!value) throw CLI::ValidationError(problem);
                    store(*value);
                },
                std::string(help))
            ->type_name(std::string(valueName));
    };
    // --from stops one below the 32-bit maximum; -1 starts the runs with nothing selected.
    number("--from", -1, kU32 - 1, "ROW", "the selected row to start from (-1: nothing selected)",
           [&request](std::int64_t v) { request.from = v; });
    number("--count", 1, kU32, "N", "runs: the first, then N-1 repeats",
           [&request](std::int64_t v) { request.count = static_cast<std::uint32_t>(v); });
    number("--target", 0, kU32, "N", "packet number for --kind jump",
           [&request](std::int64_t v) { request.target = static_cast<std::uint32_t>(v); });
    parser.add_flag("--up", request.up, "search upwards (repeats are Ctrl+F3)");
    parser.add_flag("--json", request.json, "one JSON object per run");
    // Each numeric criterion becomes a closure appended to criteria, so criteria are applied in
    // the order they are read.
    for (const NumericOption& o : kNumericOptions) {
        number(std::string(o.name), o.low, o.high, "N", o.help, [&request, set = o.set](std::int64_t v) {
            request.criteria.emplace_back([set, v](SearchState& s) { set(s, v); });
        });
    }
    parser
        .add_option_function<std::string>(
            "--value",
            [&request](const std::string& text) {
                // "any" sets lengthValue to kAnyLength; any other value must be a number in
                // 0..kU32.
                if (text == "any") {
                    request.criteria.emplace_back(
                        [](SearchState& s) { s.lengthValue = navigation::kAnyLength; });
                    return;
                }
                const auto value = ParseNumber(text, 0, kU32);
                if (!value) throw CLI::ValidationError("bad value '" + text + "' for --value");
                request.criteria.emplace_back(
                    [v = static_cast<std::uint32_t>(*value)](SearchState& s) { s.lengthValue = v; });
            },
            "transfer length compared, or any")
        ->type_name("N|any");
    for (const HexOption& o : kHexOptions) {
        parser
            .add_option_function<std::string>(
                std::string(o.name),
                [&request, name = o.name, set = o.set](const std::string& text) {
                    // Checking the text here turns a bad hex value into a command-line error,
                    // before any capture is analysed.
                    if (!IsHexByteText(text))
                        throw CLI::ValidationError("bad value '" + text + "' for " + std::string(name));
                    // The closure keeps its own copy of the text for the later ParseHexBytes call.
                    request.criteria.emplace_back([set, text](SearchState& s) { set(s, text); });
                },
                std::string(o.help))
            ->type_name("HEX");
    }
}

// The outcome names used in the JSON lines; a value outside the enumerators prints as "inert".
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
            // Only a plain search records its kind in the state, so later Repeat runs know what to
            // repeat.
            return navigation::Search(rows, state, request.kind, selected, context);
        case Action::Corresponding:
            // Corresponding and Pair take no direction; Corresponding jumps to the matching
            // packet, and Pair to the matching wrapper.
            return navigation::JumpToCorrespondingPacket(rows, state, selected, context);
        case Action::Pair:
            return navigation::JumpToCorrespondingWrapper(rows, state, selected, context);
        case Action::CbwCswStep:
            // The step search gets the direction as an argument rather than through
            // state.direction.
            return navigation::StepSearch(rows, state, SearchKind::CbwOrCsw, direction, selected, context);
        case Action::Jump:
            // value_or(0) is never used, since RunSearch refuses jump without --target before
            // analysing.
            return navigation::JumpToPacketNumber(rows, request.target.value_or(0), selected, context);
        case Action::Trigger:
            return navigation::JumpToTrigger(rows, selected, context);
    }
    // An empty outcome for an action value outside the enumerators.
    return {};
}

void PrintRun(std::ostream& out, bool json, std::uint32_t run, const SearchOutcome& outcome,
              std::int64_t selected, navigation::PacketRows& rows, const SearchState& state) {
    if (!json) {
        // The text form prints a row only for Found with a row selected. Every other result, and
        // Found with no selection, prints "none".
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
    // row, packet and highlight are set to null first, so every JSON line carries the same keys in
    // the same order; ordered_json keeps insertion order.
    line["row"] = nullptr;
    line["packet"] = nullptr;
    if (selected >= 0) {
        line["row"] = selected;
        // packet stays null when the rows give no packet number for the selected row.
        if (const auto number = rows.PacketNumber(static_cast<std::uint32_t>(selected)))
            line["packet"] = *number;
    }
    // The state's data offset is printed after the run, showing where a repeated data search goes
    // on from.
    line["dataOffset"] = state.dataOffset;
    line["highlight"] = nullptr;
    if (outcome.highlight) {
        line["highlight"] = {{"offset", outcome.highlight->offset}, {"length", outcome.highlight->length}};
    }
    out << line.dump() << '\n';
}

}  // namespace

const Command kSearchCommand{
    "search", "FILE.ZBu --kind K [--from ROW] [--up] [--count N] [criteria] [--json]",
    "run a search or jump of the window from a selected row and print the row it selects", &RunSearch};

int RunSearch(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    SearchRequest request;
    CommandLine cli(kSearchCommand);
    DeclareArguments(cli.Parser(), request);
    cli.KeepLastValues();
    if (const auto exit = cli.Parse(args, out, err)) return *exit;
    // --target is an optional option to the parser, so its link to --kind jump is checked here,
    // after parsing.
    if (request.action == Action::Jump && !request.target)
        return cli.Refuse("--kind jump needs --target N", err);

    int status = kExitOk;
    const AnalysisOutcome outcome = AnalyseCapture(request.path, [&](document::CTenrecDoc& doc) {
        navigation::DocumentRows rows(doc);
        // The row count is known only once the capture is analysed, so --from is checked here. -1
        // passes as "nothing selected", and a refusal sets status without printing any run.
        if (request.from >= static_cast<std::int64_t>(rows.RowCount())) {
            status = cli.Refuse("--from " + std::to_string(request.from) + " is not one of the " +
                                    std::to_string(rows.RowCount()) + " listed rows",
                                err);
            return;
        }
        SearchState state;
        // The capture's defaults come first, so a criterion from the command line overrides them.
        navigation::ApplyCaptureDefaults(state, doc.Info());
        for (const auto& set : request.criteria) set(state);
        const navigation::SearchContext context = navigation::ContextOf(doc, false);

        // selected carries over from run to run, so each repeat starts from the row the previous
        // run left selected.
        std::int64_t selected = request.from;
        for (std::uint32_t run = 1; run <= request.count; ++run) {
            const SearchOutcome result =
                run == 1 ? FirstRun(request, rows, state, selected, context)
                         : navigation::Repeat(rows, state, request.up ? Direction::Previous : Direction::Next,
                                              selected, context);
            // FollowOutcome keeps or replaces the selection according to the run's result, and the
            // printed line reflects that row.
            selected = navigation::FollowOutcome(state, selected, result);
            PrintRun(out, request.json, run, result, selected, rows, state);
        }
    });
    err << MessageLines(outcome.messages);
    if (!outcome.usable) {
        if (outcome.messages.empty()) err << request.path << ": not a capture data file\n";
        return kExitFailed;
    }
    // An analysis failure has already returned exit 2. Otherwise this is kExitOk, or the refusal's
    // code when --from was out of range.
    return status;
}

}  // namespace tenrec::cli
