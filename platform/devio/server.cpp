#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "platform/devio/devio.h"
#include "platform/devio/frame_io.h"

namespace tenrec::devio {
namespace {

constexpr std::uint32_t kStatusNotImplemented = 0xC0000002;
constexpr std::uint32_t kStatusInsufficientResources = 0xC000009A;

bool IsSuccess(std::uint32_t ntstatus) noexcept { return (ntstatus & 0x80000000u) == 0; }

class SocketServer final : public Server {
public:
    SocketServer(std::filesystem::path path, DeviceCallbacks callbacks, int listenFd, uid_t ownerUid,
                 struct stat socketStat, int wakeRead, int wakeWrite)
        : m_path(std::move(path)),
          m_callbacks(std::move(callbacks)),
          m_listenFd(listenFd),
          m_ownerUid(ownerUid),
          m_socketStat(socketStat),
          m_wakeRead(wakeRead),
          m_wakeWrite(wakeWrite) {
        m_acceptThread = std::thread([this] { AcceptLoop(); });
    }

    ~SocketServer() override {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        Wake();
        m_acceptThread.join();
        ::close(m_listenFd);
        UnlinkOwnSocket();
        std::list<std::unique_ptr<Connection>> connections;
        {
            std::lock_guard lock(m_mutex);
            for (auto& c : m_connections) ::shutdown(c->fd, SHUT_RDWR);
            connections.swap(m_connections);
        }
        for (auto& c : connections) {
            c->thread.join();
            ::close(c->fd);
        }
        ::close(m_wakeRead);
        ::close(m_wakeWrite);
    }

    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const noexcept override { return m_path; }

private:
    struct Connection {
        std::uint64_t id = 0;
        int fd = -1;  // closed only after the thread is joined, so shutdown() never hits a reused fd
        std::thread thread;
        bool finished = false;  // guarded by m_mutex
    };

    void Wake() const noexcept {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);  // a full pipe already wakes
    }

