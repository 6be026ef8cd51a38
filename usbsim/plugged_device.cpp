/*
 * Owns one plugged device's port, function device and workload thread, and coordinates them
 * through one mutex and one condition variable. Attach builds the stack and, only after the start
 * request succeeds, launches WorkloadThread. That thread enumerates the device, starts the class
 * driver, then loops running steps either on demand from RunSteps or paced by the rate. The
 * control methods only change the guarded fields and notify, and the thread reacts when it next
 * wakes. Remove and the destructor both set m_stopping and join the thread before releasing the
 * function device and then the port.
 */
#include "usbsim/plugged_device.h"

#include "usbsim/bus_driver.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;
using Clock = std::chrono::steady_clock;

PluggedDevice::PluggedDevice(int id, PlugOptions options, std::shared_ptr<UsbDevice> model,
                             std::unique_ptr<ClassDriver> driver, WorkloadSettings workload,
                             PortTiming timing)
    : m_id(id),
      m_options(std::move(options)),
      m_model(std::move(model)),
      m_driver(std::move(driver)),
      m_workload(workload) {
    m_port = std::make_unique<VirtualPort>(BusDriver(), m_model, id, timing);
    // With the workload disabled the thread enumerates and then idles until StartWorkload or
    // RunSteps.
    m_running = workload.enabled;
}

// Joins like Remove but sends no removal requests. The thread uses m_function and the port through
// this, so the join comes before either is released.
PluggedDevice::~PluggedDevice() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_function.reset();
    m_port.reset();
}

// Sends a Plug and Play request with the given minor code through SendIrpToStack from the port's
// PDO and returns its final I/O status.
IO_STATUS_BLOCK PluggedDevice::Pnp(UCHAR minor) {
    return SendIrpToStack(
        m_port->Pdo(),
        [minor](PIRP, PIO_STACK_LOCATION stack) {
            stack->MajorFunction = IRP_MJ_PNP;
            stack->MinorFunction = minor;
        },
        STATUS_NOT_SUPPORTED);
}

NTSTATUS PluggedDevice::Attach(PDRIVER_OBJECT filter) {
    // An invalid port fails before anything is attached. The filter's AddDevice status is ignored:
    // only a failed function device or the start status is returned.
    if (!m_port->Valid()) return STATUS_INSUFFICIENT_RESOURCES;
    // The Plug and Play manager adds the lower filter first, then the function driver above it.
    if (filter != nullptr) (void)filter->DriverExtension->AddDevice(filter, m_port->Pdo());
    NTSTATUS status = STATUS_SUCCESS;
    m_function = FunctionDevice::Create(m_port->Pdo(), status);
    if (m_function == nullptr) return status;
    const IO_STATUS_BLOCK started = Pnp(IRP_MN_START_DEVICE);
    // Without a successful start no thread exists, and Remove and the destructor check joinable
    // before joining.
    if (NT_SUCCESS(started.Status)) m_thread = std::thread([this] { WorkloadThread(); });
    return started.Status;
}

void PluggedDevice::Remove(bool surprise) {
    // A surprise removal disconnects the port first, so the device is gone before the workload is
    // told to stop.
    if (surprise) m_port->Disconnect();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    // Whatever was attached above the PDO (the filter even when the function driver failed)
    // leaves with the removal requests before the PDO is deleted.
    const bool stacked = m_port->Valid() && IoGetAttachedDevice(m_port->Pdo()) != m_port->Pdo();
    // No removal requests when nothing sits above the PDO, or when the function device already
    // reports itself removed.
    if (stacked && (m_function == nullptr || !m_function->Removed())) {
        (void)Pnp(surprise ? IRP_MN_SURPRISE_REMOVAL : IRP_MN_QUERY_REMOVE_DEVICE);
        (void)Pnp(IRP_MN_REMOVE_DEVICE);
    }
    m_function.reset();
    m_port.reset();
}

void PluggedDevice::StartWorkload() {
    {
        std::lock_guard lock(m_mutex);
        m_running = true;
        m_workload.enabled = true;
    }
    m_changed.notify_all();
}

// Clearing m_running ends paced stepping. The method then waits, against one deadline, first for
// the step in progress (m_stopWaiters makes the thread notify at each step end), then for the
// port's queued work.
bool PluggedDevice::StopWorkload(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    {
        std::unique_lock lock(m_mutex);
        m_running = false;
        m_changed.notify_all();
        ++m_stopWaiters;
        const bool ended = m_changed.wait_until(lock, deadline, [this] { return m_stopping || !m_inStep; });
        --m_stopWaiters;
        if (!ended) return false;
    }
    return m_port->WaitQueuedWorkDone(deadline);
}

