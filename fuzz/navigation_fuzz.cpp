// Fuzzes the search engine, the jumps and the steps over list rows of arbitrary bytes, with
// every field of the search state taken from the input: whatever the records claim, a walk
// ends, selects only listed rows, reports a miss on the row selected before, and a data find
// lies inside its record's data and equals the pattern.
//
// Input: see fuzz/navigation_script.h.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/navigation/jump_commands.h"
#include "app/navigation/search_engine.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/navigation_script.h"
#include "protocol/little_endian.h"

namespace {

using namespace tenrec;
using fuzz::Check;
using navigation::Direction;
using navigation::SearchOutcome;
using navigation::SearchResult;

// Caps the list; reading stops there even with input left.
constexpr std::size_t kMaxRows = 4096;
// Byte position of the little-endian u32 in a record that CheckOutcome adds to a highlight's
// offset to locate the match.
constexpr std::size_t kDataOffsetAt = 32;

// Row i is the i-th record added; rows past the end give an empty record and no packet number.
class FuzzRows final : public navigation::PacketRows {
public:
    void Add(std::span<const std::uint8_t> record, std::uint32_t number) {
        m_records.emplace_back(record.begin(), record.end());
        m_numbers.push_back(number);
    }
    [[nodiscard]] std::uint32_t RowCount() const override {
        return static_cast<std::uint32_t>(m_records.size());
    }
    [[nodiscard]] std::span<const std::uint8_t> Record(std::uint32_t row) override {
        if (row >= m_records.size()) return {};
        return m_records[row];
    }
    [[nodiscard]] std::optional<std::uint32_t> PacketNumber(std::uint32_t row) override {
        if (row >= m_numbers.size()) return std::nullopt;
        return m_numbers[row];
    }

private:
    std::vector<std::vector<std::uint8_t>> m_records;
    std::vector<std::uint32_t> m_numbers;
};

// Checks one outcome against the rows and the state as the call left it; `selected` is the row
// selected before that call.
void CheckOutcome(FuzzRows& rows, const navigation::SearchState& state, std::int64_t selected,
                  const SearchOutcome& outcome) {
    if (outcome.row) Check(*outcome.row < rows.RowCount(), "only listed rows are selected");
    switch (outcome.result) {
        case SearchResult::Inert:
        case SearchResult::Cancelled:
            return;
        case SearchResult::NotFound:
            Check(outcome.messageBox, "a miss is shown in a box");
            // With no row selected before (any negative value), a miss must leave nothing
            // selected.
            Check(selected >= 0 ? outcome.row == static_cast<std::uint32_t>(selected) : !outcome.row,
                  "a miss goes back to the row selected before");
            return;
        case SearchResult::Found:
            break;
    }
    Check(outcome.row.has_value(), "a find selects a row");
    // A find without a highlight is not a data find, so only the row checks apply.
    if (!outcome.highlight) return;
    const std::span<const std::uint8_t> record = rows.Record(*outcome.row);
    Check(record.size() >= kDataOffsetAt + 4, "a data find lies in a record with a header");
    // Summed in 64 bits: a stored 0xFFFFFFF0 plus 0x20 is 0x100000010, failing the bounds check
    // rather than wrapping to 0x10.
    const std::uint64_t start =
        std::uint64_t{protocol::LoadLe<std::uint32_t>(record.data() + kDataOffsetAt)} +
        outcome.highlight->offset;
    const std::uint64_t length = outcome.highlight->length;
    // The pattern length is clamped to 1..16, so a dataLength of 0 expects 1 byte and 200 expects
    // 16.
    Check(length == std::clamp<std::uint32_t>(state.dataLength, 1, 16),
          "the highlight is the pattern's length");
    Check(start + length <= record.size(), "a data find lies inside the record");
    Check(std::equal(record.begin() + static_cast<std::ptrdiff_t>(start),
                     record.begin() + static_cast<std::ptrdiff_t>(start + length), state.dataPattern.begin()),
          "a data find equals the pattern");
    // The state keeps the offset relative to the start of the data, not to the start of the
    // record.
    Check(state.dataOffset == static_cast<std::int32_t>(outcome.highlight->offset),
          "a data find remembers where it matched");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input({data, size});
    // Read in navigation_script.h's order; past the input's end every value reads as zero.
    const std::uint8_t options = input.U8();
    // Maps any byte onto commands 2..19: 255 % 18 is 3, giving command 5.
    const std::uint8_t command = static_cast<std::uint8_t>(2 + input.U8() % 18);
    const Direction direction = (input.U8() & 1) != 0 ? Direction::Previous : Direction::Next;
    const std::uint8_t repeats = input.U8() % 8;
    const std::uint32_t selectedIn = input.U32();
    const std::uint32_t target = input.U32();
    navigation::SearchState state = fuzz::ReadState(input);

    FuzzRows rows;
    std::uint32_t number = 0;
    // A cut input yields a short last record and a number step of zero.
    while (!input.Empty() && rows.RowCount() < kMaxRows) {
        const std::uint16_t length = input.U16();
        rows.Add(input.Bytes(length), number);
        number += input.U8();  // ascending, as the list's packet numbers are
    }
    const navigation::SearchContext context{
        .monitoringLive = false,
        .layout = (options & 1) != 0 ? decode::UrbLayout::Bits32 : decode::UrbLayout::Bits64,
        .inferSetupPacket = (options & 2) != 0,
        .setupOnRequest = (options & 4) != 0,
    };
    std::int64_t selected = navigation::kNoRow;
    // 0xFFFFFFFF means none; otherwise 23 with 10 rows selects row 3, and an empty list keeps
    // kNoRow.
    if (selectedIn != 0xFFFFFFFF && rows.RowCount() > 0) selected = selectedIn % rows.RowCount();

    // A hook that never stops the walk, and one that stops it at its first report.
    int reports = 0;
    const navigation::SearchProgress progress = [&](std::uint64_t visited) {
        Check(visited > 0, "progress counts rows visited");
        // With options bit 7 clear every report continues; with it set the first report continues
        // and each later one asks the walk to stop.
        return (options & 0x80) == 0 || ++reports < 2;
    };

    SearchOutcome outcome;
    const navigation::SearchState before = state;
    switch (command) {
        case fuzz::kNavJumpNumber:
            outcome = navigation::JumpToPacketNumber(rows, target, selected, context);
            if (outcome.result == SearchResult::Found && outcome.row) {
                const auto at = rows.PacketNumber(*outcome.row);
                Check(at.has_value(), "a jump lands on a numbered row");
                // A found jump sits at or below its target, except at row 0, where a target below
                // the first packet number can land.
                Check(*at <= target || *outcome.row == 0, "a jump never passes its target but at row 0");
            }
            break;
        case fuzz::kNavTrigger:
            outcome = navigation::JumpToTrigger(rows, selected, context, progress);
            break;
        case fuzz::kNavCorresponding:
            outcome = navigation::JumpToCorrespondingPacket(rows, state, selected, context, progress);
            Check(state.lastKind == before.lastKind, "the corresponding packet leaves the last kind");
            break;
        case fuzz::kNavPair:
            outcome = navigation::JumpToCorrespondingWrapper(rows, state, selected, context, progress);
            break;
        case fuzz::kNavStep:
            outcome = navigation::StepSearch(rows, state, navigation::SearchKind::CbwOrCsw, direction,
                                             selected, context, progress);
            break;
        // Commands 2..14 run a search of that kind, recording the kind and direction in the state
        // that the repeats below are given.
        default: {
            const auto kind = navigation::SearchKindFromCode(command);
            state.lastKind = kind;
            state.direction = direction;
            outcome = navigation::Search(rows, state, kind, selected, context, progress);
            break;
        }
    }
    CheckOutcome(rows, state, selected, outcome);
    // Each call starts from the row the previous outcome leaves selected, so the repeats chain on
    // from the first run.
    selected = navigation::FollowOutcome(state, selected, outcome);

    for (std::uint8_t r = 0; r < repeats; ++r) {
        // Odd repeats go backwards and even ones take the input's direction.
        const Direction way = (r & 1) != 0 ? Direction::Previous : direction;
        outcome = navigation::Repeat(rows, state, way, selected, context, progress);
        CheckOutcome(rows, state, selected, outcome);
        selected = navigation::FollowOutcome(state, selected, outcome);
    }
    // Classifies every row, empty and short ones too; the answer is discarded.
    for (std::uint32_t row = 0; row < rows.RowCount(); ++row) {
        static_cast<void>(navigation::IsCbwOrCsw(rows.Record(row)));
    }
    return 0;
}
