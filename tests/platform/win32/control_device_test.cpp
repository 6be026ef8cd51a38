#include "platform/win32/control_device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>

#include "platform/devio/devio.h"
#include "platform/win32/error_codes.h"
#include "scratch_dir.h"

namespace tenrec::win32 {
namespace {

namespace fs = std::filesystem;

// Access and share flags used by every Open in these tests.
constexpr std::uint32_t kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr std::uint32_t kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A control device that answers each code the way the test table expects.
devio::Reply Answer(const devio::Request& r) {
    // Cases that set no status rely on the reply's default status counting as success, as 0x220094
    // does in the table below.
    devio::Reply reply;
    switch (r.code) {
        case 0x220094:  // version: 8 bytes
            reply.information = 8;
            reply.output = {8, 0, 0, 0, 0, 5, 1, 1};
            break;
        // The warning status still lets the bytes through: the table expects a failed call with
        // ERROR_BUSY, a count of 44, and output[0] overwritten with 0 in place of 0xCC.
        case 0x22009C:  // a refused start: a warning status, yet 44 bytes come back
            reply.status = 0x80000011;
            reply.information = 44;
            reply.output.assign(44, 0);
            reply.output[2] = 0x08;
            break;
        // With an error status the caller's output stays 0xCC, yet the information 123456 still
        // comes back as the byte count, far above the 16-byte buffer.
        case 0x2200DE:  // a read of 0 bytes: refused, reporting the bytes stored
            reply.status = 0xC0000206;
            reply.information = 123456;
            reply.output.assign(16, 0xEE);
            break;
        // The reply fills exactly the caller's buffer but claims 1000; for a 15-byte buffer the
        // table expects 15, so the count is clipped to the buffer.
        case 0x2200F4:  // claims more than the caller's buffer
            reply.information = 1000;
            reply.output.assign(r.outputLength, 0x77);
            break;
        // Doubling each byte shows whether the input was read before the output was written when
        // one array is both.
        case 0x2200F8:  // echoes the block doubled, for in-place use
            reply.information = static_cast<std::uint32_t>(r.input.size());
            for (std::uint8_t b : r.input) reply.output.push_back(static_cast<std::uint8_t>(b * 2));
            break;
        case 0x2200FC:
            reply.status = 0xC00000BB;  // STATUS_NOT_SUPPORTED
            break;
        // Any code not listed, such as 0x220000 in the table, gets this status, which reaches the
        // caller as ERROR_INVALID_FUNCTION.
        default:
            reply.status = 0xC0000002;  // STATUS_NOT_IMPLEMENTED
            break;
    }
    return reply;
}

class ControlDeviceTest : public testing::ScratchDir {
protected:
    // The base SetUp must run first so that m_dir exists before its mode is changed and it is
    // named as the device directory.
    void SetUp() override {
        ScratchDir::SetUp();
        ::chmod(m_dir.c_str(), 0700);
        SetEnv("TENREC_DEVICE_DIR", m_dir.string());
    }
    // Every open of this device gets openStatus back, so a nonzero value makes CreateFile fail.
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros work only in functions
    // returning void. The caller keeps the returned server alive for as long as the device should
    // exist.
    std::unique_ptr<devio::Server> Serve(const std::string& name, std::uint32_t openStatus = 0) {
        devio::DeviceCallbacks cb;
        cb.open = [openStatus](std::uint64_t) { return openStatus; };
        cb.control = [](std::uint64_t, const devio::Request& r) { return Answer(r); };
        cb.close = [this](std::uint64_t) { ++m_closed; };
        int err = 0;
        auto server = devio::Serve(m_dir / name, std::move(cb), err);
        EXPECT_NE(server, nullptr) << err;
        return server;
    }
    static FileHandle Open(const std::string& path) {
        return CreateFile(path, kReadWrite, kShareReadWrite, CreationDisposition::OpenExisting);
    }
    // Atomic because HandleKindsDoNotMix polls it while the close callback increments it.
    std::atomic<int> m_closed{0};
};

TEST_F(ControlDeviceTest, StatusesAndByteCounts) {
    const auto server = Serve("VAVARUZOD0");
    FileHandle device = Open("\\\\.\\VAVARUZOD0");
    ASSERT_TRUE(device.Valid()) << GetLastError();
    EXPECT_TRUE(device.IsDevice());
    const struct {
        std::uint32_t code;
        std::size_t outputSize;
        bool ok;
        std::uint32_t lastError;  // checked when !ok
        std::uint32_t bytesReturned;
        int firstOutputByte;  // -1: output untouched (0xCC)
    } cases[] = {
        {0x220094, 8, true, 0, 8, 8},
        {0x22009C, 44, false, ERROR_BUSY, 44, 0},
        {0x2200DE, 16, false, ERROR_INVALID_USER_BUFFER, 123456, -1},
        {0x2200F4, 15, true, 0, 15, 0x77},
        {0x2200FC, 4, false, ERROR_NOT_SUPPORTED, 0, -1},
        {0x220000, 4, false, ERROR_INVALID_FUNCTION, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Prefilled with 0xCC so that a case meant to leave the output alone (firstOutputByte -1)
        // can tell untouched bytes from written ones.
        std::vector<std::uint8_t> out(c.outputSize, 0xCC);
        const std::array<std::uint8_t, 4> in{1, 2, 3, 4};
        // Starts at 99, a value that no case expects, so a call that never writes the count fails
        // the check.
        std::uint32_t bytes = 99;
        // Cleared so that a failing call must set the very error it is checked against.
        SetLastError(0);
        EXPECT_EQ(DeviceIoControl(device, c.code, in, out, bytes), c.ok);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), c.lastError);
        }
        EXPECT_EQ(bytes, c.bytesReturned);
        EXPECT_EQ(out[0], c.firstOutputByte < 0 ? 0xCC : c.firstOutputByte);
    }
}