// Requests add up: asking for 3 while 2 are outstanding makes 5, and this returns after all five.
// A stop during the wait returns false, and a finished driver zeroes the count, which counts as
// done.
bool PluggedDevice::RunSteps(std::uint32_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    {
        std::unique_lock lock(m_mutex);
        m_stepsWanted += count;
        m_changed.notify_all();
        if (!m_changed.wait_until(lock, deadline, [this] { return m_stopping || m_stepsWanted == 0; })) {
            return false;
        }
        if (m_stopping) return false;
    }
    return m_port->WaitQueuedWorkDone(deadline);
}

void PluggedDevice::SetRate(double rate) {
    {
        std::lock_guard lock(m_mutex);
        m_workload.rate = rate;
    }
    m_changed.notify_all();
}

bool PluggedDevice::Running() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool PluggedDevice::WaitEnumerated(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // True on failed enumeration too.
    return m_changed.wait_for(lock, timeout, [this] { return m_enumerationDone; });
}

void PluggedDevice::WorkloadThread() {
    // One generator, seeded from the settings, serves Start and every Step, so the same seed
    // repeats the same sequence.
    std::mt19937_64 random(m_workload.seed);
    const NTSTATUS enumerated = Enumerate(*m_function, m_enumerated);
    if (NT_SUCCESS(enumerated)) m_driver->Start(*m_function, m_enumerated, random);
    {
        std::lock_guard lock(m_mutex);
        m_enumerationDone = true;
    }
    m_changed.notify_all();
    // After a failed enumeration the thread only waits for the stop so the join returns; Shutdown
    // is not called.
    if (!NT_SUCCESS(enumerated)) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopping; });
        return;
    }

    std::unique_lock lock(m_mutex);
    Clock::time_point started = Clock::now();
    std::uint64_t steps = 0;
    double rate = m_workload.rate;
    bool wasRunning = false;
    // The lock is released during Step so control calls and RunSteps are not blocked by a long
    // step.
    const auto step = [&] {
        m_inStep = true;
        lock.unlock();
        m_driver->Step(*m_function, m_enumerated, random);
        lock.lock();
        m_inStep = false;
        // Only a stop waits for the end of a step; waking no one else (a caller of RunSteps
        // waits for the last step only) keeps fast workloads fast.
        if (m_stopWaiters != 0) m_changed.notify_all();
    };
    bool goneTold = false;
    for (;;) {
        if (!goneTold && m_stepsWanted == 0 && m_driver->DeviceGone()) {
            // Told once the steps asked for are answered, so that their command ends first.
            goneTold = true;
            if (m_onGone) m_onGone();
        }
        // Sleeps until there is something to do: a stop, a running workload or requested steps.
        m_changed.wait(lock, [this] { return m_stopping || m_running || m_stepsWanted > 0; });
        if (m_stopping) break;
        if (m_stepsWanted > 0) {
            // Steps asked for from outside run at once, whatever the pace; none past the end.
            if (m_driver->Finished()) {
                m_stepsWanted = 0;
            } else {
                step();
                --m_stepsWanted;
            }
            // Wakes RunSteps callers once, when their count reaches zero.
            if (m_stepsWanted == 0) m_changed.notify_all();
            continue;
        }
        if (!wasRunning || rate != m_workload.rate) {
            // A (re)start or a new rate paces from now.
            started = Clock::now();
            steps = 0;
            rate = m_workload.rate;
            wasRunning = true;
        }
        // Once the duration has passed since the pacing start, the workload stops by itself; a
        // later start paces afresh.
        if (m_workload.durationSeconds > 0 &&
            Clock::now() - started >= std::chrono::duration<double>(m_workload.durationSeconds)) {
            m_running = false;
            wasRunning = false;
            continue;
        }
        // A rate of 0 skips the wait and steps back to back.
        if (rate > 0) {
            // Step n is due n/rate seconds after the start: at rate 10, step 25 is due 2.5 s
            // later. A true wait result means a stop, pause or requested step interrupted it, so
            // the loop re-evaluates; a timeout falls through to the step.
            const auto due = started + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(static_cast<double>(steps) / rate));
            if (m_changed.wait_until(lock, due,
                                     [this] { return m_stopping || !m_running || m_stepsWanted > 0; })) {
                if (!m_running) wasRunning = false;
                continue;
            }
        }
        step();
        ++steps;
        if (m_driver->Finished()) {
            m_running = false;
            wasRunning = false;
        }
    }
    // Shutdown runs unlocked, only after a successful enumeration and a stop.
    lock.unlock();
    m_driver->Shutdown(*m_function, m_enumerated);
}

}  // namespace tenrec::usbsim
