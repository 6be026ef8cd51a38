// usbsim: the virtual USB host. Runs in the foreground, or talks to a running one
// ("usbsim ctl ...").

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/pool.h"
#include "platform/registry/registry.h"
#include "usbsim/control_socket.h"
#include "usbsim/device_directory.h"
#include "usbsim/host.h"

namespace fs = std::filesystem;
using namespace tenrec::usbsim;

namespace {

constexpr const char* kUsage =
    "usage: usbsim [--device-dir DIR] [--registry-dir DIR] [--driver FILE] [--plug KIND[:key=value,...]]...\n"
    "              [--seed N] [--duration SECONDS] [--nonpaged-pool-mb N] [--json]\n"
    "       usbsim ctl [--device-dir DIR] plug KIND[:...] | unplug ID | surprise-remove ID | list |\n"
    "                  workload ID start|stop|rate=N|step=N | pool\n"
    "kinds: msc, hid, iso, vendor, load, replay, usbmon; keys: workload=on|off, rate=N, duration=S, seed=N, "
    "latency=US,\n"
    "       and per kind (msc: luns=N, blocks=N, backing=FILE; load: size=N, in=PERCENT, inflight=N;\n"
    "       replay: file=CAPTURE, device=BUS.ADDR, speed=realtime|max|FACTOR;\n"
    "       usbmon: bus=N, device=ADDR, a real device tapped through usbmonN)\n";

fs::path DefaultDriverModule(const char* argv0) {
    if (const char* path = std::getenv("TENREC_DRIVER_MODULE"); path != nullptr && *path != 0) return path;
#ifdef TENREC_DRIVER_MODULE_DIR
    const fs::path built = fs::path(TENREC_DRIVER_MODULE_DIR) / "TapUsbFilterX64.Sys";
    if (fs::exists(built)) return built;
#endif
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (ec ? fs::path(argv0) : self).parent_path() / "TapUsbFilterX64.Sys";
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "usbsim: %s\n", message.c_str());
    return 2;
}

int RunCtl(const std::vector<std::string>& args) {
    fs::path directory = DefaultDeviceDirectory();
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--device-dir" && i + 1 < args.size()) {
            directory = args[++i];
        } else {
            words.push_back(args[i]);
        }
    }
    std::string answer;
    std::string error;
    if (!SendCommand(directory, words, answer, error)) return Fail(error);
    // The answer's first line is "ok" or the error; what follows is the command's output.
    if (answer.rfind("ok", 0) != 0) {
        std::fprintf(stderr, "%s\n", answer.c_str());
        return 1;
    }
    const std::size_t newline = answer.find('\n');
    std::fputs(newline == std::string::npos ? "" : answer.c_str() + newline + 1, stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "ctl") return RunCtl({args.begin() + 1, args.end()});

    HostOptions options;
    options.deviceDirectory = DefaultDeviceDirectory();
    options.driverModule = DefaultDriverModule(argv[0]);
    std::vector<PlugOptions> plugs;
    double duration = 0;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        std::string error;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--json") {
            json = true;
        } else if (arg == "--device-dir" && hasValue) {
            options.deviceDirectory = args[++i];
        } else if (arg == "--registry-dir" && hasValue) {
            options.registryDirectory = args[++i];
        } else if (arg == "--driver" && hasValue) {
            options.driverModule = args[++i];
        } else if (arg == "--plug" && hasValue) {
            auto plug = ParsePlugOptions(args[++i], error);
            if (!plug) return Fail(error);
            plugs.push_back(*plug);
        } else if (arg == "--seed" && hasValue) {
            const auto seed = ParseNumber(args[++i]);
            if (!seed) return Fail("--seed takes a number");
            options.seed = *seed;
        } else if (arg == "--nonpaged-pool-mb" && hasValue) {
            const auto megabytes = ParseNumber(args[++i]);
            if (!megabytes || *megabytes == 0 || *megabytes > (std::uint64_t{1} << 30)) {
                return Fail("--nonpaged-pool-mb takes a number of megabytes from 1");
            }
            tenrec::kernel::PoolSetNonPagedLimit(static_cast<tenrec::kernel::SIZE_T>(*megabytes) << 20);
        } else if (arg == "--duration" && hasValue) {
            const auto seconds = ParseNumber(args[++i]);
            if (!seconds) return Fail("--duration takes a whole number of seconds");
            duration = static_cast<double>(*seconds);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    // Signals are taken by the main thread only, with sigtimedwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Host host(options);
    std::string error;
    if (!host.Start(error)) return Fail(error);
    auto control = ServeControlSocket(host, options.deviceDirectory, error);
    if (control == nullptr) return Fail(error);
    for (const PlugOptions& plug : plugs) {
        const auto info = host.Plug(plug, error);
        if (!info) {
            control.reset();
            (void)host.Shutdown(std::chrono::milliseconds(2000));
            return Fail(error);
        }
        std::printf("%s\n", DescribeDevice(*info, options.deviceDirectory, json).c_str());
        std::fflush(stdout);
    }
    if (json) {
        std::printf("{\"ready\":true,\"control\":\"%s\"}\n",
                    (options.deviceDirectory / kControlSocketName).c_str());
    } else {
        std::printf("ready\n");
    }
    std::fflush(stdout);

    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(duration));
    for (;;) {
        timespec wait{0, 200 * 1000 * 1000};
        if (sigtimedwait(&signals, nullptr, &wait) > 0) break;
        if (duration > 0 && std::chrono::steady_clock::now() >= end) break;
    }
    control.reset();
    if (!host.Shutdown(std::chrono::milliseconds(2000))) {
        std::fprintf(stderr, "usbsim: control handles still open after 2 s; closing them by force\n");
        std::fflush(stderr);
        std::_Exit(0);
    }
    return 0;
}
