/*
 * Tests the data-pattern search over in-memory rows built as request and completion records. Walk
 * feeds each found row back in as the next start while SearchState keeps the offset between calls,
 * so it drives one search after another the way the window repeats it. The cases cover overlapping
 * hits, entering a packet from its end when going back, the IN/OUT choice, a stale offset, a
 * damaged length field, a record cut before its trailer, an unusable record and a search with no
 * row selected.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/navigation/search_engine.h"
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

// One default context is shared by every search here.
constexpr SearchContext kContext{};

// In puts the data in a completion record and Out puts it in a request record; the direction test
// finds In rows under kDataIn and Out rows under kDataOut.
ByteVector In(ByteVector data) { return CompletionRecord(1, PlainUrb(40), data); }
ByteVector Out(ByteVector data) { return RequestRecord(1, PlainUrb(40), data); }

// The pattern length is the number of bytes given, and lastKind is set to Data so that Repeat in
// Walk runs a data search.
SearchState Pattern(std::initializer_list<std::uint8_t> bytes) {
    SearchState state;
    state.dataLength = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), state.dataPattern.begin());
    state.lastKind = SearchKind::Data;
    return state;
}

struct Hit {
    std::int64_t row;
    std::int32_t offset;
    friend bool operator==(const Hit&, const Hit&) = default;
};

/// Repeats the search in `direction` from `row` until it misses, the window's way: a found
/// row becomes the selection, the remembered offset stays.
std::vector<Hit> Walk(MemoryRows& rows, SearchState& state, std::int64_t row, Direction direction) {
    std::vector<Hit> hits;
    // The guard of 100 turns a search that never stops finding into a failed test instead of a
    // hung one.
    for (int guard = 0; guard < 100; ++guard) {
        const SearchOutcome outcome = Repeat(rows, state, direction, row, kContext);
        if (outcome.result != SearchResult::Found) {
            // Every walk ends on a miss, which must come with the not-found text in a message box.
            EXPECT_EQ(outcome.message, kMsgDataNotFound);
            EXPECT_TRUE(outcome.messageBox);
            break;
        }
        EXPECT_EQ(outcome.message, kMsgDataFound);
        // The highlight must cover exactly the remembered offset and the pattern length.
        EXPECT_EQ(outcome.highlight,
                  (DataHighlight{static_cast<std::uint32_t>(state.dataOffset), state.dataLength}));
        // The found row becomes the start of the next repeat, as a selection would.
        row = *outcome.row;
        hits.push_back({row, state.dataOffset});
    }
    return hits;
}

MemoryRows Capture() {
    MemoryRows rows;
    rows.Add(In({0xAA, 0xAA, 0xAA}));                    // 0 overlapping hits at 0 and 1
    rows.Add(RequestRecord(1, PlainUrb(40)));            // 1 no data
    rows.Add(Out({0x01, 0xAA}));                         // 2 the pattern straddles into row 3
    rows.Add(In({0xAA, 0x02, 0xAA}));                    // 3
    rows.Add(Out({0xAA}));                               // 4 shorter than the pattern
    rows.Add(In({0x00, 0xAA, 0xAA, 0x00, 0xAA, 0xAA}));  // 5 hits at 1 and 4
    return rows;
}

// Going forward from nothing selected, the offset moves by one within a row, so AA AA AA gives
// hits at 0 and 1. The AA split across rows 2 and 3 never joins, row 4 is too short, and row 5
// gives 1 and 4.
TEST(DataSearch, WalksForwardThroughOverlapsAndNeverAcrossPackets) {
    MemoryRows rows = Capture();
    SearchState state = Pattern({0xAA, 0xAA});
    EXPECT_EQ(Walk(rows, state, -1, Direction::Next), (std::vector<Hit>{{0, 0}, {0, 1}, {5, 1}, {5, 4}}));
    // A miss keeps the offset of the last hit.
    EXPECT_EQ(state.dataOffset, 4);
}

// Going back from row 5 searches row 5 itself from its end first, so 4 comes before 1, and row 0
// is entered at its last possible start, 1.
TEST(DataSearch, WalksBackwardEnteringEachPacketFromItsEnd) {
    MemoryRows rows = Capture();
    SearchState state = Pattern({0xAA, 0xAA});
    EXPECT_EQ(Walk(rows, state, 5, Direction::Previous), (std::vector<Hit>{{5, 4}, {5, 1}, {0, 1}, {0, 0}}));
}

TEST(DataSearch, TurnsAroundInsideAPacket) {
    MemoryRows rows = Capture();
    SearchState state = Pattern({0xAA, 0xAA});
    // From the hit at 4, one search backward stays in row 5 and finds 1.
    state.dataOffset = 4;  // the last hit in row 5
    state.direction = Direction::Previous;
    const SearchOutcome back = Search(rows, state, SearchKind::Data, 5, kContext);
    EXPECT_EQ(back.row, 5u);
    EXPECT_EQ(state.dataOffset, 1);
}

// With OUT only, rows 2 (offset 1) and 4 (offset 0) are found. With IN only and starting at row 1,
// row 0 lies behind the start, and every single AA in rows 3 and 5 is a hit.
TEST(DataSearch, DirectionChoiceSkipsPackets) {
    MemoryRows rows = Capture();
    SearchState state = Pattern({0xAA});
    state.dataDirection = kDataOut;
    EXPECT_EQ(Walk(rows, state, -1, Direction::Next), (std::vector<Hit>{{2, 1}, {4, 0}}));
    state = Pattern({0xAA});
    state.dataDirection = kDataIn;
    EXPECT_EQ(Walk(rows, state, 1, Direction::Next),
              (std::vector<Hit>{{3, 0}, {3, 2}, {5, 1}, {5, 2}, {5, 4}, {5, 5}}));
}

// An offset of 40 in four data bytes: going back, it is brought into the data and 03 04 is found
// at 2. Going forward, it is past the end, and this only row gives no hit.
TEST(DataSearch, AStaleOffsetNeverReadsPastTheData) {
    MemoryRows rows;
    rows.Add(In({0x01, 0x02, 0x03, 0x04}));
    SearchState state = Pattern({0x03, 0x04});
    state.dataOffset = 40;  // from a longer packet selected before
    state.direction = Direction::Previous;
    const SearchOutcome outcome = Search(rows, state, SearchKind::Data, 0, kContext);
    EXPECT_EQ(outcome.row, 0u);
    EXPECT_EQ(state.dataOffset, 2);
    state.dataOffset = 40;
    state.direction = Direction::Next;
    EXPECT_EQ(Search(rows, state, SearchKind::Data, 0, kContext).result, SearchResult::NotFound);
}

TEST(DataSearch, ADamagedDataLengthIsBoundedByTheRecord) {
    MemoryRows rows;
    ByteVector record = In({0x10, 0x20});
    // The length field claims 0xFFFFFFF0 bytes, but the search reads no further than the record
    // itself, so 0x55 is found only as byte 0 of row 1.
    protocol::StoreLe<std::uint32_t>(record.data() + protocol::kDataLengthOffset, 0xFFFFFFF0u);
    rows.Add(record);
    rows.Add(In({0x55}));
    SearchState state = Pattern({0x55});
    // The record's trailer bytes are not data, the next packet's byte is found in its own row.
    const SearchOutcome outcome = Search(rows, state, SearchKind::Data, -1, kContext);
    EXPECT_EQ(outcome.row, 1u);
    EXPECT_EQ(state.dataOffset, 0);
}

TEST(DataSearch, ALastRecordCutBeforeItsTrailerKeepsItsData) {
    MemoryRows rows;
    rows.Add(In({0x00}));
    ByteVector cut = In({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x55});
    // Dropping the trailer leaves all eight data bytes. Forward from row 0, 70 55 is found in row
    // 1 at 6. Backward with offset -1, 0x55 is found at 7, the last data byte.
    cut.resize(cut.size() - protocol::kRecordTrailerSize);
    rows.Add(cut);
    SearchState state = Pattern({0x70, 0x55});
    const SearchOutcome forward = Search(rows, state, SearchKind::Data, 0, kContext);
    EXPECT_EQ(forward.row, 1u);
    EXPECT_EQ(state.dataOffset, 6);
    state = Pattern({0x55});
    state.direction = Direction::Previous;
    state.dataOffset = -1;
    const SearchOutcome backward = Search(rows, state, SearchKind::Data, 1, kContext);
    EXPECT_EQ(backward.row, 1u);
    EXPECT_EQ(state.dataOffset, 7);
}

TEST(DataSearch, AnUnusableRecordStopsOnlyTheDataSearch) {
    MemoryRows rows;
    rows.Add(In({0x00}));
    // A valid record of 60 bytes: too small to use.
    ByteVector small = CompletionRecord(1, PlainUrb(8));
    rows.Add(small);
    ByteVector marked = In({0x77});
    protocol::StoreLe<std::uint16_t>(
        marked.data() + 12, static_cast<std::uint16_t>(protocol::kCompletionBaseFlags |
                                                       protocol::RECORD_DIR_IN | protocol::RECORD_MARKED));
    rows.Add(marked);
    ASSERT_EQ(rows.Record(1).size(), 60u);
    SearchState state = Pattern({0x77});
    // The data search stops at the 60-byte row 1 and reports not found, although row 2 holds 0x77.
    // The mark search steps over row 1 and finds row 2 by its RECORD_MARKED flag.
    EXPECT_EQ(Search(rows, state, SearchKind::Data, 0, kContext).result, SearchResult::NotFound);
    state.direction = Direction::Next;
    EXPECT_EQ(Search(rows, state, SearchKind::Mark, 0, kContext).row, 2u);
}

TEST(DataSearch, NothingSelectedStartsAtTheTopOrFindsNothingBackwards) {
    MemoryRows rows = Capture();
    SearchState state = Pattern({0x02});
    // With nothing selected (-1), a forward search starts at the top and finds 0x02 in row 3.
    EXPECT_EQ(Search(rows, state, SearchKind::Data, -1, kContext).row, 3u);
    state = Pattern({0x02});
    state.direction = Direction::Previous;
    const SearchOutcome outcome = Search(rows, state, SearchKind::Data, -1, kContext);
    // Backward from nothing selected there is nowhere to go: the result is not found and no row is
    // returned.
    EXPECT_EQ(outcome.result, SearchResult::NotFound);
    EXPECT_FALSE(outcome.row);
}

TEST(DataSearch, FoundSetsTheLastKind) {
    MemoryRows rows = Capture();
    SearchState state = Pattern({0x02});
    // lastKind is cleared first, so only the successful search can have set it to Data.
    state.lastKind = SearchKind::None;
    ASSERT_EQ(Search(rows, state, SearchKind::Data, -1, kContext).result, SearchResult::Found);
    EXPECT_EQ(state.lastKind, SearchKind::Data);
}

}  // namespace
}  // namespace tenrec::navigation
