#pragma once
// USB mass-storage Bulk-Only transport: which capture records are command (CBW) and
// status (CSW) wrappers, and the fields and texts of the two blocks.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/decode/interface_codes.h"
#include "app/decode/record_view.h"
#include "protocol/byte_reader.h"

namespace tenrec::decode {

inline constexpr std::size_t kCbwSize = 31;
inline constexpr std::size_t kCswSize = 13;
inline constexpr std::size_t kCbwCommandBlockSize = 16;
inline constexpr std::uint32_t kCbwSignature = 0x43425355;  // "USBC"
inline constexpr std::uint32_t kCswSignature = 0x53425355;  // "USBS"

/// What ClassifyBulkOnly found; the values are those the filter and export store.
enum class BulkOnlyKind : std::uint8_t {
    Neither = 0,
    Cbw = 1,
    Csw = 2,
    CbwOfOtherLun = 3,  // only when LUN matching was asked for
};

/// Classifies a record of a device with the given interface codes. Neither unless the
/// device is Bulk-Only, the record is valid, RecordSize >= 68 and its URB function is
/// BULK_OR_INTERRUPT_TRANSFER. A CBW is a 31-byte request record starting "USBC"; a
/// CSW a 13-byte completion record starting "USBS" or "USBC". With `matchLun` a CBW
/// whose bCBWLUN differs from `lun` is CbwOfOtherLun.
[[nodiscard]] BulkOnlyKind ClassifyBulkOnly(const RecordView& record, InterfaceCodes device, bool matchLun,
                                            std::uint8_t lun) noexcept;

/// Command Block Wrapper.
struct Cbw {
    std::uint32_t dCBWSignature;
    std::uint32_t dCBWTag;
    std::uint32_t dCBWDataTransferLength;
    std::uint8_t bmCBWFlags;  // bit 7: data stage from device to host
    std::uint8_t bCBWLUN;     // the whole byte
    std::uint8_t bCBWCBLength;
    protocol::ByteSpan CBWCB;  // the 16 command block bytes, a view into the parsed bytes

    /// The bCBWCBLength bytes of the command block, at most the 16 a CBW holds.
    [[nodiscard]] protocol::ByteSpan DeclaredCommandBlock() const noexcept {
        return CBWCB.first(bCBWCBLength < CBWCB.size() ? bCBWCBLength : CBWCB.size());
    }
};

/// Command Status Wrapper.
struct Csw {
    std::uint32_t dCSWSignature;
    std::uint32_t dCSWTag;
    std::uint32_t dCSWDataResidue;
    std::uint8_t bCSWStatus;
};

/// The CBW at the start of `data`; nullopt when fewer than 31 bytes. The signature is not checked.
[[nodiscard]] std::optional<Cbw> ParseCbw(protocol::ByteSpan data) noexcept;

/// The CSW at the start of `data`; nullopt when fewer than 13 bytes. The signature is not checked.
[[nodiscard]] std::optional<Csw> ParseCsw(protocol::ByteSpan data) noexcept;

/// "Command Passed", "Command Failed", "Phase Error" or "unknown status".
[[nodiscard]] std::string_view CswStatusText(std::uint8_t bCSWStatus) noexcept;

/// The data-stage direction of a CBW: "Data In", "Data Out" or "No Data Xfer".
[[nodiscard]] std::string_view CbwDirectionText(std::uint8_t bmCBWFlags,
                                                std::uint32_t dataTransferLength) noexcept;

}  // namespace tenrec::decode
