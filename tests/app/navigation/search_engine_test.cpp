/*
 * Tests the search engine: each header-only search kind against one small capture, the inert
 * cases, a missing record, Repeat, cancelling through the progress callback, setup packet search
 * under a mask and the Bulk-Only wrapper kinds. Search takes the rows, a state holding the
 * criteria and direction, the kind, the start row (-1 for none) and a context. On a hit it returns
 * the row with the found message; on a miss it returns the start row, the not-found message and a
 * message box. The builders edit records in place by byte offset, such as the flags at 12 and the
 * URB status at 48.
 */
#include "app/navigation/search_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/decode/urb_function_codes.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"
#include "tests/app/navigation/memory_rows.h"
#include "tests/support/record_file_builder.h"
#include "tests/support/urb_builder.h"

namespace tenrec::navigation {
namespace {

using protocol::RECORD_MARKED;
using protocol::RECORD_PIPE_KNOWN;
using protocol::RECORD_SETUP;
using test_rows::MemoryRows;
using test_support::ByteVector;
using test_support::CompletionRecord;
using test_support::PlainUrb;
using test_support::RequestRecord;

constexpr SearchContext kContext{};

// Writes the 32-bit URB status at byte 48 of the record, little-endian.
ByteVector WithStatus(ByteVector record, std::uint32_t status) {
    protocol::StoreLe<std::uint32_t>(record.data() + 48, status);
    return record;
}

// Sets the add bits, then clears the remove bits, so a bit named in both ends up cleared.
ByteVector WithFlags(ByteVector record, std::uint16_t add, std::uint16_t remove = 0) {
    const auto flags = protocol::LoadLe<std::uint16_t>(record.data() + 12);
    protocol::StoreLe<std::uint16_t>(record.data() + 12, static_cast<std::uint16_t>((flags | add) & ~remove));
    return record;
}

ByteVector Request(std::uint32_t seq, std::uint16_t function = 9) {
    return RequestRecord(seq, PlainUrb(40, function));
}
ByteVector Completion(std::uint32_t seq, std::uint16_t function = 9) {
    return CompletionRecord(seq, PlainUrb(40, function));
}

// Builds a record on a pipe with the given endpoint and transfer length; the data may be shorter
// than the length or absent, as in row 5 of HeaderRows.
ByteVector OnPipe(bool completion, std::uint8_t endpoint, std::uint32_t length,
                  std::span<const std::uint8_t> data = {}) {
    const auto options = test_support::PipeOptions(endpoint, 2, length);
    return completion ? CompletionRecord(1, PlainUrb(40), data, options)
                      : RequestRecord(1, PlainUrb(40), data, options);
}

ByteVector Bytes(std::string_view text) { return ByteVector(text.begin(), text.end()); }

// A 31-byte CBW request: "USBC", the opcode at byte 15 and 0x11 at byte 16, all other bytes zero.
ByteVector Cbw(std::uint8_t opcode) {
    ByteVector data = Bytes("USBC");
    data.resize(31);
    data[15] = opcode;
    data[16] = 0x11;
    return RequestRecord(1, PlainUrb(40), data);
}

// A 13-byte CSW completion with its status at byte 12; the signature can be swapped to show that a
// 13-byte "USBC" still counts as a CSW.
ByteVector Csw(std::uint8_t status, std::string_view signature = "USBS") {
    ByteVector data = Bytes(signature);
    data.resize(13);
    data[12] = status;
    return CompletionRecord(1, PlainUrb(40), data);
}

// Search reads the direction from the state, so it is set there before each call.
SearchOutcome SearchFrom(MemoryRows& rows, SearchState& state, SearchKind kind, std::int64_t from,
                         Direction direction, const SearchContext& context = kContext) {
    state.direction = direction;
    return Search(rows, state, kind, from, context);
}

// Reduces an outcome to its row only on a hit, so expected misses compare as nullopt.
std::optional<std::uint32_t> FoundRow(const SearchOutcome& outcome) {
    if (outcome.result != SearchResult::Found) return std::nullopt;
    return outcome.row;
}

// Pins the defaults every case starts from: lengthRelation 4 with lengthValue 31 and dataDirection
// 0 is the equal-to-31, both-directions search the "length equal" case relies on, and packetSide 3
// searches both sides.
TEST(SearchState, StartsWithTheProgramStartDefaults) {
    const SearchState s;
    EXPECT_EQ(s.lastKind, SearchKind::None);
    EXPECT_EQ(s.direction, Direction::Next);
    EXPECT_EQ(s.dataOffset, -1);
    EXPECT_EQ(s.dataLength, 1);
    EXPECT_EQ(s.dataDirection, 0);
    EXPECT_EQ(s.lengthRelation, 4);
    EXPECT_EQ(s.lengthValue, 31u);
    EXPECT_EQ(s.allErrors, 1);
    EXPECT_EQ(s.packetSide, 3);
    EXPECT_EQ(s.commandBlockLength, 6);
    EXPECT_EQ(s.commandBlockMask[15], 0xFF);
    EXPECT_EQ(s.sequenceNo, 1u);
    EXPECT_EQ(s.setupMask[7], 0xFF);
}

// One capture with something for every header-only kind; each case names the row found
// from a start row in a direction, or none.
struct KindCase {
    // Shown in the trace so a failing case can be told apart.
    const char* name;
    SearchKind kind;
    // Changes the default state to the case's criteria before the search.
    void (*set)(SearchState&);
    // The start row; -1 means nothing is selected.
    std::int64_t from;
    Direction direction;
    // The row the search must find, or nullopt for a miss.
    std::optional<std::uint32_t> expected;
};

// Nine rows that all kind cases search; the row numbers in the cases refer to the trailing
// comments. Row 4 has RECORD_VALID cleared, so searches step over it.
MemoryRows HeaderRows() {
    MemoryRows rows;
    rows.Add(Request(5));                                  // 0
    rows.Add(WithStatus(Completion(5), 0x40000000));       // 1 pending: no error
    rows.Add(WithStatus(Completion(6), 0xC0000004));       // 2 stall
    rows.Add(WithFlags(Request(7, 0x0B), RECORD_MARKED));  // 3
    ByteVector broken = WithFlags(Completion(7, 0x0B), 0, protocol::RECORD_VALID);
    rows.Add(broken);                                      // 4 unusable: stepped over
    rows.Add(OnPipe(false, 0x02, 512));                    // 5 OUT? request without data
    rows.Add(OnPipe(true, 0x81, 13, ByteVector(13, 1)));   // 6 IN 13
    rows.Add(OnPipe(false, 0x02, 31, ByteVector(31, 2)));  // 7 OUT 31
    rows.Add(WithFlags(Completion(9), RECORD_MARKED));     // 8
    return rows;
}

// Traces: "all errors" skips the pending status 0x40000000 in row 1 and finds the stall in row 2;
// a Mark search starts past the start row (3 finds 8) and does not wrap at either end; with
// endpoint 0 nothing matches because no row with a known pipe has that endpoint.
const KindCase kKindCases[] = {
    {"seq next both sides", SearchKind::SequenceNo, [](SearchState& s) { s.sequenceNo = 5; }, -1,
     Direction::Next, 0},
    {"seq completion only", SearchKind::SequenceNo,
     [](SearchState& s) {
         s.sequenceNo = 5;
         // Completion side only, so request 5 in row 0 is skipped and completion 5 in row 1 is
         // found.
         s.packetSide = kSideCompletion;
     },
     -1, Direction::Next, 1},
    {"seq request only backwards", SearchKind::SequenceNo,
     [](SearchState& s) {
         s.sequenceNo = 5;
         s.packetSide = kSideRequest;
     },
     2, Direction::Previous, 0},
    {"seq odd side matches none", SearchKind::SequenceNo,
     [](SearchState& s) {
         s.sequenceNo = 5;
         // 7 names neither side, so no row matches at all.
         s.packetSide = 7;
     },
     -1, Direction::Next, std::nullopt},
    {"status all errors skips pending", SearchKind::UrbStatus, [](SearchState&) {}, -1, Direction::Next, 2},
    {"status exact value", SearchKind::UrbStatus,
     [](SearchState& s) {
         s.allErrors = 0;
         // With allErrors off the exact status is compared, so the pending completion in row 1
         // matches.
         s.statusValue = 0x40000000;
     },
     -1, Direction::Next, 1},
    {"status never on requests", SearchKind::UrbStatus,
     [](SearchState& s) {
         s.allErrors = 0;
         s.statusValue = 0;
     },
     0, Direction::Previous, std::nullopt},
    {"function", SearchKind::UrbFunction, [](SearchState& s) { s.functionValue = 0x0B; }, -1, Direction::Next,
     3},
    {"function skips unusable", SearchKind::UrbFunction,
     [](SearchState& s) {
         s.functionValue = 0x0B;
         // The only completion with function 0x0B is row 4, which is unusable, so nothing is
         // found.
         s.packetSide = kSideCompletion;
     },
     -1, Direction::Next, std::nullopt},
    {"mark next", SearchKind::Mark, [](SearchState&) {}, 3, Direction::Next, 8},
    {"mark previous", SearchKind::Mark, [](SearchState&) {}, 8, Direction::Previous, 3},
    {"mark from the first row backwards", SearchKind::Mark, [](SearchState&) {}, 0, Direction::Previous,
     std::nullopt},
    {"mark nothing selected backwards", SearchKind::Mark, [](SearchState&) {}, -1, Direction::Previous,
     std::nullopt},
    {"mark from the last row", SearchKind::Mark, [](SearchState&) {}, 8, Direction::Next, std::nullopt},
    {"endpoint", SearchKind::Endpoint, [](SearchState& s) { s.endpoint = 0x81; }, -1, Direction::Next, 6},
    {"endpoint 0 needs a known pipe", SearchKind::Endpoint, [](SearchState& s) { s.endpoint = 0; }, -1,
     Direction::Next, std::nullopt},
    {"length equal, both directions", SearchKind::TransferLength, [](SearchState&) {}, -1, Direction::Next,
     7},
    {"length at most 13, IN", SearchKind::TransferLength,
     [](SearchState& s) {
         s.lengthRelation = kRelationAtMost;
         s.lengthValue = 13;
         // At most 13 bytes, IN only: row 6's 13 bytes match.
         s.dataDirection = kDataIn;
     },
     -1, Direction::Next, 6},
    {"length at least 14", SearchKind::TransferLength,
     [](SearchState& s) {
         s.lengthRelation = kRelationAtLeast;
         // Row 5 claims 512 but carries no data and is passed over, so the first match is row 7
         // with 31 bytes.
         s.lengthValue = 14;
     },
     -1, Direction::Next, 7},
    {"any length, OUT only, backwards", SearchKind::TransferLength,
     [](SearchState& s) {
         s.lengthValue = kAnyLength;
         // Going back from row 8, the first OUT row with data is row 7.
         s.dataDirection = kDataOut;
     },
     8, Direction::Previous, 7},
    {"any length needs a direction", SearchKind::TransferLength,
     [](SearchState& s) { s.lengthValue = kAnyLength; }, 7, Direction::Next, std::nullopt},
    {"length direction 9 never matches", SearchKind::TransferLength,
     [](SearchState& s) { s.dataDirection = 9; }, -1, Direction::Next, std::nullopt},
};

TEST(SearchEngine, HeaderKindsFindTheRowTheCriteriaName) {
    // Every case starts from fresh rows and a fresh state, so no case sees another's changes.
    for (const KindCase& c : kKindCases) {
        SCOPED_TRACE(c.name);
        MemoryRows rows = HeaderRows();
        SearchState state;
        c.set(state);
        const SearchOutcome outcome = SearchFrom(rows, state, c.kind, c.from, c.direction);
        EXPECT_EQ(FoundRow(outcome), c.expected);
        if (c.expected) {
            EXPECT_EQ(outcome.message, kMsgPacketFound);
            EXPECT_FALSE(outcome.messageBox);
        } else {
            EXPECT_EQ(outcome.result, SearchResult::NotFound);
            EXPECT_EQ(outcome.message, kMsgPacketNotFound);
            EXPECT_TRUE(outcome.messageBox);
            // The selection goes back where it was (nothing, when nothing was selected).
            EXPECT_EQ(outcome.row, c.from < 0 ? std::nullopt : std::optional<std::uint32_t>(c.from));
        }
        EXPECT_EQ(state.lastKind, SearchKind::None);  // only the callers set it
    }
}

TEST(SearchEngine, InertWhileMonitoringOrWithoutRows) {
    MemoryRows rows = HeaderRows();
    SearchState state;
    SearchContext live;
    live.monitoringLive = true;
    // Live monitoring, like an empty row set below, gives Inert rather than a miss.
    EXPECT_EQ(SearchFrom(rows, state, SearchKind::Mark, -1, Direction::Next, live).result,
              SearchResult::Inert);
    MemoryRows empty;
    EXPECT_EQ(SearchFrom(empty, state, SearchKind::Mark, -1, Direction::Next).result, SearchResult::Inert);
}

TEST(SearchEngine, ARowWithoutRecordEndsTheSearch) {
    MemoryRows rows = HeaderRows();
    rows.At(4).clear();  // the index leads nowhere
    SearchState state;
    // Row 8 is the next marked row after 3, but the empty record at row 4 ends the search first,
    // so the result is a miss.
    EXPECT_EQ(SearchFrom(rows, state, SearchKind::Mark, 3, Direction::Next).result, SearchResult::NotFound);
}

TEST(SearchEngine, RepeatUsesTheLastKindAndOnlyChangesTheDirection) {
    MemoryRows rows = HeaderRows();
    SearchState state;
    // With lastKind None there is nothing to repeat.
    EXPECT_EQ(Repeat(rows, state, Direction::Next, -1, kContext).result, SearchResult::Inert);
    state.lastKind = static_cast<SearchKind>(1);
    EXPECT_EQ(Repeat(rows, state, Direction::Next, -1, kContext).result, SearchResult::Inert);
    // The kind that could not be repeated is cleared from the state.
    EXPECT_EQ(state.lastKind, SearchKind::None);

    state.lastKind = SearchKind::Mark;
    // Repeat runs the last kind from the given row: -1 finds 3, 3 finds 8 and going back from 8
    // finds 3, and the direction passed in stays in the state.
    EXPECT_EQ(FoundRow(Repeat(rows, state, Direction::Next, -1, kContext)), 3u);
    EXPECT_EQ(FoundRow(Repeat(rows, state, Direction::Next, 3, kContext)), 8u);
    EXPECT_EQ(FoundRow(Repeat(rows, state, Direction::Previous, 8, kContext)), 3u);
    EXPECT_EQ(state.direction, Direction::Previous);
}

TEST(SearchEngine, ProgressCanStopALongSearch) {
    MemoryRows rows;
    for (int i = 0; i < 200000; ++i) rows.Add(Request(1));
    SearchState state;
    std::uint64_t reports = 0;
    const SearchOutcome outcome =
        Search(rows, state, SearchKind::Mark, 10, kContext, [&](std::uint64_t) { return ++reports < 2; });
    EXPECT_EQ(outcome.result, SearchResult::Cancelled);
    EXPECT_EQ(outcome.row, 10u);
    EXPECT_FALSE(outcome.messageBox);
    EXPECT_EQ(reports, 2u);
}

// --- setup packets ---------------------------------------------------------------------------

ByteVector ControlRecord(bool completion, std::array<std::uint8_t, 8> setup) {
    // A control-transfer URB in the 64-bit layout carrying the setup packet, flagged RECORD_SETUP,
    // as a request or a completion.
    const auto urb =
        test_support::UrbBuilder(decode::UrbLayout::Bits64, decode::URB_FUNCTION_CONTROL_TRANSFER)
            .SetupPacket(setup)
            .Build();
    test_support::RecordOptions options;
    options.extraFlags = RECORD_SETUP;
    return completion ? CompletionRecord(1, urb, {}, options) : RequestRecord(1, urb, {}, options);
}

TEST(SearchEngine, SetupPacketUnderItsMask) {
    MemoryRows rows;
    rows.Add(
        ControlRecord(false, {0x80, 0x06, 0x00, 0x01, 0, 0, 0x12, 0}));  // request: only with SetupOnRequest
    rows.Add(ControlRecord(true, {0x00, 0x09, 0x01, 0, 0, 0, 0, 0}));
    rows.Add(ControlRecord(true, {0x80, 0x06, 0x00, 0x02, 0, 0, 0xFF, 0}));
    rows.Add(Completion(1));  // no RECORD_SETUP
    SearchState state;
    state.setupValue = {0x80, 0x06, 0, 0, 0, 0, 0, 0};
    state.setupMask = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    // The mask keeps only the first two setup bytes: row 1 (0x00 0x09) differs, row 2 matches
    // though its later bytes differ, row 0 is a request and row 3 has no RECORD_SETUP.
    EXPECT_EQ(FoundRow(SearchFrom(rows, state, SearchKind::SetupPacket, -1, Direction::Next)), 2u);
    SearchContext onRequest;
    onRequest.setupOnRequest = true;
    // With setupOnRequest the request in row 0 is searched too and is found first.
    EXPECT_EQ(FoundRow(SearchFrom(rows, state, SearchKind::SetupPacket, -1, Direction::Next, onRequest)), 0u);
    // The value is compared unmasked: a value bit outside the mask never matches.
    state.setupValue[2] = 1;
    EXPECT_EQ(SearchFrom(rows, state, SearchKind::SetupPacket, -1, Direction::Next, onRequest).result,
              SearchResult::NotFound);
}

// --- Bulk-Only wrappers ----------------------------------------------------------------------

TEST(SearchEngine, WrapperKinds) {
    MemoryRows rows;
    rows.Add(Cbw(0x28));                                    // 0
    rows.Add(OnPipe(true, 0x81, 512, ByteVector(512, 7)));  // 1
    rows.Add(Csw(0));                                       // 2
    rows.Add(Cbw(0x2A));                                    // 3
    rows.Add(Csw(1, "USBC"));                               // 4 a 13-byte "USBC" counts as CSW
    ByteVector notBulk = Cbw(0x12);
    protocol::StoreLe<std::uint16_t>(notBulk.data() + 46, 0x08);
    rows.Add(notBulk);  // 5 control transfer: no wrapper
    EXPECT_EQ(IsCbwOrCsw(rows.Record(0)), WrapperKind::Cbw);
    EXPECT_EQ(IsCbwOrCsw(rows.Record(4)), WrapperKind::Csw);
    EXPECT_EQ(IsCbwOrCsw(rows.Record(5)), WrapperKind::None);
    // IsCbwOrCsw works on a record's bytes; an empty span gives None.
    EXPECT_EQ(IsCbwOrCsw({}), WrapperKind::None);

    SearchState state;
    // The CSW search from row 0 skips the data in row 1, a Cbw search back from row 4 finds row 3,
    // and CbwOrCsw takes whichever wrapper comes first.
    EXPECT_EQ(FoundRow(SearchFrom(rows, state, SearchKind::Csw, 0, Direction::Next)), 2u);
    EXPECT_EQ(FoundRow(SearchFrom(rows, state, SearchKind::Cbw, 4, Direction::Previous)), 3u);
    EXPECT_EQ(FoundRow(SearchFrom(rows, state, SearchKind::CbwOrCsw, 0, Direction::Next)), 2u);
    // CswWithError skips row 2 with status 0 and finds row 4 with status 1.
    EXPECT_EQ(FoundRow(SearchFrom(rows, state, SearchKind::CswWithError, -1, Direction::Next)), 4u);
    state.commandBlock[0] = 0x2A;
    state.commandBlock[1] = 0x11;
    state.commandBlockLength = 2;
    // The two-byte pattern 0x2A 0x11 matches row 3's command block, not row 0's, which starts
    // 0x28.
    EXPECT_EQ(FoundRow(SearchFrom(rows, state, SearchKind::CbwWithCdb, -1, Direction::Next)), 3u);
    state.commandBlockLength = 3;  // the third CDB byte is 0 in the record, 0 in the pattern
    EXPECT_EQ(FoundRow(SearchFrom(rows, state, SearchKind::CbwWithCdb, -1, Direction::Next)), 3u);
    state.commandBlock[2] = 1;
    // A third pattern byte of 1 no longer matches the zero in row 3, so nothing is found.
    EXPECT_EQ(SearchFrom(rows, state, SearchKind::CbwWithCdb, -1, Direction::Next).result,
              SearchResult::NotFound);
}

TEST(SearchEngine, AWrapperWhoseHeaderClaimsMoreDataThanTheRecordHoldsIsNone) {
    ByteVector record = Cbw(0x28);
    record.resize(record.size() - 8 - 10);  // cut inside the data
    // A wrapper needs all the data its header claims to be present in the record.
    EXPECT_EQ(IsCbwOrCsw(record), WrapperKind::None);
}

}  // namespace
}  // namespace tenrec::navigation
