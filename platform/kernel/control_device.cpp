/*
 * Connects a devio socket server to a device object. For each connection, opening sends
 * IRP_MJ_CREATE, each control request becomes a device-control IRP, and hanging up sends
 * IRP_MJ_CLEANUP and IRP_MJ_CLOSE, all on one FILE_OBJECT kept for that connection. Create builds
 * a State that the publication and the three server callbacks share, so the State lives as long as
 * any callback holding it. The State's mutex guards the device pointer and the connection map, and
 * it is always released before an IRP is sent, so driver code never runs under it. The destructor
 * clears the device pointer, which makes later opens fail, then drops the server.
 */
#include "platform/kernel/control_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>

#include "platform/devio/devio.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/pool.h"

namespace tenrec::kernel {

// Each callback lambda captures its own shared_ptr to this, so it outlives the publication while
// callbacks still hold it.
struct ControlPublication::State {
    std::mutex mutex;
    PDEVICE_OBJECT device = nullptr;                // nullptr once the publication is retired
    // A connection is entered here only after its IRP_MJ_CREATE succeeded. Close removes it before
    // sending cleanup and close.
    std::map<std::uint64_t, PFILE_OBJECT> handles;  // open handles by connection
};

namespace {

constexpr ULONG kFileObjectTag = PoolTag("File");

// Converts the errno reported by devio::Serve into a status for Create. For example, EEXIST gives
// STATUS_OBJECT_NAME_COLLISION, and any unlisted value, including 0, gives STATUS_UNSUCCESSFUL.
NTSTATUS StatusForErrno(int error) noexcept {
    switch (error) {
        case EADDRINUSE:
        case EEXIST:
            return STATUS_OBJECT_NAME_COLLISION;
        case ENAMETOOLONG:
            return STATUS_NAME_TOO_LONG;
        case EACCES:
        case EPERM:
            return STATUS_ACCESS_DENIED;
        case ENOENT:
        case ENOTDIR:
            return STATUS_OBJECT_PATH_NOT_FOUND;
        default:
            return STATUS_UNSUCCESSFUL;
    }
}

// Sends a request of `majorFunction` to the file object's device. The lambda records the file
// object in the stack location and as the IRP's original file object, so the driver sees the
// handle it opened.
IO_STATUS_BLOCK SendFileRequest(PFILE_OBJECT fileObject, UCHAR majorFunction) {
    return SendIrpToStack(fileObject->DeviceObject, [&](PIRP irp, PIO_STACK_LOCATION stack) {
        stack->MajorFunction = majorFunction;
        stack->FileObject = fileObject;
        irp->Tail.Overlay.OriginalFileObject = fileObject;
    });
}

// Checks the device and takes a reference under the lock, then allocates the file object and sends
// the create request outside the lock. Every failure after the reference is taken undoes what was
// taken, so a reference stays held only by a handle in the map.
NTSTATUS Open(ControlPublication::State& state, std::uint64_t connection) {
    PDEVICE_OBJECT device = nullptr;
    {
        std::lock_guard lock(state.mutex);
        device = state.device;
        // A retired publication, or a device still flagged as initializing, refuses the open.
        if (device == nullptr || (device->Flags & DO_DEVICE_INITIALIZING) != 0) {
            return STATUS_NO_SUCH_DEVICE;
        }
        // An exclusive device accepts a new handle only while the map holds none.
        if ((device->Flags & DO_EXCLUSIVE) != 0 && !state.handles.empty()) {
            return STATUS_ACCESS_DENIED;
        }
        // The reference is taken while the locked pointer is still current, which keeps the device
        // alive through the create request after the lock is dropped.
        ObReferenceObject(device);
    }
    auto* fileObject =
        static_cast<PFILE_OBJECT>(ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(FILE_OBJECT), kFileObjectTag));
    if (fileObject == nullptr) {
        ObDereferenceObject(device);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    fileObject->Type = IO_TYPE_FILE;
    fileObject->Size = static_cast<CSHORT>(sizeof(FILE_OBJECT));
    fileObject->DeviceObject = device;
    const NTSTATUS status = SendFileRequest(fileObject, IRP_MJ_CREATE).Status;
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(fileObject, kFileObjectTag);
        ObDereferenceObject(device);
        return status;
    }
    // The handle becomes visible to Control and Close only after the driver accepted the create.
    std::lock_guard lock(state.mutex);
    state.handles[connection] = fileObject;
    return status;
}

// Finds the file object under the lock, builds a device-control IRP aimed at the top of the device
// stack, and waits for it to complete. It then returns the status, the clamped information value
// and at most the returned part of the output.
devio::Reply Control(ControlPublication::State& state, std::uint64_t connection,
                     const devio::Request& request) {
    PFILE_OBJECT fileObject = nullptr;
    {
        std::lock_guard lock(state.mutex);
        const auto found = state.handles.find(connection);
        if (found == state.handles.end()) {
            return {static_cast<std::uint32_t>(STATUS_INVALID_HANDLE), 0, {}};
        }
        fileObject = found->second;
    }
    // The caller's buffers. METHOD_NEITHER hands the input to the driver as is, so it gets a
    // copy it may write; the other methods only read it. The output comes zeroed from calloc,
    // which for a large block takes fresh pages without touching them: a large output length
    // costs memory only where the driver writes, and the reply takes only what it returns.
    const bool neither = METHOD_FROM_CTL_CODE(request.code) == METHOD_NEITHER;
    std::vector<std::uint8_t> neitherInput;
    if (neither) neitherInput = request.input;
    // The const_cast only satisfies the IoBuildDeviceIoControlRequest signature. With
    // METHOD_NEITHER the pointer is the private copy.
    auto* input = neither ? neitherInput.data() : const_cast<std::uint8_t*>(request.input.data());
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> output(
        static_cast<std::uint8_t*>(request.outputLength != 0 ? std::calloc(request.outputLength, 1)
                                                             : nullptr),
        &std::free);
    // A zero output length means no buffer and is not a failure. Only a failed calloc for a
    // nonzero length is refused.
    if (request.outputLength != 0 && output == nullptr) {
        return {static_cast<std::uint32_t>(STATUS_INSUFFICIENT_RESOURCES), 0, {}};
    }
    KEVENT done;
    // A notification event that the completion signals. The final status and information land in
    // `result`.
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK result{};
    // IoGetAttachedDeviceReference returns the highest device attached above ours and takes a
    // reference on it. That reference is dropped on a build failure or after completion.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(fileObject->DeviceObject);
    PIRP irp =
        IoBuildDeviceIoControlRequest(request.code, top, input, static_cast<ULONG>(request.input.size()),
                                      output.get(), request.outputLength, FALSE, &done, &result);
    if (irp == nullptr) {
        ObDereferenceObject(top);
        return {static_cast<std::uint32_t>(STATUS_INSUFFICIENT_RESOURCES), 0, {}};
    }
    // The next stack location is the one the top driver reads, so the file object must be set
    // there as well as in the IRP tail.
    IoGetNextIrpStackLocation(irp)->FileObject = fileObject;
    irp->Tail.Overlay.OriginalFileObject = fileObject;
    (void)IoCallDriver(top, irp);
    (void)KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    // The reference is dropped only after the wait, so the stack stays referenced even while the
    // request is pending.
    ObDereferenceObject(top);

    devio::Reply reply;
    reply.status = static_cast<std::uint32_t>(result.Status);
    // Information is clamped to 32 bits: 5'000'000'000 becomes 4'294'967'295.
    reply.information = static_cast<std::uint32_t>(
        std::min<ULONG_PTR>(result.Information, std::numeric_limits<std::uint32_t>::max()));
    // As on Windows, output reaches the caller only for success, information and warning statuses.
    const std::size_t returned =
        NT_ERROR(result.Status) ? 0 : std::min<std::size_t>(result.Information, request.outputLength);
    // For example, Information 100 with an output length of 64 copies 64 bytes. An error status
    // copies none.
    reply.output.assign(output.get(), output.get() + returned);
    return reply;
}

// An unknown connection returns at once. The entry is erased under the lock before the requests
// are sent, so a concurrent Control on the same connection gets STATUS_INVALID_HANDLE.
void Close(ControlPublication::State& state, std::uint64_t connection) {
    PFILE_OBJECT fileObject = nullptr;
    {
        std::lock_guard lock(state.mutex);
        const auto found = state.handles.find(connection);
        if (found == state.handles.end()) {
            return;
        }
        fileObject = found->second;
        state.handles.erase(found);
    }
    (void)SendFileRequest(fileObject, IRP_MJ_CLEANUP);
    (void)SendFileRequest(fileObject, IRP_MJ_CLOSE);
    // The device pointer is read before the free because it lives inside the file object. The
    // reference taken in Open is released last.
    PDEVICE_OBJECT device = fileObject->DeviceObject;
    ExFreePoolWithTag(fileObject, kFileObjectTag);
    ObDereferenceObject(device);
}

}  // namespace

