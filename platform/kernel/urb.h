/*
 * Declares the URB union, one structure per kind of request, and two helpers that size the
 * variable-length forms, all in the 64-bit Windows layout. Every variant opens with _URB_HEADER,
 * so a reader takes Hdr.Function to know which member is live and Hdr.Length for the bytes to
 * copy. The transfer-carrying variants keep TransferBufferLength at 36 and TransferBuffer at 40,
 * and their request-specific fields start at 128, after the host controller area. The
 * static_asserts at the end pin these offsets, so reordering or retyping a field fails the build
 * instead of corrupting the capture records the application decodes.
 */
#pragma once
// URB structures in the layout of 64-bit Windows (pointers 8 bytes, natural
// alignment). The driver copies URBs byte for byte into capture records and the
// application reads them by these offsets, so every offset is pinned below.

#include <cstddef>

#include "platform/kernel/mdl.h"
#include "platform/kernel/types.h"
#include "platform/kernel/usb_descriptors.h"
#include "platform/kernel/usbd.h"

namespace tenrec::kernel {

// Declared ahead of the structures so that their UrbLink fields can point at a URB before the
// union itself is defined.
union URB;
using PURB = URB*;

// 24 bytes: Length at 0, Function at 2, Status at 4, then the device handle aligned to 8 and
// UsbdFlags at 16, with 4 bytes of tail padding from the pointer alignment.
struct _URB_HEADER {
    USHORT Length;  // of the whole URB, in bytes
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

/// Work area of the host controller driver in transfer URBs.
struct _URB_HCD_AREA {
    // Eight pointers, 64 bytes, from offset 64 to 128 in every structure that carries it, which is
    // why the request-specific fields after it start at 128.
    PVOID Reserved8[8];
};

// 24 bytes per pipe: PipeType sits at 4 and PipeHandle at 8, followed by MaximumTransferSize at 16
// and PipeFlags at 20.
struct USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG MaximumTransferSize;
    ULONG PipeFlags;
};

// Variable length: a 24-byte head followed by NumberOfPipes 24-byte pipe entries, so an interface
// with 3 pipes has Length 24 + 3 * 24 = 96. Its sizeof of 48 counts just one pipe.
struct USBD_INTERFACE_INFORMATION {
    USHORT Length;  // of this structure with all its pipes
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    ULONG NumberOfPipes;
    // Declared with one entry but indexed up to NumberOfPipes - 1. The entries start at offset 24
    // of the interface.
    USBD_PIPE_INFORMATION Pipes[1];  // NumberOfPipes entries
};

// 12 bytes and only 4-byte aligned, so the array of these in an isochronous URB packs with no
// gaps.
struct USBD_ISO_PACKET_DESCRIPTOR {
    ULONG Offset;
    ULONG Length;
    USBD_STATUS Status;
};

// The first interface starts at 40. Each further one starts Interface.Length bytes after the
// previous one, so a walker steps by that length and not by sizeof. The 88-byte sizeof holds one
// interface with one pipe.
struct _URB_SELECT_CONFIGURATION {
    _URB_HEADER Hdr;
    USB_CONFIGURATION_DESCRIPTOR* ConfigurationDescriptor;  // null unconfigures the device
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;  // one per interface, each Interface.Length long
};

// Here the interface starts at 32, not at 40 as in the select-configuration URB, so code reading
// interface fields must use the offsets of the variant in hand. 80 bytes = 32 + 48.
struct _URB_SELECT_INTERFACE {
    _URB_HEADER Hdr;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;
};

// 40 bytes: PipeHandle at 24 and Reserved at 32, padded to a multiple of 8.
struct _URB_PIPE_REQUEST {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG Reserved;
};

// Carries nothing past the header: 24 bytes.
struct _URB_FRAME_LENGTH_CONTROL {
    _URB_HEADER Hdr;
};

struct _URB_GET_FRAME_LENGTH {
    _URB_HEADER Hdr;
    ULONG FrameLength;
    ULONG FrameNumber;
};

struct _URB_SET_FRAME_LENGTH {
    _URB_HEADER Hdr;
    // Signed, so the frame length can be moved either way.
    LONG FrameLengthDelta;
};

struct _URB_GET_CURRENT_FRAME_NUMBER {
    _URB_HEADER Hdr;
    ULONG FrameNumber;
};

// The fields through UrbLink take 24 to 64 and hca takes 64 to 128. The 8-byte setup packet at 128
// ends the structure at 136.
struct _URB_CONTROL_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    _URB_HCD_AREA hca;
    UCHAR SetupPacket[8];
};

// Same offsets as the plain control transfer except that Timeout takes UrbLink's slot at 56,
// followed by 4 bytes of padding before hca at 64.
struct _URB_CONTROL_TRANSFER_EX {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    ULONG Timeout;  // milliseconds; 0 waits forever
    _URB_HCD_AREA hca;
    UCHAR SetupPacket[8];
};

