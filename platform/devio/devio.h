#pragma once
// Control-device transport: one Unix stream socket per control device. One
// connection is one open handle. Framing (all integers little-endian u32):
//
//   request:  magic "ZDIO" | code | input length | output length | input bytes
//   reply:    magic "ZDIR" | NTSTATUS | information (byte count) | output length | output bytes
//
// The reply's output holds `output length` bytes (at most the requested output
// length); `information` is what the driver reported as its byte count. A peer
// whose uid is neither 0 nor the owner of the socket's directory is refused
// before anything is read. The full framing is documented in framing.md.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tenrec::devio {

struct Request {
    std::uint32_t code = 0;
    std::vector<std::uint8_t> input;
    std::uint32_t outputLength = 0;
};

struct Reply {
    std::uint32_t status = 0;       // NTSTATUS
    std::uint32_t information = 0;  // byte count the driver reported
    std::vector<std::uint8_t> output;
};

/// Largest input or output a request may carry (guards allocation on untrusted lengths).
inline constexpr std::uint32_t kMaxPayload = 64u * 1024u * 1024u;

/// Handles open at once on one control device; a connection beyond them is closed before
/// its greeting (the client sees ECONNREFUSED). Each handle is served by its own thread.
inline constexpr std::size_t kMaxConnections = 64;

/// Input and output bytes that the requests being served on one control device may claim
/// together (one request of the largest size). A request that would go beyond it while
/// others are in flight is answered STATUS_INSUFFICIENT_RESOURCES without reaching the
/// device; a request alone is always served. The largest the application sends is a
/// capture read of a few hundred KiB.
inline constexpr std::uint64_t kMaxInFlightBytes = 2 * std::uint64_t{kMaxPayload};

/// What a served control device does. Every callback runs on the thread that
/// serves the connection (the caller's thread in Windows terms: passive level).
struct DeviceCallbacks {
    /// A new handle. Return a non-success NTSTATUS to refuse it (the connection is closed).
    std::function<std::uint32_t(std::uint64_t connection)> open;
    std::function<Reply(std::uint64_t connection, const Request&)> control;
    /// The handle was closed (peer hung up or the server closed it).
    std::function<void(std::uint64_t connection)> close;
};

/// Serves one control device at `socketPath` until destroyed. Destruction stops
/// accepting, closes open connections (calling `close` for each), waits for their
/// threads (so it must not happen inside one of the server's own callbacks, and
/// waits for a callback in progress) and removes the socket.
class Server {
public:
    virtual ~Server() = default;
    [[nodiscard]] virtual const std::filesystem::path& Path() const noexcept = 0;
};

/// Creates the socket (the directory must exist; the socket gets mode 0600).
/// Returns nullptr and sets `errnoOut` when the socket cannot be created; an
/// existing path gives errno EADDRINUSE (the caller maps it to a name collision).
/// Callbacks may be empty: no `open` accepts every handle, no `control` answers
/// STATUS_NOT_IMPLEMENTED. A refused open calls no `close`.
[[nodiscard]] std::unique_ptr<Server> Serve(const std::filesystem::path& socketPath,
                                            DeviceCallbacks callbacks, int& errnoOut);

/// One open handle on a control device.
class Client {
public:
    /// Connects; returns nullptr and sets errnoOut (ENOENT when no such device,
    /// ECONNREFUSED when it is gone or refused us).
    [[nodiscard]] static std::unique_ptr<Client> Connect(const std::filesystem::path& socketPath,
                                                         int& errnoOut);
    /// As above, and gives the NTSTATUS the device answered the open with (the
    /// refusal status when the errno is ECONNREFUSED because the device refused).
    [[nodiscard]] static std::unique_ptr<Client> Connect(const std::filesystem::path& socketPath,
                                                         int& errnoOut, std::uint32_t& openStatus);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    /// Sends one request and waits for its reply. False (errnoOut set) when the
    /// connection failed (ECONNRESET when the device went away, EPROTO for a bad
    /// reply); the handle is then unusable and later calls give ENOTCONN. An input
    /// or output length above kMaxPayload gives EMSGSIZE and leaves the handle usable.
    /// Calls from several threads on one handle are served one at a time.
    [[nodiscard]] bool Call(const Request& request, Reply& reply, int& errnoOut);

private:
    explicit Client(int fd) noexcept : m_fd(fd) {}
    std::mutex m_mutex;  // one request in flight per handle; guards m_fd
    int m_fd;
};

}  // namespace tenrec::devio
