#pragma once
// Frame headers and whole-buffer socket I/O shared by the server and the client.
// The layout is described in framing.md.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tenrec::devio {

inline constexpr std::array<std::uint8_t, 4> kRequestMagic{'Z', 'D', 'I', 'O'};
inline constexpr std::array<std::uint8_t, 4> kReplyMagic{'Z', 'D', 'I', 'R'};
inline constexpr std::size_t kHeaderBytes = 16;

/// The four fields of a frame header after its magic.
struct FrameHeader {
    std::array<std::uint8_t, 4> magic{};
    std::uint32_t a = 0;  // request: code;          reply: NTSTATUS
    std::uint32_t b = 0;  // request: input length;  reply: information
    std::uint32_t c = 0;  // request: output length; reply: output length
};

[[nodiscard]] std::array<std::uint8_t, kHeaderBytes> EncodeHeader(const FrameHeader& header) noexcept;
[[nodiscard]] FrameHeader DecodeHeader(std::span<const std::uint8_t, kHeaderBytes> bytes) noexcept;

enum class IoResult { Done, PeerClosed, Failed };

/// Reads exactly `buffer.size()` bytes. PeerClosed when the stream ends first
/// (errno is then ECONNRESET); Failed with errno set on an error.
[[nodiscard]] IoResult ReadFull(int fd, std::span<std::uint8_t> buffer);

/// Writes all of `buffer` without raising SIGPIPE. PeerClosed when the peer is gone
/// (EPIPE, ECONNRESET); Failed with errno set on another error.
[[nodiscard]] IoResult WriteFull(int fd, std::span<const std::uint8_t> buffer);

}  // namespace tenrec::devio
