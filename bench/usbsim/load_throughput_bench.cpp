// URBs per second and bytes per second that usbsim's loopback device pushes through the
// filter while a driver-mode capture runs (ring buffer, so it never fills). Each
// iteration measures one window of 200 ms of the running workload.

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
    devio::Request start{protocol::IOCTL_ZEB_START_MONITOR, std::vector<std::uint8_t>(44, 0), 44};
    start.input[0] = 44;
    const std::uint16_t mode = protocol::kStartOptionsDriverFreeRun;
    std::memcpy(start.input.data() + 2, &mode, 2);
    devio::Reply reply;
    if (control == nullptr || !control->Call(start, reply, err) || reply.status != 0) {
        state.SkipWithError("the capture did not start");
        return;
    }
    usbsim::PluggedDevice* device = host.Find(info->id);
    std::uint64_t urbs = 0;
    for (auto _ : state) {
        const std::uint64_t before = device->CompletedUrbs();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        urbs += device->CompletedUrbs() - before;
    }
    state.counters["urbs_per_second"] =
        benchmark::Counter(static_cast<double>(urbs), benchmark::Counter::kIsRate);
    state.counters["bytes_per_second"] =
        benchmark::Counter(static_cast<double>(urbs) * size, benchmark::Counter::kIsRate);
    control.reset();
    (void)host.Shutdown(std::chrono::seconds(5));
    fs::remove_all(root);
}
BENCHMARK(LoadThroughput)->Arg(512)->Arg(65536)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
