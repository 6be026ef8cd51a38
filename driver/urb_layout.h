#pragma once
// Byte offsets of the URB fields the filter reads, taken from the kernel's URB structures
// (platform/kernel/urb.h, the 64-bit layout). URBs are read through UrbView by offset
// rather than through the structs, so a URB whose Length is shorter than its function
// implies reads as zeros past its end instead of past its memory.

#include <cstddef>
#include <cstdint>

#include "platform/kernel/urb.h"
#include "platform/kernel/usb_descriptors.h"
#include "platform/kernel/usbd.h"

namespace tenrec::driver::urb {

using kernel::_URB_CONTROL_DESCRIPTOR_REQUEST;
using kernel::_URB_CONTROL_FEATURE_REQUEST;
using kernel::_URB_CONTROL_TRANSFER;
using kernel::_URB_CONTROL_VENDOR_OR_CLASS_REQUEST;
using kernel::_URB_HEADER;
using kernel::_URB_SELECT_CONFIGURATION;
using kernel::_URB_SELECT_INTERFACE;
using kernel::USBD_INTERFACE_INFORMATION;
using kernel::USBD_PIPE_INFORMATION;

// URB header.
inline constexpr std::size_t kLength = offsetof(_URB_HEADER, Length);      // u16
inline constexpr std::size_t kFunction = offsetof(_URB_HEADER, Function);  // u16
inline constexpr std::size_t kStatus = offsetof(_URB_HEADER, Status);      // u32 USBD status
inline constexpr std::size_t kHeaderSize = sizeof(_URB_HEADER);

// Transfer and pipe requests: every transfer-carrying form keeps these where a control transfer does.
inline constexpr std::size_t kPipeHandle = offsetof(_URB_CONTROL_TRANSFER, PipeHandle);  // pointer
inline constexpr std::size_t kTransferFlags = offsetof(_URB_CONTROL_TRANSFER, TransferFlags);
inline constexpr std::size_t kTransferBufferLength = offsetof(_URB_CONTROL_TRANSFER, TransferBufferLength);
inline constexpr std::size_t kTransferBuffer = offsetof(_URB_CONTROL_TRANSFER, TransferBuffer);  // pointer
inline constexpr std::size_t kTransferBufferMdl =
    offsetof(_URB_CONTROL_TRANSFER, TransferBufferMDL);                                    // pointer
inline constexpr std::size_t kSetupPacket = offsetof(_URB_CONTROL_TRANSFER, SetupPacket);  // 8 bytes
static_assert(offsetof(kernel::_URB_BULK_OR_INTERRUPT_TRANSFER, TransferFlags) == kTransferFlags &&
              offsetof(kernel::_URB_ISOCH_TRANSFER, TransferBufferLength) == kTransferBufferLength &&
              offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, TransferFlags) == kTransferFlags &&
              offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, TransferBufferLength) == kTransferBufferLength &&
              offsetof(kernel::_URB_PIPE_REQUEST, PipeHandle) == kPipeHandle);

// Descriptor, feature, status and vendor/class requests: the bytes from 128, which stand
// where a control transfer's setup packet does.
inline constexpr std::size_t kRequestTypeReservedBits =
    offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, RequestTypeReservedBits);
inline constexpr std::size_t kRequest = offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Request);
inline constexpr std::size_t kValue = offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Value);       // u16
inline constexpr std::size_t kDescriptorIndex = offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, Index);  // u8
inline constexpr std::size_t kDescriptorType = offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, DescriptorType);
inline constexpr std::size_t kIndex = offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Index);  // u16
/// wLength of a control transfer's setup packet (u16).
inline constexpr std::size_t kSetupLength = kSetupPacket + 6;
static_assert(kRequestTypeReservedBits == kSetupPacket && kDescriptorIndex == kValue &&
              kDescriptorType == kValue + 1);
static_assert(offsetof(_URB_CONTROL_FEATURE_REQUEST, FeatureSelector) == kValue &&
              offsetof(_URB_CONTROL_FEATURE_REQUEST, Index) == kIndex &&
              offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, LanguageId) == kIndex &&
              offsetof(kernel::_URB_CONTROL_GET_STATUS_REQUEST, Index) == kIndex &&
              offsetof(kernel::_URB_CONTROL_GET_INTERFACE_REQUEST, Interface) == kIndex);

// SELECT_CONFIGURATION: descriptor pointer, then the first USBD_INTERFACE_INFORMATION.
inline constexpr std::size_t kConfigurationDescriptor =
    offsetof(_URB_SELECT_CONFIGURATION, ConfigurationDescriptor);  // pointer
inline constexpr std::size_t kSelectConfigurationInterface = offsetof(_URB_SELECT_CONFIGURATION, Interface);
// SELECT_INTERFACE: its one USBD_INTERFACE_INFORMATION.
inline constexpr std::size_t kSelectInterfaceInterface = offsetof(_URB_SELECT_INTERFACE, Interface);

