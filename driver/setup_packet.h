#pragma once
// The setup packet of a control request as the filter sees it: taken from a control
// transfer's URB (real) or derived from the URB function and its fields (derived).
// It feeds the trigger's group B and the RECORD_SETUP / RECORD_SETUP_DERIVED bits;
// it is not stored in the record.

#include <array>
#include <cstdint>

#include "driver/urb_view.h"

namespace tenrec::driver {

enum class SetupKind : std::uint8_t { None = 0, Derived = 1, Real = 2 };

struct SetupPacket {
    std::array<std::uint8_t, 8> bytes{};  // bmRequestType, bRequest, wValue, wIndex, wLength (LE)
    SetupKind kind = SetupKind::None;

    [[nodiscard]] std::uint8_t RequestType() const noexcept { return bytes[0]; }
    [[nodiscard]] std::uint8_t Request() const noexcept { return bytes[1]; }
    [[nodiscard]] std::uint16_t Value() const noexcept { return Word(2); }
    [[nodiscard]] std::uint16_t Index() const noexcept { return Word(4); }
    [[nodiscard]] std::uint16_t Length() const noexcept { return Word(6); }

private:
    [[nodiscard]] std::uint16_t Word(std::size_t at) const noexcept {
        return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    }
};

/// Endpoint address used for a reset-pipe URB whose pipe is not in the table.
inline constexpr std::uint8_t kUnknownEndpoint = 0xFF;

/// The setup packet at submission. `endpointAddress` is the pipe's endpoint from the
/// pipe lookup (kUnknownEndpoint when unknown); only reset-pipe URBs use it.
[[nodiscard]] SetupPacket SubmissionSetupPacket(const UrbView& urb, std::uint8_t endpointAddress) noexcept;

/// The setup packet at completion: derived for select-configuration, select-interface
/// and reset-pipe URBs, real for control transfers and vendor/class requests, none for
/// the rest (descriptor, feature and status requests have none at completion).
[[nodiscard]] SetupPacket CompletionSetupPacket(const UrbView& urb, std::uint8_t endpointAddress) noexcept;

/// bConfigurationValue of the configuration descriptor a SELECT_CONFIGURATION URB points
/// to; 0 when it points to none (unconfigure) or the URB is another function.
[[nodiscard]] std::uint8_t SelectedConfigurationValue(const UrbView& urb) noexcept;

}  // namespace tenrec::driver
