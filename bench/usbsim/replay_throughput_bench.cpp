// URBs per second a replayed device (usbsim's replay kind at speed=max) sends through the
// filter while a driver-mode capture stores every record. The capture replayed is written
// here: a usbmon file (link type 220) of Bulk-Only traffic, command (31 bytes OUT), data
// (512 bytes IN) and status (13 bytes IN), each submission followed by its completion; every
// few hundred transfers an interrupt read stays pending across the others, so the held-URB
// path runs too. The real mass-storage capture, when present, is replayed as a second case.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "platform/devio/devio.h"
#include "protocol/control_codes.h"
#include "usbsim/host.h"

namespace {

namespace fs = std::filesystem;
using namespace tenrec;

constexpr std::uint32_t kBufferBytes = 512u << 20;
constexpr std::uint32_t kTransfers = 150000;

void Put(std::vector<std::uint8_t>& out, const void* bytes, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    out.insert(out.end(), p, p + n);
}

template <typename T>
void Put(std::vector<std::uint8_t>& out, T value) {
    Put(out, &value, sizeof value);
}

// One usbmon packet (64-byte header) in a pcap record.
void Packet(std::ofstream& file, std::uint64_t id, char type, std::uint8_t transfer, std::uint8_t endpoint,
            std::uint64_t micros, std::uint32_t length, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> p;
    Put(p, id);
    Put(p, static_cast<std::uint8_t>(type));
    Put(p, transfer);
    Put(p, endpoint);
    Put(p, std::uint8_t{5});    // device
    Put(p, std::uint16_t{2});   // bus
    Put(p, std::uint8_t{'-'});  // no setup
    Put(p, static_cast<std::uint8_t>(data.empty() ? '<' : 0));
    Put(p, static_cast<std::int64_t>(micros / 1000000));
    Put(p, static_cast<std::int32_t>(micros % 1000000));
    Put(p, std::int32_t{type == 'S' ? -115 : 0});
    Put(p, length);
    Put(p, static_cast<std::uint32_t>(data.size()));
    p.resize(64, 0);
    Put(p, data.data(), data.size());
    std::vector<std::uint8_t> record;
    Put(record, static_cast<std::uint32_t>(micros / 1000000));
    Put(record, static_cast<std::uint32_t>(micros % 1000000));
    Put(record, static_cast<std::uint32_t>(p.size()));
    Put(record, static_cast<std::uint32_t>(p.size()));
    Put(record, p.data(), p.size());
    file.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
}

void WriteCapture(const fs::path& path) {
    std::ofstream file(path, std::ios::binary);
    std::vector<std::uint8_t> header;
    Put(header, std::uint32_t{0xA1B2C3D4});
    Put(header, std::uint16_t{2});
    Put(header, std::uint16_t{4});
    Put(header, std::uint64_t{0});
    Put(header, std::uint32_t{65535});
    Put(header, std::uint32_t{220});
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    std::vector<std::uint8_t> command(31, 0);
    std::memcpy(command.data(), "USBC", 4);
    const std::vector<std::uint8_t> block(512, 0xA5);
    std::vector<std::uint8_t> status(13, 0);
    std::memcpy(status.data(), "USBS", 4);
    std::uint64_t micros = 1700000000000000;
    std::uint64_t id = 0x1000;
    std::uint64_t pending = 0;
    for (std::uint32_t i = 0; i < kTransfers; ++i) {
        if (i % 300 == 0) {
            if (pending != 0)
                Packet(file, pending, 'C', 1, 0x83, micros++, 8, std::vector<std::uint8_t>(8, 1));
            pending = ++id;
            Packet(file, pending, 'S', 1, 0x83, micros++, 8, {});
        }
        switch (i % 3) {
            case 0:
                Packet(file, ++id, 'S', 3, 0x02, micros++, 31, command);
                Packet(file, id, 'C', 3, 0x02, micros++, 31, {});
                break;
            case 1:
                Packet(file, ++id, 'S', 3, 0x81, micros++, 512, {});
                Packet(file, id, 'C', 3, 0x81, micros++, 512, block);
                break;
            default:
                Packet(file, ++id, 'S', 3, 0x81, micros++, 13, {});
                Packet(file, id, 'C', 3, 0x81, micros++, 13, status);
                break;
        }
    }
}

// CPU time of the whole process (every thread): the replay's cost, whatever else the machine runs.
double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool Call(devio::Client& control, std::uint32_t code, std::vector<std::uint8_t> input, std::uint32_t out) {
    devio::Reply reply;
    int err = 0;
    devio::Request request{code, std::move(input), out};
    return control.Call(request, reply, err) && reply.status == 0;
}

void Replay(benchmark::State& state, const fs::path& capture, bool generated) {
    const fs::path root = fs::temp_directory_path() / ("tenrec-replay-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    fs::path file = capture;
    if (generated) {
        file = root / "bulk.pcap";
        WriteCapture(file);
    }
    if (!fs::exists(file)) {
        state.SkipWithError("no capture to replay");
        return;
    }
    usbsim::HostOptions options;
    options.deviceDirectory = root / "devices";
    options.registryDirectory = root / "registry";
    options.driverModule = TENREC_DRIVER_MODULE_PATH;
    usbsim::Host host(options);
    std::string error;
    if (!host.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::uint64_t urbs = 0;
    std::chrono::steady_clock::duration measured{};
    double cpu = 0;
    for (auto _ : state) {
        usbsim::PlugOptions plug;
        plug.kind = "replay";
        plug.values = {{"file", file.string()}, {"speed", "max"}, {"workload", "off"}};
        const auto info = host.Plug(plug, error);
        if (!info || info->controlNumber < 0) {
            state.SkipWithError(error.empty() ? "no control device" : error.c_str());
            break;
        }
        int err = 0;
        auto control = devio::Client::Connect(
            options.deviceDirectory / ("VAVARUZOD" + std::to_string(info->controlNumber)), err);
        if (control == nullptr) {
            state.SkipWithError("no control handle");
            break;
        }
        std::vector<std::uint8_t> buffer(16, 0);
        buffer[0] = 16;
        std::memcpy(buffer.data() + 8, &kBufferBytes, 4);
        std::vector<std::uint8_t> start(44, 0);
        start[0] = 44;
        const std::uint16_t mode = protocol::kStartOptionsDriverFreeRun;
        std::memcpy(start.data() + 2, &mode, 2);
        if (!Call(*control, protocol::IOCTL_ZEB_SET_MONITOR_BUF, buffer, 16) ||
            !Call(*control, protocol::IOCTL_ZEB_START_MONITOR, start, 44)) {
            state.SkipWithError("the capture did not start");
            break;
        }
        usbsim::PluggedDevice* device = host.Find(info->id);
        const std::uint64_t before = device->CompletedUrbs();
        const auto from = std::chrono::steady_clock::now();
        const double cpuFrom = ProcessCpuSeconds();
        // Steps until the replay has nothing left (a step past the end does nothing).
        for (;;) {
            const std::uint64_t done = device->CompletedUrbs();
            if (!device->RunSteps(10000, std::chrono::seconds(60)) || device->CompletedUrbs() == done) break;
        }
        measured += std::chrono::steady_clock::now() - from;
        cpu += ProcessCpuSeconds() - cpuFrom;
        urbs += device->CompletedUrbs() - before;
        std::vector<std::uint8_t> stop(44, 0);
        stop[0] = 44;
        (void)Call(*control, protocol::IOCTL_ZEB_STOP_MONITOR, stop, 44);
        control.reset();
        (void)host.Unplug(info->id, false, error);
    }
    const double seconds = std::chrono::duration<double>(measured).count();
    if (seconds > 0) state.counters["urbs_per_second"] = static_cast<double>(urbs) / seconds;
    // On a shared machine the wall-clock rate is what the replay got of the cores; this is the
    // rate per second of CPU the process used (replay, filter and capture together).
    if (cpu > 0) state.counters["urbs_per_cpu_second"] = static_cast<double>(urbs) / cpu;
    state.counters["urbs"] = static_cast<double>(urbs) / static_cast<double>(state.iterations());
    // What else the machine ran meanwhile, for reading the wall-clock rate.
    if (double load[1] = {}; ::getloadavg(load, 1) == 1) state.counters["load_average"] = load[0];
    (void)host.Shutdown(std::chrono::seconds(5));
    fs::remove_all(root);
}

void ReplayBulkOnly(benchmark::State& state) { Replay(state, {}, true); }
void ReplayMassStorageCapture(benchmark::State& state) {
    Replay(state, fs::path(TENREC_CAPTURES_DIR) / "nullcon2025-usbstorage__usbstorage.pcapng", false);
}
BENCHMARK(ReplayBulkOnly)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayMassStorageCapture)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
