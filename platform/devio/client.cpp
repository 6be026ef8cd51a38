/*
 * Implements the client end of a Unix-socket request channel. Connect opens a stream socket and
 * reads a greeting reply header whose first value is the open status. A status with the high bit
 * set refuses the connection; otherwise a Client owning the descriptor is returned. Call, under a
 * mutex, sends one request frame and reads one reply header and its output. Any transport or
 * protocol failure in Call closes the descriptor, so later calls fail with ENOTCONN, while
 * oversized requests are refused without closing.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/devio/devio.h"
#include "platform/devio/frame_io.h"

namespace tenrec::devio {

std::unique_ptr<Client> Client::Connect(const std::filesystem::path& socketPath, int& errnoOut) {
    std::uint32_t openStatus = 0;
    return Connect(socketPath, errnoOut, openStatus);
}

std::unique_ptr<Client> Client::Connect(const std::filesystem::path& socketPath, int& errnoOut,
                                        std::uint32_t& openStatus) {
    errnoOut = 0;
    openStatus = 0;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& text = socketPath.native();
    // An empty path, or one leaving no room for the terminating zero in sun_path, is reported as
    // ENAMETOOLONG.
    if (text.empty() || text.size() >= sizeof addr.sun_path) {
        errnoOut = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        errnoOut = errno;
        return nullptr;
    }
    int rc;
    // A connect interrupted by a signal is retried.
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        errnoOut = errno;
        ::close(fd);
        return nullptr;
    }
    std::array<std::uint8_t, kHeaderBytes> greeting{};
    const IoResult io = ReadFull(fd, greeting);
    if (io != IoResult::Done) {
        // The server dropped us (credentials, shutting down) before opening a handle.
        errnoOut = io == IoResult::PeerClosed ? ECONNREFUSED : errno;
        ::close(fd);
        return nullptr;
    }
    const FrameHeader header = DecodeHeader(greeting);
    if (header.magic != kReplyMagic) {
        errnoOut = EPROTO;
        ::close(fd);
        return nullptr;
    }
    // A set high bit in the open status means the server refused to open a handle. The status is
    // still passed back, with ECONNREFUSED.
    if ((header.a & 0x80000000u) != 0) {
        openStatus = header.a;
        errnoOut = ECONNREFUSED;
        ::close(fd);
        return nullptr;
    }
    openStatus = header.a;
    return std::unique_ptr<Client>(new Client(fd));
}

Client::~Client() {
    if (m_fd >= 0) ::close(m_fd);
}

bool Client::Call(const Request& request, Reply& reply, int& errnoOut) {
    std::lock_guard lock(m_mutex);
    errnoOut = 0;
    if (m_fd < 0) {
        errnoOut = ENOTCONN;
        return false;
    }
    if (request.input.size() > kMaxPayload || request.outputLength > kMaxPayload) {
        errnoOut = EMSGSIZE;  // refused here; the handle stays usable
        return false;
    }
    // Any failure after writing begins closes the descriptor, because the stream may now be out of
    // step.
    auto fail = [&](int err) {
        errnoOut = err;
        ::close(m_fd);
        m_fd = -1;
        return false;
    };
    std::vector<std::uint8_t> frame;
    frame.reserve(kHeaderBytes + request.input.size());
    const auto header =
        EncodeHeader({kRequestMagic, request.code, static_cast<std::uint32_t>(request.input.size()),
                      request.outputLength});
    frame.insert(frame.end(), header.begin(), header.end());
    frame.insert(frame.end(), request.input.begin(), request.input.end());
    if (const IoResult io = WriteFull(m_fd, frame); io != IoResult::Done) {
        return fail(io == IoResult::PeerClosed ? ECONNRESET : errno);
    }
    std::array<std::uint8_t, kHeaderBytes> replyBytes{};
    if (const IoResult io = ReadFull(m_fd, replyBytes); io != IoResult::Done) {
        return fail(io == IoResult::PeerClosed ? ECONNRESET : errno);
    }
    const FrameHeader replyHeader = DecodeHeader(replyBytes);
    // A reply claiming more output than the request allowed is treated as a protocol error.
    if (replyHeader.magic != kReplyMagic || replyHeader.c > request.outputLength) return fail(EPROTO);
    reply.status = replyHeader.a;
    reply.information = replyHeader.b;
    // Resizing to the reply's length makes ReadFull read exactly that many output bytes.
    reply.output.resize(replyHeader.c);
    if (const IoResult io = ReadFull(m_fd, reply.output); io != IoResult::Done) {
        return fail(io == IoResult::PeerClosed ? ECONNRESET : errno);
    }
    return true;
}

}  // namespace tenrec::devio
