#pragma once
// Work items: a driver queues a routine from any level up to DISPATCH_LEVEL and
// it runs at PASSIVE_LEVEL on the system worker thread (one thread, in queue
// order). A queued item holds a reference on its device object until it has run.

#include "platform/kernel/device_object.h"

namespace tenrec::kernel {

struct IO_WORKITEM;
using PIO_WORKITEM = IO_WORKITEM*;
using PIO_WORKITEM_ROUTINE = void (*)(PDEVICE_OBJECT deviceObject, PVOID context);

enum WORK_QUEUE_TYPE : ULONG { CriticalWorkQueue = 0, DelayedWorkQueue = 1, HyperCriticalWorkQueue = 2 };

/// A work item for `deviceObject` (pool tag "IoWk"); nullptr when out of memory.
[[nodiscard]] PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT deviceObject) noexcept;
/// Queues the item; queueing an item that is already queued is a bug check.
void IoQueueWorkItem(PIO_WORKITEM ioWorkItem, PIO_WORKITEM_ROUTINE workerRoutine, WORK_QUEUE_TYPE queueType,
                     PVOID context) noexcept;
/// Frees the item; allowed from its own routine, a bug check while it is queued.
void IoFreeWorkItem(PIO_WORKITEM ioWorkItem) noexcept;

/// Blocks until every queued work item has run (for tests and usbsim).
void WaitForWorkItems();

}  // namespace tenrec::kernel
