// Fuzzes the server's side of the control-device framing: an untrusted byte stream sent over a
// real connection to a served control device. The replies are checked against what the
// framing says the stream holds: the greeting, one reply per whole valid request in order
// (the output cut to the length asked for, status and byte count passed on), the end of the
// handle at the first bad frame or the end of the stream, and exactly one close per open.
//
// Input: an options byte (refuse the open; reply with more output than asked), then the stream.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_temp.h"
#include "platform/devio/devio.h"
#include "platform/devio/frame_io.h"

namespace {

using namespace tenrec;
using fuzz::Check;

constexpr std::uint32_t kRefusal = 0xC0000022;  // STATUS_ACCESS_DENIED
// Most output the device gives per request, so a frame asking for 64 MiB stays cheap.
constexpr std::uint32_t kMaxDeviceOutput = 64 * 1024;

struct Device {
    std::atomic<bool> refuse{false};
    std::atomic<std::uint32_t> extraOutput{0};
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::unique_ptr<devio::Server> server;
};

// What the device answers: the code as status, the input length as byte count, and output
// bytes counting up from the code's low byte.
devio::Reply Answer(const devio::Request& request, std::uint32_t extra) {
    devio::Reply reply;
    reply.status = request.code;
    reply.information = static_cast<std::uint32_t>(request.input.size());
    std::uint64_t length = std::uint64_t{request.outputLength} + extra;
    if (length > kMaxDeviceOutput) length = kMaxDeviceOutput;
    reply.output.resize(length);
    for (std::size_t i = 0; i < reply.output.size(); ++i)
        reply.output[i] = static_cast<std::uint8_t>(request.code + i);
    return reply;
}

Device& TheDevice() {
    static Device* device = [] {
        auto* made = new Device;
        devio::DeviceCallbacks callbacks;
        callbacks.open = [made](std::uint64_t) -> std::uint32_t {
            if (made->refuse.load()) return kRefusal;
            made->opens.fetch_add(1);
            return 0;
        };
        callbacks.control = [made](std::uint64_t, const devio::Request& request) {
            return Answer(request, made->extraOutput.load());
        };
        callbacks.close = [made](std::uint64_t) { made->closes.fetch_add(1); };
        int error = 0;
        made->server = devio::Serve(fuzz::FuzzTempFolder() / "VAVARUZOD0", std::move(callbacks), error);
        Check(made->server != nullptr, "the control device is served");
        return made;
    }();
    return *device;
}

int Connect(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(fd >= 0, "a socket");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
    int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (connected != 0 && errno == EINTR) {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    }
    Check(connected == 0, "connected to the device");
    return fd;
}

// Sends all of `stream` while reading everything the server sends until it ends the handle.
std::vector<std::uint8_t> Exchange(int fd, std::span<const std::uint8_t> stream) {
    std::vector<std::uint8_t> received;
    bool writing = true;
    if (stream.empty()) {
        ::shutdown(fd, SHUT_WR);
        writing = false;
    }
    std::uint8_t buffer[65536];
    for (;;) {
        pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
        const int ready = ::poll(&p, 1, 60000);
        if (ready < 0 && errno == EINTR) continue;  // libFuzzer's timer signal
        Check(ready == 1, "the server answers within a minute");
        if ((p.revents & POLLIN) != 0 || (p.revents & (POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the handle ended (a reset counts as an end too)
            received.insert(received.end(), buffer, buffer + n);
            continue;
        }
        if (writing && (p.revents & POLLOUT) != 0) {
            const ssize_t n = ::send(fd, stream.data(), stream.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0) {
                writing = false;  // the server closed its side: what it sent is still to be read
                continue;
            }
            stream = stream.subspan(static_cast<std::size_t>(n));
            if (stream.empty()) {
                ::shutdown(fd, SHUT_WR);
                writing = false;
            }
        }
    }
    return received;
}

std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{bytes[at + i]} << (8 * i);
    return v;
}

// Checks the replies against the requests the stream holds, in order.
void CheckReplies(std::span<const std::uint8_t> stream, std::span<const std::uint8_t> replies,
                  std::uint32_t extra) {
    std::size_t at = 0;
    for (;;) {
        if (stream.size() < devio::kHeaderBytes) break;
        const bool magic = std::memcmp(stream.data(), devio::kRequestMagic.data(), 4) == 0;
        const std::uint32_t code = Le32(stream, 4);
        const std::uint32_t inputLength = Le32(stream, 8);
        const std::uint32_t outputLength = Le32(stream, 12);
        if (!magic || inputLength > devio::kMaxPayload || outputLength > devio::kMaxPayload) break;
        if (stream.size() - devio::kHeaderBytes < inputLength) break;
        devio::Request request;
        request.code = code;
        request.input.assign(stream.begin() + devio::kHeaderBytes,
                             stream.begin() + devio::kHeaderBytes + inputLength);
        request.outputLength = outputLength;
        stream = stream.subspan(devio::kHeaderBytes + inputLength);

        devio::Reply expected = Answer(request, extra);
        if (expected.output.size() > outputLength) expected.output.resize(outputLength);
        Check(replies.size() - at >= devio::kHeaderBytes, "a whole valid request gets a reply");
        Check(std::memcmp(replies.data() + at, devio::kReplyMagic.data(), 4) == 0,
              "a reply starts with its magic");
        Check(Le32(replies, at + 4) == expected.status, "the reply carries the device's status");
        Check(Le32(replies, at + 8) == expected.information, "the reply carries the device's byte count");
        Check(Le32(replies, at + 12) == expected.output.size(), "the output is cut to the length asked for");
        at += devio::kHeaderBytes;
        Check(replies.size() - at >= expected.output.size(), "the reply's output follows it whole");
        Check(std::equal(expected.output.begin(), expected.output.end(),
                         replies.begin() + static_cast<std::ptrdiff_t>(at)),
              "the reply's output is the device's");
        at += expected.output.size();
    }
    Check(at == replies.size(), "nothing follows the reply to the last valid request");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Device& device = TheDevice();
    fuzz::FuzzInput input({data, size});
    const std::uint8_t options = input.U8();
    const bool refuse = (options & 0x01) != 0;
    const std::uint32_t extra = (options & 0x02) != 0 ? 16 : 0;
    const std::span<const std::uint8_t> stream = input.Rest();
    device.refuse.store(refuse);
    device.extraOutput.store(extra);

    const int fd = Connect(device.server->Path());
    const std::vector<std::uint8_t> received = Exchange(fd, stream);
    ::close(fd);

    Check(received.size() >= devio::kHeaderBytes, "every connection is greeted");
    Check(std::memcmp(received.data(), devio::kReplyMagic.data(), 4) == 0,
          "the greeting starts with its magic");
    const std::uint32_t openStatus = Le32(received, 4);
    Check(openStatus == (refuse ? kRefusal : 0u), "the greeting carries the open's status");
    const std::span<const std::uint8_t> replies = std::span(received).subspan(devio::kHeaderBytes);
    if (refuse) {
        Check(replies.empty(), "a refused handle answers nothing");
    } else {
        CheckReplies(stream, replies, extra);
    }
    // The server closes the handle before it ends the connection.
    Check(device.opens.load() == device.closes.load(), "every open handle is closed once");
    return 0;
}
