/*
 * Tests the jump commands over in-memory rows: to a packet number among the listed rows, to the
 * first trigger row, between a request and its completion, and between a Bulk-Only CBW and its
 * CSW, plus StepSearch. Each command takes the rows, the current row (-1 for none) and a
 * SearchContext and returns a SearchOutcome; the ones that also take a SearchState record in it
 * the side, direction or kind they searched with.
 */
#include "app/navigation/jump_commands.h"

#include <gtest/gtest.h>

#include "protocol/capture_record.h"
#include "protocol/little_endian.h"
#include "tests/app/navigation/memory_rows.h"
#include "tests/support/record_file_builder.h"

namespace tenrec::navigation {
namespace {

using test_rows::MemoryRows;
using test_support::ByteVector;
using test_support::CompletionRecord;
using test_support::PlainUrb;
using test_support::RequestRecord;

// Default context: not monitoring live, so the commands act.
constexpr SearchContext kContext{};

// ORs extra flag bits into the 16-bit little-endian flags word at byte 12 of a record, keeping the
// flags already set.
ByteVector WithFlags(ByteVector record, std::uint16_t add) {
    const auto flags = protocol::LoadLe<std::uint16_t>(record.data() + 12);
    protocol::StoreLe<std::uint16_t>(record.data() + 12, static_cast<std::uint16_t>(flags | add));
    return record;
}

TEST(JumpToPacketNumber, LooksTheNumberUpAmongTheListedRows) {
    MemoryRows all;
    // Without a given number each row's packet number is its row index, so number n is row n here.
    for (std::uint32_t i = 0; i < 500; ++i) all.Add(RequestRecord(i, PlainUrb(40)));
    EXPECT_EQ(JumpToPacketNumber(all, 120, 3, kContext).row, 120u);
    // A number past the last one lands on the last row, 499.
    EXPECT_EQ(JumpToPacketNumber(all, 9999, 3, kContext).row, 499u);

    // A filter listed the packets 10, 20, ..., 100.
    MemoryRows filtered;
    for (std::uint32_t n = 10; n <= 100; n += 10) filtered.Add(RequestRecord(n, PlainUrb(40)), n);
    const auto range = ListedPacketRange(filtered, kContext);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 10u);
    EXPECT_EQ(range->last, 100u);
    struct Case {
        std::uint32_t target;
        std::uint32_t row;
    };
    // A number between listed ones lands on the row of the nearest lower number (35 gives row 2,
    // packet 30); below the first it lands on row 0 and above the last on row 9, and every case
    // counts as found.
    for (const Case c : {Case{10, 0}, Case{30, 2}, Case{35, 2}, Case{100, 9}, Case{5000, 9}, Case{0, 0}}) {
        const SearchOutcome outcome = JumpToPacketNumber(filtered, c.target, -1, kContext);
        EXPECT_EQ(outcome.result, SearchResult::Found) << c.target;
        EXPECT_EQ(outcome.row, c.row) << c.target;
        EXPECT_EQ(outcome.message, kMsgPacketFound);
    }
    MemoryRows empty;
    // With no rows there is no range at all.
    EXPECT_FALSE(ListedPacketRange(empty, kContext));
}

TEST(JumpToTrigger, FindsTheFirstTriggerRow) {
    MemoryRows rows;
    rows.Add(RequestRecord(1, PlainUrb(40)));
    rows.Add(WithFlags(CompletionRecord(1, PlainUrb(40)), protocol::RECORD_TRIGGER));
    rows.Add(WithFlags(CompletionRecord(2, PlainUrb(40)), protocol::RECORD_TRIGGER));
    // Rows 1 and 2 both carry the trigger flag; starting from row 2 still gives row 1, the first
    // trigger in the capture rather than the next one.
    EXPECT_EQ(JumpToTrigger(rows, 2, kContext).row, 1u);
    MemoryRows none;
    none.Add(RequestRecord(1, PlainUrb(40)));
    // On a miss the row returned is the start row and the result is shown in a message box.
    const SearchOutcome outcome = JumpToTrigger(none, 0, kContext);
    EXPECT_EQ(outcome.result, SearchResult::NotFound);
    EXPECT_EQ(outcome.row, 0u);
    EXPECT_TRUE(outcome.messageBox);
}

TEST(JumpToCorrespondingPacket, GoesBetweenRequestAndCompletionAndKeepsTheLastKind) {
    MemoryRows rows;
    rows.Add(RequestRecord(7, PlainUrb(40)));     // 0
    rows.Add(RequestRecord(8, PlainUrb(40)));     // 1
    rows.Add(CompletionRecord(8, PlainUrb(40)));  // 2
    rows.Add(CompletionRecord(7, PlainUrb(40)));  // 3
    rows.Add(CompletionRecord(0, PlainUrb(40)));  // 4 its request was not recorded
    SearchState state;
    state.lastKind = SearchKind::Mark;
    // Request 7 in row 0 pairs with completion 7 in row 3, past the other pair in between; the
    // jump leaves the completion side in the state, and going back from row 2 leaves Previous,
    // while lastKind stays as it was.
    EXPECT_EQ(JumpToCorrespondingPacket(rows, state, 0, kContext).row, 3u);
    EXPECT_EQ(state.packetSide, kSideCompletion);
    EXPECT_EQ(JumpToCorrespondingPacket(rows, state, 2, kContext).row, 1u);
    EXPECT_EQ(state.direction, Direction::Previous);
    EXPECT_EQ(state.lastKind, SearchKind::Mark);
    // Completion 0 has no request among the rows, so this is a miss.
    EXPECT_EQ(JumpToCorrespondingPacket(rows, state, 4, kContext).result, SearchResult::NotFound);

    // A record that is neither request nor completion does nothing.
    ByteVector odd = RequestRecord(7, PlainUrb(40));
    // Overwriting all flags with only RECORD_VALID leaves a record that is neither request nor
    // completion.
    protocol::StoreLe<std::uint16_t>(odd.data() + 12, protocol::RECORD_VALID);
    rows.Add(odd);
    EXPECT_EQ(JumpToCorrespondingPacket(rows, state, 5, kContext).result, SearchResult::Inert);
    // With nothing selected the command does nothing either.
    EXPECT_EQ(JumpToCorrespondingPacket(rows, state, -1, kContext).result, SearchResult::Inert);
}

// Builds a record of sequence number 1 whose data is the signature followed by zeros up to length,
// as a completion or a request.
ByteVector Wrapper(std::string_view signature, std::size_t length, bool completion) {
    ByteVector data(signature.begin(), signature.end());
    data.resize(length);
    return completion ? CompletionRecord(1, PlainUrb(40), data) : RequestRecord(1, PlainUrb(40), data);
}

TEST(JumpToCorrespondingWrapper, CbwToItsCswAndBack) {
    MemoryRows rows;
    rows.Add(Wrapper("USBC", 31, false));  // 0
    rows.Add(Wrapper("xxxx", 512, true));  // 1
    rows.Add(Wrapper("USBS", 13, true));   // 2
    SearchState state;
    // The 512-byte data record in row 1 is stepped over to reach the CSW in row 2, and unlike the
    // packet jump this one sets lastKind to the kind jumped to.
    EXPECT_EQ(JumpToCorrespondingWrapper(rows, state, 0, kContext).row, 2u);
    EXPECT_EQ(state.lastKind, SearchKind::Csw);
    EXPECT_EQ(JumpToCorrespondingWrapper(rows, state, 2, kContext).row, 0u);
    EXPECT_EQ(state.lastKind, SearchKind::Cbw);
    // Row 1's data starts with neither signature, so there is nothing to jump from.
    EXPECT_EQ(JumpToCorrespondingWrapper(rows, state, 1, kContext).result, SearchResult::Inert);
}

TEST(StepSearch, SetsKindAndDirection) {
    MemoryRows rows;
    rows.Add(Wrapper("USBC", 31, false));
    rows.Add(WithFlags(Wrapper("USBS", 13, true), protocol::RECORD_MARKED));
    SearchState state;
    // From no selection a forward Mark search finds the marked CSW in row 1; the state keeps both
    // the kind and the direction.
    EXPECT_EQ(StepSearch(rows, state, SearchKind::Mark, Direction::Next, -1, kContext).row, 1u);
    EXPECT_EQ(state.lastKind, SearchKind::Mark);
    EXPECT_EQ(StepSearch(rows, state, SearchKind::CbwOrCsw, Direction::Previous, 1, kContext).row, 0u);
    EXPECT_EQ(state.lastKind, SearchKind::CbwOrCsw);
    EXPECT_EQ(state.direction, Direction::Previous);
}

}  // namespace
}  // namespace tenrec::navigation
