/*
 * Runs the simulated USB host: loads the filter driver module and plugs devices built from kinds.
 * It also moves unplugged devices onto removal threads. m_mutex guards the device and removal
 * maps, the next id and the shutdown flag. A separate gone thread unplugs devices whose
 * PluggedDevice reports them gone. Start must succeed before Plug. The filter is loaded by the
 * first plug and unloaded once no device or removal remains. Shutdown stops the gone thread,
 * unplugs every device and waits a grace period for the removals.
 */
#include "usbsim/host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/kernel/driver_loader.h"
#include "platform/kernel/object_names.h"
#include "platform/kernel/registry_query.h"
#include "platform/kernel/work_item.h"
#include "usbsim/device_directory.h"
#include "usbsim/device_kinds.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

namespace {

// A workload command that waits (stop, step=N) gives up after this; a step is one mouse
// movement or one round of requests, far shorter.
constexpr std::chrono::seconds kWorkloadCommandTimeout{30};
// Caps step=N so one command cannot hold m_mutex for an unbounded number of steps.
constexpr std::uint64_t kMaxStepsPerCommand = 10000;

}  // namespace

Host::Host(HostOptions options) : m_options(std::move(options)) {}

Host::~Host() {
    (void)Shutdown(std::chrono::milliseconds(2000));
    // The module stays mapped: a stack left waiting for a handle still runs its code.
}

bool Host::Start(std::string& error) {
    // The directory is prepared and published before the module loads, so the filter sees it from
    // its first call.
    if (!PrepareDeviceDirectory(m_options.deviceDirectory, error)) return false;
    SetDeviceDirectory(m_options.deviceDirectory);
    if (!m_options.registryDirectory.empty()) SetRegistryRoot(m_options.registryDirectory);
    m_module = ::dlopen(m_options.driverModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_module == nullptr) {
        const char* reason = ::dlerror();
        error = "cannot load the filter driver " + m_options.driverModule.string() + ": " +
                (reason != nullptr ? reason : "unknown reason");
        return false;
    }
    m_entry = reinterpret_cast<PDRIVER_INITIALIZE>(::dlsym(m_module, "DriverEntry"));
    if (m_entry == nullptr) {
        error = "the filter driver " + m_options.driverModule.string() + " has no DriverEntry";
        return false;
    }
    // Starts the gone thread only once, even when Start is called again.
    if (!m_goneThread.joinable()) m_goneThread = std::thread([this] { GoneThread(); });
    return true;
}

void Host::GoneThread() {
    std::unique_lock lock(m_goneMutex);
    for (;;) {
        // Wakes for shutdown or for queued ids; shutdown wins even when ids are still queued.
        m_goneChanged.wait(lock, [this] { return m_goneStop || !m_gone.empty(); });
        if (m_goneStop) return;
        const std::vector<int> gone = std::exchange(m_gone, {});
        // Unplug takes m_mutex, and the gone lock is released meanwhile so that onGone callbacks
        // can keep queueing ids.
        lock.unlock();
        for (const int id : gone) {
            std::string ignored;  // already unplugged by hand
            (void)Unplug(id, true, ignored);
        }
        lock.lock();
    }
}

void Host::StopGoneThread() {
    {
        std::lock_guard lock(m_goneMutex);
        m_goneStop = true;
    }
    m_goneChanged.notify_all();
    // The flag is set under the lock before notifying, so the thread cannot miss it between its
    // check and its wait.
    if (m_goneThread.joinable()) m_goneThread.join();
}

bool Host::LoadFilter(std::string& error) {
    // Already loaded; ReapRemovals clears m_filter once it unloads the driver.
    if (m_filter != nullptr) return true;
    NTSTATUS status = STATUS_SUCCESS;
    m_filter = LoadDriver(u"TapUsbFilter", m_entry, status);
    if (m_filter == nullptr) {
        char text[80];
        std::snprintf(text, sizeof text, "the filter driver's entry failed (0x%08X)",
                      static_cast<unsigned>(status));
        error = text;
        return false;
    }
    return true;
}

std::vector<std::string> Host::ControlNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_options.deviceDirectory, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("VAVARUZOD", 0) == 0) names.push_back(name);
    }
    // Sorted so NewControlNumber can binary-search the earlier snapshot.
    std::sort(names.begin(), names.end());
    return names;
}

