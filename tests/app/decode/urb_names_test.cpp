// The URB function and USBD status vocabularies, pinned entry by entry.
#include "app/decode/urb_names.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tenrec::decode {
namespace {

// The URB function names of Wireshark's USB dissector (`tshark -G values`, field usb.function),
// codes 0x00 to 0x34: an independent list of the same codes.
constexpr std::array<std::string_view, 53> kWiresharkFunctionNames{
    "URB_FUNCTION_SELECT_CONFIGURATION",
    "URB_FUNCTION_SELECT_INTERFACE",
    "URB_FUNCTION_ABORT_PIPE",
    "URB_FUNCTION_TAKE_FRAME_LENGTH_CONTROL",
    "URB_FUNCTION_RELEASE_FRAME_LENGTH_CONTROL",
    "URB_FUNCTION_GET_FRAME_LENGTH",
    "URB_FUNCTION_SET_FRAME_LENGTH",
    "URB_FUNCTION_GET_CURRENT_FRAME_NUMBER",
    "URB_FUNCTION_CONTROL_TRANSFER",
    "URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER",
    "URB_FUNCTION_ISOCH_TRANSFER",
    "URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE",
    "URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE",
    "URB_FUNCTION_SET_FEATURE_TO_DEVICE",
    "URB_FUNCTION_SET_FEATURE_TO_INTERFACE",
    "URB_FUNCTION_SET_FEATURE_TO_ENDPOINT",
    "URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE",
    "URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE",
    "URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT",
    "URB_FUNCTION_GET_STATUS_FROM_DEVICE",
    "URB_FUNCTION_GET_STATUS_FROM_INTERFACE",
    "URB_FUNCTION_GET_STATUS_FROM_ENDPOINT",
    "URB_FUNCTION_RESERVED_0X0016",
    "URB_FUNCTION_VENDOR_DEVICE",
    "URB_FUNCTION_VENDOR_INTERFACE",
    "URB_FUNCTION_VENDOR_ENDPOINT",
    "URB_FUNCTION_CLASS_DEVICE",
    "URB_FUNCTION_CLASS_INTERFACE",
    "URB_FUNCTION_CLASS_ENDPOINT",
    "URB_FUNCTION_RESERVE_0X001D",
    "URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL",
    "URB_FUNCTION_CLASS_OTHER",
    "URB_FUNCTION_VENDOR_OTHER",
    "URB_FUNCTION_GET_STATUS_FROM_OTHER",
    "URB_FUNCTION_CLEAR_FEATURE_TO_OTHER",
    "URB_FUNCTION_SET_FEATURE_TO_OTHER",
    "URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT",
    "URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT",
    "URB_FUNCTION_GET_CONFIGURATION",
    "URB_FUNCTION_GET_INTERFACE",
    "URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE",
    "URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE",
    "URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR",
    "URB_FUNCTION_RESERVE_0X002B",
    "URB_FUNCTION_RESERVE_0X002C",
    "URB_FUNCTION_RESERVE_0X002D",
    "URB_FUNCTION_RESERVE_0X002E",
    "URB_FUNCTION_RESERVE_0X002F",
    "URB_FUNCTION_SYNC_RESET_PIPE",
    "URB_FUNCTION_SYNC_CLEAR_STALL",
    "URB_FUNCTION_CONTROL_TRANSFER_EX",
    "URB_FUNCTION_RESERVE_0X0033",
    "URB_FUNCTION_RESERVE_0X0034",
};

/// The name the system shows for `code`: the other tool's without its prefix, except for three
/// codes the system's texts name in their own way.
std::string_view ExpectedFunctionName(std::uint16_t code) {
    // The array index is the code, so only codes below 53 may reach the default branch; both tests
    // that call this keep to that range.
    switch (code) {
        // Stripping the prefix would give RESERVED_0X0016 here.
        case 0x16:
            return "RESERVED0";
        // Stripping the prefix would give RESERVE_0X001D here.
        case 0x1D:
            return "RESERVED";
        // Stripping the prefix would give SYNC_RESET_PIPE_AND_CLEAR_STALL here.
        case 0x1E:
            return "RESET_PIPE";
        default:
            // Drops the 13-character "URB_FUNCTION_" prefix, so "URB_FUNCTION_ABORT_PIPE" becomes
            // "ABORT_PIPE". Reserved codes such as 0x2B keep the form RESERVE_0X002B.
            return kWiresharkFunctionNames[code].substr(std::string_view("URB_FUNCTION_").size());
    }
}

TEST(UrbFunctionNameTest, EveryCodeHasItsName) {
    // Walks every code from 0 to 52, so each entry of the list is checked once.
    for (std::uint16_t code = 0; code < kWiresharkFunctionNames.size(); ++code) {
        EXPECT_EQ(UrbFunctionName(code), ExpectedFunctionName(code)) << "code 0x" << std::hex << code;
    }
}

TEST(UrbFunctionNameTest, CodesBeyondTheTableAreUnknown) {
    // Covers the first codes past the list and the largest 16-bit code.
    for (const std::uint16_t code : std::initializer_list<std::uint16_t>{0x35, 0x36, 0xFF, 0xFFFF}) {
        // The fallback text ends in a space, and the comparison is exact.
        EXPECT_EQ(UrbFunctionName(code), "URB_FUNCTION ? UNKNOWN ? ") << code;
    }
}

// The expected list holds 22 + 6 + 13 + 4 = 45 codes. It leaves out 0x16, 0x1D, 0x2B to 0x2F and
// 0x34, keeps 0x1E under its RESET_PIPE name, and keeps the reserved 0x33.
TEST(UrbFunctionChoicesTest, FortyFiveCodesInCodeOrderWithoutTheReservedOnes) {
    std::vector<std::uint16_t> expected;
    for (std::uint16_t c = 0x00; c <= 0x15; ++c) expected.push_back(c);
    for (std::uint16_t c = 0x17; c <= 0x1C; ++c) expected.push_back(c);
    for (std::uint16_t c = 0x1E; c <= 0x2A; ++c) expected.push_back(c);
    for (std::uint16_t c = 0x30; c <= 0x33; ++c) expected.push_back(c);
    // ASSERT stops the test on a size mismatch before the loop indexes past the end of either
    // list.
    ASSERT_EQ(expected.size(), UrbFunctionChoices.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(UrbFunctionChoices[i].code, expected[i]) << "entry " << i;
        // Names are checked through ExpectedFunctionName, so each choice must carry the same text
        // UrbFunctionName gives for its code.
        EXPECT_EQ(UrbFunctionChoices[i].name, ExpectedFunctionName(expected[i])) << "entry " << i;
    }
    EXPECT_EQ(UrbFunctionChoices.back().name, "RESERVE_0X0033") << "0x33 is offered, 0x34 is not";
}

// A code and the name expected for it, used by both status tables and the fallback cases.
struct StatusCase {
    std::uint32_t code;
    std::string_view name;
};

// Holds 63 entries: the 58 codes of the other list, a second entry for 0xC0000F00, and four codes
// the other list lacks (0x00020000, 0x80000100, 0x80000500, 0xC0000000). The duplicate sits at
// zero-based positions 33 and 34, with the misspelt name first.
constexpr std::array<StatusCase, 63> kExpectedStatuses{{
    {0x00000000, "USBD_STATUS_SUCCESS"},
    {0x40000000, "USBD_STATUS_PENDING"},
    {0xC0000001, "USBD_STATUS_CRC"},
    {0xC0000002, "USBD_STATUS_BTSTUFF"},
    {0xC0000003, "USBD_STATUS_DATA_TOGGLE_MISMATCH"},
    {0xC0000004, "USBD_STATUS_STALL_PID"},
    {0xC0000005, "USBD_STATUS_DEV_NOT_RESPONDING"},
    {0xC0000006, "USBD_STATUS_PID_CHECK_FAILURE"},
    {0xC0000007, "USBD_STATUS_UNEXPECTED_PID"},
    {0xC0000008, "USBD_STATUS_DATA_OVERRUN"},
    {0xC0000009, "USBD_STATUS_DATA_UNDERRUN"},
    {0xC000000A, "USBD_STATUS_RESERVED1"},
    {0xC000000B, "USBD_STATUS_RESERVED2"},
    {0xC000000C, "USBD_STATUS_BUFFER_OVERRUN"},
    {0xC000000D, "USBD_STATUS_BUFFER_UNDERRUN"},
    {0xC000000F, "USBD_STATUS_NOT_ACCESSED"},
    {0xC0000010, "USBD_STATUS_FIFO"},
    {0xC0000011, "USBD_STATUS_XACT_ERROR"},
    {0xC0000012, "USBD_STATUS_BABBLE_DETECTED"},
    {0xC0000013, "USBD_STATUS_DATA_BUFFER_ERROR"},
    {0xC0000030, "USBD_STATUS_ENDPOINT_HALTED"},
    {0x80000200, "USBD_STATUS_INVALID_URB_FUNCTION"},
    {0x80000300, "USBD_STATUS_INVALID_PARAMETER"},
    {0x80000400, "USBD_STATUS_ERROR_BUSY"},
    {0x80000600, "USBD_STATUS_INVALID_PIPE_HANDLE"},
    {0x80000700, "USBD_STATUS_NO_BANDWIDTH"},
    {0x80000800, "USBD_STATUS_INTERNAL_HC_ERROR"},
    {0x80000900, "USBD_STATUS_ERROR_SHORT_TRANSFER"},
    {0xC0000A00, "USBD_STATUS_BAD_START_FRAME"},
    {0xC0000B00, "USBD_STATUS_ISOCH_REQUEST_FAILED"},
    {0xC0000C00, "USBD_STATUS_FRAME_CONTROL_OWNED"},
    {0xC0000D00, "USBD_STATUS_FRAME_CONTROL_NOT_OWNED"},
    {0xC0000E00, "USBD_STATUS_NOT_SUPPORTED"},
    {0xC0000F00, "USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR"},
    {0xC0000F00, "USBD_STATUS_INVALID_CONFIGURATION_DESCRIPTOR"},
    {0xC0001000, "USBD_STATUS_INSUFFICIENT_RESOURCES"},
    {0xC0002000, "USBD_STATUS_SET_CONFIG_FAILED"},
    {0xC0003000, "USBD_STATUS_BUFFER_TOO_SMALL"},
    {0xC0004000, "USBD_STATUS_INTERFACE_NOT_FOUND"},
    {0xC0005000, "USBD_STATUS_INAVLID_PIPE_FLAGS"},
    {0xC0006000, "USBD_STATUS_TIMEOUT"},
    {0xC0007000, "USBD_STATUS_DEVICE_GONE"},
    {0xC0008000, "USBD_STATUS_STATUS_NOT_MAPPED"},
    {0xC0009000, "USBD_STATUS_HUB_INTERNAL_ERROR"},
    {0xC0010000, "USBD_STATUS_CANCELED"},
    {0xC0020000, "USBD_STATUS_ISO_NOT_ACCESSED_BY_HW"},
    {0xC0030000, "USBD_STATUS_ISO_TD_ERROR"},
    {0xC0040000, "USBD_STATUS_ISO_NA_LATE_USBPORT"},
    {0xC0050000, "USBD_STATUS_ISO_NOT_ACCESSED_LATE"},
    {0xC0100000, "USBD_STATUS_BAD_DESCRIPTOR"},
    {0xC0100001, "USBD_STATUS_BAD_DESCRIPTOR_BLEN"},
    {0xC0100002, "USBD_STATUS_BAD_DESCRIPTOR_TYPE"},
    {0xC0100003, "USBD_STATUS_BAD_INTERFACE_DESCRIPTOR"},
    {0xC0100004, "USBD_STATUS_BAD_ENDPOINT_DESCRIPTOR"},
    {0xC0100005, "USBD_STATUS_BAD_INTERFACE_ASSOC_DESCRIPTOR"},
    {0xC0100006, "USBD_STATUS_BAD_CONFIG_DESC_LENGTH"},
    {0xC0100007, "USBD_STATUS_BAD_NUMBER_OF_INTERFACES"},
    {0xC0100008, "USBD_STATUS_BAD_NUMBER_OF_ENDPOINTS"},
    {0xC0100009, "USBD_STATUS_BAD_ENDPOINT_ADDRESS"},
    {0x00020000, "USBD_STATUS_CANCELLING"},
    {0x80000100, "USBD_STATUS_NO_MEMORY"},
    {0x80000500, "USBD_STATUS_REQUEST_FAILED"},
    {0xC0000000, "USBD_STATUS_HALTED"},
}};

// The USBD status names Wireshark's USB dissector knows (`tshark -G values`, field
// usb.usbd_status), an independent list of the same codes.
constexpr std::array<StatusCase, 58> kWiresharkStatuses{{
    {0x00000000, "USBD_STATUS_SUCCESS"},
    {0x40000000, "USBD_STATUS_PENDING"},
    {0x80000200, "USBD_STATUS_INVALID_URB_FUNCTION"},
    {0x80000300, "USBD_STATUS_INVALID_PARAMETER"},
    {0x80000400, "USBD_STATUS_ERROR_BUSY"},
    {0x80000600, "USBD_STATUS_INVALID_PIPE_HANDLE"},
    {0x80000700, "USBD_STATUS_NO_BANDWIDTH"},
    {0x80000800, "USBD_STATUS_INTERNAL_HC_ERROR"},
    {0x80000900, "USBD_STATUS_ERROR_SHORT_TRANSFER"},
    {0xC0000001, "USBD_STATUS_CRC"},
    {0xC0000002, "USBD_STATUS_BTSTUFF"},
    {0xC0000003, "USBD_STATUS_DATA_TOGGLE_MISMATCH"},
    {0xC0000004, "USBD_STATUS_STALL_PID"},
    {0xC0000005, "USBD_STATUS_DEV_NOT_RESPONDING"},
    {0xC0000006, "USBD_STATUS_PID_CHECK_FAILURE"},
    {0xC0000007, "USBD_STATUS_UNEXPECTED_PID"},
    {0xC0000008, "USBD_STATUS_DATA_OVERRUN"},
    {0xC0000009, "USBD_STATUS_DATA_UNDERRUN"},
    {0xC000000A, "USBD_STATUS_RESERVED1"},
    {0xC000000B, "USBD_STATUS_RESERVED2"},
    {0xC000000C, "USBD_STATUS_BUFFER_OVERRUN"},
    {0xC000000D, "USBD_STATUS_BUFFER_UNDERRUN"},
    {0xC000000F, "USBD_STATUS_NOT_ACCESSED"},
    {0xC0000010, "USBD_STATUS_FIFO"},
    {0xC0000011, "USBD_STATUS_XACT_ERROR"},
    {0xC0000012, "USBD_STATUS_BABBLE_DETECTED"},
    {0xC0000013, "USBD_STATUS_DATA_BUFFER_ERROR"},
    {0xC0000030, "USBD_STATUS_ENDPOINT_HALTED"},
    {0xC0000A00, "USBD_STATUS_BAD_START_FRAME"},
    {0xC0000B00, "USBD_STATUS_ISOCH_REQUEST_FAILED"},
    {0xC0000C00, "USBD_STATUS_FRAME_CONTROL_OWNED"},
    {0xC0000D00, "USBD_STATUS_FRAME_CONTROL_NOT_OWNED"},
    {0xC0000E00, "USBD_STATUS_NOT_SUPPORTED"},
    {0xC0000F00, "USBD_STATUS_INVALID_CONFIGURATION_DESCRIPTOR"},
    {0xC0001000, "USBD_STATUS_INSUFFICIENT_RESOURCES"},
    {0xC0002000, "USBD_STATUS_SET_CONFIG_FAILED"},
    {0xC0003000, "USBD_STATUS_BUFFER_TOO_SMALL"},
    {0xC0004000, "USBD_STATUS_INTERFACE_NOT_FOUND"},
    {0xC0005000, "USBD_STATUS_INVALID_PIPE_FLAGS"},
    {0xC0006000, "USBD_STATUS_TIMEOUT"},
    {0xC0007000, "USBD_STATUS_DEVICE_GONE"},
    {0xC0008000, "USBD_STATUS_STATUS_NOT_MAPPED"},
    {0xC0009000, "USBD_STATUS_HUB_INTERNAL_ERROR"},
    {0xC0010000, "USBD_STATUS_CANCELED"},
    {0xC0020000, "USBD_STATUS_ISO_NOT_ACCESSED_BY_HW"},
    {0xC0030000, "USBD_STATUS_ISO_TD_ERROR"},
    {0xC0040000, "USBD_STATUS_ISO_NA_LATE_USBPORT"},
    {0xC0050000, "USBD_STATUS_ISO_NOT_ACCESSED_LATE"},
    {0xC0100000, "USBD_STATUS_BAD_DESCRIPTOR"},
    {0xC0100001, "USBD_STATUS_BAD_DESCRIPTOR_BLEN"},
    {0xC0100002, "USBD_STATUS_BAD_DESCRIPTOR_TYPE"},
    {0xC0100003, "USBD_STATUS_BAD_INTERFACE_DESCRIPTOR"},
    {0xC0100004, "USBD_STATUS_BAD_ENDPOINT_DESCRIPTOR"},
    {0xC0100005, "USBD_STATUS_BAD_INTERFACE_ASSOC_DESCRIPTOR"},
    {0xC0100006, "USBD_STATUS_BAD_CONFIG_DESC_LENGTH"},
    {0xC0100007, "USBD_STATUS_BAD_NUMBER_OF_INTERFACES"},
    {0xC0100008, "USBD_STATUS_BAD_NUMBER_OF_ENDPOINTS"},
    {0xC0100009, "USBD_STATUS_BAD_ENDPOINT_ADDRESS"},
}};

TEST(UsbdStatusNamesTest, AgreeWithAnIndependentListExceptForTheSystemsOwnSpellings) {
    // Every code the other list names must also be named here. Only the names at two codes differ.
    for (const StatusCase& c : kWiresharkStatuses) {
        // The system's own texts keep two misspellings; the other tool spells them out.
        std::string_view expected = c.name;
        if (c.code == 0xC0000F00) expected = "USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR";
        if (c.code == 0xC0005000) expected = "USBD_STATUS_INAVLID_PIPE_FLAGS";
        // std::hex applies to the streamed code, so a failure shows the code in hex.
        EXPECT_EQ(UsbdStatusName(c.code), expected) << std::hex << c.code;
        EXPECT_TRUE(IsNamedUsbdStatus(c.code)) << std::hex << c.code;
    }
}

TEST(UsbdStatusNameTest, NamedCodesTakeTheirFirstEntry) {
    // Walks the full table, including the four codes the other list does not name.
    for (const StatusCase& c : kExpectedStatuses) {
        if (c.name == "USBD_STATUS_INVALID_CONFIGURATION_DESCRIPTOR") continue;  // shadowed by entry 34
        EXPECT_EQ(UsbdStatusName(c.code), c.name);
        EXPECT_TRUE(IsNamedUsbdStatus(c.code));
    }
    // For the duplicated code, lookup returns the earlier, misspelt entry.
    EXPECT_EQ(UsbdStatusName(0xC0000F00), "USBD_STATUS_INAVLID_CONFIGURATION_DESCRIPTOR");
}

TEST(UsbdStatusNameTest, UnnamedCodesFallBackBySign) {
    // 0x40000001 is unnamed even though 0x40000000 is named, and gets the success text with bit 31
    // clear. 0xC0000014, just past 0xC0000013, gets the error text. So does 0x80000000, which has
    // only bit 31 set. All six cases fit bit 31 choosing between the two texts.
    const std::array<StatusCase, 6> cases{{
        {0x00000001, "USBD_SUCCESS (unknown status code)"},
        {0x7FFFFFFF, "USBD_SUCCESS (unknown status code)"},
        {0x40000001, "USBD_SUCCESS (unknown status code)"},
        {0xC0000014, "USBD_STATUS_ERROR (unknown status code)"},
        {0x80000000, "USBD_STATUS_ERROR (unknown status code)"},
        {0xFFFFFFFF, "USBD_STATUS_ERROR (unknown status code)"},
    }};
    for (const StatusCase& c : cases) {
        EXPECT_EQ(UsbdStatusName(c.code), c.name) << std::hex << c.code;
        // A fallback text is never counted as a named status.
        EXPECT_FALSE(IsNamedUsbdStatus(c.code));
    }
}

TEST(UrbGroupMaskTest, EveryCodeHasItsMask) {
    // Covers every code the name list has, and more. Codes not set below stay 0, including 0x00,
    // 0x01, 0x03 to 0x07, 0x16, 0x1D and 0x2B to 0x2F. So select configuration and select
    // interface get mask 0, even though packets are inferred for them.
    std::array<std::uint8_t, 0x40> expected{};  // codes 0x33..0x3F stay 0
    // Control, bulk or interrupt, and isochronous transfers share 0x33. The extended control
    // transfer (0x32) has 0x13.
    for (const std::size_t c : std::initializer_list<std::size_t>{0x08, 0x09, 0x0A}) expected[c] = 0x33;
    expected[0x32] = 0x13;
    // Abort pipe and the three sync reset or clear-stall codes share 0x10.
    for (const std::size_t c : std::initializer_list<std::size_t>{0x02, 0x1E, 0x30, 0x31}) expected[c] = 0x10;
    // The vendor and class codes, including the OTHER recipients 0x1F and 0x20, share 0x23.
    for (const std::size_t c :
         std::initializer_list<std::size_t>{0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1F, 0x20})
        expected[c] = 0x23;
    // The get-status, get and set descriptor, get configuration, get interface and MS feature
    // descriptor codes share 0x21.
    for (const std::size_t c : std::initializer_list<std::size_t>{0x0B, 0x0C, 0x13, 0x14, 0x15, 0x21, 0x24,
                                                                  0x25, 0x26, 0x27, 0x28, 0x29, 0x2A}) {
        expected[c] = 0x21;
    }
    // The set-feature and clear-feature codes for every recipient share 0x20.
    for (const std::size_t c :
         std::initializer_list<std::size_t>{0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x22, 0x23})
        expected[c] = 0x20;
    for (std::uint16_t code = 0; code < expected.size(); ++code) {
        EXPECT_EQ(UrbGroupMask(code), expected[code]) << "code 0x" << std::hex << code;
    }
    // A code far past the table also gives 0.
    EXPECT_EQ(UrbGroupMask(0xFFFF), 0);
}

}  // namespace
}  // namespace tenrec::decode
