// Texts of setup packets: bmRequestType, standard and mass-storage request names,
// descriptor types.
#include "app/decode/setup_packet_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tenrec::decode {
namespace {

// Interface codes on which class and vendor requests get mass-storage texts. Both codes must
// match: 0x08 with 0x06, or 0x03 with 0x50, gives no MSC text below.
constexpr InterfaceCodes kBulkOnly{0x08, 0x50};
// Codes that never yield MSC texts, used where only the request-type text is checked.
constexpr InterfaceCodes kHid{0x03, 0x00};

// Bit 7 gives the direction and bits 6 to 5 the type. Bits 4 to 0 give the recipient, where 0 to 3
// are named and 4 to 31 are Reserved. For example, 0x63 = 0b0110_0011 gives type 3, which is
// reserved, and recipient 3, other.
TEST(DescribeSetupPacketTest, RequestTypeTexts) {
    struct Case {
        std::uint8_t bmRequestType;
        const char* text;
    };
    for (const Case c : {
             Case{0x00, "HostToDevice, STANDARD_REQUEST, RECIPIENT_DEVICE"},
             Case{0x80, "DeviceToHost, STANDARD_REQUEST, RECIPIENT_DEVICE"},
             Case{0x21, "HostToDevice, CLASS_REQUEST, RECIPIENT_INTERFACE"},
             Case{0xC2, "DeviceToHost, VENDOR_REQUEST, RECIPIENT_ENDPOINT"},
             Case{0x63, "HostToDevice, RESERVED_REQUEST, RECIPIENT_OTHER"},
             Case{0x04, "HostToDevice, STANDARD_REQUEST, RECIPIENT_Reserved"},
             Case{0x1F, "HostToDevice, STANDARD_REQUEST, RECIPIENT_Reserved"},
             Case{0xFF, "DeviceToHost, RESERVED_REQUEST, RECIPIENT_Reserved"},
         }) {
        // Only bmRequestType varies; the other fields are 0, so requestType depends on that byte
        // alone.
        EXPECT_EQ(DescribeSetupPacket(SetupPacket::From(c.bmRequestType, 0, 0, 0, 0), kHid).requestType,
                  c.text)
            << std::hex << int{c.bmRequestType};
    }
}

TEST(DescribeSetupPacketTest, StandardRequestTexts) {
    struct Case {
        std::uint8_t bRequest;
        std::uint16_t wValue;
        std::uint16_t wIndex;
        const char* text;
    };
    // SYNCH_FRAME prints the whole 16-bit wIndex in upper-case hex plus H, so 0x0102 becomes 102H.
    // SET_ISOCH_DELAY prints wValue in decimal nanoseconds. Codes with no name (2, 4, 13, 50, 255)
    // give "unknown".
    for (const Case c : {
             Case{0, 0, 0, "GET_STATUS"},
             Case{1, 1, 0, "CLEAR_FEATURE"},
             Case{2, 0, 0, "unknown"},
             Case{3, 1, 0, "SET_FEATURE"},
             Case{4, 0, 0, "unknown"},
             Case{5, 7, 0, "SET_ADDRESS"},
             Case{6, 0x0100, 0, "GET_DESCRIPTOR (DEVICE Type, Index=0)"},
             Case{6, 0x0302, 0x0409, "GET_DESCRIPTOR (STRING Type, Index=2)"},
             Case{6, 0x0200, 0, "GET_DESCRIPTOR (CONFIGURATION Type, Index=0)"},
             Case{6, 0x0600, 0, "GET_DESCRIPTOR (Unknown DescriptorType, Index=0)"},
             Case{7, 0x0200, 0, "SET_DESCRIPTOR (CONFIGURATION Type, Index=0)"},
             Case{8, 0, 0, "GET_CONFIGURATION"},
             Case{9, 1, 0, "SET_CONFIGURATION : ConfigValue=1"},
             Case{10, 0, 3, "GET_INTERFACE : Interface=3"},
             Case{11, 2, 1, "SET_INTERFACE : AltSetting=2, Interface=1"},
             Case{12, 0, 0x81, "SYNCH_FRAME : EP=81H"},
             Case{12, 0, 0x0102, "SYNCH_FRAME : EP=102H"},
             Case{13, 0, 0, "unknown"},
             Case{48, 0, 0, "SET_SEL"},
             Case{49, 40, 0, "SET_ISOCH_DELAY : Delay=40 ns"},
             Case{50, 0, 0, "unknown"},
             Case{255, 0, 0, "unknown"},
         }) {
        // A standard type (0x80) keeps the standard texts even on bulk-only codes, since MSC texts
        // are tied to class and vendor types.
        const auto d =
            DescribeSetupPacket(SetupPacket::From(0x80, c.bRequest, c.wValue, c.wIndex, 0), kBulkOnly);
        // The label text begins with a space.
        EXPECT_EQ(d.requestLabel, " Standard Request");
        EXPECT_EQ(d.requestText, c.text) << "bRequest " << int{c.bRequest};
    }
}

TEST(DescribeSetupPacketTest, DescriptorTypeTexts) {
    struct Case {
        std::uint16_t wValue;
        const char* text;
    };
    for (const Case c : {
             Case{0x0100, "DEVICE Type, Index=0"},
             Case{0x0201, "CONFIGURATION Type, Index=1"},
             Case{0x03FF, "STRING Type, Index=255"},
             Case{0x0400, "INTERFACE Type, Index=0"},
             Case{0x0500, "ENDPOINT Type, Index=0"},
             Case{0x0600, "Unknown DescriptorType, Index=0"},
             Case{0x0703, "Unknown DescriptorType, Index=3"},
             Case{0x0800, "INTERFACE_POWER Type, Index=0"},
             Case{0x0900, "OTG Type, Index=0"},
             Case{0x0A00, "DEBUG Type, Index=0"},
             Case{0x0B00, "INTERFACE_ASSOCIATION Type, Index=0"},
             Case{0x0F00, "BOS Type, Index=0"},
             Case{0x1000, "DEVICE_CAPABILITY Type, Index=0"},
             Case{0x3000, "SUPERSPEED_USB_ENDPOINT_COMPANION Type, Index=0"},
             Case{0x0000, "Unknown DescriptorType, Index=0"},
             Case{0x2200, "Unknown DescriptorType, Index=0"},
             Case{0xFF07, "Unknown DescriptorType, Index=7"},
         }) {
        // The high byte of wValue picks the type and the low byte is printed as a decimal index,
        // so 0x03FF gives STRING with Index=255. Types 0, 6, 7, 0x22 and 0xFF have no name.
        EXPECT_EQ(DescribeDescriptorType(c.wValue), c.text) << std::hex << c.wValue;
    }
}

TEST(DescribeSetupPacketTest, MassStorageRequestsOnlyOnABulkOnlyDevice) {
    struct Case {
        std::uint8_t bRequest;
        const char* text;
    };
    // Class and vendor types, with both directions and several recipients. Even vendor requests
    // get MSC texts on bulk-only codes.
    for (const std::uint8_t type : std::array<std::uint8_t, 4>{
             0x21, 0xA1, 0x40, 0xC2}) {  // class and vendor, any direction and recipient
        for (const Case c : {
                 Case{0, "Accept Device-Specific Command"},
                 Case{252, "Get Requests (for Lockable Storage)"},
                 Case{253, "Put Requests (for Lockable Storage)"},
                 Case{254, "Get Max LUN"},
                 Case{255, "Mass Storage Reset"},
                 Case{1, "unknonw"},
                 Case{251, "unknonw"},
             }) {
            // wLength 1 is arbitrary; the MSC text is chosen by bRequest alone.
            const SetupPacket packet = SetupPacket::From(type, c.bRequest, 0, 0, 1);
            const auto msc = DescribeSetupPacket(packet, kBulkOnly);
            EXPECT_EQ(msc.requestLabel, " MSC Request");
            EXPECT_EQ(msc.requestText, c.text);
            // The same packet on any other codes gets an empty label and empty text, not the
            // standard names.
            for (const InterfaceCodes other :
                 {kHid, InterfaceCodes{0x08, 0x06}, InterfaceCodes{0x03, 0x50}}) {
                const auto d = DescribeSetupPacket(packet, other);
                EXPECT_TRUE(d.requestLabel.empty());
                EXPECT_TRUE(d.requestText.empty());
            }
        }
    }
}

TEST(DescribeSetupPacketTest, ReservedTypeHasNoLabelOrText) {
    // Type bits 0b11 mark the type reserved, so no label or text is given. This holds even on
    // bulk-only codes and with bRequest 6, which a standard type would name GET_DESCRIPTOR.
    const auto d = DescribeSetupPacket(SetupPacket::From(0x60, 6, 0x0100, 0, 0), kBulkOnly);
    EXPECT_EQ(d.requestType, "HostToDevice, RESERVED_REQUEST, RECIPIENT_DEVICE");
    EXPECT_TRUE(d.requestLabel.empty());
    EXPECT_TRUE(d.requestText.empty());
}

}  // namespace
}  // namespace tenrec::decode
