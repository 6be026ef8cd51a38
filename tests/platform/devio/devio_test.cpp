/*
 * Exercises the devio server and client over a Unix stream socket in a private temporary
 * directory. Serve binds the path and, for each connection, calls the open, control and close
 * callbacks with a per-connection id. Client::Connect reads the greeting, and Call sends a code,
 * input and wanted output length and returns status, information and output. DeviceLog records
 * opened and closed ids under a mutex with a condition variable, so tests can wait for close
 * callbacks that run on server threads. The tests cover echo round trips, concurrent handles,
 * refused opens, hang-ups, server teardown, malformed frames, size and connection limits, the
 * in-flight budget, path errors and peer credentials.
 */
#include "platform/devio/devio.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/devio/frame_io.h"

namespace tenrec::devio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Status values the test device returns and expects to reach the client unchanged.
constexpr std::uint32_t kStatusAccessDenied = 0xC0000022;
constexpr std::uint32_t kStatusBufferSize = 0xC0000206;

// Records what the device saw; the control routine echoes the input with the code in front.
struct DeviceLog {
    std::mutex mutex;
    std::condition_variable changed;
    // Multisets, so a duplicated id would surface as a count mismatch between opened and closed.
    std::multiset<std::uint64_t> opened;
    std::multiset<std::uint64_t> closed;
    // Atomic so that the test thread can change the open result while server threads read it.
    std::atomic<std::uint32_t> openStatus{0};

    DeviceCallbacks Callbacks() {
        DeviceCallbacks cb;
        // Records an id only when the open succeeds, so a refused handle never appears in opened.
        cb.open = [this](std::uint64_t id) {
            std::lock_guard lock(mutex);
            const std::uint32_t status = openStatus;
            if (status == 0) opened.insert(id);
            changed.notify_all();
            return status;
        };
        // Echoes the code's low byte, the id's low byte and 0xEE 0xEE, then the input. Information
        // is the input size plus 4, plus 1000 when the code is 0xBAD. For example, 0x220094 with
        // {1,2,3} gives {0x94,1,0xEE,0xEE,1,2,3} and information 7.
        cb.control = [](std::uint64_t id, const Request& r) {
            Reply reply;
            reply.status = r.code == 0xBAD ? kStatusBufferSize : 0;
            reply.information = static_cast<std::uint32_t>(r.input.size() + 4) + (r.code == 0xBAD ? 1000 : 0);
            reply.output = {static_cast<std::uint8_t>(r.code), static_cast<std::uint8_t>(id), 0xEE, 0xEE};
            reply.output.insert(reply.output.end(), r.input.begin(), r.input.end());
            return reply;
        };
        cb.close = [this](std::uint64_t id) {
            std::lock_guard lock(mutex);
            closed.insert(id);
            changed.notify_all();
        };
        return cb;
    }

    // Waits up to 10 seconds for at least count close callbacks and returns false on timeout.
    bool WaitClosed(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return closed.size() >= count; });
    }
    std::size_t Closed() {
        std::lock_guard lock(mutex);
        return closed.size();
    }
};

class DevioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp creates a unique directory, and chmod 0700 keeps it to the owner; the socket
        // lives inside it.
        char tmpl[] = "/tmp/tenrec-devio-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        ::chmod(m_dir.c_str(), 0700);
        m_path = m_dir / "VAVARUZOD0";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    std::unique_ptr<Server> Start() {
        int err = -1;
        // Serve sets err on failure, which the message prints.
        auto server = Serve(m_path, m_log.Callbacks(), err);
        EXPECT_NE(server, nullptr) << std::strerror(err);
        return server;
    }
    std::unique_ptr<Client> Open() {
        int err = -1;
        auto client = Client::Connect(m_path, err);
        EXPECT_NE(client, nullptr) << std::strerror(err);
        return client;
    }

    // A raw connection that has read its greeting, for sending hand-made frames.
    int RawConnect() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, m_path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // The server sends a kHeaderBytes greeting first. It must be read off before hand-made
        // frames are written, as Client::Connect does.
        std::array<std::uint8_t, kHeaderBytes> greeting{};
        EXPECT_EQ(ReadFull(fd, greeting), IoResult::Done);
        return fd;
    }

    fs::path m_dir;
    fs::path m_path;
    DeviceLog m_log;
};

