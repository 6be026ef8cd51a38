/*
 * Fills URBs the way the USB driver interface's build macros do. Header zeroes the declared length
 * and sets the length and function, Buffer sets the transfer buffer, and then each builder sets
 * its own form's fields. Builders write into memory the caller owns, usually a UrbBuffer's Urb(),
 * which must hold at least the length the builder declares.
 */
#include "usbsim/urb_build.h"

#include <algorithm>
#include <cstring>

namespace tenrec::usbsim {

using namespace tenrec::kernel;

namespace {

// Zeroes length bytes, so urb must have that much room; for isochronous URBs this exceeds the
// union, which is why UrbBuffer exists.
void Header(URB& urb, std::size_t length, std::uint16_t function) {
    std::memset(&urb, 0, length);
    urb.UrbHeader.Length = static_cast<USHORT>(length);
    urb.UrbHeader.Function = function;
}

// Written through the control-transfer view because every transfer-carrying form keeps these
// fields at the same offsets. An empty span gives a null buffer, and the MDL stays null from
// Header's memset.
void Buffer(URB& urb, std::span<std::uint8_t> buffer) {
    urb.UrbControlTransfer.TransferBufferLength = static_cast<ULONG>(buffer.size());
    urb.UrbControlTransfer.TransferBuffer = buffer.empty() ? nullptr : buffer.data();
}

}  // namespace

// Storage in 64-bit words keeps the URB 8-byte aligned and is never smaller than the union, so
// Urb() can always be read as a whole URB. Length 1001 takes 126 words (1008 bytes) when that
// exceeds sizeof(URB). Size() reports the requested length, not the rounded one.
UrbBuffer::UrbBuffer(std::size_t length)
    : m_storage((std::max(length, sizeof(URB)) + 7) / 8, 0), m_length(length) {}

void BuildDescriptorRequest(URB& urb, std::uint16_t function, std::uint8_t descriptorType, std::uint8_t index,
                            std::uint16_t languageId, std::span<std::uint8_t> buffer) {
    Header(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), function);
    Buffer(urb, buffer);
    urb.UrbControlDescriptorRequest.Index = index;
    urb.UrbControlDescriptorRequest.DescriptorType = descriptorType;
    urb.UrbControlDescriptorRequest.LanguageId = languageId;
}

void BuildBulkOrInterrupt(URB& urb, USBD_PIPE_HANDLE pipe, std::span<std::uint8_t> buffer, bool in,
                          bool shortOk) {
    Header(urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
    urb.UrbBulkOrInterruptTransfer.PipeHandle = pipe;
    // Short transfers are allowed only for IN; an OUT ignores shortOk.
    urb.UrbBulkOrInterruptTransfer.TransferFlags =
        (in ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT) |
        (in && shortOk ? USBD_SHORT_TRANSFER_OK : 0);
    Buffer(urb, buffer);
}

void BuildVendorOrClass(URB& urb, std::uint16_t function, bool in, std::uint8_t reservedBits,
                        std::uint8_t request, std::uint16_t value, std::uint16_t index,
                        std::span<std::uint8_t> buffer) {
    Header(urb, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), function);
    auto& v = urb.UrbControlVendorClassRequest;
    // Vendor and class IN requests always accept a short reply.
    v.TransferFlags =
        (in ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT) | (in ? USBD_SHORT_TRANSFER_OK : 0);
    Buffer(urb, buffer);
    // Stored unmasked; ControlSetupOf keeps only bits 2 to 4 when it rebuilds the setup packet.
    v.RequestTypeReservedBits = reservedBits;
    v.Request = request;
    v.Value = value;
    v.Index = index;
}

void BuildFeature(URB& urb, std::uint16_t function, std::uint16_t feature, std::uint16_t index) {
    // No buffer is set: a feature request has no data stage, and Header left the length at zero.
    Header(urb, sizeof(_URB_CONTROL_FEATURE_REQUEST), function);
    urb.UrbControlFeatureRequest.FeatureSelector = feature;
    urb.UrbControlFeatureRequest.Index = index;
}

void BuildGetStatus(URB& urb, std::uint16_t function, std::uint16_t index, std::span<std::uint8_t> buffer) {
    Header(urb, sizeof(_URB_CONTROL_GET_STATUS_REQUEST), function);
    Buffer(urb, buffer);
    urb.UrbControlGetStatusRequest.Index = index;
}