// Ends where hca ends, so it is 128 bytes with no request-specific tail.
struct _URB_BULK_OR_INTERRUPT_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    _URB_HCD_AREA hca;
};

// StartFrame, NumberOfPackets and ErrorCount sit at 128, 132 and 136. The packet descriptors begin
// at 140, and the 152-byte sizeof is exactly 140 + 12 for one packet.
struct _URB_ISOCH_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    _URB_HCD_AREA hca;
    ULONG StartFrame;
    ULONG NumberOfPackets;
    ULONG ErrorCount;
    USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];  // NumberOfPackets entries
};

// Bytes 128 to 135 follow the setup packet's shape. Index and DescriptorType fill the two bytes of
// wValue at 130 and 131, and LanguageId fills wIndex at 132.
struct _URB_CONTROL_DESCRIPTOR_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    _URB_HCD_AREA hca;
    USHORT Reserved1;
    UCHAR Index;
    UCHAR DescriptorType;
    USHORT LanguageId;
    USHORT Reserved2;
};

// The recipient's index sits at 132, the wIndex position of the setup-packet-shaped tail. The 4
// reserved bytes before it cover 128 to 131.
struct _URB_CONTROL_GET_STATUS_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    _URB_HCD_AREA hca;
    UCHAR Reserved1[4];
    USHORT Index;
    USHORT Reserved2;
};

// Unlike the standard-request variants, this one has TransferFlags at 32. Its tail at 128 is laid
// out like a setup packet: request type, Request, Value at 130 and Index at 132.
struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    _URB_HCD_AREA hca;
    UCHAR RequestTypeReservedBits;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Reserved1;
};

// Carries no data, so the buffer slots from 24 to 56 are reserved. UrbLink stays at 56,
// FeatureSelector sits at 130 and Index at 132.
struct _URB_CONTROL_FEATURE_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved2;
    ULONG Reserved3;
    PVOID Reserved4;
    PMDL Reserved5;
    URB* UrbLink;
    _URB_HCD_AREA hca;
    USHORT Reserved0;
    USHORT FeatureSelector;
    USHORT Index;
    USHORT Reserved1;
};

// The interface number sits at 132 as a USHORT.
struct _URB_CONTROL_GET_INTERFACE_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    _URB_HCD_AREA hca;
    UCHAR Reserved1[4];
    USHORT Interface;
    USHORT Reserved2;
};

// The whole 8-byte tail from 128 is reserved, which keeps the structure at 136 bytes like the
// other control requests.
struct _URB_CONTROL_GET_CONFIGURATION_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    _URB_HCD_AREA hca;
    UCHAR Reserved1[8];
};

// The tail from 128 holds Recipient, a reserved byte, InterfaceNumber at 130, MS_PageIndex at 131
// and MS_FeatureDescriptorIndex at 132.
struct _URB_OS_FEATURE_DESCRIPTOR_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    URB* UrbLink;
    _URB_HCD_AREA hca;
    UCHAR Recipient;  // bits 0-4; bits 5-7 reserved
    UCHAR Reserved2;
    UCHAR InterfaceNumber;
    UCHAR MS_PageIndex;
    USHORT MS_FeatureDescriptorIndex;
    USHORT Reserved3;
};

// 152 bytes, set by the isochronous variant with its one declared packet. Members other than
// UrbHeader are meaningful only for the matching Hdr.Function.
union URB {
    _URB_HEADER UrbHeader;
    _URB_SELECT_INTERFACE UrbSelectInterface;
    _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
    _URB_PIPE_REQUEST UrbPipeRequest;
    _URB_FRAME_LENGTH_CONTROL UrbFrameLengthControl;
    _URB_GET_FRAME_LENGTH UrbGetFrameLength;
    _URB_SET_FRAME_LENGTH UrbSetFrameLength;
    _URB_GET_CURRENT_FRAME_NUMBER UrbGetCurrentFrameNumber;
    _URB_CONTROL_TRANSFER UrbControlTransfer;
    _URB_CONTROL_TRANSFER_EX UrbControlTransferEx;
    _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    _URB_ISOCH_TRANSFER UrbIsochronousTransfer;
    _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
    _URB_CONTROL_GET_STATUS_REQUEST UrbControlGetStatusRequest;
    _URB_CONTROL_FEATURE_REQUEST UrbControlFeatureRequest;
    _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
    _URB_CONTROL_GET_INTERFACE_REQUEST UrbControlGetInterfaceRequest;
    _URB_CONTROL_GET_CONFIGURATION_REQUEST UrbControlGetConfigurationRequest;
    _URB_OS_FEATURE_DESCRIPTOR_REQUEST UrbOSFeatureDescriptorRequest;
};

