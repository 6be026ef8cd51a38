// IRPs through a stack of three devices: completion routines in stack order,
// pending propagation, STATUS_MORE_PROCESSING_REQUIRED, synchronous forwarding,
// completion from another thread, and what the I/O manager does at the end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/control_codes.h"
#include "tests/platform/kernel/kernel_test_support.h"

namespace tenrec::kernel {
namespace {

using testing::Complete;
using testing::TestDevice;

// What one completion routine saw.
struct Seen {
    // Name from the RoutineContext that recorded this entry, such as "top", "middle" or
    // "originator"; tests join these names to check the order.
    std::string who;
    // Device object the I/O manager passed to the routine: the device of the stack location above
    // the one holding the routine, or nullptr when there is none.
    PDEVICE_OBJECT device;
    // The IRP's PendingReturned flag at the moment the routine ran.
    bool pendingReturned;
};

// Shared record of every completion routine call; the mutex is needed because routines run on the
// test thread, on BottomPendsAndCompletesLater's worker threads and on the completer thread in
// ManyThreadsSendWhileAnotherCompletes.
struct Journal {
    std::mutex mutex;
    std::vector<Seen> seen;
    void Add(std::string who, PDEVICE_OBJECT device, PIRP irp) {
        std::lock_guard lock(mutex);
        seen.push_back({std::move(who), device, irp->PendingReturned != 0});
    }
};

// Settings that Record reads through its context pointer; only the pointer is stored in the stack
// location, so the object must outlive the IRP's completion.
struct RoutineContext {
    Journal* journal;
    std::string who;
    // Whether Record marks its own location pending when the layer below pended, so that the next
    // routine up also sees PendingReturned.
    bool propagatePending;
    // What Record returns: STATUS_SUCCESS lets completion go on upward, while
    // STATUS_MORE_PROCESSING_REQUIRED stops it, so the test still owns the IRP and must free it
    // with IoFreeIrp.
    NTSTATUS result;
};

// The one completion routine every layer uses: it journals the call, optionally passes pending
// upward, then returns the configured status.
NTSTATUS Record(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    auto* c = static_cast<RoutineContext*>(context);
    c->journal->Add(c->who, device, irp);
    // Without this mark a routine that lets completion continue hides the lower layer's pending
    // from the layer above (see ARoutineThatDoesNotPropagateHidesPendingFromTheLayerAbove).
    if (c->propagatePending && irp->PendingReturned != 0) {
        IoMarkIrpPending(irp);
    }
    return c->result;
}

// Builds one driver with three devices stacked top over middle over bottom; each test replaces the
// dispatch lambdas it needs before sending IRPs.
class IrpFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Baseline count of live "Irp "-tagged blocks, compared in TearDown to catch an IRP that
        // was never freed.
        m_irpsBefore = PoolUsage(PoolTag("Irp ")).blocks;
        m_driver = testing::LoadTestDriver(u"IrpFlow");
        ASSERT_NE(m_driver, nullptr);
        for (TestDevice* device : {&m_bottom, &m_middle, &m_top}) {
            ASSERT_EQ(testing::CreateTestDevice(m_driver, *device), STATUS_SUCCESS);
        }
        // Middle goes onto bottom first, then top onto middle, so top.lower is the middle device
        // and the top's StackSize covers all three layers.
        testing::Attach(m_middle, m_bottom);
        testing::Attach(m_top, m_middle);
        // By default the middle skips its location, so the bottom reuses the location the middle
        // received and the middle adds no routine.
        m_middle.dispatch = [this](PDEVICE_OBJECT, PIRP irp) {
            IoSkipCurrentIrpStackLocation(irp);
            return IoCallDriver(m_middle.lower, irp);
        };
        // By default the top copies its location to the next one and sets Record with m_topRoutine
        // there, to run on success, error and cancel.
        m_top.dispatch = [this](PDEVICE_OBJECT, PIRP irp) {
            IoCopyCurrentIrpStackLocationToNext(irp);
            IoSetCompletionRoutine(irp, Record, &m_topRoutine, TRUE, TRUE, TRUE);
            return IoCallDriver(m_top.lower, irp);
        };
    }