TEST_F(DevioTest, RequestAndReplyRoundTrip) {
    const auto server = Start();
    struct stat st {};
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    // The socket itself is created with mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    const auto client = Open();
    const struct {
        std::uint32_t code;
        std::vector<std::uint8_t> input;
        std::uint32_t outputLength;
        std::uint32_t status;
        std::uint32_t information;
        std::vector<std::uint8_t> output;
    } cases[] = {
        {0x220094, {1, 2, 3}, 100, 0, 7, {0x94, 1, 0xEE, 0xEE, 1, 2, 3}},
        {0x220098, {}, 0, 0, 4, {}},                         // no output wanted
        {0x2200AC, {9, 8, 7, 6}, 3, 0, 8, {0xAC, 1, 0xEE}},  // cut to the requested length
        {0xBAD, {}, 2, kStatusBufferSize, 1004, {0xAD, 1}},  // failure keeps its information
    };
    // The output is cut to the requested length, but information keeps the device's value. For
    // example, 0x2200AC with 4 input bytes reports 8 and returns 3 bytes, and 0xBAD reports 1004
    // with its failure status.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Reply reply;
        int err = -1;
        ASSERT_TRUE(client->Call({c.code, c.input, c.outputLength}, reply, err)) << std::strerror(err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.information, c.information);
        EXPECT_EQ(reply.output, c.output);
    }
}

// Six threads each make 50 calls on their own connection. Each checks the echo and that the id
// byte stays the same across its calls. At the end, every opened id must be closed, and there must
// be six distinct ids.
TEST_F(DevioTest, ConcurrentClientsEachGetTheirOwnHandle) {
    const auto server = Start();
    constexpr int kClients = 6;
    constexpr int kCalls = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t) {
        threads.emplace_back([&, t] {
            int err = 0;
            auto client = Client::Connect(m_path, err);
            if (!client) {
                ++failures;
                return;
            }
            std::uint8_t handleId = 0;
            for (int i = 0; i < kCalls; ++i) {
                const std::vector<std::uint8_t> input(static_cast<std::size_t>(i),
                                                      static_cast<std::uint8_t>(t));
                Reply reply;
                if (!client->Call({static_cast<std::uint32_t>(t), input, 1000}, reply, err) ||
                    reply.output.size() != input.size() + 4 || reply.output[0] != t ||
                    !std::equal(input.begin(), input.end(), reply.output.begin() + 4) ||
                    (i > 0 && reply.output[1] != handleId)) {
                    ++failures;
                }
                // output[1] is the low byte of the connection id, kept to compare with the next
                // call.
                handleId = reply.output.empty() ? 0 : reply.output[1];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(m_log.WaitClosed(kClients));
    std::lock_guard lock(m_log.mutex);
    EXPECT_EQ(m_log.opened, m_log.closed);
    EXPECT_EQ(std::set<std::uint64_t>(m_log.opened.begin(), m_log.opened.end()).size(),
              static_cast<std::size_t>(kClients));
}

// A refused open makes Connect return null with ECONNREFUSED and the device status. A normal
// connection afterwards is closed once, proving the refused one never reached close.
TEST_F(DevioTest, RefusedOpenFailsConnectWithoutClose) {
    const auto server = Start();
    m_log.openStatus = kStatusAccessDenied;
    int err = 0;
    std::uint32_t openStatus = 0;
    EXPECT_EQ(Client::Connect(m_path, err, openStatus), nullptr);
    EXPECT_EQ(err, ECONNREFUSED);
    EXPECT_EQ(openStatus, kStatusAccessDenied);

    m_log.openStatus = 0;
    auto client = Open();
    client.reset();
    ASSERT_TRUE(m_log.WaitClosed(1));
    std::lock_guard lock(m_log.mutex);
    EXPECT_EQ(m_log.closed.size(), 1u) << "the refused handle must not be closed";
}

// Calls alone never close the handle; only the client's hang-up, through reset, does.
TEST_F(DevioTest, HangUpClosesTheHandle) {
    const auto server = Start();
    auto client = Open();
    Reply reply;
    int err = 0;
    ASSERT_TRUE(client->Call({1, {}, 0}, reply, err));
    EXPECT_EQ(m_log.Closed(), 0u);
    client.reset();
    EXPECT_TRUE(m_log.WaitClosed(1));
}

TEST_F(DevioTest, DestroyingTheServerEndsOpenHandles) {
    auto server = Start();
    auto client = Open();
    // Destroying the server runs close for the open handle before returning, so Closed() is
    // checked without waiting. It also removes the socket file.
    server.reset();
    EXPECT_EQ(m_log.Closed(), 1u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_path)));

    Reply reply;
    int err = 0;
    // The first call sees the reset connection; after that the client reports that it is not
    // connected, and connecting finds no file.
    EXPECT_FALSE(client->Call({1, {1}, 10}, reply, err));
    EXPECT_EQ(err, ECONNRESET);
    EXPECT_FALSE(client->Call({1, {1}, 10}, reply, err));
    EXPECT_EQ(err, ENOTCONN);
    EXPECT_EQ(Client::Connect(m_path, err), nullptr);
    EXPECT_EQ(err, ENOENT);
}

// The frames have a wrong magic, an input over kMaxPayload, an output over it and both lengths at
// maximum. After each one the server hangs up, so recv returns 0, and the open done at connect is
// closed once.
TEST_F(DevioTest, MalformedFramesCloseTheConnection) {
    const auto server = Start();
    auto header = [](std::array<std::uint8_t, 4> magic, std::uint32_t inLen, std::uint32_t outLen) {
        return EncodeHeader({magic, 1, inLen, outLen});
    };
    const std::array<std::uint8_t, kHeaderBytes> frames[] = {
        header({'Z', 'D', 'I', 'X'}, 0, 0),
        header(kRequestMagic, kMaxPayload + 1, 0),
        header(kRequestMagic, 0, kMaxPayload + 1),
        header(kRequestMagic, 0xFFFFFFFF, 0xFFFFFFFF),
    };
    std::size_t expectedClosed = 0;
    for (const auto& frame : frames) {
        const int fd = RawConnect();
        ASSERT_EQ(WriteFull(fd, frame), IoResult::Done);
        std::uint8_t byte = 0;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the server must hang up";
        ::close(fd);
        EXPECT_TRUE(m_log.WaitClosed(++expectedClosed));
    }
    // A request cut short by the peer is a hang-up too.
    const int fd = RawConnect();
    // The header announces 100 input bytes that never come before the socket closes.
    const auto partial = header(kRequestMagic, 100, 0);
    ASSERT_EQ(WriteFull(fd, partial), IoResult::Done);
    ::close(fd);
    EXPECT_TRUE(m_log.WaitClosed(++expectedClosed));
    // The server still serves.
    auto client = Open();
    Reply reply;
    int err = 0;
    EXPECT_TRUE(client->Call({2, {}, 4}, reply, err));
}

// An output length over kMaxPayload is refused with EMSGSIZE before sending, and the connection
// stays usable.
TEST_F(DevioTest, ClientRefusesOversizedRequestsLocally) {
    const auto server = Start();
    auto client = Open();
    Reply reply;
    int err = 0;
    EXPECT_FALSE(client->Call({1, {}, kMaxPayload + 1}, reply, err));
    EXPECT_EQ(err, EMSGSIZE);
    EXPECT_TRUE(client->Call({1, {}, 4}, reply, err)) << "the handle stays usable";
}

// kMaxConnections handles open, and the next connect is refused while the existing ones are still
// served. Dropping one closes it and frees a slot.
TEST_F(DevioTest, HandlesBeyondTheLimitAreRefusedUntilOneCloses) {
    const auto server = Start();
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < kMaxConnections; ++i) {
        clients.push_back(Open());
        ASSERT_NE(clients.back(), nullptr) << "handle " << i;
    }
    int err = 0;
    EXPECT_EQ(Client::Connect(m_path, err), nullptr);
    EXPECT_EQ(err, ECONNREFUSED);
    Reply reply;
    EXPECT_TRUE(clients.front()->Call({1, {}, 4}, reply, err)) << "open handles are still served";

    clients.pop_back();
    ASSERT_TRUE(m_log.WaitClosed(1));
    // The close routine runs just before the handle's thread ends: a connect in between may
    // still be refused, so retry until the slot is free (the deadline only guards a failure).
    std::unique_ptr<Client> again;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!again && std::chrono::steady_clock::now() < deadline) {
        again = Client::Connect(m_path, err);
        if (!again) std::this_thread::yield();
    }
    EXPECT_NE(again, nullptr) << "a closed handle frees its slot";
}

