// URBs per second and bytes per second that usbsim's loopback device pushes through the
// filter while a driver-mode capture stores every record (request, completion and up to
// 64 KiB of data each). Each iteration is one capture run over a 20 ms window, with a
// buffer that must not fill within it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/devio/devio.h"
#include "protocol/control_codes.h"
#include "usbsim/host.h"

namespace {

namespace fs = std::filesystem;
using namespace tenrec;

constexpr std::uint32_t kBufferBytes = 512u << 20;
constexpr auto kWindow = std::chrono::milliseconds(20);  // 512 MiB holds 25 GB/s for that long

void LoadThroughput(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const fs::path root = fs::temp_directory_path() / ("tenrec-usbsim-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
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
    usbsim::PlugOptions plug;
    plug.kind = "load";
    plug.values = {{"size", std::to_string(size)}, {"in", "50"}, {"inflight", "16"}, {"latency", "0"}};
    const auto info = host.Plug(plug, error);
    if (!info || info->controlNumber < 0) {
        state.SkipWithError(error.empty() ? "no control device" : error.c_str());
        return;
    }
    int err = 0;
    auto control = devio::Client::Connect(
        options.deviceDirectory / ("VAVARUZOD" + std::to_string(info->controlNumber)), err);
    if (control == nullptr) {
        state.SkipWithError("no control handle");
        return;
    }
    devio::Reply reply;
    usbsim::PluggedDevice* device = host.Find(info->id);
    std::uint64_t urbs = 0;
    std::chrono::steady_clock::duration measured{};
    for (auto _ : state) {
        // A driver-mode run keeps everything until it ends: a fresh buffer large enough for
        // one window (what the last run stored is dropped with the old one).
        devio::Request buffer{protocol::IOCTL_ZEB_SET_MONITOR_BUF, std::vector<std::uint8_t>(16, 0), 16};
        buffer.input[0] = 16;
        const std::uint32_t bytes = kBufferBytes;
        std::memcpy(buffer.input.data() + 8, &bytes, 4);
        if (!control->Call(buffer, reply, err) || reply.status != 0) {
            state.SkipWithError("no capture buffer");
            break;
        }
        devio::Request start{protocol::IOCTL_ZEB_START_MONITOR, std::vector<std::uint8_t>(44, 0), 44};
        start.input[0] = 44;
        const std::uint16_t mode = protocol::kStartOptionsDriverFreeRun;
        std::memcpy(start.input.data() + 2, &mode, 2);
        if (!control->Call(start, reply, err) || reply.status != 0) {
            state.SkipWithError("the capture did not start");
            break;
        }
        const std::uint64_t before = device->CompletedUrbs();
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        urbs += device->CompletedUrbs() - before;
        measured += std::chrono::steady_clock::now() - from;
        // The figures count only while the capture stores everything: a full buffer would
        // make the filter's work lighter than it is.
        devio::Request status{protocol::IOCTL_ZEB_MONITOR_STATUS, std::vector<std::uint8_t>(20, 0), 20};
        std::uint32_t stored = 0;
        std::uint32_t capacity = 0;
        if (control->Call(status, reply, err) && reply.output.size() >= 16) {
            std::memcpy(&stored, reply.output.data() + 8, 4);
            std::memcpy(&capacity, reply.output.data() + 12, 4);
        }
        devio::Request stop{protocol::IOCTL_ZEB_STOP_MONITOR, std::vector<std::uint8_t>(44, 0), 44};
        stop.input[0] = 44;
        (void)control->Call(stop, reply, err);
        if (stored == 0 || stored >= capacity) {
            const std::string why = "the capture stored " + std::to_string(stored) + " of " +
                                    std::to_string(capacity) + " bytes in the window: not a full measurement";
            state.SkipWithError(why.c_str());
            break;
        }
    }
    // Rates over the measured windows only, not the starts and stops between them.
    const double seconds = std::chrono::duration<double>(measured).count();
    if (seconds > 0) {
        state.counters["urbs_per_second"] = static_cast<double>(urbs) / seconds;
        state.counters["bytes_per_second"] = static_cast<double>(urbs) * size / seconds;
    }
    control.reset();
    (void)host.Shutdown(std::chrono::seconds(5));
    fs::remove_all(root);
}
BENCHMARK(LoadThroughput)->Arg(512)->Arg(65536)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