    // Worker threads are joined first so no completion can still be running while the devices are
    // detached and deleted.
    void TearDown() override {
        for (auto& thread : m_threads) {
            thread.join();
        }
        // IoDetachDevice takes the lower device: this detaches the top from the middle, then the
        // middle from the bottom.
        IoDetachDevice(m_middle.self);
        IoDetachDevice(m_bottom.self);
        for (TestDevice* device : {&m_top, &m_middle, &m_bottom}) {
            IoDeleteDevice(device->self);
        }
        EXPECT_EQ(UnloadDriver(m_driver), STATUS_SUCCESS);
        // Runs after unload, so every IRP a test built or allocated must have been released by
        // then.
        EXPECT_EQ(PoolUsage(PoolTag("Irp ")).blocks, m_irpsBefore) << "an IRP was not freed";
    }

    // The bottom completes later, on another thread, at DISPATCH_LEVEL as a bus driver's DPC would.
    void BottomPendsAndCompletesLater(NTSTATUS status) {
        // The status and Information 7 are what the worker's Complete reports; tests join the
        // thread through m_threads, or leave that to TearDown.
        m_bottom.dispatch = [this, status](PDEVICE_OBJECT, PIRP irp) {
            // Marked before the worker starts, so the worker can never complete the IRP ahead of
            // the pending mark.
            IoMarkIrpPending(irp);
            m_threads.emplace_back([irp, status] {
                // Delays completion so that it normally happens after the whole dispatch chain has
                // returned STATUS_PENDING.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                KIRQL old = PASSIVE_LEVEL;
                KeRaiseIrql(DISPATCH_LEVEL, &old);
                Complete(irp, status, 7);
                KeLowerIrql(old);
            });
            return STATUS_PENDING;
        };
    }

    // Sends an IRP the test owns, with its own completion routine above the top device.
    NTSTATUS SendOwnIrp(RoutineContext& originator, PIRP& irp) {
        // Allocates exactly the top's StackSize, so the originator gets no location of its own and
        // its routine goes into the top's location; the caller frees the IRP through the irp
        // out-parameter.
        irp = IoAllocateIrp(m_top.self->StackSize, FALSE);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_NE(irp, nullptr);
        // A preset status that the bottom's Complete must overwrite, so a stale status cannot pass
        // for a result.
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
        stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, Record, &originator, TRUE, TRUE, TRUE);
        return IoCallDriver(m_top.self, irp);
    }

    PDRIVER_OBJECT m_driver = nullptr;
    TestDevice m_bottom;
    TestDevice m_middle;
    TestDevice m_top;
    Journal m_journal;
    // Propagates pending and returns STATUS_SUCCESS, so completion goes on to the originator's
    // routine; some tests turn propagation off.
    RoutineContext m_topRoutine{&m_journal, "top", true, STATUS_SUCCESS};
    // Filled by BottomPendsAndCompletesLater; tests that join a thread early also clear the vector
    // so TearDown does not join it a second time.
    std::vector<std::thread> m_threads;
    std::int64_t m_irpsBefore = 0;
};

TEST_F(IrpFlowTest, SynchronousCompletionRunsRoutinesBottomUpWithTheirOwnDevices) {
    // The bottom completes inside its own dispatch, so every routine has run before IoCallDriver
    // returns and nothing is pending.
    m_bottom.dispatch = [](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS, 3); };
    // Stops completion at the end so the test can read IoStatus before freeing the IRP.
    RoutineContext originator{&m_journal, "originator", false, STATUS_MORE_PROCESSING_REQUIRED};
    PIRP irp = nullptr;
    EXPECT_EQ(SendOwnIrp(originator, irp), STATUS_SUCCESS);

    ASSERT_EQ(m_journal.seen.size(), 2u);
    EXPECT_EQ(m_journal.seen[0].who, "top");
    EXPECT_EQ(m_journal.seen[0].device, m_top.self) << "a routine gets the device of the driver that set it";
    EXPECT_FALSE(m_journal.seen[0].pendingReturned);
    EXPECT_EQ(m_journal.seen[1].who, "originator");
    EXPECT_EQ(m_journal.seen[1].device, nullptr) << "the originator has no stack location of its own";
    // The 3 comes from the bottom's Complete and passes through every routine unchanged.
    EXPECT_EQ(irp->IoStatus.Information, 3u);
    IoFreeIrp(irp);
}

