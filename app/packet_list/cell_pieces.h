#pragma once
// The pieces the record and summary cell texts share. Each appends to `out`, so that an
// export can build a whole line in one reused buffer.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/packet_list/text_context.h"

namespace tenrec::packet_list {

// String resources of the list.
inline constexpr std::string_view kRequestText = " (Req->>) ";
inline constexpr std::string_view kCompletionText = " (=>>Comp) ";
inline constexpr std::string_view kTriggerText = "[T]";
inline constexpr std::string_view kMarkedText = "[M]";
inline constexpr std::string_view kInferredMarker = "*";
inline constexpr std::string_view kPlainMarker = " ";
inline constexpr std::string_view kDataInCompletionText = "* DATA IN *";
inline constexpr std::string_view kDataInRequestText = "(Data in request)";
inline constexpr std::string_view kDataOutRequestText = "* DATA OUT *";
inline constexpr std::string_view kDataOutCompletionText = "(Data out complete)";

/// Decimal digits of `value`.
void AppendDecimal(std::string& out, std::uint64_t value);
/// "[T]" and "[M]" as the flags say, then " %u" of `labelNumber`.
void AppendPacketLabel(std::string& out, std::uint16_t flags, std::uint32_t labelNumber);
/// " %u " (sequence numbers and transfer lengths).
void AppendPaddedNumber(std::string& out, std::uint32_t value);
/// " (Req->>) ", " (=>>Comp) " or nothing.
void AppendRequestCompletion(std::string& out, std::uint16_t flags);
/// The elapsed or clock time text of a time stamp, two trailing blanks included.
void AppendTimeText(std::string& out, std::uint64_t timeStamp, const ListTextContext& context);
/// " %s " of the function's name; codes of 53 and above read as unknown.
void AppendUrbFunction(std::string& out, std::uint32_t function);
/// "%08XH" when non-zero, "%u" when zero; with `errorMarker` first "*" for a negative
/// status and " " otherwise.
void AppendUrbStatus(std::string& out, std::uint32_t status, bool errorMarker);
/// "Bulk IN (81H)" and the like; nothing without RECORD_PIPE_KNOWN.
void AppendEndpoint(std::string& out, std::uint16_t flags, std::uint8_t endpointAddress,
                    std::uint8_t pipeType);
/// The marker, the 8 bytes in the list's hex form, the marker again.
void AppendSetupBytes(std::string& out, std::string_view marker, std::span<const std::uint8_t, 8> bytes);
/// A blank and the direction text of a request or completion; nothing without a direction bit.
void AppendDirection(std::string& out, std::uint16_t flags);
/// The list's hex form (":" and "-") of `data`.
void AppendListHex(std::string& out, std::span<const std::uint8_t> data);

/// Whether setup packets are shown for a row with these flags.
[[nodiscard]] bool ShowsSetupPacket(std::uint16_t flags, const ListTextContext& context) noexcept;

}  // namespace tenrec::packet_list
