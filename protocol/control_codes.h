#pragma once
// Control requests of the filter's control devices, the state bits they report and
// the result codes they write into their blocks.

#include <cstdint>

namespace tenrec::protocol {

// The control codes of the requests: device type 0x22 (unknown), any access, the
// function number in bits 2..13 and the transfer method in bits 0..1, all buffered
// but READ_MONITOR_DATA, whose output is direct.
inline constexpr std::uint32_t IOCTL_ZEB_GET_DRIVER_VERSION = 0x220094;      // function 0x25
inline constexpr std::uint32_t IOCTL_ZEB_MONITOR_STATUS = 0x220098;          // function 0x26
inline constexpr std::uint32_t IOCTL_ZEB_START_MONITOR = 0x22009C;           // function 0x27
inline constexpr std::uint32_t IOCTL_ZEB_STOP_MONITOR = 0x2200A4;            // function 0x29
inline constexpr std::uint32_t IOCTL_ZEB_SET_MONITOR_BUF = 0x2200AC;         // function 0x2B
inline constexpr std::uint32_t IOCTL_ZEB_SET_MAX_XFER_SIZE = 0x2200B0;       // function 0x2C
inline constexpr std::uint32_t IOCTL_ZEB_GET_BUFFER_INFO = 0x2200B4;         // function 0x2D
inline constexpr std::uint32_t IOCTL_ZEB_SET_APP_MONITOR = 0x2200BC;         // function 0x2F
inline constexpr std::uint32_t IOCTL_ZEB_SET_APP_TRIGGER = 0x2200C0;         // function 0x30
inline constexpr std::uint32_t IOCTL_ZEB_GET_MONITOR_LENGTH = 0x2200D4;      // function 0x35
inline constexpr std::uint32_t IOCTL_ZEB_READ_MONITOR_DATA = 0x2200DE;       // function 0x37, out direct
inline constexpr std::uint32_t IOCTL_ZEB_DRIVER_READPOINT_HOSEI = 0x2200E0;  // function 0x38
inline constexpr std::uint32_t IOCTL_ZEB_GET_DEVICE_ID = 0x2200EC;           // function 0x3B
inline constexpr std::uint32_t IOCTL_ZEB_GET_DEVICE_TEXT = 0x2200F0;         // function 0x3C
inline constexpr std::uint32_t IOCTL_ZEB_GET_USB_DEVICE_INFO = 0x2200F4;     // function 0x3D
inline constexpr std::uint32_t IOCTL_ZEB_GET_DEVICE_PROPERTY = 0x2200F8;     // function 0x3E

// wMonitorFlag bits.
inline constexpr std::uint16_t MONITOR_FLAG_BIT_RUNNING = 0x0001;
inline constexpr std::uint16_t MONITOR_FLAG_BIT_BOOT_LOG = 0x0008;
inline constexpr std::uint16_t MONITOR_FLAG_BIT_RING_MODE = 0x0010;
inline constexpr std::uint16_t MONITOR_FLAG_BIT_TRIGGERED = 0x0080;     // status request only
inline constexpr std::uint16_t MONITOR_FLAG_BIT_MEMORY_ERROR = 0x0100;  // status request only
inline constexpr std::uint16_t MONITOR_FLAG_BIT_REMOVE_DEVICE = 0x1000;
inline constexpr std::uint16_t MONITOR_FLAG_BIT_OVERRUN_STOP = 0x4000;
inline constexpr std::uint16_t MONITOR_FLAG_BIT_MONITOR_STOP = 0x8000;

/// Bits every request reports; the status, buffer, size-limit and trigger requests
/// add the two stop bits, and only the status request adds TRIGGERED and MEMORY_ERROR.
inline constexpr std::uint16_t kMonitorFlagsBasic = MONITOR_FLAG_BIT_RUNNING | MONITOR_FLAG_BIT_BOOT_LOG |
                                                    MONITOR_FLAG_BIT_RING_MODE |
                                                    MONITOR_FLAG_BIT_REMOVE_DEVICE;
inline constexpr std::uint16_t kMonitorFlagsWithStop =
    kMonitorFlagsBasic | MONITOR_FLAG_BIT_OVERRUN_STOP | MONITOR_FLAG_BIT_MONITOR_STOP;

// Start options (input word of the start block).
inline constexpr std::uint16_t START_OPTION_START = 0x0001;
inline constexpr std::uint16_t START_OPTION_RING = 0x0010;
inline constexpr std::uint16_t START_OPTION_STOP_ON_OVERRUN = 0x4000;
/// What the application sends per mode.
inline constexpr std::uint16_t kStartOptionsAppMonitor = 0x4011;
inline constexpr std::uint16_t kStartOptionsDriverOneShot = 0x4001;
inline constexpr std::uint16_t kStartOptionsDriverFreeRun = 0x0011;

/// IOCTL_ZEB_SET_APP_MONITOR options: bit 4 = size limit on.
inline constexpr std::uint32_t APP_MONITOR_OPTION_SIZE_LIMIT = 0x10;

// Result codes written into blocks.
inline constexpr std::uint32_t ZEB_RESULT_DONE = 0x00000000;
inline constexpr std::uint32_t ZEB_RESULT_NO_START_BIT = 0x80000001;
inline constexpr std::uint32_t ZEB_RESULT_NO_BUFFER = 0x80000004;
inline constexpr std::uint32_t ZEB_RESULT_RUNNING = 0x80000008;
inline constexpr std::uint32_t ZEB_RESULT_DEVICE_REMOVED = 0xDEAD0001;

/// The application never reads more than this per IOCTL_ZEB_READ_MONITOR_DATA (384 KiB).
inline constexpr std::uint32_t kMaxReadChunk = 393216;

/// Answer bytes 4..7 of IOCTL_ZEB_GET_DRIVER_VERSION.
inline constexpr std::uint8_t kDriverVersionBytes[4] = {0, 5, 1, 1};

}  // namespace tenrec::protocol