TEST_F(IrpFlowTest, EveryLayerWithARoutineRunsInStackOrder) {
    // The middle now sets its own routine as well, so three routines are stacked: middle's is
    // lowest, then top's, then the originator's.
    RoutineContext middleRoutine{&m_journal, "middle", true, STATUS_SUCCESS};
    m_middle.dispatch = [&](PDEVICE_OBJECT, PIRP irp) {
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, Record, &middleRoutine, TRUE, TRUE, TRUE);
        return IoCallDriver(m_middle.lower, irp);
    };
    // Completes at once with Information 0; only the order of the routines is checked here.
    m_bottom.dispatch = [](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); };
    RoutineContext originator{&m_journal, "originator", false, STATUS_MORE_PROCESSING_REQUIRED};
    PIRP irp = nullptr;
    (void)SendOwnIrp(originator, irp);
    ASSERT_EQ(m_journal.seen.size(), 3u);
    // Bottom-up order gives "middle" + "top" + "originator".
    EXPECT_EQ(m_journal.seen[0].who + m_journal.seen[1].who + m_journal.seen[2].who, "middletoporiginator");
    EXPECT_EQ(m_journal.seen[0].device, m_middle.self);
    IoFreeIrp(irp);
}

TEST_F(IrpFlowTest, PendingFromAnotherThreadPropagatesThroughTheRoutines) {
    BottomPendsAndCompletesLater(STATUS_SUCCESS);
    RoutineContext originator{&m_journal, "originator", false, STATUS_MORE_PROCESSING_REQUIRED};
    PIRP irp = nullptr;
    // The top returns the lower driver's STATUS_PENDING, having marked nothing itself.
    EXPECT_EQ(SendOwnIrp(originator, irp), STATUS_PENDING);
    // Joining the worker makes sure both routines have run before the journal is read.
    m_threads.front().join();
    m_threads.clear();
    ASSERT_EQ(m_journal.seen.size(), 2u);
    EXPECT_TRUE(m_journal.seen[0].pendingReturned) << "the bottom marked its (shared) location pending";
    EXPECT_TRUE(m_journal.seen[1].pendingReturned) << "the top's routine propagated it";
    // 7 is the Information that BottomPendsAndCompletesLater's worker reports.
    EXPECT_EQ(irp->IoStatus.Information, 7u);
    IoFreeIrp(irp);
}

TEST_F(IrpFlowTest, ARoutineThatDoesNotPropagateHidesPendingFromTheLayerAbove) {
    BottomPendsAndCompletesLater(STATUS_SUCCESS);
    // The top's routine now returns STATUS_SUCCESS without marking its location, so the originator
    // sees PendingReturned false even though IoCallDriver returned STATUS_PENDING.
    m_topRoutine.propagatePending = false;
    RoutineContext originator{&m_journal, "originator", false, STATUS_MORE_PROCESSING_REQUIRED};
    PIRP irp = nullptr;
    EXPECT_EQ(SendOwnIrp(originator, irp), STATUS_PENDING);
    m_threads.front().join();
    m_threads.clear();
    ASSERT_EQ(m_journal.seen.size(), 2u);
    EXPECT_TRUE(m_journal.seen[0].pendingReturned);
    EXPECT_FALSE(m_journal.seen[1].pendingReturned);
    IoFreeIrp(irp);
}