// USBD_INTERFACE_INFORMATION, relative to its start.
inline constexpr std::size_t kInterfaceLength = offsetof(USBD_INTERFACE_INFORMATION, Length);  // u16
inline constexpr std::size_t kInterfaceNumber = offsetof(USBD_INTERFACE_INFORMATION, InterfaceNumber);
inline constexpr std::size_t kInterfaceAlternateSetting =
    offsetof(USBD_INTERFACE_INFORMATION, AlternateSetting);
inline constexpr std::size_t kInterfaceClass = offsetof(USBD_INTERFACE_INFORMATION, Class);
inline constexpr std::size_t kInterfaceSubClass = offsetof(USBD_INTERFACE_INFORMATION, SubClass);
inline constexpr std::size_t kInterfaceProtocol = offsetof(USBD_INTERFACE_INFORMATION, Protocol);
inline constexpr std::size_t kInterfaceNumberOfPipes =
    offsetof(USBD_INTERFACE_INFORMATION, NumberOfPipes);  // u32
inline constexpr std::size_t kInterfacePipes = offsetof(USBD_INTERFACE_INFORMATION, Pipes);

// USBD_PIPE_INFORMATION, one per pipe.
inline constexpr std::size_t kPipeInfoSize = sizeof(USBD_PIPE_INFORMATION);
inline constexpr std::size_t kPipeEndpointAddress = offsetof(USBD_PIPE_INFORMATION, EndpointAddress);
inline constexpr std::size_t kPipeType = offsetof(USBD_PIPE_INFORMATION, PipeType);  // u32 USBD_PIPE_TYPE
inline constexpr std::size_t kPipeInfoHandle = offsetof(USBD_PIPE_INFORMATION, PipeHandle);

// Configuration descriptor fields.
inline constexpr std::size_t kConfigNumInterfaces =
    offsetof(kernel::USB_CONFIGURATION_DESCRIPTOR, bNumInterfaces);
inline constexpr std::size_t kConfigValue =
    offsetof(kernel::USB_CONFIGURATION_DESCRIPTOR, bConfigurationValue);
// Device descriptor fields.
inline constexpr std::size_t kDeviceIdVendor = offsetof(kernel::USB_DEVICE_DESCRIPTOR, idVendor);
inline constexpr std::size_t kDeviceIdProduct = offsetof(kernel::USB_DEVICE_DESCRIPTOR, idProduct);

// The USB driver interface's codes and flags, as the kernel defines them.
using kernel::IOCTL_INTERNAL_USB_SUBMIT_URB;
using kernel::URB_FUNCTION_ABORT_PIPE;
using kernel::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
using kernel::URB_FUNCTION_CLASS_DEVICE;
using kernel::URB_FUNCTION_CLASS_ENDPOINT;
using kernel::URB_FUNCTION_CLASS_INTERFACE;
using kernel::URB_FUNCTION_CLASS_OTHER;
using kernel::URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE;
using kernel::URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT;
using kernel::URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE;
using kernel::URB_FUNCTION_CLEAR_FEATURE_TO_OTHER;
using kernel::URB_FUNCTION_CONTROL_TRANSFER;
using kernel::URB_FUNCTION_CONTROL_TRANSFER_EX;
using kernel::URB_FUNCTION_GET_CONFIGURATION;
using kernel::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
using kernel::URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT;
using kernel::URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE;
using kernel::URB_FUNCTION_GET_INTERFACE;
using kernel::URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR;
using kernel::URB_FUNCTION_GET_STATUS_FROM_DEVICE;
using kernel::URB_FUNCTION_GET_STATUS_FROM_ENDPOINT;
using kernel::URB_FUNCTION_GET_STATUS_FROM_INTERFACE;
using kernel::URB_FUNCTION_GET_STATUS_FROM_OTHER;
using kernel::URB_FUNCTION_ISOCH_TRANSFER;
using kernel::URB_FUNCTION_SELECT_CONFIGURATION;
using kernel::URB_FUNCTION_SELECT_INTERFACE;
using kernel::URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE;
using kernel::URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT;
using kernel::URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE;
using kernel::URB_FUNCTION_SET_FEATURE_TO_DEVICE;
using kernel::URB_FUNCTION_SET_FEATURE_TO_ENDPOINT;
using kernel::URB_FUNCTION_SET_FEATURE_TO_INTERFACE;
using kernel::URB_FUNCTION_SET_FEATURE_TO_OTHER;
using kernel::URB_FUNCTION_SYNC_CLEAR_STALL;
using kernel::URB_FUNCTION_SYNC_RESET_PIPE;
using kernel::URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
using kernel::URB_FUNCTION_VENDOR_DEVICE;
using kernel::URB_FUNCTION_VENDOR_ENDPOINT;
using kernel::URB_FUNCTION_VENDOR_INTERFACE;
using kernel::URB_FUNCTION_VENDOR_OTHER;
using kernel::USBD_DEFAULT_PIPE_TRANSFER;
using kernel::USBD_TRANSFER_DIRECTION_IN;

}  // namespace tenrec::driver::urb
