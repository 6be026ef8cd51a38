/*
 * Finds the next or previous row that matches the SearchState's current kind. Search sends data
 * searches to DataSearch, which scans each packet's transfer data for a byte pattern and remembers
 * the match offset in the state. Every other kind goes to RecordSearch, which tests each row's
 * record with RecordMatches. Both walk rows through PacketRows one at a time in the chosen
 * direction, starting next to the selected row, and report to a ProgressMeter that can cancel.
 * Repeat reruns the stored lastKind, and FollowOutcome turns an outcome into the new selection.
 */
#include "app/navigation/search_engine.h"

#include <algorithm>
#include <cstring>

#include "app/decode/record_view.h"
#include "app/decode/setup_packet.h"
#include "app/document/packet_access.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::navigation {
namespace {

using protocol::LoadLe;

// Record offsets of the header fields and of the URB copy's function and status.
constexpr std::size_t kRecordSizeAt = 4;
constexpr std::size_t kSequenceNoAt = 8;
constexpr std::size_t kFlagsAt = 12;
constexpr std::size_t kEndpointAt = 14;
constexpr std::size_t kTransferLengthAt = 28;
constexpr std::size_t kDataOffsetAt = 32;
constexpr std::size_t kDataLengthAt = 36;
constexpr std::size_t kFunctionAt = 46;
constexpr std::size_t kStatusAt = 48;

// The URB function value that IsCbwOrCsw requires before it looks for a wrapper.
constexpr std::uint16_t kBulkOrInterruptTransfer = 0x0009;
constexpr std::uint32_t kCbwSignature = 0x43425355;  // "USBC"
constexpr std::uint32_t kCswSignature = 0x53425355;  // "USBS"
// The exact data lengths that a command block wrapper and a status wrapper must have.
constexpr std::uint32_t kCbwLength = 31;
constexpr std::uint32_t kCswLength = 13;
// Offset of the command block within the CBW data; CbwWithCdb compares from here.
constexpr std::size_t kCdbAt = 15;
// Status byte of the CSW data; a nonzero value counts as an error for CswWithError.
constexpr std::size_t kCswStatusAt = 12;

// How often a walk reports to its progress hook: rows, or their weight in data bytes.
constexpr std::uint64_t kProgressQuantum = 1u << 16;

std::uint16_t FlagsOf(const std::uint8_t* r) noexcept { return LoadLe<std::uint16_t>(r + kFlagsAt); }
std::uint32_t U32At(const std::uint8_t* r, std::size_t at) noexcept { return LoadLe<std::uint32_t>(r + at); }

// Side code taken from the state; an unknown code passes no record.
bool SidePasses(std::uint8_t side, std::uint16_t flags) noexcept {
    switch (side) {
        case kSideBoth:
            return true;
        case kSideRequest:
            return (flags & protocol::RECORD_REQUEST) != 0;
        case kSideCompletion:
            return (flags & protocol::RECORD_COMPLETION) != 0;
        default:
            return false;
    }
}

// Only In and Out filter; any other code, both included, lets every record through.
bool DirectionPasses(std::uint8_t direction, std::uint16_t flags) noexcept {
    switch (direction) {
        case kDataIn:
            return (flags & protocol::RECORD_DIR_IN) != 0;
        case kDataOut:
            return (flags & protocol::RECORD_DIR_OUT) != 0;
        default:
            return true;
    }
}

// The direction test comes first: "both" requires at least one direction flag, so records with
// neither never match. Only after that is the transfer length compared with lengthValue by the
// stored relation.
bool TransferLengthMatches(const std::uint8_t* r, const SearchState& s) noexcept {
    const std::uint16_t flags = FlagsOf(r);
    switch (s.dataDirection) {
        case 0:  // "both", as the dialog stores it at start
        case kDataBoth:
            if ((flags & (protocol::RECORD_DIR_IN | protocol::RECORD_DIR_OUT)) == 0) return false;
            break;
        case kDataIn:
            if ((flags & protocol::RECORD_DIR_IN) == 0) return false;
            break;
        case kDataOut:
            if ((flags & protocol::RECORD_DIR_OUT) == 0) return false;
            break;
        default:
            return false;
    }
    // Any length skips the relation, so the search matches on direction alone.
    if (s.lengthValue == kAnyLength) return true;
    const std::uint32_t length = U32At(r, kTransferLengthAt);
    switch (s.lengthRelation) {
        case kRelationEqual:
            return length == s.lengthValue;
        case kRelationAtMost:
            return length <= s.lengthValue;
        case kRelationAtLeast:
            return length >= s.lengthValue;
        default:
            return false;
    }
}

// Reads eight bytes as one little-endian word, so the mask and compare work on all bytes at once.
std::uint64_t Word64(const std::array<std::uint8_t, 8>& bytes) noexcept {
    return LoadLe<std::uint64_t>(bytes.data());
}

bool SetupMatches(std::span<const std::uint8_t> record, const SearchState& s,
                  const SearchContext& c) noexcept {
    const std::uint16_t flags = FlagsOf(record.data());
    if ((flags & protocol::RECORD_SETUP) == 0) return false;
    const bool completion = (flags & protocol::RECORD_COMPLETION) != 0;
    const bool request = (flags & protocol::RECORD_REQUEST) != 0;
    // Completions always qualify; requests qualify only when the capture is set to hold the setup
    // on the request.
    if (!completion && !(request && c.setupOnRequest)) return false;
    const auto view = decode::RecordView::FromBytes(record);
    if (!view) return false;
    const decode::BuiltSetupPacket built = decode::BuildSetupPacket(*view, c.layout, c.inferSetupPacket);
    // No setup packet could be built or inferred, so there is nothing to compare.
    if (built.source == decode::SetupPacketSource::None) return false;
    // Bits outside the mask are ignored; a value bit set where the mask is clear can never match.
    return (Word64(s.setupMask) & Word64(built.packet.bytes)) == Word64(s.setupValue);
}

/// The record's transfer data bounded by the record (and its trailer), as the dump shows it.
std::span<const std::uint8_t> DataOf(std::span<const std::uint8_t> record) noexcept {
    // A record the view rejects gives empty data, which callers treat as no data or no wrapper.
    const auto view = decode::RecordView::FromBytes(record);
    if (!view) return {};
    return view->Data();
}

bool WrapperMatches(SearchKind kind, std::span<const std::uint8_t> record, const SearchState& s) noexcept {
    const WrapperKind wrapper = IsCbwOrCsw(record);
    if (wrapper == WrapperKind::None) return false;
    switch (kind) {
        case SearchKind::Cbw:
            return wrapper == WrapperKind::Cbw;
        case SearchKind::Csw:
            return wrapper == WrapperKind::Csw;
        case SearchKind::CbwOrCsw:
            return true;
        case SearchKind::CbwWithCdb: {
            if (wrapper != WrapperKind::Cbw) return false;
            // commandBlockLength is clamped to 1..kPatternCapacity, so a zero length still
            // compares one byte.
            const std::size_t length = std::clamp<std::size_t>(s.commandBlockLength, 1, kPatternCapacity);
            return std::memcmp(DataOf(record).data() + kCdbAt, s.commandBlock.data(), length) == 0;
        }
        case SearchKind::CswWithError: {
            if (wrapper != WrapperKind::Csw) return false;
            const std::span<const std::uint8_t> data = DataOf(record);
            // A CSW that has no status byte is not an error match.
            return data.size() > kCswStatusAt && data[kCswStatusAt] != 0;
        }
        case SearchKind::None:
        case SearchKind::SequenceNo:
        case SearchKind::Data:
        case SearchKind::UrbStatus:
        case SearchKind::UrbFunction:
        case SearchKind::Mark:
        case SearchKind::Endpoint:
        case SearchKind::TransferLength:
        case SearchKind::SetupPacket:
            return false;
    }
    return false;
}

SearchOutcome Miss(std::int64_t selectedRow, std::uint32_t message) {
    return MissOutcome(selectedRow, message);
}

SearchOutcome Cancelled(std::int64_t selectedRow) { return CancelledOutcome(selectedRow); }

/// Counts work done and asks the hook now and then whether to go on.
class ProgressMeter {
public:
    // Holds the hook by reference, so the meter must not outlive the hook it was given.
    explicit ProgressMeter(const SearchProgress& hook) noexcept : m_hook(hook) {}