TEST_F(IrpFlowTest, WithoutRoutinesPendingPropagatesByItself) {
    BottomPendsAndCompletesLater(STATUS_SUCCESS);
    // With both the top and the middle skipping, the bottom's current location is the one holding
    // the originator's routine, so the bottom's own mark is what that routine sees.
    m_top.dispatch = [this](PDEVICE_OBJECT, PIRP irp) {
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(m_top.lower, irp);
    };
    RoutineContext originator{&m_journal, "originator", false, STATUS_MORE_PROCESSING_REQUIRED};
    PIRP irp = nullptr;
    EXPECT_EQ(SendOwnIrp(originator, irp), STATUS_PENDING);
    m_threads.front().join();
    m_threads.clear();
    ASSERT_EQ(m_journal.seen.size(), 1u);
    EXPECT_TRUE(m_journal.seen[0].pendingReturned);
    IoFreeIrp(irp);
}

// The top forwards synchronously: its routine stops the completion, it waits, then completes again.
NTSTATUS SignalAndStop(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    if (irp->PendingReturned != 0) {
        (void)KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    }
    return STATUS_MORE_PROCESSING_REQUIRED;
}

TEST_F(IrpFlowTest, MoreProcessingRequiredStopsCompletionUntilTheDriverCompletesAgain) {
    // Runs the same synchronous forwarding over both paths: a lower driver that completes inside
    // IoCallDriver and one that completes later on a worker thread.
    for (const bool pend : {false, true}) {
        SCOPED_TRACE(pend ? "lower driver pends" : "lower driver completes at once");
        m_journal.seen.clear();
        if (pend) {
            // STATUS_CANCELLED is a status the top can recognise as the lower driver's, distinct
            // from the STATUS_SUCCESS it completes with afterward.
            BottomPendsAndCompletesLater(STATUS_CANCELLED);
        } else {
            m_bottom.dispatch = [](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_CANCELLED); };
        }
        bool sawLowerStatus = false;
        m_top.dispatch = [&](PDEVICE_OBJECT, PIRP irp) {
            // Lives on the dispatch's stack; that holds because the routine either runs before
            // IoCallDriver returns or is waited for below.
            KEVENT lowerDone;
            KeInitializeEvent(&lowerDone, NotificationEvent, FALSE);
            IoCopyCurrentIrpStackLocationToNext(irp);
            IoSetCompletionRoutine(irp, SignalAndStop, &lowerDone, TRUE, TRUE, TRUE);
            NTSTATUS status = IoCallDriver(m_top.lower, irp);
            // Waits only on STATUS_PENDING: on synchronous completion the routine ran without
            // signalling, so waiting would block for ever.
            if (status == STATUS_PENDING) {
                (void)KeWaitForSingleObject(&lowerDone, Executive, KernelMode, FALSE, nullptr);
                // After a pend, IoCallDriver returned only STATUS_PENDING, so the lower status is
                // read from the IRP.
                status = irp->IoStatus.Status;
            }
            sawLowerStatus = status == STATUS_CANCELLED;
            EXPECT_TRUE(m_journal.seen.empty()) << "nothing above the top may run before it completes again";
            // The second completion resumes above the top: the originator's routine sees
            // STATUS_SUCCESS with Information 11.
            return Complete(irp, STATUS_SUCCESS, 11);
        };
        RoutineContext originator{&m_journal, "originator", false, STATUS_MORE_PROCESSING_REQUIRED};
        PIRP irp = nullptr;
        EXPECT_EQ(SendOwnIrp(originator, irp), STATUS_SUCCESS);
        EXPECT_TRUE(sawLowerStatus);
        ASSERT_EQ(m_journal.seen.size(), 1u);
        EXPECT_EQ(m_journal.seen[0].who, "originator");
        EXPECT_EQ(irp->IoStatus.Status, STATUS_SUCCESS);
        EXPECT_EQ(irp->IoStatus.Information, 11u);
        IoFreeIrp(irp);
        // Joins the pending iteration's worker before the vector is cleared, so TearDown has
        // nothing left to join.
        for (auto& thread : m_threads) {
            thread.join();
        }
        m_threads.clear();
    }
}

