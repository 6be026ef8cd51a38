#pragma once
// usbsim run as a real process for a test: its own device, registry and drive
// directories, bounded waits everywhere, and the process killed at the end.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/devio/devio.h"
#include "protocol/control_codes.h"

namespace tenrec::usbsim::test {

class UsbsimProcess {
public:
    /// Fresh directories; nothing runs yet.
    UsbsimProcess();
    /// Stops the process (SIGTERM, then SIGKILL after a few seconds) and removes the directories.
    ~UsbsimProcess();
    UsbsimProcess(const UsbsimProcess&) = delete;
    UsbsimProcess& operator=(const UsbsimProcess&) = delete;

    /// Starts usbsim with `args` after the directory options; waits for its "ready" line.
    /// False when it exited or did not get ready within the timeout.
    bool Start(const std::vector<std::string>& args,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
    /// Lines usbsim printed before "ready".
    [[nodiscard]] const std::vector<std::string>& Lines() const noexcept { return m_lines; }
    /// Sends SIGTERM and waits; the exit status, or nullopt when it did not exit in time (it is
    /// then killed).
    std::optional<int> Terminate(std::chrono::milliseconds timeout);

    /// Runs "usbsim ctl --device-dir DIR <words>"; its stdout, and its exit code in `code`.
    std::string Ctl(const std::vector<std::string>& words, int& code);

    /// The kernel's non-paged pool as "usbsim ctl pool" reports it, in bytes.
    struct PoolFigures {
        std::uint64_t inUse = 0;
        std::uint64_t peak = 0;
        std::uint64_t limit = 0;
        std::uint64_t refused = 0;
    };
    [[nodiscard]] std::optional<PoolFigures> Pool();
    /// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"); nullopt when usbsim is not running.
    [[nodiscard]] std::optional<std::uint64_t> MemoryKb(const std::string& field) const;

    [[nodiscard]] const std::filesystem::path& DeviceDirectory() const noexcept { return m_devices; }
    [[nodiscard]] const std::filesystem::path& RegistryDirectory() const noexcept { return m_registry; }
    [[nodiscard]] const std::filesystem::path& DriveRoot() const noexcept { return m_drives; }
    [[nodiscard]] std::filesystem::path ControlPath(int number) const;

private:
    std::filesystem::path m_root;
    std::filesystem::path m_devices;
    std::filesystem::path m_registry;
    std::filesystem::path m_drives;
    int m_pid = -1;
    int m_stdout = -1;
    std::vector<std::string> m_lines;
};

/// One handle on a control device, with the monitoring requests a capture needs.
class ControlHandle {
public:
    explicit ControlHandle(const std::filesystem::path& path);
    [[nodiscard]] bool Open() const noexcept { return m_client != nullptr; }
    devio::Reply Call(std::uint32_t code, std::vector<std::uint8_t> input, std::uint32_t outputLength);
    /// Starts a run with the application's start options (driver free-run by default).
    bool StartMonitor(std::uint16_t options = protocol::kStartOptionsDriverFreeRun);
    /// Reads every byte stored now (also while the run goes on, as the application does).
    std::vector<std::uint8_t> ReadStored();
    /// Stops the run and reads every stored byte.
    std::vector<std::uint8_t> StopAndRead();
    std::uint16_t MonitorFlags();
    void Close() { m_client.reset(); }

private:
    std::unique_ptr<devio::Client> m_client;
};

/// One capture record, as much as the tests look at.
struct Record {
    bool completion = false;
    std::uint32_t sequenceNo = 0;
    std::uint16_t flags = 0;
    std::uint8_t endpoint = 0;
    std::uint16_t function = 0;
    std::uint32_t usbdStatus = 0;
    std::uint32_t transferLength = 0;
    std::vector<std::uint8_t> urb;
    std::vector<std::uint8_t> data;
};

/// Cuts a record stream into records; stops at the first malformed or incomplete one and
/// reports in `consumed` (when given) the bytes of the whole records.
[[nodiscard]] std::vector<Record> ParseRecords(std::span<const std::uint8_t> stream,
                                               std::size_t* consumed = nullptr);

/// Captures in application-monitor mode, draining the driver as the application does, until
/// `enough` holds for the records so far (or `timeout`, a guard far above what a test needs,
/// passes); then stops and returns every record. A test waits for the traffic it needs
/// instead of sleeping for a span and hoping the device was fast enough.
std::vector<Record> CaptureUntil(ControlHandle& handle,
                                 const std::function<bool(const std::vector<Record>&)>& enough,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

/// Polls `condition` every 20 ms until it holds or `timeout` passes.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace tenrec::usbsim::test
