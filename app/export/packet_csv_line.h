#pragma once
// The line of one packet in the packet information CSV, built in a character buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/decode/record_view.h"
#include "app/packet_list/text_context.h"

namespace tenrec::exporting {

/// The most characters a line takes when its data field holds at most `dataLimit` bytes.
[[nodiscard]] std::size_t PacketCsvLineCapacity(std::size_t dataLimit) noexcept;

/// Writes the line of one packet at `at`, which has room for PacketCsvLineCapacity(dataLimit),
/// CR LF included, and returns its end: eleven fields, quoted texts only when not empty, the
/// data field cut at `dataLimit` bytes.
[[nodiscard]] char* WritePacketCsvLine(char* at, const decode::RecordView& record, std::uint32_t packetNumber,
                                       const packet_list::ListTextContext& context,
                                       std::size_t dataLimit) noexcept;

/// The same line appended to `out`.
void AppendPacketCsvLine(std::string& out, const decode::RecordView& record, std::uint32_t packetNumber,
                         const packet_list::ListTextContext& context, std::size_t dataLimit);

}  // namespace tenrec::exporting