TEST_F(IrpFlowTest, RoutinesRunOnlyForTheOutcomesTheyAskFor) {
    // One case of the on-success and on-error flags given to IoSetCompletionRoutine, with the
    // cancel flag false; runs tells whether the top's routine should record an entry.
    struct Case {
        NTSTATUS status;
        bool onSuccess;
        bool onError;
        bool runs;
    };
    for (const Case& c :
         {Case{STATUS_SUCCESS, true, false, true}, Case{STATUS_SUCCESS, false, true, false},
          Case{STATUS_UNSUCCESSFUL, false, true, true}, Case{STATUS_UNSUCCESSFUL, true, false, false}}) {
        m_journal.seen.clear();
        // Captures c by reference; that is fine because each IRP completes within its own
        // iteration.
        m_bottom.dispatch = [&](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, c.status); };
        m_top.dispatch = [&](PDEVICE_OBJECT, PIRP irp) {
            IoCopyCurrentIrpStackLocationToNext(irp);
            IoSetCompletionRoutine(irp, Record, &m_topRoutine, c.onSuccess ? TRUE : FALSE,
                                   c.onError ? TRUE : FALSE, FALSE);
            return IoCallDriver(m_top.lower, irp);
        };
        RoutineContext originator{&m_journal, "originator", false, STATUS_MORE_PROCESSING_REQUIRED};
        PIRP irp = nullptr;
        (void)SendOwnIrp(originator, irp);
        EXPECT_EQ(m_journal.seen.size(), c.runs ? 2u : 1u) << std::hex << c.status;
        IoFreeIrp(irp);
    }
}

TEST_F(IrpFlowTest, SendIrpToStackReachesTheTopAndWaitsForAPendingCompletion) {
    BottomPendsAndCompletesLater(STATUS_SUCCESS);
    // 0xFF is only an initial value; the comparison below fails if the top's dispatch never ran.
    UCHAR minorSeen = 0xFF;
    m_top.dispatch = [&](PDEVICE_OBJECT, PIRP irp) {
        minorSeen = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
        EXPECT_EQ(irp->IoStatus.Status, STATUS_NOT_SUPPORTED) << "Plug and Play requests start unsupported";
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(m_top.lower, irp);
    };
    // Given the bottom device, yet the top's dispatch is the one that runs; the third argument is
    // the initial status the top checks.
    const IO_STATUS_BLOCK result = SendIrpToStack(
        m_bottom.self,
        [](PIRP, PIO_STACK_LOCATION stack) {
            stack->MajorFunction = IRP_MJ_PNP;
            stack->MinorFunction = IRP_MN_START_DEVICE;
        },
        STATUS_NOT_SUPPORTED);
    EXPECT_EQ(minorSeen, IRP_MN_START_DEVICE);
    EXPECT_EQ(result.Status, STATUS_SUCCESS);
    // Result only arrives after the worker completes, so this shows SendIrpToStack waited for the
    // pended IRP.
    EXPECT_EQ(result.Information, 7u);
}

TEST_F(IrpFlowTest, BufferedDeviceControlCopiesOutputBackOnlyWithoutAnError) {
    // STATUS_BUFFER_OVERFLOW is a warning and STATUS_INVALID_BUFFER_SIZE an error under NT_ERROR,
    // so output is copied back for the first two statuses only.
    for (const NTSTATUS status : {STATUS_SUCCESS, STATUS_BUFFER_OVERFLOW, STATUS_INVALID_BUFFER_SIZE}) {
        m_bottom.dispatch = [status](PDEVICE_OBJECT, PIRP irp) {
            PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
            EXPECT_EQ(stack->Parameters.DeviceIoControl.InputBufferLength, 4u);
            EXPECT_EQ(stack->Parameters.DeviceIoControl.OutputBufferLength, 8u);
            auto* buffer = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
            EXPECT_EQ(std::memcmp(buffer, "ping", 4), 0);
            std::memcpy(buffer, "pongpong", 8);
            // The reported 100 exceeds the output, so only 8 bytes may be copied.
            return Complete(irp, status, 100);  // more than the output: only 8 bytes may be copied
        };
        char input[4] = {'p', 'i', 'n', 'g'};
        char output[8] = {};
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        IO_STATUS_BLOCK iosb{};
        PIRP irp = IoBuildDeviceIoControlRequest(protocol::IOCTL_ZEB_MONITOR_STATUS, m_top.self, input, 4,
                                                 output, 8, FALSE, &event, &iosb);
        ASSERT_NE(irp, nullptr);
        // Returns the status directly because the bottom completes synchronously; the event is
        // signalled by then.
        EXPECT_EQ(IoCallDriver(m_top.self, irp), status);
        EXPECT_EQ(KeReadStateEvent(&event), 1);
        EXPECT_EQ(iosb.Status, status);
        EXPECT_EQ(iosb.Information, 100u);
        // When output is not copied, the caller's zero-initialised buffer stays eight zero bytes.
        EXPECT_EQ(std::string(output, 8), NT_ERROR(status) ? std::string(8, '\0') : "pongpong")
            << std::hex << status;
    }
    // After all three iterations no block tagged "IoSB" may still be live.
    EXPECT_EQ(PoolUsage(PoolTag("IoSB")).blocks, 0);
}

