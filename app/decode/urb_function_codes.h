/*
 * Names the URB function codes that the decoders and writers branch on, plus the TransferFlags
 * direction bit. Each value equals its index in UrbFunctionNames and in the group-mask table, so a
 * constant can index those arrays directly. Codes 0x03..0x07, 0x16, 0x1D, 0x2B..0x2F and those
 * above 0x32 have no constant here.
 */
#pragma once
// URB function codes the decoders treat specially. A captured Function is any u16,
// so these are plain constants rather than an enumeration.

#include <cstdint>

namespace tenrec::decode {

// Keeps a ConfigurationDescriptor pointer where other functions keep PipeHandle, and has none of
// the pane's optional row groups.
inline constexpr std::uint16_t URB_FUNCTION_SELECT_CONFIGURATION = 0x00;
inline constexpr std::uint16_t URB_FUNCTION_SELECT_INTERFACE = 0x01;
inline constexpr std::uint16_t URB_FUNCTION_ABORT_PIPE = 0x02;
// Its URB holds the whole 8-byte setup packet at SetupPacketOffset, which is 72 bytes in for
// 32-bit captures and 128 for 64-bit.
inline constexpr std::uint16_t URB_FUNCTION_CONTROL_TRANSFER = 0x08;
inline constexpr std::uint16_t URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x09;
// The only function whose URB holds StartFrame, NumberOfPackets and ErrorCount, followed by
// 12-byte packet descriptors.
inline constexpr std::uint16_t URB_FUNCTION_ISOCH_TRANSFER = 0x0A;
inline constexpr std::uint16_t URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x0B;
inline constexpr std::uint16_t URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE = 0x0C;
inline constexpr std::uint16_t URB_FUNCTION_SET_FEATURE_TO_DEVICE = 0x0D;
inline constexpr std::uint16_t URB_FUNCTION_SET_FEATURE_TO_INTERFACE = 0x0E;
inline constexpr std::uint16_t URB_FUNCTION_SET_FEATURE_TO_ENDPOINT = 0x0F;
inline constexpr std::uint16_t URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE = 0x10;
inline constexpr std::uint16_t URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE = 0x11;
inline constexpr std::uint16_t URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT = 0x12;
inline constexpr std::uint16_t URB_FUNCTION_GET_STATUS_FROM_DEVICE = 0x13;
inline constexpr std::uint16_t URB_FUNCTION_GET_STATUS_FROM_INTERFACE = 0x14;
inline constexpr std::uint16_t URB_FUNCTION_GET_STATUS_FROM_ENDPOINT = 0x15;
// Vendor and class functions share the RequestTypeReservedBits, Request, Value and Index fields,
// from which their setup packet is rebuilt.
inline constexpr std::uint16_t URB_FUNCTION_VENDOR_DEVICE = 0x17;
inline constexpr std::uint16_t URB_FUNCTION_VENDOR_INTERFACE = 0x18;
inline constexpr std::uint16_t URB_FUNCTION_VENDOR_ENDPOINT = 0x19;
inline constexpr std::uint16_t URB_FUNCTION_CLASS_DEVICE = 0x1A;
inline constexpr std::uint16_t URB_FUNCTION_CLASS_INTERFACE = 0x1B;
inline constexpr std::uint16_t URB_FUNCTION_CLASS_ENDPOINT = 0x1C;
inline constexpr std::uint16_t URB_FUNCTION_RESET_PIPE = 0x1E;
inline constexpr std::uint16_t URB_FUNCTION_CLASS_OTHER = 0x1F;
inline constexpr std::uint16_t URB_FUNCTION_VENDOR_OTHER = 0x20;
inline constexpr std::uint16_t URB_FUNCTION_GET_STATUS_FROM_OTHER = 0x21;
inline constexpr std::uint16_t URB_FUNCTION_CLEAR_FEATURE_TO_OTHER = 0x22;
inline constexpr std::uint16_t URB_FUNCTION_SET_FEATURE_TO_OTHER = 0x23;
inline constexpr std::uint16_t URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT = 0x24;
inline constexpr std::uint16_t URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT = 0x25;
// Its setup packet is taken from the URB even when inference is switched off.
inline constexpr std::uint16_t URB_FUNCTION_GET_CONFIGURATION = 0x26;
inline constexpr std::uint16_t URB_FUNCTION_GET_INTERFACE = 0x27;
inline constexpr std::uint16_t URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE = 0x28;
inline constexpr std::uint16_t URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE = 0x29;
inline constexpr std::uint16_t URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR = 0x2A;
inline constexpr std::uint16_t URB_FUNCTION_SYNC_RESET_PIPE = 0x30;
inline constexpr std::uint16_t URB_FUNCTION_SYNC_CLEAR_STALL = 0x31;
// Keeps a millisecond Timeout at the offset UrbLink has in other functions, which is why its group
// mask lacks kUrbGroupOther.
inline constexpr std::uint16_t URB_FUNCTION_CONTROL_TRANSFER_EX = 0x32;

/// USBD_TRANSFER_DIRECTION_IN in TransferFlags.
inline constexpr std::uint32_t USBD_TRANSFER_DIRECTION_IN = 0x1;

}  // namespace tenrec::decode
