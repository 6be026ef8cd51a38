/*
 * Finds, for a CBW row, either the fixed-format sense data or the first data-stage record after
 * it. WalkAfterCbw maps each later row through the search slot and Classify sorts it. The caller's
 * lambda then sees only bulk records that are neither a new CBW nor a status-stage block, and the
 * first one it accepts stops the walk. Both public functions fill their result from inside the
 * lambda.
 */
#include "app/document/cbw_walk.h"

#include <algorithm>

#include "app/decode/bulk_only.h"
#include "app/decode/record_view.h"
#include "app/decode/urb_function_codes.h"
#include "protocol/capture_record.h"

namespace tenrec::document {
namespace {

// Fixed-format sense data must reach byte 13, since ASC and ASCQ sit in bytes 12 and 13.
constexpr std::size_t kFixedSenseMinimum = 14;

enum class Step { Skip, NewCbw, StatusStage, Examine };

bool DataStartsWith(protocol::ByteSpan data, std::uint32_t signature) noexcept {
    const auto first = protocol::ReadLe<std::uint32_t>(data, 0);
    return first && *first == signature;
}

// A record whose DataOffset is 0 never counts as a CBW or CSW block, whatever its lengths.
bool HasBlockOfSize(const protocol::PacketHeader& header, std::uint32_t size) noexcept {
    return header.DataLength == size && header.TransferBufferLength == size && header.DataOffset != 0;
}

/// What the walk does with a record: bulk records only, and a new CBW or the status stage
/// ends it.
Step Classify(const decode::RecordView& view) noexcept {
    const protocol::PacketHeader& header = view.Header();
    if (!view.HasFlags(protocol::RECORD_VALID) || header.RecordSize < kUsableRecordSize) return Step::Skip;
    const auto function = view.Urb(decode::UrbLayout::Bits64).Function();
    if (!function || *function != decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) return Step::Skip;
    const protocol::ByteSpan data = view.Data();
    if (HasBlockOfSize(header, decode::kCbwSize) && DataStartsWith(data, decode::kCbwSignature)) {
        return Step::NewCbw;
    }
    if (HasBlockOfSize(header, decode::kCswSize) &&
        (DataStartsWith(data, decode::kCswSignature) || DataStartsWith(data, decode::kCbwSignature))) {
        return Step::StatusStage;
    }
    return Step::Examine;
}

/// Visits the rows after `cbwRow` until `examine` returns true or the walk ends, then maps
/// the CBW's row through the search slot again, as callers that still hold it expect.
template <typename Examine>
void WalkAfterCbw(PacketAccess& access, std::uint32_t cbwRow, Examine examine) {
    const std::uint32_t rows = access.RowCount();
    // The end is capped at kCbwWalkRowLimit rows past the CBW. With 100000 rows and cbwRow 10,
    // 99989 rows remain, so end becomes 65547 and rows 11 to 65546 are visited.
    const std::uint32_t end =
        cbwRow < rows && rows - cbwRow - 1 > kCbwWalkRowLimit ? cbwRow + 1 + kCbwWalkRowLimit : rows;
    // The row > cbwRow test ends the loop at once when cbwRow is the largest 32-bit value and
    // cbwRow + 1 wraps to 0.
    for (std::uint32_t row = cbwRow + 1; row > cbwRow && row < end; ++row) {
        const Packet packet = access.GetPacket(row, ViewSlot::Search);
        // A row that cannot be mapped or parsed ends the walk rather than being skipped.
        if (!packet.Found()) break;
        const std::optional<decode::RecordView> view = decode::RecordView::FromBytes(packet.record);
        if (!view) break;
        const Step step = Classify(*view);
        if (step == Step::Skip) continue;
        if (step == Step::NewCbw || step == Step::StatusStage) break;
        if (examine(*view)) break;
    }
    // Later rows replaced the CBW's mapping in the search slot; only the remapping matters, so the
    // packet is discarded.
    static_cast<void>(access.GetPacket(cbwRow, ViewSlot::Search));
}

}  // namespace

SenseResult FindSenseData(PacketAccess& access, std::uint32_t cbwRow, std::uint32_t maxLength) {
    SenseResult result;
    WalkAfterCbw(access, cbwRow, [&](const decode::RecordView& view) {
        const protocol::PacketHeader& header = view.Header();
        // Only completions of IN transfers are taken as the device's sense data.
        if (!view.HasFlags(protocol::RECORD_COMPLETION | protocol::RECORD_DIR_IN)) return false;
        if (header.DataLength < kFixedSenseMinimum || header.DataLength > maxLength ||
            header.TransferBufferLength > maxLength) {
            return false;
        }
        // A record cut by the end of the file may hold less than it claims.
        const protocol::ByteSpan data = view.Data();
        if (data.size() < kFixedSenseMinimum) return false;
        // found 0 marks success, and the sense key is the low four bits of byte 2.
        result = {0, static_cast<std::uint8_t>(data[2] & 0x0F), data[12], data[13]};
        return true;
    });
    return result;
}

std::optional<std::size_t> GetDataStage(PacketAccess& access, std::uint32_t cbwRow,
                                        std::span<std::uint8_t> buffer) {
    std::optional<std::size_t> copied;
    WalkAfterCbw(access, cbwRow, [&](const decode::RecordView& view) {
        // Records with DataLength 0 are passed over. The copy uses the bytes actually present,
        // which may be fewer than DataLength.
        if (view.Header().DataLength == 0) return false;
        const protocol::ByteSpan data = view.Data();
        const std::size_t n = std::min(data.size(), buffer.size());
        // A 31-byte record copied into a 512-byte buffer yields 31. With an empty buffer, a found
        // data stage yields 0, not nullopt.
        std::copy_n(data.begin(), n, buffer.begin());
        copied = n;
        return true;
    });
    return copied;
}

}  // namespace tenrec::document