    /// One more row, weighing `bytes` data bytes besides; false when the user stopped.
    bool Step(std::size_t bytes = 0) {
        // Each row weighs 1 plus 1 per full KiB of data. Plain rows report every 65536 rows; rows
        // with 64 KiB of data weigh 65 each and first report on the 1009th row. The hook receives
        // the total rows so far, and without a hook the walk always goes on.
        ++m_rows;
        m_weight += 1 + (bytes >> 10);
        if (m_weight < kProgressQuantum) return true;
        m_weight = 0;
        return !m_hook || m_hook(m_rows);
    }

private:
    const SearchProgress& m_hook;
    std::uint64_t m_rows = 0;
    std::uint64_t m_weight = 0;
};

SearchOutcome RecordSearch(PacketRows& rows, const SearchState& state, SearchKind kind,
                           std::int64_t selectedRow, const SearchContext& context,
                           const SearchProgress& progress) {
    const std::int64_t count = rows.RowCount();
    ProgressMeter meter(progress);
    const bool next = state.direction == Direction::Next;
    const std::int64_t step = next ? 1 : -1;
    // Starts beside the selection. With nothing selected (-1), a forward walk starts at row 0,
    // while a backward walk starts at -2, so the loop never runs and a miss is reported.
    for (std::int64_t row = selectedRow + step; row >= 0 && row < count; row += step) {
        const std::span<const std::uint8_t> record = rows.Record(static_cast<std::uint32_t>(row));
        // An unreadable row ends the walk as a miss; records that are readable but unusable are
        // skipped.
        if (record.empty()) break;
        if (document::IsUsableRecord(record) && RecordMatches(kind, record, state, context)) {
            return FoundOutcome(static_cast<std::uint32_t>(row), kMsgPacketFound);
        }
        // Cancelling reports the selection unchanged.
        if (!meter.Step()) return Cancelled(selectedRow);
    }
    return Miss(selectedRow, kMsgPacketNotFound);
}

/// The first position at or after `from` where `pattern` lies wholly inside `data`.
std::optional<std::size_t> FindForward(std::span<const std::uint8_t> data,
                                       std::span<const std::uint8_t> pattern, std::size_t from) noexcept {
    // Rejects a pattern longer than the data, or a start past the last full fit. With 10 data
    // bytes and a 3-byte pattern, starts 0..7 are tried, so a start of 8 finds nothing.
    if (data.size() < pattern.size() || from > data.size() - pattern.size()) return std::nullopt;
    const std::uint8_t first = pattern[0];
    const std::uint8_t* p = data.data() + from;
    const std::uint8_t* const last = data.data() + (data.size() - pattern.size());
    while (p <= last) {
        // memchr jumps to the next copy of the pattern's first byte, searching only positions
        // where the whole pattern still fits; memcmp then checks the rest.
        const void* hit = std::memchr(p, first, static_cast<std::size_t>(last - p) + 1);
        if (hit == nullptr) return std::nullopt;
        p = static_cast<const std::uint8_t*>(hit);
        if (std::memcmp(p + 1, pattern.data() + 1, pattern.size() - 1) == 0) {
            return static_cast<std::size_t>(p - data.data());
        }
        ++p;
    }
    return std::nullopt;
}

/// The last position before `before` where `pattern` lies wholly inside `data`.
std::optional<std::size_t> FindBackward(std::span<const std::uint8_t> data,
                                        std::span<const std::uint8_t> pattern, std::size_t before) noexcept {
    if (data.size() < pattern.size()) return std::nullopt;
    // A remembered offset from a longer packet or a shorter pattern is brought inside the data.
    std::size_t at = std::min(before, data.size() - pattern.size() + 1);
    // at is an exclusive bound on start positions: with 10 bytes, a 4-byte pattern and before 100,
    // starts 0..6 are tried.
    while (at > 0) {
        const void* hit = memrchr(data.data(), pattern[0], at);
        if (hit == nullptr) return std::nullopt;
        // On a mismatch the bound becomes the failed position, so the next memrchr looks only
        // before it.
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data());
        if (std::memcmp(data.data() + at + 1, pattern.data() + 1, pattern.size() - 1) == 0) return at;
    }
    return std::nullopt;
}