TEST_F(IrpFlowTest, InternalControlOfAUrbLeavesTheCodeReadableBesideArgument1) {
    ULONG codeSeen = 0;
    PVOID urbSeen = nullptr;
    m_bottom.dispatch = [&](PDEVICE_OBJECT, PIRP irp) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        codeSeen = stack->Parameters.DeviceIoControl.IoControlCode;
        urbSeen = stack->Parameters.Others.Argument1;
        return Complete(irp, STATUS_SUCCESS);
    };
    URB urb{};
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, m_top.self, nullptr, 0, nullptr,
                                             0, TRUE, &event, &iosb);
    ASSERT_NE(irp, nullptr);
    // Set in the next location before sending; that location becomes the top's current one, and
    // the top's copy and the middle's skip carry Argument1 to the bottom.
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &urb;
    EXPECT_EQ(IoCallDriver(m_top.self, irp), STATUS_SUCCESS);
    EXPECT_EQ(codeSeen, IOCTL_INTERNAL_USB_SUBMIT_URB);
    EXPECT_EQ(urbSeen, &urb);
}

// Called with the cancel spin lock held; it releases the lock at irp->CancelIrql before
// completing, with the status the test checks afterward.
void CancelPending(PDEVICE_OBJECT, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    Complete(irp, STATUS_CANCELLED);
}

TEST_F(IrpFlowTest, CancellingAPendingIrpRunsItsCancelRoutine) {
    PIRP held = nullptr;
    m_bottom.dispatch = [&](PDEVICE_OBJECT, PIRP irp) {
        IoMarkIrpPending(irp);
        (void)IoSetCancelRoutine(irp, CancelPending);
        held = irp;
        return STATUS_PENDING;
    };
    RoutineContext originator{&m_journal, "originator", false, STATUS_MORE_PROCESSING_REQUIRED};
    PIRP irp = nullptr;
    ASSERT_EQ(SendOwnIrp(originator, irp), STATUS_PENDING);
    ASSERT_EQ(held, irp);
    // TRUE because a cancel routine was set; that routine completes the IRP before IoCancelIrp
    // returns, so both routines have already run.
    EXPECT_TRUE(IoCancelIrp(irp));
    ASSERT_EQ(m_journal.seen.size(), 2u);
    EXPECT_EQ(irp->IoStatus.Status, STATUS_CANCELLED);
    EXPECT_EQ(irp->Cancel, TRUE);
    EXPECT_FALSE(IoCancelIrp(irp)) << "the routine is used up";
    IoFreeIrp(irp);
}

