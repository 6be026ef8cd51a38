#pragma once
// The pieces the record and summary cell texts share, each written into a sink: a string for
// the list's cells, or a character buffer for an export that builds a whole line in one
// buffer without a library call per piece. One definition of each text serves both.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "app/decode/urb_names.h"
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

/// A character buffer the caller made large enough (see kMaxPieceChars).
struct CharSink {
    char* at;

    void Put(char c) noexcept { *at++ = c; }
    void Put(std::string_view text) noexcept {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    /// Where `n` characters may be written; Commit takes the end of what was.
    [[nodiscard]] char* Room(std::size_t /*n*/) noexcept { return at; }
    void Commit(char* end) noexcept { at = end; }
};

/// The end of a string. Texts written through Room go straight into the grown string, which
/// is cut back to them (a buffer of the stack would cost its copy and a guard on every call).
class StringSink {
public:
    explicit StringSink(std::string& out) noexcept : m_out(out) {}

    void Put(char c) { m_out.push_back(c); }
    void Put(std::string_view text) { m_out.append(text); }
    [[nodiscard]] char* Room(std::size_t n) {
        const std::size_t start = m_out.size();
        m_out.resize(start + n);
        return m_out.data() + start;
    }
    void Commit(char* end) { m_out.resize(static_cast<std::size_t>(end - m_out.data())); }

private:
    std::string& m_out;
};

/// Room enough in a CharSink for any piece but the hex bytes of data (3 characters a byte):
/// the longest is a function name between two blanks.
inline constexpr std::size_t kMaxPieceChars = [] {
    std::size_t longest = decode::kUnknownUrbFunctionName.size();
    for (const std::string_view name : decode::UrbFunctionNames) longest = std::max(longest, name.size());
    return std::max<std::size_t>(longest + 2, 32);
}();

// Each piece is a template over the two sinks above (defined for both in cell_pieces.cpp).

/// Decimal digits of `value`.
template <typename Sink>
void PutDecimal(Sink& sink, std::uint64_t value);
/// "[T]" and "[M]" as the flags say, then " %u" of `labelNumber`.
template <typename Sink>
void PutPacketLabel(Sink& sink, std::uint16_t flags, std::uint32_t labelNumber);
/// " %u " (sequence numbers and transfer lengths).
template <typename Sink>
void PutPaddedNumber(Sink& sink, std::uint32_t value);
/// " (Req->>) ", " (=>>Comp) " or nothing.
template <typename Sink>
void PutRequestCompletion(Sink& sink, std::uint16_t flags);
/// The elapsed or clock time text of a time stamp, two trailing blanks included.
template <typename Sink>
void PutTimeText(Sink& sink, std::uint64_t timeStamp, const ListTextContext& context);
/// " %s " of the function's name; codes of 53 and above read as unknown.
template <typename Sink>
void PutUrbFunction(Sink& sink, std::uint32_t function);
/// "%08XH" when non-zero, "%u" when zero; with `errorMarker` first "*" for a negative
/// status and " " otherwise.
template <typename Sink>
void PutUrbStatus(Sink& sink, std::uint32_t status, bool errorMarker);
/// "Bulk IN (81H)" and the like; nothing without RECORD_PIPE_KNOWN.
template <typename Sink>
void PutEndpoint(Sink& sink, std::uint16_t flags, std::uint8_t endpointAddress, std::uint8_t pipeType);
/// The marker, the 8 bytes in the list's hex form, the marker again.
template <typename Sink>
void PutSetupBytes(Sink& sink, std::string_view marker, std::span<const std::uint8_t, 8> bytes);
/// A blank and the direction text of a request or completion; nothing without a direction bit.
template <typename Sink>
void PutDirection(Sink& sink, std::uint16_t flags);
/// The list's hex form (":" and "-") of `data`: 3 characters a byte.
template <typename Sink>
void PutListHex(Sink& sink, std::span<const std::uint8_t> data);

// The same pieces appended to a string.
void AppendDecimal(std::string& out, std::uint64_t value);
void AppendPacketLabel(std::string& out, std::uint16_t flags, std::uint32_t labelNumber);
void AppendPaddedNumber(std::string& out, std::uint32_t value);
void AppendRequestCompletion(std::string& out, std::uint16_t flags);
void AppendTimeText(std::string& out, std::uint64_t timeStamp, const ListTextContext& context);
void AppendUrbFunction(std::string& out, std::uint32_t function);
void AppendUrbStatus(std::string& out, std::uint32_t status, bool errorMarker);
void AppendEndpoint(std::string& out, std::uint16_t flags, std::uint8_t endpointAddress,
                    std::uint8_t pipeType);
void AppendSetupBytes(std::string& out, std::string_view marker, std::span<const std::uint8_t, 8> bytes);
void AppendDirection(std::string& out, std::uint16_t flags);
void AppendListHex(std::string& out, std::span<const std::uint8_t> data);

/// Whether setup packets are shown for a row with these flags.
[[nodiscard]] bool ShowsSetupPacket(std::uint16_t flags, const ListTextContext& context) noexcept;

}  // namespace tenrec::packet_list