/// DataOf for the data search's sweep: the common record, whose data ends before its trailer,
/// is bounded from three header fields; building the whole view per row cost more than the scan.
/// Every other record takes DataOf, so both give the same bytes.
std::span<const std::uint8_t> SweptDataOf(std::span<const std::uint8_t> record) noexcept {
    // Records shorter than the header take the full view path.
    if (record.size() < protocol::kPacketHeaderSize) return DataOf(record);
    const std::uint8_t* r = record.data();
    const std::uint32_t dataLength = U32At(r, kDataLengthAt);
    // No transfer data gives an empty span, so the data search passes over the row.
    if (dataLength == 0) return {};
    const std::uint32_t dataOffset = U32At(r, kDataOffsetAt);
    // The record end is the header's size field capped by the bytes actually read, and never less
    // than the header.
    const std::size_t recordEnd =
        std::max(protocol::kPacketHeaderSize, std::min<std::size_t>(U32At(r, kRecordSizeAt), record.size()));
    // Summed in 64 bits so that a huge offset plus length cannot wrap past the check below.
    const std::uint64_t dataEnd = std::uint64_t{dataOffset} + dataLength;
    // Data must start after the header and end before the trailer; any other layout falls back to
    // DataOf.
    if (dataOffset < protocol::kPacketHeaderSize || recordEnd < protocol::kRecordTrailerSize ||
        dataEnd > recordEnd - protocol::kRecordTrailerSize) {
        return DataOf(record);
    }
    return record.subspan(dataOffset, dataLength);
}

