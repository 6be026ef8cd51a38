#pragma once
// Texts of a setup packet for the URB information pane: what bmRequestType says,
// and the name of a standard or mass-storage request.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/decode/interface_codes.h"
#include "app/decode/setup_packet.h"

namespace tenrec::decode {

struct DescriptorTypeText {
    std::uint8_t type;
    std::string_view format;  // "%u" takes the descriptor index
};

/// Descriptor type (high byte of wValue) to text; types without an entry, 6 and 7
/// included, use kUnknownDescriptorTypeText.
inline constexpr std::array<DescriptorTypeText, 12> DescriptorTypeTexts{{
    {1, "DEVICE Type, Index=%u"},
    {2, "CONFIGURATION Type, Index=%u"},
    {3, "STRING Type, Index=%u"},
    {4, "INTERFACE Type, Index=%u"},
    {5, "ENDPOINT Type, Index=%u"},
    {8, "INTERFACE_POWER Type, Index=%u"},
    {9, "OTG Type, Index=%u"},
    {10, "DEBUG Type, Index=%u"},
    {11, "INTERFACE_ASSOCIATION Type, Index=%u"},
    {15, "BOS Type, Index=%u"},
    {16, "DEVICE_CAPABILITY Type, Index=%u"},
    {48, "SUPERSPEED_USB_ENDPOINT_COMPANION Type, Index=%u"},
}};
inline constexpr std::string_view kUnknownDescriptorTypeText = "Unknown DescriptorType, Index=%u";

inline constexpr std::string_view kStandardRequestLabel = " Standard Request";
inline constexpr std::string_view kMscRequestLabel = " MSC Request";

/// The descriptor text of a GET_ or SET_DESCRIPTOR wValue (type high byte, index low byte).
[[nodiscard]] std::string DescribeDescriptorType(std::uint16_t wValue);

struct SetupPacketDescription {
    /// Direction, type and recipient joined by ", " (e.g. "DeviceToHost, STANDARD_REQUEST,
    /// RECIPIENT_DEVICE").
    std::string requestType;
    /// kStandardRequestLabel, kMscRequestLabel or empty.
    std::string_view requestLabel;
    /// The request's name with its suffix; empty when the label is.
    std::string requestText;
};

/// Texts of `packet` for a device with the given interface codes (mass-storage names
/// apply to class and vendor requests on a Bulk-Only device only).
[[nodiscard]] SetupPacketDescription DescribeSetupPacket(const SetupPacket& packet, InterfaceCodes device);

}  // namespace tenrec::decode
