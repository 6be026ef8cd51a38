#pragma once
// The vocabulary every view of a URB shares: function names, the functions a user can
// pick in dialogs, USBD status names, and which optional row groups a function has.
// The texts are shown as they stand, odd spellings included.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tenrec::decode {

/// Names of the URB function codes 0x00..0x34, indexed by code. Reserved codes have names too.
inline constexpr std::array<std::string_view, 53> UrbFunctionNames{
    "SELECT_CONFIGURATION",           // 0x00
    "SELECT_INTERFACE",               // 0x01
    "ABORT_PIPE",                     // 0x02
    "TAKE_FRAME_LENGTH_CONTROL",      // 0x03
    "RELEASE_FRAME_LENGTH_CONTROL",   // 0x04
    "GET_FRAME_LENGTH",               // 0x05
    "SET_FRAME_LENGTH",               // 0x06
    "GET_CURRENT_FRAME_NUMBER",       // 0x07
    "CONTROL_TRANSFER",               // 0x08
    "BULK_OR_INTERRUPT_TRANSFER",     // 0x09
    "ISOCH_TRANSFER",                 // 0x0A
    "GET_DESCRIPTOR_FROM_DEVICE",     // 0x0B
    "SET_DESCRIPTOR_TO_DEVICE",       // 0x0C
    "SET_FEATURE_TO_DEVICE",          // 0x0D
    "SET_FEATURE_TO_INTERFACE",       // 0x0E
    "SET_FEATURE_TO_ENDPOINT",        // 0x0F
    "CLEAR_FEATURE_TO_DEVICE",        // 0x10
    "CLEAR_FEATURE_TO_INTERFACE",     // 0x11
    "CLEAR_FEATURE_TO_ENDPOINT",      // 0x12
    "GET_STATUS_FROM_DEVICE",         // 0x13
    "GET_STATUS_FROM_INTERFACE",      // 0x14
    "GET_STATUS_FROM_ENDPOINT",       // 0x15
    "RESERVED0",                      // 0x16
    "VENDOR_DEVICE",                  // 0x17
    "VENDOR_INTERFACE",               // 0x18
    "VENDOR_ENDPOINT",                // 0x19
    "CLASS_DEVICE",                   // 0x1A
    "CLASS_INTERFACE",                // 0x1B
    "CLASS_ENDPOINT",                 // 0x1C
    "RESERVED",                       // 0x1D
    "RESET_PIPE",                     // 0x1E
    "CLASS_OTHER",                    // 0x1F
    "VENDOR_OTHER",                   // 0x20
    "GET_STATUS_FROM_OTHER",          // 0x21
    "CLEAR_FEATURE_TO_OTHER",         // 0x22
    "SET_FEATURE_TO_OTHER",           // 0x23
    "GET_DESCRIPTOR_FROM_ENDPOINT",   // 0x24
    "SET_DESCRIPTOR_TO_ENDPOINT",     // 0x25
    "GET_CONFIGURATION",              // 0x26
    "GET_INTERFACE",                  // 0x27
    "GET_DESCRIPTOR_FROM_INTERFACE",  // 0x28
    "SET_DESCRIPTOR_TO_INTERFACE",    // 0x29
    "GET_MS_FEATURE_DESCRIPTOR",      // 0x2A
    "RESERVE_0X002B",                 // 0x2B
    "RESERVE_0X002C",                 // 0x2C
    "RESERVE_0X002D",                 // 0x2D
    "RESERVE_0X002E",                 // 0x2E
    "RESERVE_0X002F",                 // 0x2F
    "SYNC_RESET_PIPE",                // 0x30
    "SYNC_CLEAR_STALL",               // 0x31
    "CONTROL_TRANSFER_EX",            // 0x32
    "RESERVE_0X0033",                 // 0x33
    "RESERVE_0X0034",                 // 0x34
};

/// The name shown for function codes beyond UrbFunctionNames (trailing blank included).
inline constexpr std::string_view kUnknownUrbFunctionName = "URB_FUNCTION ? UNKNOWN ? ";

/// One entry of a list the user picks a URB function or a USBD status from.
struct UrbFunctionChoice {
    std::string_view name;
    std::uint16_t code;
};