int Host::NewControlNumber(const std::vector<std::string>& before) const {
    for (const std::string& name : ControlNames()) {
        if (!std::binary_search(before.begin(), before.end(), name)) {
            // Skips the prefix's nine characters; prefix + "3" yields 3.
            return std::atoi(name.c_str() + 9);
        }
    }
    // -1 when no new control name appeared, shown as "-" in listings.
    return -1;
}

std::optional<DeviceInfo> Host::Plug(const PlugOptions& requested, std::string& error) {
    // Each device draws from its own seed, derived from the run's unless it was given.
    PlugOptions options = requested;
    int id = 0;
    {
        std::lock_guard lock(m_mutex);
        // Ids are taken before the kit is built, so a failed plug still uses up its id.
        id = m_nextId++;
    }
    if (!options.Has("seed"))
        options.values["seed"] = std::to_string(m_options.seed + static_cast<std::uint64_t>(id) - 1);
    DeviceKit kit = MakeDeviceKit(options, error);
    if (kit.model == nullptr) return std::nullopt;
    WorkloadSettings workload;
    const std::string mode = options.Text("workload", "on");
    if (mode != "on" && mode != "off") {
        error = "workload must be on or off, not \"" + mode + "\"";
        return std::nullopt;
    }
    workload.enabled = mode == "on";
    workload.rate = static_cast<double>(options.Number("rate", static_cast<std::uint64_t>(kit.defaultRate)));
    workload.durationSeconds = static_cast<double>(options.Number("duration", 0));

    std::unique_lock lock(m_mutex);
    if (m_shutDown) {
        error = "usbsim is shutting down";
        return std::nullopt;
    }
    // Reaping first lets the filter unload and reload fresh when the previous devices are all
    // gone.
    ReapRemovals();
    if (!LoadFilter(error)) return std::nullopt;
    workload.seed = options.Number("seed", 1);
    // The all-ones default marks "not given". An explicit 0 also sets bytes per microsecond to
    // zero.
    const std::uint64_t latency = options.Number("latency", ~std::uint64_t{0});
    if (latency != ~std::uint64_t{0}) {
        kit.timing.controlLatency = std::chrono::microseconds(latency);
        kit.timing.transferLatency = std::chrono::microseconds(latency);
        if (latency == 0) kit.timing.bytesPerMicrosecond = 0;
    }
    auto device =
        std::make_unique<PluggedDevice>(id, options, kit.model, std::move(kit.driver), workload, kit.timing);
    // The callback only queues the id; the gone thread does the unplug.
    device->SetOnGone([this, id] {
        {
            std::lock_guard gone(m_goneMutex);
            m_gone.push_back(id);
        }
        m_goneChanged.notify_all();
    });
    // The snapshot taken before Attach, compared with the names after, identifies this device's
    // control socket.
    const std::vector<std::string> before = ControlNames();
    const NTSTATUS status = device->Attach(m_filter);
    // Set even when the start failed, before Remove.
    device->SetControlNumber(NewControlNumber(before));
    if (!NT_SUCCESS(status)) {
        char text[80];
        std::snprintf(text, sizeof text, "the device did not start (0x%08X)", static_cast<unsigned>(status));
        error = text;
        device->Remove(false);
        return std::nullopt;
    }
    DeviceInfo info{id, options.kind, device->ControlNumber(), workload.enabled ? "running" : "idle"};
    PluggedDevice* plugged = device.get();
    m_devices[id] = std::move(device);
    // Unlocked before waiting for enumeration so other commands can run; the wait's result is
    // ignored.
    lock.unlock();
    (void)plugged->WaitEnumerated(std::chrono::seconds(10));
    return info;
}

bool Host::Unplug(int id, bool surprise, std::string& error) {
    std::lock_guard lock(m_mutex);
    const auto found = m_devices.find(id);
    if (found == m_devices.end()) {
        error = "no device " + std::to_string(id);
        return false;
    }
    auto removal = std::make_unique<Removal>();
    // The device leaves m_devices at once, so later commands report "no device" while it is
    // removed in the background.
    removal->device = std::move(found->second);
    m_devices.erase(found);
    Removal* raw = removal.get();
    m_removals[id] = std::move(removal);
    // Removal runs without m_mutex; the lock is taken only to mark done and wake Shutdown.
    raw->thread = std::thread([this, raw, surprise] {
        raw->device->Remove(surprise);
        WaitForWorkItems();
        std::lock_guard inner(m_mutex);
        raw->done = true;
        m_removed.notify_all();
    });
    return true;
}

