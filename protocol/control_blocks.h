#pragma once
// Buffer layouts of the control requests. METHOD_BUFFERED requests read their
// parameters from and answer into the same block.

#include <cstddef>
#include <cstdint>

#include "protocol/system_time.h"
#include "protocol/trigger_block.h"

namespace tenrec::protocol {

#pragma pack(push, 1)
/// Common header of every block but GET_MONITOR_LENGTH and READ_MONITOR_DATA.
struct BlockHeader {
    std::uint16_t size;  // the driver writes the size of the block it answers with
    std::uint16_t wMonitorFlag;
};

struct DriverVersionBlock {  // IOCTL_ZEB_GET_DRIVER_VERSION, 8 bytes
    BlockHeader header;
    std::uint8_t version[4];  // 0, 5, 1, 1
};

struct MonitorStatus {  // IOCTL_ZEB_MONITOR_STATUS, 20 bytes
    std::uint16_t size;
    std::uint16_t wMonitorFlag;
    std::uint32_t reserved0;
    std::uint32_t dwMonitorLength;   // bytes stored and not yet read
    std::uint32_t dwMonitorBufSize;  // buffer capacity
    std::uint32_t reserved1;
};

struct StartBlock {      // IOCTL_ZEB_START_MONITOR, 44 bytes; the driver reads the first 12
    BlockHeader header;  // wMonitorFlag: start options in, state bits added on refusal
    std::uint32_t reserved0;
    std::uint32_t result;
    std::uint8_t reserved1[32];
};

struct StopBlock {  // IOCTL_ZEB_STOP_MONITOR, 44 bytes
    BlockHeader header;
    std::uint32_t reserved0;
    std::uint32_t result;
    SystemTime startTime;  // local time; filled only when input and output are both >= 44
    SystemTime stopTime;
};

struct SetMonitorBufBlock {  // IOCTL_ZEB_SET_MONITOR_BUF, 16 bytes
    BlockHeader header;
    std::uint32_t reserved0;
    std::uint32_t size;  // requested; answered with the capacity obtained ("KAKUHO SIZE")
    std::uint32_t result;
};

struct SetMaxXferSizeBlock {  // IOCTL_ZEB_SET_MAX_XFER_SIZE, 16 bytes
    BlockHeader header;
    std::uint32_t reserved0;
    std::uint32_t maxXferSize;  // requested; answered with the value in force
    std::uint32_t result;
};

struct BufferInfoBlock {  // IOCTL_ZEB_GET_BUFFER_INFO, 20 bytes
    BlockHeader header;
    std::uint32_t reserved0;
    std::uint32_t capacity;
    std::uint32_t maxXferSize;
    std::uint32_t reserved1;
};

struct AppMonitorBlock {  // IOCTL_ZEB_SET_APP_MONITOR, 16 bytes
    BlockHeader header;
    std::uint32_t options;    // APP_MONITOR_OPTION_SIZE_LIMIT
    std::uint32_t sizeLimit;  // bytes
    std::uint32_t result;
};

struct AppTriggerBlock {  // IOCTL_ZEB_SET_APP_TRIGGER, 84 bytes
    BlockHeader header;
    std::uint32_t reserved0;
    std::uint32_t result;
    TriggerBlock trigger;
};

struct DeviceIdBlockHeader {  // IOCTL_ZEB_GET_DEVICE_ID; UTF-16 string(s) follow at 12
    BlockHeader header;
    std::uint16_t reserved0;
    std::uint32_t idType;  // BusQuery*
    std::uint16_t bytesReturned;
};

struct DeviceTextBlockHeader {  // IOCTL_ZEB_GET_DEVICE_TEXT; UTF-16 string follows at 14
    BlockHeader header;
    std::uint32_t textType;  // DeviceText*
    std::uint32_t localeId;
    std::uint16_t bytesReturned;
};

struct UsbDeviceInfoBlock {  // IOCTL_ZEB_GET_USB_DEVICE_INFO, 15 bytes
    BlockHeader header;
    std::uint16_t reserved0;
    std::uint16_t infoSize;  // 15
    std::uint16_t idVendor;
    std::uint16_t idProduct;
    std::uint8_t interfaceClass;
    std::uint8_t interfaceSubClass;
    std::uint8_t interfaceProtocol;
};

struct DevicePropertyBlockHeader {  // IOCTL_ZEB_GET_DEVICE_PROPERTY; data follows at 12
    BlockHeader header;
    std::uint16_t reserved0;
    std::uint32_t property;  // DeviceProperty*
    std::uint16_t length;    // buffer length in, bytes returned out
};
#pragma pack(pop)

static_assert(sizeof(BlockHeader) == 4);
static_assert(sizeof(DriverVersionBlock) == 8);
static_assert(sizeof(MonitorStatus) == 20);
static_assert(offsetof(MonitorStatus, dwMonitorLength) == 8);
static_assert(offsetof(MonitorStatus, dwMonitorBufSize) == 12);
static_assert(sizeof(StartBlock) == 44);
static_assert(offsetof(StartBlock, result) == 8);
static_assert(sizeof(StopBlock) == 44);
static_assert(offsetof(StopBlock, result) == 8);
static_assert(offsetof(StopBlock, startTime) == 12);
static_assert(offsetof(StopBlock, stopTime) == 28);
static_assert(sizeof(SetMonitorBufBlock) == 16);
static_assert(offsetof(SetMonitorBufBlock, size) == 8);
static_assert(offsetof(SetMonitorBufBlock, result) == 12);
static_assert(sizeof(SetMaxXferSizeBlock) == 16);
static_assert(sizeof(BufferInfoBlock) == 20);
static_assert(offsetof(BufferInfoBlock, capacity) == 8);
static_assert(offsetof(BufferInfoBlock, maxXferSize) == 12);
static_assert(sizeof(AppMonitorBlock) == 16);
static_assert(offsetof(AppMonitorBlock, options) == 4);
static_assert(offsetof(AppMonitorBlock, sizeLimit) == 8);
static_assert(sizeof(AppTriggerBlock) == 84);
static_assert(offsetof(AppTriggerBlock, result) == 8);
static_assert(offsetof(AppTriggerBlock, trigger) == 12);
static_assert(sizeof(DeviceIdBlockHeader) == 12);
static_assert(offsetof(DeviceIdBlockHeader, idType) == 6);
static_assert(offsetof(DeviceIdBlockHeader, bytesReturned) == 10);
static_assert(sizeof(DeviceTextBlockHeader) == 14);
static_assert(offsetof(DeviceTextBlockHeader, textType) == 4);
static_assert(offsetof(DeviceTextBlockHeader, localeId) == 8);
static_assert(offsetof(DeviceTextBlockHeader, bytesReturned) == 12);
static_assert(sizeof(UsbDeviceInfoBlock) == 15);
static_assert(offsetof(UsbDeviceInfoBlock, infoSize) == 6);
static_assert(offsetof(UsbDeviceInfoBlock, idVendor) == 8);
static_assert(offsetof(UsbDeviceInfoBlock, interfaceClass) == 12);
static_assert(sizeof(DevicePropertyBlockHeader) == 12);
static_assert(offsetof(DevicePropertyBlockHeader, property) == 6);
static_assert(offsetof(DevicePropertyBlockHeader, length) == 10);

// Minimum buffer lengths below which a request fails with STATUS_INVALID_BUFFER_SIZE.
inline constexpr std::uint32_t kMinDriverVersionInput = 8;
inline constexpr std::uint32_t kMinMonitorStatusOutput = 20;
inline constexpr std::uint32_t kMinStartStopLength = 12;
inline constexpr std::uint32_t kStopTimesLength = 44;
inline constexpr std::uint32_t kMinSetBlockLength =
    16;  // SET_MONITOR_BUF, SET_MAX_XFER_SIZE, SET_APP_MONITOR
inline constexpr std::uint32_t kMinBufferInfoInput = 20;
inline constexpr std::uint32_t kMinAppTriggerLength = 84;
inline constexpr std::uint32_t kMinMonitorLengthOutput = 4;
inline constexpr std::uint32_t kMinReadMonitorDataInput = 4;
inline constexpr std::uint32_t kMinDeviceIdLength = 14;
inline constexpr std::uint32_t kMinDeviceTextLength = 16;
inline constexpr std::uint32_t kMinUsbDeviceInfoLength = 15;
inline constexpr std::uint32_t kMinDevicePropertyLength = 13;

// idType of IOCTL_ZEB_GET_DEVICE_ID: the identifier kinds of a bus query, numbered as the
// kernel numbers them, which the driver passes on unchanged.
inline constexpr std::uint32_t BusQueryDeviceID = 0;
inline constexpr std::uint32_t BusQueryHardwareIDs = 1;
inline constexpr std::uint32_t BusQueryCompatibleIDs = 2;
inline constexpr std::uint32_t BusQueryInstanceID = 3;
// textType of IOCTL_ZEB_GET_DEVICE_TEXT, numbered as the kernel numbers device texts.
inline constexpr std::uint32_t DeviceTextDescription = 0;
inline constexpr std::uint32_t DeviceTextLocationInformation = 1;
/// Locale the driver and the application ask device texts in (en-US).
inline constexpr std::uint32_t kDeviceTextLocale = 0x409;

// property of IOCTL_ZEB_GET_DEVICE_PROPERTY, numbered as the kernel numbers device properties.
inline constexpr std::uint32_t DevicePropertyDeviceDescription = 0;
inline constexpr std::uint32_t DevicePropertyHardwareID = 1;
inline constexpr std::uint32_t DevicePropertyCompatibleIDs = 2;
inline constexpr std::uint32_t DevicePropertyClassName = 5;
inline constexpr std::uint32_t DevicePropertyClassGuid = 6;
inline constexpr std::uint32_t DevicePropertyDriverKeyName = 7;
inline constexpr std::uint32_t DevicePropertyManufacturer = 8;
inline constexpr std::uint32_t DevicePropertyFriendlyName = 9;
inline constexpr std::uint32_t DevicePropertyLocationInformation = 10;
inline constexpr std::uint32_t DevicePropertyPhysicalDeviceObjectName = 11;

}  // namespace tenrec::protocol