SearchOutcome DataSearch(PacketRows& rows, SearchState& state, std::int64_t selectedRow,
                         const SearchProgress& progress) {
    const std::int64_t count = rows.RowCount();
    const bool next = state.direction == Direction::Next;
    // Only the first dataLength pattern bytes are searched, with the length clamped to
    // 1..kPatternCapacity.
    const std::size_t length = std::clamp<std::size_t>(state.dataLength, 1, kPatternCapacity);
    const std::span<const std::uint8_t> pattern(state.dataPattern.data(), length);
    ProgressMeter meter(progress);

    std::int64_t row = selectedRow;
    // Where to continue inside the packet; -1 (or nothing selected) starts at its edge.
    std::int64_t offset = row < 0 ? -1 : state.dataOffset;
    // Backward with no offset starts at the packet's end rather than before offset 0.
    bool fromEnd = !next && offset < 0;
    if (row < 0) {
        // Backward with nothing selected has nowhere to go.
        if (!next) return Miss(selectedRow, kMsgDataNotFound);
        row = 0;
    }
    while (row < count) {
        const std::span<const std::uint8_t> record = rows.Record(static_cast<std::uint32_t>(row));
        // Unlike the other searches, an unusable record ends the data search.
        if (record.empty() || !document::IsUsableRecord(record)) break;
        const std::span<const std::uint8_t> data = SweptDataOf(record);
        // Rows without data, or in the other direction, are passed over but still counted by the
        // meter.
        if (!data.empty() && DirectionPasses(state.dataDirection, FlagsOf(record.data()))) {
            std::optional<std::size_t> hit;
            if (next) {
                // Resumes one past the last match so the same bytes are not found again: a match
                // at 5 resumes at 6, and -1 starts at 0.
                hit = FindForward(data, pattern,
                                  static_cast<std::size_t>(std::max<std::int64_t>(offset + 1, 0)));
            } else {
                // Backward looks for a match that starts before the last one.
                const std::size_t before =
                    fromEnd ? data.size() : static_cast<std::size_t>(std::max<std::int64_t>(offset, 0));
                hit = FindBackward(data, pattern, before);
            }
            if (hit) {
                // The offset and lastKind are stored only on a hit, so the next repeat continues
                // inside this packet.
                state.dataOffset = static_cast<std::int32_t>(*hit);
                state.lastKind = SearchKind::Data;
                return FoundOutcome(
                    static_cast<std::uint32_t>(row), kMsgDataFound,
                    DataHighlight{static_cast<std::uint32_t>(*hit), static_cast<std::uint32_t>(length)});
            }
        }
        // The data size feeds the meter, so large packets report more often.
        if (!meter.Step(data.size())) return Cancelled(selectedRow);
        if (next) {
            ++row;
            // Later rows are searched from their start when going forward, or from their end when
            // going backward.
            offset = -1;
        } else {
            fromEnd = true;
            // Row 0 ends a backward walk instead of stepping to -1.
            if (row == 0) break;
            --row;
        }
    }
    return Miss(selectedRow, kMsgDataNotFound);
}

}  // namespace

