/*
 * Runs queued work items on one lazily started worker thread, in the order they were queued.
 * IoQueueWorkItem checks the IRQL, takes a reference on the item's device object and appends the
 * item. The thread clears the item's Queued flag, runs the routine without the lock held, requires
 * PASSIVE_LEVEL on return and drops the reference. m_outstanding counts items from queueing until
 * their routine returns, which is what WaitForWorkItems waits on.
 */
#include "platform/kernel/work_item.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/pool.h"

namespace tenrec::kernel {

// The item's routine and context are overwritten at each queueing, while DeviceObject is set once
// at allocation.
struct IO_WORKITEM {
    PDEVICE_OBJECT DeviceObject;
    PIO_WORKITEM_ROUTINE Routine;
    PVOID Context;
    bool Queued;  // guarded by the queue's mutex
};

namespace {

constexpr ULONG kWorkItemTag = PoolTag("IoWk");

class WorkQueue {
public:
    // Sets the stop flag under the lock, then wakes and joins the worker, which first drains any
    // items still queued.
    ~WorkQueue() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    void Queue(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, PVOID context) {
        {
            std::lock_guard lock(m_mutex);
            // Checked and set under the mutex, so a concurrent second queueing of the same item is
            // caught.
            if (item->Queued) {
                KeBugCheckEx(INVALID_WORK_QUEUE_ITEM, "work item queued twice",
                             reinterpret_cast<ULONG_PTR>(item));
            }
            item->Queued = true;
            item->Routine = routine;
            item->Context = context;
            m_items.push_back(item);
            ++m_outstanding;
            // The thread is started on the first queueing, inside the lock, so two first callers
            // cannot both start one.
            if (!m_thread.joinable()) {
                m_thread = std::thread([this] { Run(); });
            }
        }
        m_wake.notify_all();
    }

    [[nodiscard]] bool IsQueued(PIO_WORKITEM item) {
        std::lock_guard lock(m_mutex);
        return item->Queued;
    }

    void WaitIdle() {
        std::unique_lock lock(m_mutex);
        // Returns only when no item is queued or running, because m_outstanding is decremented
        // after the routine returns.
        m_idle.wait(lock, [this] { return m_outstanding == 0; });
    }

private:
    void Run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_items.empty(); });
            // When stopping is set, the thread exits only once the deque is empty, so pending
            // items still run first.
            if (m_items.empty()) {
                return;
            }
            PIO_WORKITEM item = m_items.front();
            m_items.pop_front();
            // Cleared before the routine runs, so the routine may queue or free its own item.
            item->Queued = false;
            // Copied out first: the routine may free its own work item.
            PDEVICE_OBJECT device = item->DeviceObject;
            PIO_WORKITEM_ROUTINE routine = item->Routine;
            PVOID context = item->Context;
            lock.unlock();
            routine(device, context);
            if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
                KeBugCheckEx(WORKER_THREAD_RETURNED_AT_BAD_IRQL, "work item returned above PASSIVE_LEVEL",
                             reinterpret_cast<ULONG_PTR>(routine), KeGetCurrentIrql());
            }
            // Releases the reference taken in IoQueueWorkItem. It is read from the local copy
            // because the item may already be freed.
            ObDereferenceObject(device);
            lock.lock();
            // Decremented under the relocked mutex, so WaitIdle cannot see zero while a routine is
            // still running.
            if (--m_outstanding == 0) {
                m_idle.notify_all();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<PIO_WORKITEM> m_items;
    std::size_t m_outstanding = 0;  // queued or running
    bool m_stopping = false;
    std::thread m_thread;
};

// A function-local static, created on first use. Its destructor runs at program exit and joins the
// worker.
WorkQueue& SystemWorkQueue() {
    static WorkQueue queue;
    return queue;
}

}  // namespace

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT deviceObject) noexcept {
    auto* item =
        static_cast<PIO_WORKITEM>(ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(IO_WORKITEM), kWorkItemTag));
    if (item != nullptr) {
        item->DeviceObject = deviceObject;
    }
    return item;
}

void IoQueueWorkItem(PIO_WORKITEM ioWorkItem, PIO_WORKITEM_ROUTINE workerRoutine,
                     WORK_QUEUE_TYPE /*queueType*/, PVOID context) noexcept {
    CheckIrqlAtMost(DISPATCH_LEVEL, "IoQueueWorkItem above DISPATCH_LEVEL");
    // Taken before the item is queued, so the device object outlives the routine even if the
    // driver drops its own reference.
    ObReferenceObject(ioWorkItem->DeviceObject);
    SystemWorkQueue().Queue(ioWorkItem, workerRoutine, context);
}

void IoFreeWorkItem(PIO_WORKITEM ioWorkItem) noexcept {
    // IsQueued reads the flag under the queue's mutex. A routine freeing its own item passes this
    // check because the flag was cleared before the call.
    if (SystemWorkQueue().IsQueued(ioWorkItem)) {
        KeBugCheckEx(INVALID_WORK_QUEUE_ITEM, "work item freed while queued",
                     reinterpret_cast<ULONG_PTR>(ioWorkItem));
    }
    ExFreePoolWithTag(ioWorkItem, kWorkItemTag);
}

void WaitForWorkItems() { SystemWorkQueue().WaitIdle(); }

}  // namespace tenrec::kernel
