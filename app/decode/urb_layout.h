#pragma once
// Where each URB field lies inside the URB copy of a capture record, for the two
// layouts a capture can hold. This table is the only place that knows the offsets;
// readers (UrbView) and test builders both take their positions from it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tenrec::decode {

/// Pointer width of the capturing Windows: fixed for a whole capture (HDR_X64 in a
/// file header, or the monitoring PC's own width when live).
enum class UrbLayout : std::uint8_t {
    Bits32,  // pointers 4 bytes wide, 16-byte URB header
    Bits64,  // pointers 8 bytes wide, 24-byte URB header
};

/// The scalar URB fields the decoders read. Several share a position: which one a URB
/// holds depends on its function (the others are reserved fields there).
enum class UrbField : std::uint8_t {
    Length,                   // u16, whole URB length in bytes
    Function,                 // u16, URB function code
    Status,                   // u32, USBD status
    UsbdDeviceHandle,         // pointer
    UsbdFlags,                // u32
    PipeHandle,               // pointer; a reserved pointer in the control-request forms
    TransferFlags,            // u32, bit 0 = direction IN
    TransferBufferLength,     // u32
    TransferBuffer,           // pointer
    TransferBufferMdl,        // pointer
    UrbLink,                  // pointer
    Timeout,                  // u32, milliseconds, CONTROL_TRANSFER_EX only
    RequestTypeReservedBits,  // u8, vendor and class requests
    Request,                  // u8, vendor and class requests
    Value,                    // u16, vendor and class requests
    DescriptorIndex,          // u8, descriptor requests
    DescriptorType,           // u8, descriptor requests
    FeatureSelector,          // u16, feature requests
    Index,                    // u16: interface, endpoint or language id
    StartFrame,               // u32, ISOCH_TRANSFER
    NumberOfPackets,          // u32, ISOCH_TRANSFER
    ErrorCount,               // u32, ISOCH_TRANSFER
    ConfigurationDescriptor,  // pointer, SELECT_CONFIGURATION
    ConfigurationHandle,      // pointer, SELECT_INTERFACE
    InterfaceLength,          // u16, SELECT_INTERFACE interface information
    InterfaceNumber,          // u8, SELECT_INTERFACE interface information
    AlternateSetting,         // u8, SELECT_INTERFACE interface information
    InterfaceClass,           // u8, SELECT_INTERFACE interface information
    InterfaceSubClass,        // u8, SELECT_INTERFACE interface information
    InterfaceProtocol,        // u8, SELECT_INTERFACE interface information
};

inline constexpr std::size_t kUrbFieldCount = static_cast<std::size_t>(UrbField::InterfaceProtocol) + 1;

/// Offset from the first URB byte and width in bytes.
struct FieldPosition {
    std::size_t offset;
    std::size_t width;
};

/// Size of a pointer field in the layout.
[[nodiscard]] constexpr std::size_t PointerWidth(UrbLayout layout) noexcept {
    switch (layout) {
        case UrbLayout::Bits32:
            return 4;
        case UrbLayout::Bits64:
            return 8;
    }
    return 8;
}

/// Size of the URB header (Length, Function, Status, UsbdDeviceHandle, UsbdFlags).
[[nodiscard]] constexpr std::size_t UrbHeaderSize(UrbLayout layout) noexcept {
    return layout == UrbLayout::Bits32 ? 16 : 24;
}

namespace detail {

// Rows in UrbField order: {32-bit offset, 64-bit offset, width}; width 0 = pointer.
struct FieldRow {
    std::size_t offset32;
    std::size_t offset64;
    std::size_t width;
};

inline constexpr std::array<FieldRow, kUrbFieldCount> kFieldRows{{
    {0, 0, 2},     // Length
    {2, 2, 2},     // Function
    {4, 4, 4},     // Status
    {8, 8, 0},     // UsbdDeviceHandle
    {12, 16, 4},   // UsbdFlags
    {16, 24, 0},   // PipeHandle
    {20, 32, 4},   // TransferFlags
    {24, 36, 4},   // TransferBufferLength
    {28, 40, 0},   // TransferBuffer
    {32, 48, 0},   // TransferBufferMdl
    {36, 56, 0},   // UrbLink
    {36, 56, 4},   // Timeout
    {72, 128, 1},  // RequestTypeReservedBits
    {73, 129, 1},  // Request
    {74, 130, 2},  // Value
    {74, 130, 1},  // DescriptorIndex
    {75, 131, 1},  // DescriptorType
    {74, 130, 2},  // FeatureSelector
    {76, 132, 2},  // Index
    {72, 128, 4},  // StartFrame
    {76, 132, 4},  // NumberOfPackets
    {80, 136, 4},  // ErrorCount
    {16, 24, 0},   // ConfigurationDescriptor
    {16, 24, 0},   // ConfigurationHandle
    {20, 32, 2},   // InterfaceLength
    {22, 34, 1},   // InterfaceNumber
    {23, 35, 1},   // AlternateSetting
    {24, 36, 1},   // InterfaceClass
    {25, 37, 1},   // InterfaceSubClass
    {26, 38, 1},   // InterfaceProtocol
}};

}  // namespace detail

/// Position of a scalar field in the layout.
[[nodiscard]] constexpr FieldPosition UrbFieldPosition(UrbLayout layout, UrbField field) noexcept {
    const detail::FieldRow& row = detail::kFieldRows[static_cast<std::size_t>(field)];
    const std::size_t width = row.width == 0 ? PointerWidth(layout) : row.width;
    return {layout == UrbLayout::Bits32 ? row.offset32 : row.offset64, width};
}

/// The 8-byte SetupPacket of CONTROL_TRANSFER and CONTROL_TRANSFER_EX.
inline constexpr std::size_t kSetupPacketSize = 8;
[[nodiscard]] constexpr std::size_t SetupPacketOffset(UrbLayout layout) noexcept {
    return layout == UrbLayout::Bits32 ? 72 : 128;
}

/// SELECT_INTERFACE's interface information without pipes: Length to NumberOfPipes, padded
/// to the pointer width (the pipe array follows it).
[[nodiscard]] constexpr std::size_t InterfaceInformationSize(UrbLayout layout) noexcept {
    return layout == UrbLayout::Bits32 ? 16 : 24;
}

/// The ISOCH_TRANSFER packet descriptor array: NumberOfPackets entries of
/// {Offset u32, Length u32, Status u32}.
inline constexpr std::size_t kIsoPacketDescriptorSize = 12;
[[nodiscard]] constexpr std::size_t IsoPacketArrayOffset(UrbLayout layout) noexcept {
    return layout == UrbLayout::Bits32 ? 84 : 140;
}

}  // namespace tenrec::decode