/// Bytes of an isochronous URB with `packets` packet descriptors.
[[nodiscard]] constexpr USHORT GET_ISO_URB_SIZE(ULONG packets) noexcept {
    // For 1 packet this gives 140 + 12 = 152, and for 8 packets 140 + 96 = 236. The result is cast
    // to USHORT, the width of Hdr.Length.
    return static_cast<USHORT>(offsetof(_URB_ISOCH_TRANSFER, IsoPacket) +
                               packets * sizeof(USBD_ISO_PACKET_DESCRIPTOR));
}
/// Bytes of a select-configuration URB with `interfaces` interfaces and `pipes` pipes in all.
[[nodiscard]] constexpr USHORT GET_SELECT_CONFIGURATION_REQUEST_SIZE(ULONG interfaces, ULONG pipes) noexcept {
    // Each interface adds only its 24-byte head, and pipes are counted across all interfaces. For
    // 2 interfaces with 4 pipes this gives 40 + 48 + 96 = 184, and for 1 interface with 1 pipe it
    // gives 88, matching the sizeof.
    return static_cast<USHORT>(offsetof(_URB_SELECT_CONFIGURATION, Interface) +
                               interfaces * offsetof(USBD_INTERFACE_INFORMATION, Pipes) +
                               pipes * sizeof(USBD_PIPE_INFORMATION));
}

// The x64 layout, pinned.
static_assert(sizeof(PVOID) == 8, "the URB layout is the 64-bit one");
// 22 bytes of fields, rounded up to 24 by the pointer member's 8-byte alignment.
static_assert(sizeof(_URB_HEADER) == 24);
static_assert(offsetof(_URB_HEADER, Function) == 2);
static_assert(offsetof(_URB_HEADER, Status) == 4);
static_assert(offsetof(_URB_HEADER, UsbdDeviceHandle) == 8);
static_assert(offsetof(_URB_HEADER, UsbdFlags) == 16);

static_assert(sizeof(USBD_PIPE_INFORMATION) == 24);
static_assert(offsetof(USBD_PIPE_INFORMATION, EndpointAddress) == 2);
static_assert(offsetof(USBD_PIPE_INFORMATION, PipeType) == 4);
static_assert(offsetof(USBD_PIPE_INFORMATION, PipeHandle) == 8);
static_assert(offsetof(USBD_PIPE_INFORMATION, MaximumTransferSize) == 16);
// 48 is the 24-byte head plus the single declared pipe.
static_assert(sizeof(USBD_INTERFACE_INFORMATION) == 48);
static_assert(offsetof(USBD_INTERFACE_INFORMATION, Class) == 4);
static_assert(offsetof(USBD_INTERFACE_INFORMATION, InterfaceHandle) == 8);
static_assert(offsetof(USBD_INTERFACE_INFORMATION, NumberOfPipes) == 16);
static_assert(offsetof(USBD_INTERFACE_INFORMATION, Pipes) == 24);

static_assert(offsetof(_URB_SELECT_CONFIGURATION, ConfigurationDescriptor) == 24);
static_assert(offsetof(_URB_SELECT_CONFIGURATION, ConfigurationHandle) == 32);
static_assert(offsetof(_URB_SELECT_CONFIGURATION, Interface) == 40);
static_assert(sizeof(_URB_SELECT_CONFIGURATION) == 88);
static_assert(offsetof(_URB_SELECT_INTERFACE, ConfigurationHandle) == 24);
static_assert(offsetof(_URB_SELECT_INTERFACE, Interface) == 32);
// Interface fields here are 32 bytes further on than inside USBD_INTERFACE_INFORMATION itself,
// e.g. InterfaceNumber at 2 + 32 = 34.
static_assert(offsetof(_URB_SELECT_INTERFACE, Interface.InterfaceNumber) == 34);
static_assert(offsetof(_URB_SELECT_INTERFACE, Interface.AlternateSetting) == 35);
static_assert(offsetof(_URB_SELECT_INTERFACE, Interface.Class) == 36);
static_assert(offsetof(_URB_SELECT_INTERFACE, Interface.NumberOfPipes) == 48);
static_assert(offsetof(_URB_SELECT_INTERFACE, Interface.Pipes) == 56);
static_assert(sizeof(_URB_SELECT_INTERFACE) == 80);

static_assert(offsetof(_URB_PIPE_REQUEST, PipeHandle) == 24);
static_assert(sizeof(_URB_PIPE_REQUEST) == 40);
static_assert(sizeof(_URB_FRAME_LENGTH_CONTROL) == 24);
static_assert(offsetof(_URB_GET_CURRENT_FRAME_NUMBER, FrameNumber) == 24);
static_assert(sizeof(_URB_GET_CURRENT_FRAME_NUMBER) == 32);

