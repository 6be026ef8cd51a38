#pragma once
// Byte offsets of the URB fields the filter reads, in the 64-bit layout of the USB
// driver interface (the offsets of platform/kernel/urb.h). URBs are read through UrbView
// by offset rather than through the structs, so a URB whose Length is shorter than its
// function implies reads as zeros past its end instead of past its memory.

#include <cstddef>
#include <cstdint>

#include "platform/kernel/usbd.h"

namespace tenrec::driver::urb {

// URB header (24 bytes on x64).
inline constexpr std::size_t kLength = 0;     // u16
inline constexpr std::size_t kFunction = 2;   // u16
inline constexpr std::size_t kStatus = 4;     // u32 USBD status
inline constexpr std::size_t kHeaderSize = 24;

// Transfer and pipe requests.
inline constexpr std::size_t kPipeHandle = 24;            // pointer
inline constexpr std::size_t kTransferFlags = 32;         // u32
inline constexpr std::size_t kTransferBufferLength = 36;  // u32
inline constexpr std::size_t kTransferBuffer = 40;        // pointer
inline constexpr std::size_t kTransferBufferMdl = 48;     // pointer
inline constexpr std::size_t kSetupPacket = 128;          // 8 bytes of a control transfer

// Descriptor, feature, status and vendor/class requests: the bytes from 128.
inline constexpr std::size_t kRequestTypeReservedBits = 128;  // vendor/class
inline constexpr std::size_t kRequest = 129;                  // vendor/class
inline constexpr std::size_t kValue = 130;                    // u16: vendor/class Value, FeatureSelector
inline constexpr std::size_t kDescriptorIndex = 130;          // u8
inline constexpr std::size_t kDescriptorType = 131;           // u8
inline constexpr std::size_t kIndex = 132;                    // u16: Index, LanguageId
inline constexpr std::size_t kSetupLength = 134;              // u16 wLength of a control transfer's setup packet

// SELECT_CONFIGURATION: descriptor pointer, then the first USBD_INTERFACE_INFORMATION.
inline constexpr std::size_t kConfigurationDescriptor = 24;  // pointer
inline constexpr std::size_t kSelectConfigurationInterface = 40;
// SELECT_INTERFACE: the one USBD_INTERFACE_INFORMATION starts at 32.
inline constexpr std::size_t kSelectInterfaceInterface = 32;

// USBD_INTERFACE_INFORMATION, relative to its start.
inline constexpr std::size_t kInterfaceLength = 0;  // u16
inline constexpr std::size_t kInterfaceNumber = 2;
inline constexpr std::size_t kInterfaceAlternateSetting = 3;
inline constexpr std::size_t kInterfaceClass = 4;
inline constexpr std::size_t kInterfaceSubClass = 5;
inline constexpr std::size_t kInterfaceProtocol = 6;
inline constexpr std::size_t kInterfaceNumberOfPipes = 16;  // u32
inline constexpr std::size_t kInterfacePipes = 24;

// USBD_PIPE_INFORMATION, 24 bytes each.
inline constexpr std::size_t kPipeInfoSize = 24;
inline constexpr std::size_t kPipeEndpointAddress = 2;
inline constexpr std::size_t kPipeType = 4;  // u32 USBD_PIPE_TYPE
inline constexpr std::size_t kPipeInfoHandle = 8;

// Configuration descriptor fields.
inline constexpr std::size_t kConfigNumInterfaces = 4;
inline constexpr std::size_t kConfigValue = 5;
// Device descriptor fields.
inline constexpr std::size_t kDeviceIdVendor = 8;
inline constexpr std::size_t kDeviceIdProduct = 10;

// The USB driver interface's codes and flags, as the kernel defines them.
using kernel::IOCTL_INTERNAL_USB_SUBMIT_URB;
using kernel::USBD_DEFAULT_PIPE_TRANSFER;
using kernel::USBD_TRANSFER_DIRECTION_IN;
using kernel::URB_FUNCTION_SELECT_CONFIGURATION;
using kernel::URB_FUNCTION_SELECT_INTERFACE;
using kernel::URB_FUNCTION_ABORT_PIPE;
using kernel::URB_FUNCTION_CONTROL_TRANSFER;
using kernel::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
using kernel::URB_FUNCTION_ISOCH_TRANSFER;
using kernel::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
using kernel::URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE;
using kernel::URB_FUNCTION_SET_FEATURE_TO_DEVICE;
using kernel::URB_FUNCTION_SET_FEATURE_TO_INTERFACE;
using kernel::URB_FUNCTION_SET_FEATURE_TO_ENDPOINT;
using kernel::URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE;
using kernel::URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE;
using kernel::URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT;
using kernel::URB_FUNCTION_GET_STATUS_FROM_DEVICE;
using kernel::URB_FUNCTION_GET_STATUS_FROM_INTERFACE;
using kernel::URB_FUNCTION_GET_STATUS_FROM_ENDPOINT;
using kernel::URB_FUNCTION_VENDOR_DEVICE;
using kernel::URB_FUNCTION_VENDOR_INTERFACE;
using kernel::URB_FUNCTION_VENDOR_ENDPOINT;
using kernel::URB_FUNCTION_CLASS_DEVICE;
using kernel::URB_FUNCTION_CLASS_INTERFACE;
using kernel::URB_FUNCTION_CLASS_ENDPOINT;
using kernel::URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
using kernel::URB_FUNCTION_CLASS_OTHER;
using kernel::URB_FUNCTION_VENDOR_OTHER;
using kernel::URB_FUNCTION_GET_STATUS_FROM_OTHER;
using kernel::URB_FUNCTION_CLEAR_FEATURE_TO_OTHER;
using kernel::URB_FUNCTION_SET_FEATURE_TO_OTHER;
using kernel::URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT;
using kernel::URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT;
using kernel::URB_FUNCTION_GET_CONFIGURATION;
using kernel::URB_FUNCTION_GET_INTERFACE;
using kernel::URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE;
using kernel::URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE;
using kernel::URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR;
using kernel::URB_FUNCTION_SYNC_RESET_PIPE;
using kernel::URB_FUNCTION_SYNC_CLEAR_STALL;
using kernel::URB_FUNCTION_CONTROL_TRANSFER_EX;

}  // namespace tenrec::driver::urb