// Codes not listed here give an empty view.
std::string_view NavigationMessageText(std::uint32_t message) noexcept {
    switch (message) {
        case kMsgDataFound:
            return "データを見つけました";
        case kMsgDataNotFound:
            return "データを見つけることができませんでした";
        case kMsgPacketFound:
            return "パケットを見つけました";
        case kMsgPacketNotFound:
            return "パケットを見つけることができませんでした";
        default:
            return {};
    }
}

WrapperKind IsCbwOrCsw(std::span<const std::uint8_t> record) noexcept {
    if (!document::IsUsableRecord(record)) return WrapperKind::None;
    const std::uint8_t* r = record.data();
    // A wrapper needs the bulk or interrupt function, some data, a data length of exactly 31 or
    // 13, and a transfer length equal to that data length.
    if (LoadLe<std::uint16_t>(r + kFunctionAt) != kBulkOrInterruptTransfer) return WrapperKind::None;
    if (U32At(r, kDataOffsetAt) == 0) return WrapperKind::None;
    const std::uint32_t dataLength = U32At(r, kDataLengthAt);
    if (dataLength != kCbwLength && dataLength != kCswLength) return WrapperKind::None;
    if (U32At(r, kTransferLengthAt) != dataLength) return WrapperKind::None;
    // The whole wrapper must be in the record, whatever its header claims.
    const std::span<const std::uint8_t> data = DataOf(record);
    if (data.size() != dataLength) return WrapperKind::None;
    const std::uint32_t signature = LoadLe<std::uint32_t>(data.data());
    if (dataLength == kCbwLength) return signature == kCbwSignature ? WrapperKind::Cbw : WrapperKind::None;
    return signature == kCswSignature || signature == kCbwSignature ? WrapperKind::Csw : WrapperKind::None;
}