namespace detail {
[[nodiscard]] constexpr bool IsChoosableFunction(std::size_t code) noexcept {
    return code != 0x16 && code != 0x1D && !(code >= 0x2B && code <= 0x2F) && code != 0x34;
}
}  // namespace detail

/// The 45 URB functions offered by the filter, search and trigger dialogs, in code order.
/// The filter settings keep one selection byte per entry in this order.
inline constexpr std::array<UrbFunctionChoice, 45> UrbFunctionChoices = [] {
    std::array<UrbFunctionChoice, 45> choices{};
    std::size_t n = 0;
    for (std::size_t code = 0; code < UrbFunctionNames.size(); ++code) {
        if (detail::IsChoosableFunction(code)) {
            choices[n++] = {UrbFunctionNames[code], static_cast<std::uint16_t>(code)};
        }
    }
    return choices;
}();

struct UsbdStatusEntry {
    std::string_view name;
    std::uint32_t code;
};

/// USBD status names in the order the status dialogs list them. A lookup takes the first
/// match, so 0xC0000F00 reads under its misspelt first entry.
inline constexpr std::array<UsbdStatusEntry, 63> UsbdStatusNames{{
    {"USBD_STATUS_SUCCESS", 0x00000000},
    {"USBD_STATUS_PENDING", 0x40000000},
    {"USBD_STATUS_CRC", 0xC0000001},
    {"USBD_STATUS_BTSTUFF", 0xC0000002},
    {"USBD_STATUS_DATA_TOGGLE_MISMATCH", 0xC0000003},
    {"USBD_STATUS_STALL_PID", 0xC0000004},
    {"USBD_STATUS_DEV_NOT_RESPONDING", 0xC0000005},
    {"USBD_STATUS_PID_CHECK_FAILURE", 0xC0000006},
    {"USBD_STATUS_UNEXPECTED_PID", 0xC0000007},
    {"USBD_STATUS_DATA_OVERRUN", 0xC0000008},
    {"USBD_STATUS_DATA_UNDERRUN", 0xC0000009},
    {"USBD_STATUS_RESERVED1", 0xC000000A},
    {"USBD_STATUS_RESERVED2", 0xC000000B},
    {"USBD_STATUS_BUFFER_OVERRUN", 0xC000000C},
    {"USBD_STATUS_BUFFER_UNDERRUN", 0xC000000D},
    {"USBD_STATUS_NOT_ACCESSED", 0xC000000F},
    {"USBD_STATUS_FIFO", 0xC0000010},
    {"USBD_STATUS_XACT_ERROR", 0xC0000011},
    {"USBD_STATUS_BABBLE_DETECTED", 0xC0000012},
    {"USBD_STATUS_DATA_BUFFER_ERROR", 0xC0000013},
    {"USBD_STATUS_ENDPOINT_HALTED", 0xC0000030},
    {"USBD_STATUS_INVALID_URB_FUNCTION", 0x80000200},
    {"USBD_STATUS_INVALID_PARAMETER", 0x80000300},
    {"USBD_STATUS_ERROR_BUSY", 0x80000400},
    {"USBD_STATUS_INVALID_PIPE_HANDLE", 0x80000600},
    {"USBD_STATUS_NO_BANDWIDTH", 0x80000700},
    {"USBD_STATUS_INTERNAL_HC_ERROR", 0x80000800},
    {"USBD_STATUS_ERROR_SHORT_TRANSFER", 0x80000900},
    {"USBD_STATUS_BAD_START_FRAME", 0xC0000A00},
    {"USBD_STATUS_ISOCH_REQUEST_FAILED", 0xC0000B00},
    {"USBD_STATUS_FRAME_CONTROL_OWNED", 0xC0000C00},
    {"USBD_STATUS_FRAME_CONTROL_NOT_OWNED", 0xC0000D00},
    {"USBD_STATUS_NOT_SUPPORTED", 0xC0000E00},
    {"USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR", 0xC0000F00},
    {"USBD_STATUS_INVALID_CONFIGURATION_DESCRIPTOR", 0xC0000F00},
    {"USBD_STATUS_INSUFFICIENT_RESOURCES", 0xC0001000},
    {"USBD_STATUS_SET_CONFIG_FAILED", 0xC0002000},
    {"USBD_STATUS_BUFFER_TOO_SMALL", 0xC0003000},
    {"USBD_STATUS_INTERFACE_NOT_FOUND", 0xC0004000},
    {"USBD_STATUS_INAVLID_PIPE_FLAGS", 0xC0005000},
    {"USBD_STATUS_TIMEOUT", 0xC0006000},
    {"USBD_STATUS_DEVICE_GONE", 0xC0007000},
    {"USBD_STATUS_STATUS_NOT_MAPPED", 0xC0008000},
    {"USBD_STATUS_HUB_INTERNAL_ERROR", 0xC0009000},
    {"USBD_STATUS_CANCELED", 0xC0010000},
    {"USBD_STATUS_ISO_NOT_ACCESSED_BY_HW", 0xC0020000},
    {"USBD_STATUS_ISO_TD_ERROR", 0xC0030000},
    {"USBD_STATUS_ISO_NA_LATE_USBPORT", 0xC0040000},
    {"USBD_STATUS_ISO_NOT_ACCESSED_LATE", 0xC0050000},
    {"USBD_STATUS_BAD_DESCRIPTOR", 0xC0100000},
    {"USBD_STATUS_BAD_DESCRIPTOR_BLEN", 0xC0100001},
    {"USBD_STATUS_BAD_DESCRIPTOR_TYPE", 0xC0100002},
    {"USBD_STATUS_BAD_INTERFACE_DESCRIPTOR", 0xC0100003},
    {"USBD_STATUS_BAD_ENDPOINT_DESCRIPTOR", 0xC0100004},
    {"USBD_STATUS_BAD_INTERFACE_ASSOC_DESCRIPTOR", 0xC0100005},
    {"USBD_STATUS_BAD_CONFIG_DESC_LENGTH", 0xC0100006},
    {"USBD_STATUS_BAD_NUMBER_OF_INTERFACES", 0xC0100007},
    {"USBD_STATUS_BAD_NUMBER_OF_ENDPOINTS", 0xC0100008},
    {"USBD_STATUS_BAD_ENDPOINT_ADDRESS", 0xC0100009},
    {"USBD_STATUS_CANCELLING", 0x00020000},
    {"USBD_STATUS_NO_MEMORY", 0x80000100},
    {"USBD_STATUS_REQUEST_FAILED", 0x80000500},
    {"USBD_STATUS_HALTED", 0xC0000000},
}};

