#pragma once
// Logging from device connection: the capture the driver starts by itself when a
// device is attached, and the capture data file it writes when that logging ends.

#include "driver/device_extension.h"

namespace tenrec::driver {

/// Starts monitoring at attachment from the registry values (LogPath, TriggerSetting).
/// Passive level. Does nothing when the device got no capture buffer.
void StartConnectionLogging(DEVICE_EXTENSION& ext) noexcept;

/// Queues the file write-out to a work item; callable up to dispatch level. When no work
/// item can be had the file is not written (the logging has ended all the same).
void QueueLogWriteOut(DEVICE_EXTENSION& ext) noexcept;

/// Writes the capture data file at passive level when "DriverStartRun" bit 1 asks for it.
/// When the file cannot be created nothing is written and the logging is reported as
/// active again, so that the application can still end it and read the data out.
void WriteLogFile(DEVICE_EXTENSION& ext) noexcept;

/// Waits until no write-out work item is queued or running, then frees it (removal).
void ReleaseLogWorkItem(DEVICE_EXTENSION& ext) noexcept;

}  // namespace tenrec::driver