static_assert(offsetof(_URB_CONTROL_TRANSFER, PipeHandle) == 24);
static_assert(offsetof(_URB_CONTROL_TRANSFER, TransferFlags) == 32);
static_assert(offsetof(_URB_CONTROL_TRANSFER, TransferBufferLength) == 36);
static_assert(offsetof(_URB_CONTROL_TRANSFER, TransferBuffer) == 40);
static_assert(offsetof(_URB_CONTROL_TRANSFER, TransferBufferMDL) == 48);
static_assert(offsetof(_URB_CONTROL_TRANSFER, UrbLink) == 56);
static_assert(offsetof(_URB_CONTROL_TRANSFER, hca) == 64);
// The setup packet starts right after the 64-byte hca, which spans 64 to 128.
static_assert(offsetof(_URB_CONTROL_TRANSFER, SetupPacket) == 128);
static_assert(sizeof(_URB_CONTROL_TRANSFER) == 136);
// This shows that Timeout shares UrbLink's slot in the plain control transfer.
static_assert(offsetof(_URB_CONTROL_TRANSFER_EX, Timeout) == 56);
static_assert(offsetof(_URB_CONTROL_TRANSFER_EX, SetupPacket) == 128);
static_assert(sizeof(_URB_CONTROL_TRANSFER_EX) == 136);

static_assert(offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, PipeHandle) == 24);
static_assert(offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, TransferFlags) == 32);
static_assert(offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, TransferBufferLength) == 36);
static_assert(offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, TransferBuffer) == 40);
static_assert(offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, TransferBufferMDL) == 48);
static_assert(offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, UrbLink) == 56);
static_assert(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER) == 128);

static_assert(offsetof(_URB_ISOCH_TRANSFER, TransferBufferLength) == 36);
static_assert(offsetof(_URB_ISOCH_TRANSFER, StartFrame) == 128);
static_assert(offsetof(_URB_ISOCH_TRANSFER, NumberOfPackets) == 132);
static_assert(offsetof(_URB_ISOCH_TRANSFER, ErrorCount) == 136);
// Offset 140 is not 8-aligned, which is allowed because the descriptors contain only 4-byte
// fields.
static_assert(offsetof(_URB_ISOCH_TRANSFER, IsoPacket) == 140);
static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == 12);
static_assert(sizeof(_URB_ISOCH_TRANSFER) == 152);

static_assert(offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, TransferBufferLength) == 36);
static_assert(offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, TransferBuffer) == 40);
static_assert(offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, Index) == 130);
static_assert(offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, DescriptorType) == 131);
static_assert(offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, LanguageId) == 132);
static_assert(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST) == 136);
static_assert(offsetof(_URB_CONTROL_GET_STATUS_REQUEST, Index) == 132);
static_assert(sizeof(_URB_CONTROL_GET_STATUS_REQUEST) == 136);
static_assert(offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, TransferFlags) == 32);
static_assert(offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, RequestTypeReservedBits) == 128);
static_assert(offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Request) == 129);
static_assert(offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Value) == 130);
static_assert(offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Index) == 132);
static_assert(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST) == 136);
static_assert(offsetof(_URB_CONTROL_FEATURE_REQUEST, UrbLink) == 56);
static_assert(offsetof(_URB_CONTROL_FEATURE_REQUEST, FeatureSelector) == 130);
static_assert(offsetof(_URB_CONTROL_FEATURE_REQUEST, Index) == 132);
static_assert(sizeof(_URB_CONTROL_FEATURE_REQUEST) == 136);
static_assert(offsetof(_URB_CONTROL_GET_INTERFACE_REQUEST, Interface) == 132);
static_assert(sizeof(_URB_CONTROL_GET_INTERFACE_REQUEST) == 136);
static_assert(offsetof(_URB_CONTROL_GET_CONFIGURATION_REQUEST, TransferBufferLength) == 36);
static_assert(sizeof(_URB_CONTROL_GET_CONFIGURATION_REQUEST) == 136);
static_assert(offsetof(_URB_OS_FEATURE_DESCRIPTOR_REQUEST, InterfaceNumber) == 130);
static_assert(offsetof(_URB_OS_FEATURE_DESCRIPTOR_REQUEST, MS_FeatureDescriptorIndex) == 132);
// Equal to the isochronous variant, the largest member.
static_assert(sizeof(URB) == 152);
static_assert(GET_ISO_URB_SIZE(1) == 152);
static_assert(GET_SELECT_CONFIGURATION_REQUEST_SIZE(1, 1) == 88);
static_assert(GET_SELECT_CONFIGURATION_REQUEST_SIZE(2, 4) == 40 + 2 * 24 + 4 * 24);

}  // namespace tenrec::kernel