// Requests on many handles at once cannot make the server hold more than its in-flight budget;
// a request alone is always served, however large.
TEST_F(DevioTest, RequestsBeyondTheInFlightBudgetAreRefused) {
    // kHold makes the control callback block until release, keeping its request in flight.
    constexpr std::uint32_t kHold = 0x51;
    constexpr std::uint32_t kStatusInsufficientResources = 0xC000009A;
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool release = false;
    std::atomic<int> served{0};
    DeviceCallbacks callbacks;
    callbacks.control = [&](std::uint64_t, const Request& r) {
        ++served;
        if (r.code == kHold) {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }
        return Reply{0, static_cast<std::uint32_t>(r.input.size()), {}};
    };
    int err = 0;
    const auto server = Serve(m_path, std::move(callbacks), err);
    ASSERT_NE(server, nullptr) << std::strerror(err);

    auto holder = Open();
    // The held call asks for kMaxPayload of output, taking up most of the server's budget.
    std::thread held([&] {
        Reply reply;
        int callErr = 0;
        EXPECT_TRUE(holder->Call({kHold, {}, kMaxPayload}, reply, callErr));
        EXPECT_EQ(reply.status, 0u);
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return holding; }));
    }

    auto other = Open();
    Reply reply;
    const std::vector<std::uint8_t> oneByte{7};
    // A second request that also wants kMaxPayload is answered with insufficient resources, no
    // information and no output, and never reaches the device.
    ASSERT_TRUE(other->Call({2, oneByte, kMaxPayload}, reply, err)) << std::strerror(err);
    EXPECT_EQ(reply.status, kStatusInsufficientResources);
    EXPECT_EQ(reply.information, 0u);
    EXPECT_TRUE(reply.output.empty());
    EXPECT_EQ(served, 1) << "the refused request never reaches the device";

    // A 384 KiB request still fits beside the held one and is served.
    ASSERT_TRUE(other->Call({3, oneByte, 384 * 1024}, reply, err)) << "the handle stays usable";
    EXPECT_EQ(reply.status, 0u) << "a capture-read-sized request fits beside the held one";
    EXPECT_EQ(reply.information, 1u);

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    held.join();
    // Once released, the same kMaxPayload request is served.
    ASSERT_TRUE(other->Call({2, oneByte, kMaxPayload}, reply, err));
    EXPECT_EQ(reply.status, 0u) << "alone, the largest request is served";
    // Three requests are served: the held one, the 384 KiB one and this last one; the refused
    // request is not counted.
    EXPECT_EQ(served, 3);
}