void Host::ReapRemovals() {
    // Callers hold m_mutex. Only finished removals are joined, so this never blocks on a removal
    // in progress.
    for (auto it = m_removals.begin(); it != m_removals.end();) {
        if (!it->second->done) {
            ++it;
            continue;
        }
        it->second->thread.join();
        it = m_removals.erase(it);
    }
    // The filter goes with its last device, so that the next one reads fresh settings.
    if (m_filter != nullptr && m_devices.empty() && m_removals.empty()) {
        // If unloading fails, m_filter stays set and the next reap tries again.
        if (UnloadDriver(m_filter) == STATUS_SUCCESS) m_filter = nullptr;
    }
}

std::vector<DeviceInfo> Host::List() {
    std::lock_guard lock(m_mutex);
    ReapRemovals();
    std::vector<DeviceInfo> list;
    for (const auto& [id, device] : m_devices) {
        list.push_back({id, device->Kind(), device->ControlNumber(), device->Running() ? "running" : "idle"});
    }
    for (const auto& [id, removal] : m_removals) {
        list.push_back({id, removal->device->Kind(), removal->device->ControlNumber(), "removing"});
    }
    // Active and removing devices are merged into one id order.
    std::sort(list.begin(), list.end(), [](const DeviceInfo& a, const DeviceInfo& b) { return a.id < b.id; });
    return list;
}

PluggedDevice* Host::Find(int id) {
    std::lock_guard lock(m_mutex);
    const auto found = m_devices.find(id);
    // Null for an unknown id or one already moved to removal.
    return found == m_devices.end() ? nullptr : found->second.get();
}

bool Host::Workload(int id, std::string_view command, std::string& error) {
    // Held throughout, so the device cannot be unplugged and reaped under a waiting command.
    std::lock_guard lock(m_mutex);
    const auto found = m_devices.find(id);
    if (found == m_devices.end()) {
        error = "no device " + std::to_string(id);
        return false;
    }
    PluggedDevice& device = *found->second;
    if (command == "start") {
        device.StartWorkload();
        return true;
    }
    if (command == "stop") {
        if (device.StopWorkload(kWorkloadCommandTimeout)) return true;
        error = "the step in progress did not end within " + std::to_string(kWorkloadCommandTimeout.count()) +
                " s";
        return false;
    }
    // An unparsable rate falls through to the usage error below.
    if (command.rfind("rate=", 0) == 0) {
        const auto rate = ParseNumber(command.substr(5));
        if (rate) {
            device.SetRate(static_cast<double>(*rate));
            return true;
        }
    }
    if (command.rfind("step=", 0) == 0) {
        const auto count = ParseNumber(command.substr(5));
        // Counts above the cap, like unparsable ones, fall through to the usage error.
        if (count && *count <= kMaxStepsPerCommand) {
            if (device.RunSteps(static_cast<std::uint32_t>(*count), kWorkloadCommandTimeout)) return true;
            error = "the steps did not end within " + std::to_string(kWorkloadCommandTimeout.count()) + " s";
            return false;
        }
    }
    error = "workload takes start, stop, rate=N or step=N (N up to " + std::to_string(kMaxStepsPerCommand) +
            "), not \"" + std::string(command) + "\"";
    return false;
}

bool Host::Shutdown(std::chrono::milliseconds grace) {
    // Stopped first, so the gone thread makes no unplugs during shutdown.
    StopGoneThread();
    std::vector<int> ids;
    {
        std::lock_guard lock(m_mutex);
        // From here Plug refuses new devices.
        m_shutDown = true;
        for (const auto& entry : m_devices) ids.push_back(entry.first);
    }
    // Unplug takes m_mutex itself, so it is called outside the lock.
    for (const int id : ids) {
        std::string ignored;
        (void)Unplug(id, false, ignored);
    }
    std::unique_lock lock(m_mutex);
    // Waits up to `grace` for every removal thread to mark done.
    const bool allDone = m_removed.wait_for(lock, grace, [this] {
        return std::all_of(m_removals.begin(), m_removals.end(),
                           [](const auto& r) { return r.second->done; });
    });
    if (!allDone) {
        // Removal threads still wait for control handles: leave them to the process exit.
        for (auto& [id, removal] : m_removals) {
            if (removal->done) {
                removal->thread.join();
            } else {
                // The Removal is released without being deleted, so the detached thread's raw
                // pointer stays valid.
                removal->thread.detach();
                (void)removal.release();
            }
        }
        m_removals.clear();
        return false;
    }
    // All removals are done: this joins them and, with no devices left, unloads the filter.
    ReapRemovals();
    return true;
}

}  // namespace tenrec::usbsim