// Builds the State, gives each of the three callbacks its own shared_ptr to it, and starts the
// server. On failure the errno becomes `status`, and the unique_ptr destroys the half-built
// publication.
std::unique_ptr<ControlPublication> ControlPublication::Create(PDEVICE_OBJECT device,
                                                               const std::filesystem::path& socketPath,
                                                               NTSTATUS& status) {
    std::unique_ptr<ControlPublication> publication(new ControlPublication);
    publication->m_state = std::make_shared<State>();
    publication->m_state->device = device;
    const std::shared_ptr<State> state = publication->m_state;
    devio::DeviceCallbacks callbacks;
    callbacks.open = [state](std::uint64_t connection) {
        // The NTSTATUS goes to devio as its 32-bit pattern.
        return static_cast<std::uint32_t>(Open(*state, connection));
    };
    callbacks.control = [state](std::uint64_t connection, const devio::Request& request) {
        return Control(*state, connection, request);
    };
    callbacks.close = [state](std::uint64_t connection) { Close(*state, connection); };
    int error = 0;
    publication->m_server = devio::Serve(socketPath, std::move(callbacks), error);
    if (publication->m_server == nullptr) {
        status = StatusForErrno(error);
        return nullptr;
    }
    status = STATUS_SUCCESS;
    return publication;
}

// The device pointer is cleared under the lock before the server is destroyed, so any open that
// reaches Open during shutdown gets STATUS_NO_SUCH_DEVICE.
ControlPublication::~ControlPublication() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->device = nullptr;
    }
    m_server.reset();
}

}  // namespace tenrec::kernel
