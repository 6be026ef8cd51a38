#pragma once
// The virtual USB host: loads the filter module, plugs and unplugs devices (one stack
// each), and keeps the filter loaded exactly while it has devices, as Windows does, so
// that changed registry settings apply to the next device.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/wdm.h"
#include "usbsim/plug_options.h"
#include "usbsim/plugged_device.h"

namespace tenrec::usbsim {

struct HostOptions {
    std::filesystem::path deviceDirectory;
    std::filesystem::path registryDirectory;  // empty: the registry's default
    std::filesystem::path driverModule;       // TapUsbFilterX64.Sys
    std::uint64_t seed = 1;
};

struct DeviceInfo {
    int id = 0;
    std::string kind;
    int controlNumber = -1;  // -1: the filter made no control device
    std::string state;       // "running", "idle", "removing"
};

class Host {
public:
    explicit Host(HostOptions options);
    /// Shuts down with the default grace period.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    /// Prepares the device directory, points the kernel at the directories and opens the module.
    [[nodiscard]] bool Start(std::string& error);
    /// Plugs a device; its description, or nullopt with `error`.
    [[nodiscard]] std::optional<DeviceInfo> Plug(const PlugOptions& requested, std::string& error);
    /// Starts removing device `id` (on its own thread: removal waits while the application
    /// holds a control handle). False with `error` for an unknown device.
    [[nodiscard]] bool Unplug(int id, bool surprise, std::string& error);
    [[nodiscard]] std::vector<DeviceInfo> List();
    /// "start", "stop" (returns once the step in progress and its bus work are done), "rate=N"
    /// or "step=N" (runs N steps now and returns once they and their bus work are done).
    [[nodiscard]] bool Workload(int id, std::string_view command, std::string& error);
    /// The device, for in-process users (benchmarks, tests); nullptr when unknown.
    [[nodiscard]] PluggedDevice* Find(int id);
    /// Removes every device. Returns false when removals were still waiting for control
    /// handles after `grace`; those stacks are left to the process's exit, which closes
    /// the handles by force.
    bool Shutdown(std::chrono::milliseconds grace);

private:
    struct Removal {
        std::unique_ptr<PluggedDevice> device;
        std::thread thread;
        bool done = false;
    };

    /// Removes the stacks of real devices that went away (surprise removal), off their threads.
    void GoneThread();
    void StopGoneThread();

    [[nodiscard]] bool LoadFilter(std::string& error);  // called with m_mutex held
    void ReapRemovals();                                // called with m_mutex held
    [[nodiscard]] int NewControlNumber(const std::vector<std::string>& before) const;
    [[nodiscard]] std::vector<std::string> ControlNames() const;

    HostOptions m_options;
    void* m_module = nullptr;
    kernel::PDRIVER_INITIALIZE m_entry = nullptr;

    std::mutex m_mutex;  // guards everything below
    std::condition_variable m_removed;
    kernel::PDRIVER_OBJECT m_filter = nullptr;
    std::map<int, std::unique_ptr<PluggedDevice>> m_devices;
    std::map<int, std::unique_ptr<Removal>> m_removals;
    int m_nextId = 1;
    bool m_shutDown = false;

    std::mutex m_goneMutex;  // guards the two below; never held with m_mutex
    std::condition_variable m_goneChanged;
    std::vector<int> m_gone;
    bool m_goneStop = false;
    std::thread m_goneThread;
};

}  // namespace tenrec::usbsim
