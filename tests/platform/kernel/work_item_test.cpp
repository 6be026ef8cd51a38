// Work items run at passive level on the system worker thread, in order, and
// keep their device object alive until they have run.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "tests/platform/kernel/kernel_test_support.h"

namespace tenrec::kernel {
namespace {

// State shared by all routines of one test, guarded by mutex. When freeMe is set, the next routine
// to run frees that work item and clears the field.
struct Log {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<KIRQL> levels;
    std::vector<std::thread::id> threads;
    PIO_WORKITEM freeMe = nullptr;
};

struct ItemContext {
    Log* log;
    int number;
};

// Records the item's number, the IRQL and the running thread under the log's mutex, so orders and
// levels can be compared after WaitForWorkItems.
void Routine(PDEVICE_OBJECT, PVOID context) {
    auto* item = static_cast<ItemContext*>(context);
    std::lock_guard lock(item->log->mutex);
    item->log->order.push_back(item->number);
    item->log->levels.push_back(KeGetCurrentIrql());
    item->log->threads.push_back(std::this_thread::get_id());
    if (item->log->freeMe != nullptr) {
        IoFreeWorkItem(item->log->freeMe);  // a routine may free its own work item
        item->log->freeMe = nullptr;
    }
}

// Every test gets a fresh driver and device. TearDown drains queued items before unloading, then
// requires no pool blocks tagged "IoWk", so every allocated work item must have been freed by
// then.
class WorkItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_driver = testing::LoadTestDriver(u"Worker");
        ASSERT_EQ(testing::CreateTestDevice(m_driver, m_device), STATUS_SUCCESS);
    }
    void TearDown() override {
        WaitForWorkItems();
        EXPECT_EQ(UnloadDriver(m_driver), STATUS_SUCCESS);
        EXPECT_EQ(PoolUsage(PoolTag("IoWk")).blocks, 0);
    }
    PDRIVER_OBJECT m_driver = nullptr;
    testing::TestDevice m_device;
};

// Items are queued at DISPATCH_LEVEL but only run after the level is lowered. They run in queue
// order, at PASSIVE_LEVEL, on a thread other than the test's. The items are freed only after
// WaitForWorkItems, once their routines have finished.
TEST_F(WorkItemTest, QueuedFromDispatchLevelRunsInOrderAtPassiveLevelElsewhere) {
    Log log;
    std::vector<ItemContext> contexts{{&log, 1}, {&log, 2}, {&log, 3}};
    std::vector<PIO_WORKITEM> items;
    KIRQL old = PASSIVE_LEVEL;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (ItemContext& context : contexts) {
        items.push_back(IoAllocateWorkItem(m_device.self));
        ASSERT_NE(items.back(), nullptr);
        IoQueueWorkItem(items.back(), Routine, DelayedWorkQueue, &context);
    }
    KeLowerIrql(old);
    WaitForWorkItems();
    EXPECT_EQ(log.order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(log.levels, (std::vector<KIRQL>(3, PASSIVE_LEVEL)));
    EXPECT_NE(log.threads.front(), std::this_thread::get_id());
    for (PIO_WORKITEM item : items) {
        IoFreeWorkItem(item);
    }
    IoDeleteDevice(m_device.self);
}

TEST_F(WorkItemTest, AQueuedItemKeepsItsDeletedDeviceUntilItHasRun) {
    Log log;
    ItemContext context{&log, 1};
    PIO_WORKITEM item = IoAllocateWorkItem(m_device.self);
    ASSERT_NE(item, nullptr);
    log.freeMe = item;
    const std::int64_t devicesBefore = PoolUsage(PoolTag("Devo")).blocks;
    {
        // Holding log.mutex keeps Routine blocked at its lock, so the device is deleted while the
        // item is still queued or running. The unchanged "Devo" count shows the queued item still
        // holds the device object.
        std::lock_guard hold(log.mutex);  // the routine cannot finish before the device is deleted
        IoQueueWorkItem(item, Routine, DelayedWorkQueue, &context);
        IoDeleteDevice(m_device.self);
        EXPECT_EQ(PoolUsage(PoolTag("Devo")).blocks, devicesBefore);
    }
    WaitForWorkItems();
    // Once the item has run, the device object is released, one block fewer. Routine freed the
    // item itself through freeMe, which keeps TearDown's "IoWk" check at zero.
    EXPECT_EQ(PoolUsage(PoolTag("Devo")).blocks, devicesBefore - 1);
    EXPECT_EQ(log.order, std::vector<int>{1});
}

}  // namespace
}  // namespace tenrec::kernel
