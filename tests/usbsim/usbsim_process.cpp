/*
 * Runs usbsim as a child process for a test, drives its control devices and cuts the capture
 * stream they return into records. The constructor makes a private directory tree, Start spawns
 * usbsim with those directories and waits for its ready line, and Terminate or the destructor
 * reaps it. Ctl runs a separate one-shot "ctl" child the same way. ControlHandle sends the
 * monitoring requests over a devio client. CaptureUntil starts a run, drains stored bytes
 * repeatedly and feeds them to ParseRecords incrementally, then stops the run and drains the rest.
 */
#include "usbsim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "protocol/capture_record.h"
#include "protocol/control_codes.h"

namespace tenrec::usbsim::test {

namespace fs = std::filesystem;

namespace {

// Copies T from `offset` with memcpy, so unaligned offsets work; when the bytes do not reach far
// enough, a zero-initialised T comes back instead, so a short reply reads as zero.
template <typename T>
T At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    T value{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Starts `args[0]` with stdout going into a new pipe and the drive root in TENREC_DRIVE_ROOT. It
// returns the child pid, or -1 when the pipe cannot be made, and stores the pipe's read end in
// `readEnd`.
int Spawn(const std::vector<std::string>& args, const fs::path& drives, int& readEnd) {
    int pipes[2];
    // O_CLOEXEC closes both pipe ends on exec; dup2 gives the child a stdout without that flag, so
    // only stdout stays open in the new program.
    if (::pipe2(pipes, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipes[1], STDOUT_FILENO);
        ::setenv("TENREC_DRIVE_ROOT", drives.c_str(), 1);
        std::vector<char*> argv;
        // execv takes non-const pointers; the strings in `args` live until execv replaces the
        // image.
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipes[1]);
    // The parent's write end was closed just above, so once the child exits, reads on this end
    // reach end of stream instead of blocking.
    readEnd = pipes[0];
    return pid;
}

// Reads one line from `fd` within the deadline; nullopt at end of stream or timeout.
std::optional<std::string> ReadLine(int fd, std::chrono::steady_clock::time_point deadline) {
    // Reads one byte per call so nothing past the newline leaves the descriptor before the next
    // call. A partial line is dropped on timeout or end of stream.
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char c = 0;
        if (::read(fd, &c, 1) != 1) return std::nullopt;
        if (c == '\n') return line;
        line.push_back(c);
    }
}

// Polls waitpid without blocking every 10 ms; true once the child has been reaped, with its wait
// status in `status`.
bool WaitExit(int pid, std::chrono::milliseconds timeout, int& status) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

UsbsimProcess::UsbsimProcess() {
    // The counter together with the pid makes each instance's root unique, both within this test
    // process and across test processes running at the same time.
    static std::atomic<int> counter{0};
    m_root = fs::temp_directory_path() /
             ("tenrec-usbsim-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    m_devices = m_root / "devices";
    m_registry = m_root / "registry";
    m_drives = m_root / "drives";
    fs::create_directories(m_registry);
    // Only the registry and drives/c directories are created here; the devices directory is only
    // named.
    fs::create_directories(m_drives / "c");
}

UsbsimProcess::~UsbsimProcess() {
    (void)Terminate(std::chrono::seconds(5));
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

// The directory options come first, so `args` can only add to them. On failure the child is left
// running; Terminate or the destructor reaps it.
bool UsbsimProcess::Start(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    std::vector<std::string> all = {USBSIM_PATH, "--device-dir", m_devices.string(), "--registry-dir",
                                    m_registry.string()};
    all.insert(all.end(), args.begin(), args.end());
    m_pid = Spawn(all, m_drives, m_stdout);
    if (m_pid < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto line = ReadLine(m_stdout, deadline);
        if (!line) return false;
        // Accepts either a bare "ready" line or a JSON object whose first key is "ready"; every
        // other line is kept for Lines.
        if (*line == "ready" || line->rfind("{\"ready\"", 0) == 0) return true;
        m_lines.push_back(*line);
    }
}

// Returns the exit code, or 128 plus the signal number when a signal ended the process, e.g. 143
// for SIGTERM. When the SIGTERM is not obeyed within `timeout`, the process is killed and nullopt
// is returned.
std::optional<int> UsbsimProcess::Terminate(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return std::nullopt;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    std::optional<int> result;
    if (WaitExit(m_pid, timeout, status)) {
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        ::kill(m_pid, SIGKILL);
        (void)WaitExit(m_pid, std::chrono::seconds(5), status);
    }
    // Resetting the pid makes a later Terminate, such as the destructor's, return at once.
    m_pid = -1;
    if (m_stdout >= 0) ::close(m_stdout);
    m_stdout = -1;
    return result;
}

// Collects stdout until the child closes it or 20 seconds pass, then waits up to 20 seconds more
// for the exit. `code` stays -1 when the child was ended by a signal or had to be killed.
std::string UsbsimProcess::Ctl(const std::vector<std::string>& words, int& code) {
    std::vector<std::string> all = {USBSIM_PATH, "ctl", "--device-dir", m_devices.string()};
    all.insert(all.end(), words.begin(), words.end());
    int out = -1;
    const int pid = Spawn(all, m_drives, out);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (const auto line = ReadLine(out, deadline)) text += *line + "\n";
    ::close(out);
    int status = 0;
    code = -1;
    if (WaitExit(pid, std::chrono::seconds(20), status)) {
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        ::kill(pid, SIGKILL);
        (void)WaitExit(pid, std::chrono::seconds(5), status);
    }
    return text;
}

fs::path UsbsimProcess::ControlPath(int number) const {
    return m_devices / ("VAVARUZOD" + std::to_string(number));
}

// The connect error is dropped; a failed connection shows only as a null client, which Open
// reports and Call answers with a failure status.
ControlHandle::ControlHandle(const fs::path& path) {
    int error = 0;
    m_client = devio::Client::Connect(path, error);
}

// Status 0xFFFFFFFF marks both a missing client and a failed call, so callers that test for status
// 0 count both as failure.
devio::Reply ControlHandle::Call(std::uint32_t code, std::vector<std::uint8_t> input,
                                 std::uint32_t outputLength) {
    devio::Reply reply;
    reply.status = 0xFFFFFFFF;
    if (m_client == nullptr) return reply;
    devio::Request request{code, std::move(input), outputLength};
    int error = 0;
    if (!m_client->Call(request, reply, error)) reply.status = 0xFFFFFFFF;
    return reply;
}

// The request is 44 bytes, with its own length in byte 0 and `options` at offset 2 in host byte
// order; the same length is asked back.
bool ControlHandle::StartMonitor(std::uint16_t options) {
    std::vector<std::uint8_t> start(44, 0);
    start[0] = 44;
    std::memcpy(start.data() + 2, &options, 2);
    return Call(protocol::IOCTL_ZEB_START_MONITOR, start, 44).status == 0;
}

// The flags are the 16-bit value at offset 2 of the 20-byte reply; a short or failed reply gives 0
// through At.
std::uint16_t ControlHandle::MonitorFlags() {
    const devio::Reply r = Call(protocol::IOCTL_ZEB_MONITOR_STATUS, std::vector<std::uint8_t>(20, 0), 20);
    return At<std::uint16_t>(r.output, 2);
}

// Asks how many bytes are stored, then reads them in requests of at most 393216 bytes; 500000
// stored bytes, for example, take 393216 and then 106784. It subtracts what actually arrived and
// stops on an error or an empty reply, so a count larger than what the driver hands out cannot
// loop forever.
std::vector<std::uint8_t> ControlHandle::ReadStored() {
    const devio::Reply length = Call(protocol::IOCTL_ZEB_GET_MONITOR_LENGTH, {}, 4);
    std::uint32_t stored = At<std::uint32_t>(length.output, 0);
    std::vector<std::uint8_t> all;
    while (stored > 0) {
        const std::uint32_t chunk = std::min<std::uint32_t>(stored, 393216);
        std::vector<std::uint8_t> count(4);
        std::memcpy(count.data(), &chunk, 4);
        const devio::Reply r = Call(protocol::IOCTL_ZEB_READ_MONITOR_DATA, count, chunk);
        if (r.status != 0 || r.output.empty()) break;
        all.insert(all.end(), r.output.begin(), r.output.end());
        stored -= std::min<std::uint32_t>(stored, static_cast<std::uint32_t>(r.output.size()));
    }
    return all;
}

// Stops the run, sends the read-point request, and only then drains whatever is still stored.
std::vector<std::uint8_t> ControlHandle::StopAndRead() {
    std::vector<std::uint8_t> stop(44, 0);
    stop[0] = 44;
    (void)Call(protocol::IOCTL_ZEB_STOP_MONITOR, stop, 44);
    (void)Call(protocol::IOCTL_ZEB_DRIVER_READPOINT_HOSEI, {}, 0);
    return ReadStored();
}

// `take` appends to one growing stream and parses only from the first unparsed byte, so a record
// split across two reads is parsed once its remainder arrives. Records collected while the run
// went on are kept together with the final drain.
std::vector<Record> CaptureUntil(ControlHandle& handle,
                                 const std::function<bool(const std::vector<Record>&)>& enough,
                                 std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> stream;
    std::size_t parsed = 0;
    std::vector<Record> records;
    const auto take = [&](const std::vector<std::uint8_t>& bytes) {
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        std::size_t consumed = 0;
        auto more = ParseRecords(std::span<const std::uint8_t>(stream).subspan(parsed), &consumed);
        parsed += consumed;
        for (Record& r : more) records.push_back(std::move(r));
    };
    // If the run cannot be started, no records come back.
    if (!handle.StartMonitor(protocol::kStartOptionsAppMonitor)) return records;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!enough(records) && std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::uint8_t> bytes = handle.ReadStored();
        // Sleeps only when the drain brought nothing, so busy traffic is read without pause.
        if (bytes.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        take(bytes);
    }
    take(handle.StopAndRead());
    return records;
}

// The ctl output must match the single-line format exactly; a nonzero exit or fewer than four
// numbers gives nullopt.
std::optional<UsbsimProcess::PoolFigures> UsbsimProcess::Pool() {
    int code = 0;
    const std::string text = Ctl({"pool"}, code);
    PoolFigures f;
    unsigned long long inUse = 0, peak = 0, limit = 0, refused = 0;
    if (code != 0 || std::sscanf(text.c_str(), "nonpaged in-use %llu peak %llu limit %llu refused %llu",
                                 &inUse, &peak, &limit, &refused) != 4) {
        return std::nullopt;
    }
    f.inUse = inUse;
    f.peak = peak;
    f.limit = limit;
    f.refused = refused;
    return f;
}

// Reads the running process's status file and takes the number after "field:"; if several lines
// match, the last one wins.
std::optional<std::uint64_t> UsbsimProcess::MemoryKb(const std::string& field) const {
    if (m_pid <= 0) return std::nullopt;
    std::FILE* status = std::fopen(("/proc/" + std::to_string(m_pid) + "/status").c_str(), "r");
    if (status == nullptr) return std::nullopt;
    std::optional<std::uint64_t> value;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned long long kb = 0;
        if (std::string(line).rfind(field + ":", 0) == 0 &&
            std::sscanf(line + field.size() + 1, "%llu", &kb) == 1) {
            value = kb;
        }
    }
    std::fclose(status);
    return value;
}

// Each record starts with a 4-byte request or completion signature followed by its total size at
// offset 4. Parsing stops at an unknown signature, at a size below the fixed overhead, or at a
// record that runs past the stream's end, and `at` then counts whole records only. The URB bytes
// run from offset 44 for the size minus the overhead and data length, and the function and USBD
// status are read from offsets 2 and 4 of the URB.
std::vector<Record> ParseRecords(std::span<const std::uint8_t> stream, std::size_t* consumed) {
    std::vector<Record> records;
    std::size_t at = 0;
    while (at + protocol::kRecordOverhead <= stream.size()) {
        const auto header = stream.subspan(at);
        const bool request = std::memcmp(header.data(), protocol::kRequestSignature.data(), 4) == 0;
        const bool completion = std::memcmp(header.data(), protocol::kCompletionSignature.data(), 4) == 0;
        const auto size = At<std::uint32_t>(header, 4);
        if ((!request && !completion) || size < protocol::kRecordOverhead || at + size > stream.size()) break;
        Record r;
        r.completion = completion;
        r.sequenceNo = At<std::uint32_t>(header, 8);
        r.flags = At<std::uint16_t>(header, 12);
        r.endpoint = header[14];
        r.transferLength = At<std::uint32_t>(header, 28);
        const auto dataOffset = At<std::uint32_t>(header, 32);
        const auto dataLength = At<std::uint32_t>(header, 36);
        const std::size_t urbLength = size - protocol::kRecordOverhead - dataLength;
        r.urb.assign(header.begin() + 44, header.begin() + 44 + static_cast<std::ptrdiff_t>(urbLength));
        r.function = At<std::uint16_t>(r.urb, 2);
        r.usbdStatus = At<std::uint32_t>(r.urb, 4);
        // Data is copied only when it lies entirely inside the record; otherwise `data` stays
        // empty while the URB is still kept.
        if (dataLength != 0 && dataOffset + dataLength <= size) {
            r.data.assign(header.begin() + dataOffset, header.begin() + dataOffset + dataLength);
        }
        records.push_back(std::move(r));
        at += size;
    }
    if (consumed != nullptr) *consumed = at;
    return records;
}

}  // namespace tenrec::usbsim::test
