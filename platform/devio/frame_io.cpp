/*
 * Encodes and decodes the 16-byte frame header as a 4-byte magic followed by three little-endian
 * u32 fields, and moves whole buffers over a socket. ReadFull and WriteFull loop over partial
 * transfers and retry after signals. They fold a vanished peer into PeerClosed so callers can tell
 * an ended connection from another error.
 */
#include "platform/devio/frame_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tenrec::devio {
namespace {

// Least significant byte first: 0x11223344 is stored as 44 33 22 11 whatever the host's byte
// order, and Load reverses it.
void Store(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t Load(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// Offsets 4, 8 and 12 take a, b and c; the magic is copied as given and not checked here.
std::array<std::uint8_t, kHeaderBytes> EncodeHeader(const FrameHeader& header) noexcept {
    std::array<std::uint8_t, kHeaderBytes> bytes{};
    std::memcpy(bytes.data(), header.magic.data(), 4);
    Store(bytes.data() + 4, header.a);
    Store(bytes.data() + 8, header.b);
    Store(bytes.data() + 12, header.c);
    return bytes;
}

// The magic is copied out unchecked; comparing it with kRequestMagic or kReplyMagic is left to the
// caller.
FrameHeader DecodeHeader(std::span<const std::uint8_t, kHeaderBytes> bytes) noexcept {
    FrameHeader header;
    std::memcpy(header.magic.data(), bytes.data(), 4);
    header.a = Load(bytes.data() + 4);
    header.b = Load(bytes.data() + 8);
    header.c = Load(bytes.data() + 12);
    return header;
}

IoResult ReadFull(int fd, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::recv(fd, buffer.data() + done, buffer.size() - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A zero-byte recv is an orderly shutdown, which sets no errno, so ECONNRESET is set here
        // to match what the header promises.
        if (n == 0) {
            errno = ECONNRESET;
            return IoResult::PeerClosed;
        }
        if (errno == EINTR) continue;
        return errno == ECONNRESET ? IoResult::PeerClosed : IoResult::Failed;
    }
    return IoResult::Done;
}

IoResult WriteFull(int fd, std::span<const std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE
        // in the process.
        const ssize_t n = ::send(fd, buffer.data() + done, buffer.size() - done, MSG_NOSIGNAL);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        return (errno == EPIPE || errno == ECONNRESET) ? IoResult::PeerClosed : IoResult::Failed;
    }
    return IoResult::Done;
}

}  // namespace tenrec::devio
