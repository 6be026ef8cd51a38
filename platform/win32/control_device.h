#pragma once
// Control devices: "\\.\NAME" opened with CreateFile is the socket
// <device directory>/NAME, served by a driver through platform/devio.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/win32/files.h"

namespace tenrec::win32 {

/// TENREC_DEVICE_DIR, else $XDG_RUNTIME_DIR/tenrec/devices, else /tmp/tenrec-<uid>/devices.
[[nodiscard]] std::filesystem::path DeviceDirectory();

/// The socket path for a "\\.\NAME" path, or empty when `path` is not one (or NAME
/// is empty or holds a separator).
[[nodiscard]] std::filesystem::path ControlDeviceSocket(std::string_view path);

/// Sends a control request. The input is copied before the call, so `input` and
/// `output` may be the same block (METHOD_BUFFERED). Returns NT_SUCCESS of the
/// driver's status and sets the last error from its Win32 translation. The output
/// bytes are copied for success and warning statuses; `bytesReturned` is the
/// driver's byte count, limited to the output size for those, and passed unchanged
/// for error statuses (callers read counts from refused requests). A device that
/// has gone gives ERROR_DEVICE_NOT_CONNECTED; a file handle ERROR_INVALID_FUNCTION.
[[nodiscard]] bool DeviceIoControl(const FileHandle& device, std::uint32_t code,
                                   std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                                   std::uint32_t& bytesReturned);

}  // namespace tenrec::win32