void BuildGetConfiguration(URB& urb, std::span<std::uint8_t> buffer) {
    Header(urb, sizeof(_URB_CONTROL_GET_CONFIGURATION_REQUEST), URB_FUNCTION_GET_CONFIGURATION);
    Buffer(urb, buffer);
}

void BuildGetInterface(URB& urb, std::uint16_t interfaceNumber, std::span<std::uint8_t> buffer) {
    Header(urb, sizeof(_URB_CONTROL_GET_INTERFACE_REQUEST), URB_FUNCTION_GET_INTERFACE);
    Buffer(urb, buffer);
    urb.UrbControlGetInterfaceRequest.Interface = interfaceNumber;
}

void BuildPipeRequest(URB& urb, std::uint16_t function, USBD_PIPE_HANDLE pipe) {
    Header(urb, sizeof(_URB_PIPE_REQUEST), function);
    urb.UrbPipeRequest.PipeHandle = pipe;
}

void BuildMsFeatureDescriptor(URB& urb, std::uint8_t recipient, std::uint8_t interfaceNumber,
                              std::uint16_t featureIndex, std::span<std::uint8_t> buffer) {
    Header(urb, sizeof(_URB_OS_FEATURE_DESCRIPTOR_REQUEST), URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR);
    Buffer(urb, buffer);
    auto& m = urb.UrbOSFeatureDescriptorRequest;
    m.Recipient = recipient;
    m.InterfaceNumber = interfaceNumber;
    m.MS_FeatureDescriptorIndex = featureIndex;
}

void BuildControlTransfer(URB& urb, const SetupPacket& setup, std::span<std::uint8_t> buffer,
                          long timeoutMs) {
    // Any non-negative timeout selects the EX form, so 0 is a real timeout and only the default -1
    // gives the plain transfer.
    const bool ex = timeoutMs >= 0;
    Header(urb, sizeof(_URB_CONTROL_TRANSFER),
           ex ? URB_FUNCTION_CONTROL_TRANSFER_EX : URB_FUNCTION_CONTROL_TRANSFER);
    auto& c = urb.UrbControlTransfer;
    c.TransferFlags =
        USBD_DEFAULT_PIPE_TRANSFER | (setup.In() ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0);
    Buffer(urb, buffer);
    if (ex) urb.UrbControlTransferEx.Timeout = static_cast<ULONG>(timeoutMs);
    // Setup fields go out little-endian, so wValue 0x0302 becomes byte 2 = 0x02 and byte 3 = 0x03.
    c.SetupPacket[0] = setup.bmRequestType;
    c.SetupPacket[1] = setup.bRequest;
    c.SetupPacket[2] = static_cast<UCHAR>(setup.wValue & 0xFF);
    c.SetupPacket[3] = static_cast<UCHAR>(setup.wValue >> 8);
    c.SetupPacket[4] = static_cast<UCHAR>(setup.wIndex & 0xFF);
    c.SetupPacket[5] = static_cast<UCHAR>(setup.wIndex >> 8);
    c.SetupPacket[6] = static_cast<UCHAR>(setup.wLength & 0xFF);
    c.SetupPacket[7] = static_cast<UCHAR>(setup.wLength >> 8);
}

void BuildCurrentFrameNumber(URB& urb) {
    Header(urb, sizeof(_URB_GET_CURRENT_FRAME_NUMBER), URB_FUNCTION_GET_CURRENT_FRAME_NUMBER);
}

void BuildIsochronous(URB& urb, USBD_PIPE_HANDLE pipe, std::span<std::uint8_t> buffer, bool in,
                      std::uint32_t packets, std::uint32_t packetSize) {
    // The declared length grows with the packet count, so the caller must supply room for
    // GET_ISO_URB_SIZE(packets).
    Header(urb, GET_ISO_URB_SIZE(packets), URB_FUNCTION_ISOCH_TRANSFER);
    auto& t = urb.UrbIsochronousTransfer;
    t.PipeHandle = pipe;
    t.TransferFlags =
        (in ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT) | USBD_START_ISO_TRANSFER_ASAP;
    Buffer(urb, buffer);
    t.NumberOfPackets = packets;
    // Packets sit back to back, so 3 of 192 bytes get offsets 0, 192 and 384. IN lengths start at
    // 0 and OUT lengths are the full packet. The buffer length comes from the span, not from
    // packets times packetSize.
    for (std::uint32_t i = 0; i < packets; ++i) {
        t.IsoPacket[i].Offset = i * packetSize;
        t.IsoPacket[i].Length = in ? 0 : packetSize;
    }
}

}  // namespace tenrec::usbsim
