/*
 * Sorts the capture records of a Bulk-Only device into command wrappers, status wrappers or
 * neither, and reads the fields of the two wrapper blocks. ClassifyBulkOnly checks four things
 * first: the device codes, the record's valid flag, its size and its URB function. It then matches
 * the data block's exact size and leading signature against the record's request or completion
 * flag, and uses ParseCbw only when it must compare a LUN. ParseCbw and ParseCsw read fields in
 * wire order after a single length check.
 */
#include "app/decode/bulk_only.h"

#include "app/decode/urb_function_codes.h"

namespace tenrec::decode {
namespace {

// The smallest record that can hold a Bulk-Only block: header, a minimal URB and the trailer.
constexpr std::uint32_t kMinBulkOnlyRecordSize = 68;

// False when ReadLe finds no 32-bit word at offset 0, so a data span shorter than four bytes never
// matches a signature.
bool DataStartsWith(protocol::ByteSpan data, std::uint32_t signature) noexcept {
    const auto first = protocol::ReadLe<std::uint32_t>(data, 0);
    return first && *first == signature;
}

// Both lengths must equal `size` exactly, and a zero DataOffset is rejected even when the lengths
// match.
bool HasBlockOfSize(const protocol::PacketHeader& header, std::uint32_t size) noexcept {
    return header.DataLength == size && header.TransferBufferLength == size && header.DataOffset != 0;
}

}  // namespace

BulkOnlyKind ClassifyBulkOnly(const RecordView& record, InterfaceCodes device, bool matchLun,
                              std::uint8_t lun) noexcept {
    const protocol::PacketHeader& header = record.Header();
    if (!IsBulkOnlyDevice(device) || !record.HasFlags(protocol::RECORD_VALID) ||
        header.RecordSize < kMinBulkOnlyRecordSize) {
        return BulkOnlyKind::Neither;
    }
    // Function sits at the same offset in both layouts.
    const auto function = record.Urb(UrbLayout::Bits64).Function();
    if (!function || *function != URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) return BulkOnlyKind::Neither;

    const protocol::ByteSpan data = record.Data();
    // A CBW must be a request record and a CSW a completion record.
    if (HasBlockOfSize(header, kCbwSize) && record.HasFlags(protocol::RECORD_REQUEST) &&
        DataStartsWith(data, kCbwSignature)) {
        // Without LUN matching the CBW is never parsed, so its LUN byte is not read.
        if (!matchLun) return BulkOnlyKind::Cbw;
        const auto cbw = ParseCbw(data);
        // A CBW cut off before its LUN cannot be said to belong to the wanted unit.
        if (!cbw) return BulkOnlyKind::CbwOfOtherLun;
        // The whole LUN byte is compared: with `lun` 0, a CBW whose bCBWLUN is 1 gives
        // CbwOfOtherLun.
        return cbw->bCBWLUN == lun ? BulkOnlyKind::Cbw : BulkOnlyKind::CbwOfOtherLun;
    }
    // Either signature is accepted for a 13-byte completion, and no LUN is checked, so a status
    // record is never CbwOfOtherLun.
    if (HasBlockOfSize(header, kCswSize) && record.HasFlags(protocol::RECORD_COMPLETION) &&
        (DataStartsWith(data, kCswSignature) || DataStartsWith(data, kCbwSignature))) {
        return BulkOnlyKind::Csw;
    }
    return BulkOnlyKind::Neither;
}

std::optional<Cbw> ParseCbw(protocol::ByteSpan data) noexcept {
    // This one check covers every read below (4+4+4+1+1+1+16 = 31 bytes), so each dereference has
    // a value.
    if (data.size() < kCbwSize) return std::nullopt;
    protocol::ByteReader reader(data);
    Cbw cbw{};
    cbw.dCBWSignature = *reader.Read<std::uint32_t>();
    cbw.dCBWTag = *reader.Read<std::uint32_t>();
    cbw.dCBWDataTransferLength = *reader.Read<std::uint32_t>();
    cbw.bmCBWFlags = *reader.Read<std::uint8_t>();
    cbw.bCBWLUN = *reader.Read<std::uint8_t>();
    cbw.bCBWCBLength = *reader.Read<std::uint8_t>();
    // The command block stays a view into `data`, so the returned Cbw must not outlive that
    // buffer.
    cbw.CBWCB = *reader.Take(kCbwCommandBlockSize);
    return cbw;
}

std::optional<Csw> ParseCsw(protocol::ByteSpan data) noexcept {
    // 4+4+4+1 = 13 bytes, so every read below has a value.
    if (data.size() < kCswSize) return std::nullopt;
    protocol::ByteReader reader(data);
    Csw csw{};
    csw.dCSWSignature = *reader.Read<std::uint32_t>();
    csw.dCSWTag = *reader.Read<std::uint32_t>();
    csw.dCSWDataResidue = *reader.Read<std::uint32_t>();
    csw.bCSWStatus = *reader.Read<std::uint8_t>();
    return csw;
}

std::string_view CswStatusText(std::uint8_t bCSWStatus) noexcept {
    switch (bCSWStatus) {
        case 0:
            return "Command Passed";
        case 1:
            return "Command Failed";
        case 2:
            return "Phase Error";
        default:
            return "unknown status";
    }
}

std::string_view CbwDirectionText(std::uint8_t bmCBWFlags, std::uint32_t dataTransferLength) noexcept {
    // Bit 7 alone decides "Data In", even with a zero length; flags 0x00 with length 0 give "No
    // Data Xfer", and with length 512 "Data Out".
    if ((bmCBWFlags & 0x80) != 0) return "Data In";
    return dataTransferLength != 0 ? "Data Out" : "No Data Xfer";
}

}  // namespace tenrec::decode
