/*
 * Turns "\\.\NAME" paths into sockets in a device directory, opens them as handles through a devio
 * client, and carries control requests over that connection. ControlDeviceSocket gives the socket
 * path. OpenControlDevice connects and wraps the client in an OpenFile. DeviceIoControl sends one
 * request per call and turns the driver's NTSTATUS into the thread's last error.
 */
#include "platform/win32/control_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/devio/devio.h"
#include "platform/win32/device_open.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/open_file.h"
#include "platform/win32/runtime_dir.h"

namespace tenrec::win32 {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

}  // namespace

std::filesystem::path DeviceDirectory() {
    // An empty TENREC_DEVICE_DIR counts as unset, so the runtime directory is used.
    if (const char* dir = std::getenv("TENREC_DEVICE_DIR"); dir != nullptr && *dir != '\0') return dir;
    return detail::RuntimeDirectory() / "devices";
}

std::filesystem::path ControlDeviceSocket(std::string_view path) {
    // For example "\\.\Tap0" gives NAME "Tap0" and the socket <device directory>/Tap0.
    if (path.substr(0, kDevicePrefix.size()) != kDevicePrefix) return {};
    const std::string_view name = path.substr(kDevicePrefix.size());
    // Rejecting ".", "..", separators and NUL keeps the result a direct child of the device
    // directory; "\\.\..\x" gives an empty path.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return {};
    }
    return DeviceDirectory() / std::string(name);
}

FileHandle detail::OpenControlDevice(const std::filesystem::path& socket) {
    int err = 0;
    std::uint32_t openStatus = 0;
    auto client = devio::Client::Connect(socket, err, openStatus);
    if (!client) {
        // A refused connection that carries a non-success status means the driver answered and
        // refused the open, so its status is translated; a refusal without one reads as a missing
        // device.
        if (err == ECONNREFUSED && !NtSuccess(openStatus)) {
            SetLastError(Win32ErrorFromNtStatus(openStatus));
        } else if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR) {
            SetLastError(ERROR_FILE_NOT_FOUND);  // no such device, or its driver is gone
        } else {
            SetLastError(Win32ErrorFromErrno(err));
        }
        return {};
    }
    auto file = std::make_shared<OpenFile>();
    file->device = std::move(client);
    file->path = socket;
    // Success sets ERROR_SUCCESS explicitly, unlike DeviceIoControl below.
    SetLastError(ERROR_SUCCESS);
    return FileHandle(std::move(file));
}

bool DeviceIoControl(const FileHandle& device, std::uint32_t code, std::span<const std::uint8_t> input,
                     std::span<std::uint8_t> output, std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    detail::OpenFile* file = device.Get();
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (file->device == nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    // Oversized buffers are refused before anything is sent to the device.
    if (input.size() > devio::kMaxPayload || output.size() > devio::kMaxPayload) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Copied first: with METHOD_BUFFERED the caller may pass one block as both.
    devio::Request request{code, std::vector<std::uint8_t>(input.begin(), input.end()),
                           static_cast<std::uint32_t>(output.size())};
    devio::Reply reply;
    int err = 0;
    if (!file->device->Call(request, reply, err)) {
        // EPROTO, a malformed exchange, gives ERROR_GEN_FAILURE; any other transport failure reads
        // as the device having gone.
        SetLastError(err == EPROTO ? ERROR_GEN_FAILURE : ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    // Error statuses copy no output, and the driver's byte count passes through unclamped.
    if (NtError(reply.status)) {
        bytesReturned = reply.information;
        SetLastError(Win32ErrorFromNtStatus(reply.status));
        return false;
    }
    // Warnings reach here too: with a 16-byte output and a reply reporting 40 bytes, 16 are
    // copied, bytesReturned is 16, and the call fails with the warning's translation.
    const std::size_t copied = std::min(reply.output.size(), output.size());
    if (copied > 0) std::memcpy(output.data(), reply.output.data(), copied);
    bytesReturned = std::min<std::uint32_t>(reply.information, static_cast<std::uint32_t>(output.size()));
    if (NtSuccess(reply.status)) return true;  // success leaves the last error alone, as on Windows
    SetLastError(Win32ErrorFromNtStatus(reply.status));
    return false;
}

}  // namespace tenrec::win32