TEST_F(IrpFlowTest, ManyThreadsSendWhileAnotherCompletes) {
    // Odd requests pend and are completed by one completer thread; even ones complete at once.
    std::mutex queueMutex;
    std::vector<PIRP> queue;
    std::atomic<bool> done{false};
    m_bottom.dispatch = [&](PDEVICE_OBJECT, PIRP irp) {
        auto* urb = static_cast<URB*>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
        // For example, sender 1 at i = 3 sends Function 1003, which is odd, so it is queued for
        // the completer.
        if (urb->UrbHeader.Function % 2 == 0) {
            return Complete(irp, STATUS_SUCCESS, urb->UrbHeader.Function);
        }
        IoMarkIrpPending(irp);
        std::lock_guard lock(queueMutex);
        queue.push_back(irp);
        return STATUS_PENDING;
    };
    std::thread completer([&] {
        while (!done) {
            std::vector<PIRP> batch;
            {
                std::lock_guard lock(queueMutex);
                // Takes the whole queue under the lock, then completes outside it, so dispatching
                // senders are not blocked while IRPs complete.
                batch.swap(queue);
            }
            for (PIRP irp : batch) {
                auto* urb = static_cast<URB*>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
                Complete(irp, STATUS_SUCCESS, urb->UrbHeader.Function);
            }
            std::this_thread::yield();
        }
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            // t * 1000 + i reaches at most 3999, which fits in USHORT.
            for (USHORT i = 0; i < 1000; ++i) {
                URB urb{};
                urb.UrbHeader.Function = static_cast<USHORT>(t * 1000 + i);
                KEVENT event;
                KeInitializeEvent(&event, NotificationEvent, FALSE);
                IO_STATUS_BLOCK iosb{};
                PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, m_top.self, nullptr,
                                                         0, nullptr, 0, TRUE, &event, &iosb);
                IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &urb;
                // Waits only on STATUS_PENDING; a synchronous completion has already filled iosb
                // before IoCallDriver returns.
                if (IoCallDriver(m_top.self, irp) == STATUS_PENDING) {
                    (void)KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
                }
                // Each IRP must report its own Function back, which would catch a completion
                // delivered into another sender's IRP.
                if (iosb.Information != urb.UrbHeader.Function) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    // Every sender waited for its pended IRPs, so the queue is empty by now and the completer can
    // stop.
    done = true;
    completer.join();
    EXPECT_EQ(wrong, 0);
    std::lock_guard lock(m_journal.mutex);
    // 4 senders times 1000 IRPs, each passing the top's routine once; built IRPs carry no
    // originator routine.
    EXPECT_EQ(m_journal.seen.size(), 4000u);
}

using IrpFlowDeathTest = IrpFlowTest;

TEST_F(IrpFlowDeathTest, DriverFaultsStopTheMachine) {
    // Threadsafe style re-runs the test binary for each death check, rather than forking a process
    // that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The middle now copies instead of skipping, so the stack's three locations are all used by
    // the time the bottom runs.
    m_middle.dispatch = [this](PDEVICE_OBJECT, PIRP irp) {
        IoCopyCurrentIrpStackLocationToNext(irp);
        return IoCallDriver(m_middle.lower, irp);
    };
    m_bottom.dispatch = [](PDEVICE_OBJECT, PIRP irp) {
        IoCopyCurrentIrpStackLocationToNext(irp);  // the bottom has no location below it
        return STATUS_SUCCESS;
    };
    // The bottom's copy goes past the last location, which must stop the machine with
    // NO_MORE_IRP_STACK_LOCATIONS.
    EXPECT_DEATH((void)SendIrpToStack(
                     m_top.self, [](PIRP, PIO_STACK_LOCATION stack) { stack->MajorFunction = IRP_MJ_READ; }),
                 "NO_MORE_IRP_STACK_LOCATIONS");
    // The bottom now completes normally, so the only fault left is an allocated IRP with no
    // originator routine; the top's routine returns STATUS_SUCCESS, and completion reaching its
    // end is fatal.
    m_bottom.dispatch = [](PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); };
    EXPECT_DEATH(
        {
            PIRP irp = IoAllocateIrp(m_top.self->StackSize, FALSE);
            IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
            (void)IoCallDriver(m_top.self, irp);
        },
        "must return STATUS_MORE_PROCESSING_REQUIRED");
}

}  // namespace
}  // namespace tenrec::kernel