/// Fallback names of statuses without an entry, used as they stand (no leading blank added).
inline constexpr std::string_view kUnknownErrorStatusName = "USBD_STATUS_ERROR (unknown status code)";
inline constexpr std::string_view kUnknownSuccessStatusName = "USBD_SUCCESS (unknown status code)";

// Bits of UrbGroupMask: the optional row groups of the URB information pane.
inline constexpr std::uint8_t kUrbGroupXferBuffer = 0x01;     // TransferBufferLength, TransferBuffer, MDL
inline constexpr std::uint8_t kUrbGroupTransferFlags = 0x02;  // TransferFlags
inline constexpr std::uint8_t kUrbGroupPipeHandle = 0x10;     // PipeHandle
inline constexpr std::uint8_t kUrbGroupOther = 0x20;          // UrbLink

/// The name of a function code, or kUnknownUrbFunctionName for codes 53 and above.
[[nodiscard]] std::string_view UrbFunctionName(std::uint16_t code) noexcept;

/// The first UsbdStatusNames entry of `status`, else one of the two fallback names by bit 31.
[[nodiscard]] std::string_view UsbdStatusName(std::uint32_t status) noexcept;

/// True when UsbdStatusNames has an entry for `status` (callers that decorate only real names).
[[nodiscard]] bool IsNamedUsbdStatus(std::uint32_t status) noexcept;

/// The pane's row groups that apply to a function code (kUrbGroup* bits); 0 above 0x32.
[[nodiscard]] std::uint8_t UrbGroupMask(std::uint16_t code) noexcept;

}  // namespace tenrec::decode