    void AcceptLoop() {
        for (;;) {
            pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                char drain[64];
                [[maybe_unused]] const ssize_t n = ::read(m_wakeRead, drain, sizeof drain);
                {
                    std::lock_guard lock(m_mutex);
                    if (m_stopping) return;
                }
                ReapFinished();
            }
            if ((fds[0].revents & POLLIN) == 0) continue;
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Out of descriptors and the like: back off instead of spinning on poll.
                if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                continue;
            }
            if (!PeerAllowed(fd)) {
                ::close(fd);
                continue;
            }
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                ::close(fd);
                return;
            }
            if (m_live >= kMaxConnections) {
                ::close(fd);
                continue;
            }
            ++m_live;
            auto c = std::make_unique<Connection>();
            c->id = ++m_lastId;
            c->fd = fd;
            Connection* raw = c.get();
            m_connections.push_back(std::move(c));
            raw->thread = std::thread([this, raw] { ServeConnection(*raw); });
        }
    }

    [[nodiscard]] bool PeerAllowed(int fd) const {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
        return cred.uid == 0 || cred.uid == m_ownerUid;
    }

    void ReapFinished() {
        std::list<std::unique_ptr<Connection>> finished;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_connections.begin(); it != m_connections.end();) {
                if ((*it)->finished) {
                    finished.push_back(std::move(*it));
                    it = m_connections.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& c : finished) {
            c->thread.join();
            ::close(c->fd);
        }
    }

    void ServeConnection(Connection& c) {
        RunHandle(c);
        ::shutdown(c.fd, SHUT_RDWR);  // the peer sees the end at once, before the fd is reaped
        {
            std::lock_guard lock(m_mutex);
            c.finished = true;
            --m_live;
        }
        Wake();
    }

    // Takes `bytes` from the in-flight budget; a request with nothing else in flight always
    // gets them, so every request the framing allows can be served.
    [[nodiscard]] bool Claim(std::uint64_t bytes) {
        std::lock_guard lock(m_mutex);
        if (m_inFlight != 0 && bytes > kMaxInFlightBytes - m_inFlight) return false;
        m_inFlight += bytes;
        return true;
    }

    void Release(std::uint64_t bytes) {
        std::lock_guard lock(m_mutex);
        m_inFlight -= bytes;
    }

    // Reads and drops `length` bytes without holding them.
    [[nodiscard]] static bool Discard(int fd, std::uint32_t length) {
        std::array<std::uint8_t, 65536> sink{};
        while (length > 0) {
            const std::uint32_t n = std::min<std::uint32_t>(length, sink.size());
            if (ReadFull(fd, std::span(sink).first(n)) != IoResult::Done) return false;
            length -= n;
        }
        return true;
    }

    // Open, requests in order, close. The greeting carries the open status.
    void RunHandle(const Connection& c) {
        const std::uint32_t openStatus = m_callbacks.open ? m_callbacks.open(c.id) : 0;
        const auto greeting = EncodeHeader({kReplyMagic, openStatus, 0, 0});
        const bool greeted = WriteFull(c.fd, greeting) == IoResult::Done;
        if (!IsSuccess(openStatus)) return;
        if (greeted) ServeRequests(c);
        if (m_callbacks.close) m_callbacks.close(c.id);
    }

    void ServeRequests(const Connection& c) {
        for (;;) {
            std::array<std::uint8_t, kHeaderBytes> headerBytes{};
            if (ReadFull(c.fd, headerBytes) != IoResult::Done) return;
            const FrameHeader header = DecodeHeader(headerBytes);
            // Lengths are checked before anything is allocated; a bad frame ends the handle.
            if (header.magic != kRequestMagic || header.b > kMaxPayload || header.c > kMaxPayload) return;
            // The input is held here and the output by the device, for every connection at
            // once: their sum is bounded, not only each request.
            const std::uint64_t claim = std::uint64_t{header.b} + header.c;
            if (!Claim(claim)) {
                if (!Discard(c.fd, header.b)) return;
                const auto refusal = EncodeHeader({kReplyMagic, kStatusInsufficientResources, 0, 0});
                if (WriteFull(c.fd, refusal) != IoResult::Done) return;
                continue;
            }
            std::uint64_t held = claim;
            const bool served = ServeRequest(c, header, held);
            Release(held);
            if (!served) return;
        }
    }

    // `held` is the part of the request's claim still in use when it returns.
    [[nodiscard]] bool ServeRequest(const Connection& c, const FrameHeader& header, std::uint64_t& held) {
        Request request;
        request.code = header.a;
        request.outputLength = header.c;
        request.input.resize(header.b);
        if (ReadFull(c.fd, request.input) != IoResult::Done) return false;

        Reply reply =
            m_callbacks.control ? m_callbacks.control(c.id, request) : Reply{kStatusNotImplemented, 0, {}};
        if (reply.output.size() > request.outputLength) reply.output.resize(request.outputLength);
        // Before the reply goes out, the claim shrinks to the output it still holds: a client
        // that has its reply and sends the next request must not find this one's input and
        // unused output room still counted, or a request alone could be refused.
        std::vector<std::uint8_t>().swap(request.input);
        const std::uint64_t stillHeld = std::min<std::uint64_t>(held, reply.output.size());
        Release(held - stillHeld);
        held = stillHeld;
        const auto replyHeader = EncodeHeader(
            {kReplyMagic, reply.status, reply.information, static_cast<std::uint32_t>(reply.output.size())});
        if (WriteFull(c.fd, replyHeader) != IoResult::Done) return false;
        return WriteFull(c.fd, reply.output) == IoResult::Done;
    }

    // Removes the socket only if the path still names the one we bound.
    void UnlinkOwnSocket() const {
        struct stat st {};
        if (::lstat(m_path.c_str(), &st) != 0) return;
        if (st.st_dev != m_socketStat.st_dev || st.st_ino != m_socketStat.st_ino) return;
        ::unlink(m_path.c_str());
    }

    const std::filesystem::path m_path;
    const DeviceCallbacks m_callbacks;
    const int m_listenFd;
    const uid_t m_ownerUid;
    const struct stat m_socketStat;
    const int m_wakeRead;
    const int m_wakeWrite;
    std::thread m_acceptThread;

    std::mutex m_mutex;  // guards every member below and Connection::finished
    std::list<std::unique_ptr<Connection>> m_connections;
    bool m_stopping = false;
    std::uint64_t m_lastId = 0;
    std::size_t m_live = 0;        // connections whose thread has not finished
    std::uint64_t m_inFlight = 0;  // bytes claimed by requests being served
};

int ListenAt(const std::filesystem::path& socketPath, int& errnoOut) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& text = socketPath.native();
    if (text.empty() || text.size() >= sizeof addr.sun_path) {
        errnoOut = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        errnoOut = errno;
        return -1;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        errnoOut = errno;
        ::close(fd);
        return -1;
    }
    if (::chmod(text.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        errnoOut = errno;
        ::close(fd);
        ::unlink(text.c_str());
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<Server> Serve(const std::filesystem::path& socketPath, DeviceCallbacks callbacks,
                              int& errnoOut) {
    errnoOut = 0;
    struct stat dirStat {};
    const std::filesystem::path dir = socketPath.parent_path().empty() ? "." : socketPath.parent_path();
    if (::stat(dir.c_str(), &dirStat) != 0) {
        errnoOut = errno;
        return nullptr;
    }
    struct stat existing {};
    if (::lstat(socketPath.c_str(), &existing) == 0) {
        errnoOut = EADDRINUSE;  // never unlink what may be another server's live socket
        return nullptr;
    }
    const int listenFd = ListenAt(socketPath, errnoOut);
    if (listenFd < 0) return nullptr;
    struct stat socketStat {};
    int wake[2] = {-1, -1};
    if (::lstat(socketPath.c_str(), &socketStat) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
        errnoOut = errno;
        ::close(listenFd);
        ::unlink(socketPath.c_str());
        return nullptr;
    }
    ::fcntl(wake[1], F_SETFL, O_NONBLOCK);
    return std::make_unique<SocketServer>(socketPath, std::move(callbacks), listenFd, dirStat.st_uid,
                                          socketStat, wake[0], wake[1]);
}

}  // namespace tenrec::devio