bool RecordMatches(SearchKind kind, std::span<const std::uint8_t> record, const SearchState& s,
                   const SearchContext& context) noexcept {
    // Unusable records match nothing, whatever the kind.
    if (!document::IsUsableRecord(record)) return false;
    const std::uint8_t* r = record.data();
    const std::uint16_t flags = FlagsOf(r);
    switch (kind) {
        case SearchKind::SequenceNo:
            return SidePasses(s.packetSide, flags) && U32At(r, kSequenceNoAt) == s.sequenceNo;
        case SearchKind::UrbStatus: {
            // Status is tested only on completions. With all errors set, any status whose top bit
            // is set matches and statusValue is ignored.
            if ((flags & protocol::RECORD_COMPLETION) == 0) return false;
            const std::uint32_t status = U32At(r, kStatusAt);
            return s.allErrors != 0 ? (status & 0x80000000u) != 0 : status == s.statusValue;
        }
        case SearchKind::UrbFunction:
            return SidePasses(s.packetSide, flags) &&
                   LoadLe<std::uint16_t>(r + kFunctionAt) == s.functionValue;
        case SearchKind::Mark:
            return (flags & protocol::RECORD_MARKED) != 0;
        case SearchKind::Endpoint:
            // Records without the pipe-known flag never match an endpoint.
            return SidePasses(s.packetSide, flags) && (flags & protocol::RECORD_PIPE_KNOWN) != 0 &&
                   r[kEndpointAt] == s.endpoint;
        case SearchKind::TransferLength:
            return TransferLengthMatches(r, s);
        case SearchKind::SetupPacket:
            return SetupMatches(record, s, context);
        case SearchKind::Cbw:
        case SearchKind::Csw:
        case SearchKind::CbwOrCsw:
        case SearchKind::CbwWithCdb:
        case SearchKind::CswWithError:
            return WrapperMatches(kind, record, s);
        case SearchKind::None:
        // Data is handled by DataSearch and never by a per-record test.
        case SearchKind::Data:
            return false;
    }
    return false;
}

SearchOutcome Search(PacketRows& rows, SearchState& state, SearchKind kind, std::int64_t selectedRow,
                     const SearchContext& context, const SearchProgress& progress) {
    // Same guard as the jump commands, so Search can also be called directly.
    if (context.monitoringLive || rows.RowCount() == 0) return {};
    switch (kind) {
        case SearchKind::None:
            return {};
        case SearchKind::Data:
            return DataSearch(rows, state, selectedRow, progress);
        case SearchKind::SequenceNo:
        case SearchKind::UrbStatus:
        case SearchKind::UrbFunction:
        case SearchKind::Mark:
        case SearchKind::Endpoint:
        case SearchKind::TransferLength:
        case SearchKind::SetupPacket:
        case SearchKind::Cbw:
        case SearchKind::Csw:
        case SearchKind::CbwOrCsw:
        case SearchKind::CbwWithCdb:
        case SearchKind::CswWithError:
            return RecordSearch(rows, state, kind, selectedRow, context, progress);
    }
    return {};
}

SearchOutcome Repeat(PacketRows& rows, SearchState& state, Direction direction, std::int64_t selectedRow,
                     const SearchContext& context, const SearchProgress& progress) {
    // lastKind is passed through SearchKindFromCode and written back; if that yields None, nothing
    // is searched.
    state.lastKind = SearchKindFromCode(static_cast<unsigned>(state.lastKind));
    if (state.lastKind == SearchKind::None) return {};
    // Only the direction changes; the other search parameters stay as the dialog left them.
    state.direction = direction;
    return Search(rows, state, state.lastKind, selectedRow, context, progress);
}

std::int64_t FollowOutcome(SearchState& state, std::int64_t selectedRow,
                           const SearchOutcome& outcome) noexcept {
    // An inert outcome, or one without a row, keeps the current selection.
    if (outcome.result == SearchResult::Inert || !outcome.row) return selectedRow;
    const auto row = static_cast<std::int64_t>(*outcome.row);
    // Landing on another row without a data highlight resets the data offset, so a following data
    // search starts at that packet's edge.
    if (row != selectedRow && !outcome.highlight) state.dataOffset = -1;
    return row;
}

}  // namespace tenrec::navigation