// A second Serve on a live path fails with EADDRINUSE and leaves the first server's socket
// working. A path in a missing directory gives ENOENT.
TEST_F(DevioTest, ExistingPathIsNotTakenOver) {
    const auto first = Start();
    int err = 0;
    EXPECT_EQ(Serve(m_path, {}, err), nullptr);
    EXPECT_EQ(err, EADDRINUSE);
    auto client = Open();  // the first server's socket is untouched
    Reply reply;
    EXPECT_TRUE(client->Call({1, {}, 4}, reply, err));

    EXPECT_EQ(Serve(m_dir / "missing" / "dev", {}, err), nullptr);
    EXPECT_EQ(err, ENOENT);
}

// Three failures: no file gives ENOENT, a bound socket with no listener gives ECONNREFUSED, and a
// name too long for sun_path gives ENAMETOOLONG.
TEST_F(DevioTest, ConnectErrors) {
    int err = 0;
    EXPECT_EQ(Client::Connect(m_path, err), nullptr);
    EXPECT_EQ(err, ENOENT);
    // A socket file left behind by a server that is gone.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, m_path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    EXPECT_EQ(Client::Connect(m_path, err), nullptr);
    EXPECT_EQ(err, ECONNREFUSED);
    EXPECT_EQ(Client::Connect(m_dir / std::string(200, 'x'), err), nullptr);
    EXPECT_EQ(err, ENAMETOOLONG);
}

// Whether a process running as `uid` gets a greeting (raw calls only: we are forked).
bool GreetedAs(const fs::path& path, uid_t uid) {
    // The child exits 3 if setuid fails and 2 if connect fails, and 0 only when the whole greeting
    // arrives. The parent maps exit 0 to true.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setuid(uid) != 0) ::_exit(3);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
        std::uint8_t greeting[kHeaderBytes];
        ::_exit(::recv(fd, greeting, sizeof greeting, MSG_WAITALL) == static_cast<ssize_t>(kHeaderBytes) ? 0
                                                                                                         : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// With the directory owned by root, the other uid is refused and root is greeted. After chown, a
// new server greets the other uid. The two greetings are the only opens, so the refused peer never
// reached open.
TEST_F(DevioTest, OnlyRootAndTheDirectoryOwnerAreServed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    constexpr uid_t kOther = 65534;
    // Let the other user reach the socket, so only the credential check can stop it.
    ::chmod(m_dir.c_str(), 0777);
    {
        const auto server = Start();
        ::chmod(m_path.c_str(), 0777);
        EXPECT_FALSE(GreetedAs(m_path, kOther));
        EXPECT_TRUE(GreetedAs(m_path, 0));
    }
    ASSERT_EQ(::chown(m_dir.c_str(), kOther, static_cast<gid_t>(-1)), 0);
    const auto server = Start();
    ::chmod(m_path.c_str(), 0777);
    EXPECT_TRUE(GreetedAs(m_path, kOther));
    std::lock_guard lock(m_log.mutex);
    EXPECT_EQ(m_log.opened.size(), 2u) << "a refused peer never reaches open";
}

}  // namespace
}  // namespace tenrec::devio
