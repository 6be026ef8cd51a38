#pragma once
// The texts of one Bulk-Only CDB log line: the CBW part (fields 1 to 11) and the status part
// a CSW appends.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/decode/bulk_only.h"
#include "app/document/cbw_walk.h"
#include "app/packet_list/text_context.h"

namespace tenrec::exporting {

/// The header line, CR LF included.
inline constexpr std::string_view kCdbLogHeader =
    "Packet No, TIME, LUN, CDB, CDB Name, CBW XferLength, XferDirection, LBA , Blocks or Allocation length ,"
    " SKey : ASC : ASCQ , Xfer Data ,\"Pass/Fail\" ,\"CSW Residue\" \r\n";

/// Most data-stage bytes a line shows.
inline constexpr std::size_t kCdbLogDataBytes = 16;

/// Fields 1 to 9 of a CBW's line: packet number, time, LUN, CDB bytes, command name, transfer
/// length, direction, LBA and length (no separator after the last).
void AppendCbwFields(std::string& out, std::uint32_t packetNumber, std::uint64_t timeStamp,
                     const decode::Cbw& cbw, const packet_list::ListTextContext& context);

/// The sense text: "%02Xh : %02Xh : %02Xh", then " (" key name [" - " code text] ")" when the
/// key has a name. Empty when nothing was found.
[[nodiscard]] std::string SenseText(const document::SenseResult& sense);

/// The data text: the bytes in the list's hex form, then "..." when fewer than the CBW's
/// transfer length. Empty without bytes.
[[nodiscard]] std::string DataStageText(std::span<const std::uint8_t> bytes, std::uint32_t transferLength);

/// ", " then the quoted status text, ", " and the residue.
void AppendCswFields(std::string& out, const decode::Csw& csw);

/// Appends `text` between double quotes, or nothing when it is empty.
void AppendQuoted(std::string& out, std::string_view text);

/// Whether a CBW is a REQUEST SENSE whose sense data is looked for (the sense option aside):
/// operation code 3, data in, a non-zero allocation length and transfer length.
[[nodiscard]] bool WantsSenseData(const decode::Cbw& cbw) noexcept;

}  // namespace tenrec::exporting
