#pragma once
// One plugged virtual device: its model, its port (PDO), the filter the Plug and Play
// manager attached, the function driver on top, and the workload thread that
// enumerates the device and then runs the class driver's workload.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "platform/kernel/wdm.h"
#include "usbsim/class_drivers/class_driver.h"
#include "usbsim/function_device.h"
#include "usbsim/plug_options.h"
#include "usbsim/virtual_port.h"

namespace tenrec::usbsim {

struct WorkloadSettings {
    bool enabled = true;
    double rate = 0;             // steps per second; 0 runs as fast as possible
    double durationSeconds = 0;  // 0: until stopped
    std::uint64_t seed = 1;
};

class PluggedDevice {
public:
    PluggedDevice(int id, PlugOptions options, std::shared_ptr<UsbDevice> model,
                  std::unique_ptr<ClassDriver> driver, WorkloadSettings workload, PortTiming timing);
    ~PluggedDevice();
    PluggedDevice(const PluggedDevice&) = delete;
    PluggedDevice& operator=(const PluggedDevice&) = delete;

    /// Builds the stack (filter AddDevice when `filter` is given, then the function driver) and
    /// starts the device, then its workload thread. The start status.
    kernel::NTSTATUS Attach(kernel::PDRIVER_OBJECT filter);
    /// Removes the device: stops the workload, sends the removal requests (surprise removal
    /// first when `surprise`), deletes the PDO. Blocks while the filter waits for the
    /// application to close its control handles.
    void Remove(bool surprise);

    /// Workload control: start, stop, change rate. A stop returns once the step in progress
    /// and the bus work it queued are done, so nothing of the workload follows it (transfers the
    /// device cannot answer yet stay pending); false when that took longer than `timeout`.
    void StartWorkload();
    [[nodiscard]] bool StopWorkload(std::chrono::milliseconds timeout);
    void SetRate(double rate);
    /// Runs `count` workload steps now, also while the workload is stopped, and returns once
    /// they and the bus work they queued are done. False when that took longer than `timeout`.
    [[nodiscard]] bool RunSteps(std::uint32_t count, std::chrono::milliseconds timeout);
    /// Called once, on the workload thread, when the real device behind the stack has gone (a
    /// tapped device unplugged); set before Attach.
    void SetOnGone(std::function<void()> onGone) { m_onGone = std::move(onGone); }
    /// True once enumeration has finished (successfully or not).
    [[nodiscard]] bool WaitEnumerated(std::chrono::milliseconds timeout);

    [[nodiscard]] int Id() const noexcept { return m_id; }
    [[nodiscard]] const std::string& Kind() const noexcept { return m_options.kind; }
    [[nodiscard]] int ControlNumber() const noexcept { return m_controlNumber; }
    void SetControlNumber(int number) noexcept { m_controlNumber = number; }
    [[nodiscard]] std::uint64_t CompletedUrbs() const noexcept {
        return m_port ? m_port->CompletedCount() : 0;
    }
    [[nodiscard]] bool Running() const;
    [[nodiscard]] kernel::PDEVICE_OBJECT Pdo() const noexcept { return m_port ? m_port->Pdo() : nullptr; }

private:
    void WorkloadThread();
    kernel::IO_STATUS_BLOCK Pnp(kernel::UCHAR minor);

    int m_id;
    PlugOptions m_options;
    std::shared_ptr<UsbDevice> m_model;
    std::unique_ptr<ClassDriver> m_driver;
    std::unique_ptr<VirtualPort> m_port;
    std::unique_ptr<FunctionDevice> m_function;
    EnumeratedDevice m_enumerated;
    int m_controlNumber = -1;

    mutable std::mutex m_mutex;  // guards the workload state below
    std::condition_variable m_changed;
    WorkloadSettings m_workload;
    bool m_running = false;
    bool m_stopping = false;
    bool m_inStep = false;            // the workload thread is inside a step
    int m_stopWaiters = 0;            // StopWorkload calls waiting for the step to end
    std::uint32_t m_stepsWanted = 0;  // steps asked for by RunSteps and not yet done
    bool m_enumerationDone = false;
    std::function<void()> m_onGone;
    std::thread m_thread;
};

}  // namespace tenrec::usbsim