TEST_F(ControlDeviceTest, OneBlockAsInputAndOutput) {
    const auto server = Serve("VAVARUZOD3");
    FileHandle device = Open("\\\\.\\VAVARUZOD3");
    std::array<std::uint8_t, 13> block{};
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    std::uint32_t bytes = 0;
    // Passing block twice makes input and output the same memory. Element i becomes 2 * i, so
    // block[12] goes from 12 to 24 and 13 bytes are reported.
    ASSERT_TRUE(DeviceIoControl(device, 0x2200F8, block, block, bytes));
    EXPECT_EQ(bytes, 13u);
    EXPECT_EQ(block[12], 24);
}

TEST_F(ControlDeviceTest, OpenFailures) {
    EXPECT_FALSE(Open("\\\\.\\VAVARUZOD7").Valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The socket exists, but its open callback returns this status, which CreateFile turns into
    // ERROR_ACCESS_DENIED.
    const auto refusing = Serve("VAVARUZOD1", 0xC0000022);  // STATUS_ACCESS_DENIED
    EXPECT_FALSE(Open("\\\\.\\VAVARUZOD1").Valid());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // A socket left behind by a driver that is gone is no device.
    { auto gone = Serve("VAVARUZOD2"); }
    // Opening for writing makes an empty regular file only if the path is free, so either way an
    // entry with no listener sits where the device was.
    std::ofstream(m_dir / "VAVARUZOD2").close();
    EXPECT_FALSE(Open("\\\\.\\VAVARUZOD2").Valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ControlDeviceTest, DeviceGoneWhileOpen) {
    auto server = Serve("VAVARUZOD0");
    FileHandle device = Open("\\\\.\\VAVARUZOD0");
    ASSERT_TRUE(device.Valid());
    // Destroying the server runs the close callback before reset returns; after that, calls on the
    // still-valid handle fail with ERROR_DEVICE_NOT_CONNECTED.
    server.reset();
    EXPECT_EQ(m_closed, 1);
    std::array<std::uint8_t, 8> out{};
    std::uint32_t bytes = 0;
    EXPECT_FALSE(DeviceIoControl(device, 0x220094, out, out, bytes));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

TEST_F(ControlDeviceTest, HandleKindsDoNotMix) {
    const auto server = Serve("VAVARUZOD0");
    FileHandle device = Open("\\\\.\\VAVARUZOD0");
    std::array<std::uint8_t, 8> buf{};
    std::uint32_t n = 0;
    EXPECT_FALSE(ReadFile(device, buf, n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    std::uint64_t size = 0;
    EXPECT_FALSE(GetFileSizeEx(device, size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);

    FileHandle file = CreateFile(m_dir / "plain", kReadWrite, 0, CreationDisposition::CreateNew);
    // The reverse holds as well: a plain file refuses device control with ERROR_INVALID_FUNCTION,
    // while a default-built FileHandle gets ERROR_INVALID_HANDLE.
    EXPECT_FALSE(DeviceIoControl(file, 0x220094, buf, buf, n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(DeviceIoControl(FileHandle(), 0x220094, buf, buf, n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    EXPECT_TRUE(CloseHandle(device));
    // The close reaches the driver after CloseHandle returns, so this polls every 5 ms for up to
    // 200 rounds, about one second.
    for (int i = 0; i < 200 && m_closed == 0; ++i) ::usleep(5000);
    EXPECT_EQ(m_closed, 1) << "closing the handle closes it at the driver";
}

TEST_F(ControlDeviceTest, DevicePaths) {
    EXPECT_EQ(DeviceDirectory(), m_dir);
    EXPECT_EQ(ControlDeviceSocket("\\\\.\\VAVARUZOD12"), m_dir / "VAVARUZOD12");
    for (const char* bad :
         {"VAVARUZOD0", "\\\\.\\", "\\\\.\\..", "\\\\.\\a/b", "\\\\.\\a\\b", "\\\\?\\X", "\\.\\X"}) {
        EXPECT_TRUE(ControlDeviceSocket(bad).empty()) << bad;
    }
    // Lookup order: TENREC_DEVICE_DIR when set and not empty, then XDG_RUNTIME_DIR plus
    // tenrec/devices, then a folder under /tmp named by the effective user id.
    SetEnv("TENREC_DEVICE_DIR", "");
    SetEnv("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(DeviceDirectory(), fs::path("/run/user/1234/tenrec/devices"));
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(DeviceDirectory(), fs::path("/tmp/tenrec-" + std::to_string(::geteuid()) + "/devices"));
}

}  // namespace
}  // namespace tenrec::win32
