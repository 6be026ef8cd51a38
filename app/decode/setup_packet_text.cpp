/*
 * Turns a SetupPacket into the strings of the URB information pane. DescribeSetupPacket reads bits
 * 5–6 of bmRequestType to pick the request type. Standard requests are named by
 * StandardRequestText, while class and vendor requests get mass-storage names only when
 * IsBulkOnlyDevice accepts the device's interface codes. RequestTypeText spells out direction,
 * type and recipient for every packet whatever its type. Descriptor texts come from the
 * DescriptorTypeTexts table, with the index put in place of "%u". Other numeric suffixes go
 * through a fixed-size snprintf wrapper.
 */
#include "app/decode/setup_packet_text.h"

#include <algorithm>
#include <cstdio>

namespace tenrec::decode {
namespace {

// Indexed by bits 5–6 of bmRequestType, so every two-bit value has an entry, and type 3 reads
// RESERVED_REQUEST.
constexpr std::array<std::string_view, 4> kTypeTexts{"STANDARD_REQUEST", "CLASS_REQUEST", "VENDOR_REQUEST",
                                                     "RESERVED_REQUEST"};
constexpr std::array<std::string_view, 4> kRecipientTexts{"RECIPIENT_DEVICE", "RECIPIENT_INTERFACE",
                                                          "RECIPIENT_ENDPOINT", "RECIPIENT_OTHER"};
// The recipient is the low five bits (0..31) and only 0..3 have names; 0x25, for example, gives
// recipient 5 and so this text.
constexpr std::string_view kReservedRecipientText = "RECIPIENT_Reserved";

// The format texts come from tables, so the number is put in place of "%u" here
// rather than by printf.
std::string SubstituteUnsigned(std::string_view format, unsigned value) {
    std::string text(format);
    // Only the first "%u" is replaced, and a format without one comes back unchanged; "STRING
    // Type, Index=%u" with 2 gives "STRING Type, Index=2".
    if (const auto at = text.find("%u"); at != std::string::npos) text.replace(at, 2, std::to_string(value));
    return text;
}

template <typename... Args>
std::string Printf(const char* format, Args... args) {
    std::array<char, 96> buffer{};
    const int n = std::snprintf(buffer.data(), buffer.size(), format, args...);
    // A negative (encoding error) or zero result gives an empty string. Since n counts the
    // untruncated length, output longer than 95 characters is cut to what snprintf actually wrote.
    if (n <= 0) return {};
    return std::string(buffer.data(), std::min(static_cast<std::size_t>(n), buffer.size() - 1));
}

std::string RequestTypeText(std::uint8_t bmRequestType) {
    // Bit 7 sets the direction; 0xA1 reads "DeviceToHost, CLASS_REQUEST, RECIPIENT_INTERFACE"
    // (type (0xA1>>5)&3 = 1, recipient 1).
    std::string text = (bmRequestType & 0x80) != 0 ? "DeviceToHost" : "HostToDevice";
    text += ", ";
    text += kTypeTexts[(bmRequestType >> 5) & 0x3];
    text += ", ";
    const unsigned recipient = bmRequestType & 0x1Fu;
    text += recipient < kRecipientTexts.size() ? kRecipientTexts[recipient] : kReservedRecipientText;
    return text;
}

std::string StandardRequestText(const SetupPacket& packet) {
    const unsigned wValue = packet.wValue();
    const unsigned wIndex = packet.wIndex();
    // Codes 2 and 4, and anything above 12 except 48 and 49, read "unknown". Only some requests
    // add a suffix from wValue or wIndex.
    switch (packet.bRequest()) {
        case 0:
            return "GET_STATUS";
        case 1:
            return "CLEAR_FEATURE";
        case 3:
            return "SET_FEATURE";
        case 5:
            return "SET_ADDRESS";
        case 6:
            // wValue carries the descriptor type in its high byte and the index in its low byte,
            // so 0x0302 reads "STRING Type, Index=2".
            return "GET_DESCRIPTOR (" + DescribeDescriptorType(packet.wValue()) + ")";
        case 7:
            return "SET_DESCRIPTOR (" + DescribeDescriptorType(packet.wValue()) + ")";
        case 8:
            return "GET_CONFIGURATION";
        case 9:
            return "SET_CONFIGURATION" + Printf(" : ConfigValue=%u", wValue);
        case 10:
            return "GET_INTERFACE" + Printf(" : Interface=%u", wIndex);
        case 11:
            return "SET_INTERFACE" + Printf(" : AltSetting=%u, Interface=%u", wValue, wIndex);
        case 12:
            // The whole wIndex is printed in hex with at least two digits, so endpoint 0x81 gives
            // " : EP=81H".
            return "SYNCH_FRAME" + Printf(" : EP=%02XH", wIndex);
        case 48:
            return "SET_SEL";
        case 49:
            return "SET_ISOCH_DELAY" + Printf(" : Delay=%u ns", wValue);
        default:
            return "unknown";
    }
}

// Only bRequest picks the name; the caller has already required a class or vendor request on a
// Bulk-Only device.
std::string_view MscRequestText(std::uint8_t bRequest) {
    switch (bRequest) {
        case 0:
            return "Accept Device-Specific Command";
        case 252:
            return "Get Requests (for Lockable Storage)";
        case 253:
            return "Put Requests (for Lockable Storage)";
        case 254:
            return "Get Max LUN";
        case 255:
            return "Mass Storage Reset";
        default:
            return "unknonw";
    }
}

}  // namespace

// Linear search in which the first entry with a matching type wins; types 6, 7 and any type
// without an entry use the unknown text, with the index still filled in.
std::string DescribeDescriptorType(std::uint16_t wValue) {
    const auto type = static_cast<std::uint8_t>(wValue >> 8);
    const unsigned index = wValue & 0xFFu;
    for (const DescriptorTypeText& entry : DescriptorTypeTexts) {
        if (entry.type == type) return SubstituteUnsigned(entry.format, index);
    }
    return SubstituteUnsigned(kUnknownDescriptorTypeText, index);
}

SetupPacketDescription DescribeSetupPacket(const SetupPacket& packet, InterfaceCodes device) {
    SetupPacketDescription description;
    description.requestType = RequestTypeText(packet.bmRequestType());
    // Class (1) and vendor (2) share the mass-storage branch; on a device that is not Bulk-Only,
    // the label and text stay empty, as for type 3.
    switch ((packet.bmRequestType() >> 5) & 0x3) {
        case 0:
            description.requestLabel = kStandardRequestLabel;
            description.requestText = StandardRequestText(packet);
            break;
        case 1:
        case 2:
            if (IsBulkOnlyDevice(device)) {
                description.requestLabel = kMscRequestLabel;
                description.requestText = MscRequestText(packet.bRequest());
            }
            break;
        default:
            break;  // reserved type: no label, no text
    }
    return description;
}

}  // namespace tenrec::decode
