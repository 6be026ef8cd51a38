#pragma once
// What the I/O manager and the Plug and Play manager do for a requester: build
// a request for a device stack, send it, and finish it when it completes.
// usbsim uses SendIrpToStack to play those managers (start, query, remove);
// function drivers use IoBuildDeviceIoControlRequest as on Windows.

#include <functional>

#include "platform/kernel/device_object.h"
#include "platform/kernel/event.h"
#include "platform/kernel/ntstatus.h"

namespace tenrec::kernel {

/// Builds a (internal) device control request for `deviceObject` with its first stack location
/// filled in. METHOD_BUFFERED: a zeroed system buffer of max(input, output) bytes holding the
/// input, copied back to `outputBuffer` at completion (min(Information, output length) bytes,
/// not on an error status). METHOD_IN/OUT_DIRECT: the input in a system buffer, the output
/// described by Irp->MdlAddress (locked, not yet mapped). METHOD_NEITHER: the caller's buffers
/// (Type3InputBuffer, UserBuffer). When the request completes, `ioStatusBlock` receives its
/// status and `event` is signalled; the IRP is freed by the I/O manager. Wait on `event` when
/// IoCallDriver returns STATUS_PENDING. Returns nullptr when out of memory.
[[nodiscard]] PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject,
                                                 PVOID inputBuffer, ULONG inputBufferLength,
                                                 PVOID outputBuffer, ULONG outputBufferLength,
                                                 BOOLEAN internalDeviceIoControl, PKEVENT event,
                                                 PIO_STATUS_BLOCK ioStatusBlock) noexcept;

/// Sends a request to the top of `deviceObject`'s stack and waits for it to complete, at
/// passive level. `prepare` fills the IRP and its first stack location (major and minor
/// function, parameters, file object). The IRP starts with IoStatus.Status = `initialStatus`
/// (Plug and Play requests start with STATUS_NOT_SUPPORTED, which drivers that do not handle
/// them pass back). Returns the final status and Information (STATUS_INSUFFICIENT_RESOURCES
/// when no IRP could be allocated).
IO_STATUS_BLOCK SendIrpToStack(PDEVICE_OBJECT deviceObject,
                               const std::function<void(PIRP, PIO_STACK_LOCATION)>& prepare,
                               NTSTATUS initialStatus = STATUS_SUCCESS);

}  // namespace tenrec::kernel
