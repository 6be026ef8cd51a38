#pragma once
// The 8-byte setup packet of a captured control request: taken from a control
// transfer's URB, or rebuilt from the function code and fields of the URBs that
// stand for a standard, class or vendor request.

#include <array>
#include <cstdint>
#include <span>

#include "app/decode/record_view.h"
#include "app/decode/urb_layout.h"

namespace tenrec::decode {

/// Setup packet bytes in USB order: bmRequestType, bRequest, wValue, wIndex, wLength
/// (16-bit values little-endian).
struct SetupPacket {
    std::array<std::uint8_t, 8> bytes{};

    [[nodiscard]] constexpr std::uint8_t bmRequestType() const noexcept { return bytes[0]; }
    [[nodiscard]] constexpr std::uint8_t bRequest() const noexcept { return bytes[1]; }
    [[nodiscard]] constexpr std::uint16_t wValue() const noexcept { return Word(2); }
    [[nodiscard]] constexpr std::uint16_t wIndex() const noexcept { return Word(4); }
    [[nodiscard]] constexpr std::uint16_t wLength() const noexcept { return Word(6); }

    /// Builds the bytes from the five fields.
    [[nodiscard]] static constexpr SetupPacket From(std::uint8_t bmRequestType, std::uint8_t bRequest,
                                                    std::uint16_t wValue, std::uint16_t wIndex,
                                                    std::uint16_t wLength) noexcept {
        return SetupPacket{{bmRequestType, bRequest, Low(wValue), High(wValue), Low(wIndex), High(wIndex),
                            Low(wLength), High(wLength)}};
    }

    friend bool operator==(const SetupPacket&, const SetupPacket&) = default;

private:
    [[nodiscard]] constexpr std::uint16_t Word(std::size_t at) const noexcept {
        return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    }
    static constexpr std::uint8_t Low(std::uint16_t v) noexcept { return static_cast<std::uint8_t>(v); }
    static constexpr std::uint8_t High(std::uint16_t v) noexcept { return static_cast<std::uint8_t>(v >> 8); }
};

/// The bytes returned for a URB without a setup packet: FF followed by seven zeros.
inline constexpr SetupPacket kNoSetupPacket{{0xFF, 0, 0, 0, 0, 0, 0, 0}};

/// Where a setup packet came from. Views mark an inferred packet with "*".
enum class SetupPacketSource : std::uint8_t {
    None,      // no setup packet, or inference switched off
    Inferred,  // rebuilt from URB fields
    FromUrb,   // taken from the URB (shown with a blank marker)
};

struct BuiltSetupPacket {
    SetupPacket packet = kNoSetupPacket;
    SetupPacketSource source = SetupPacketSource::None;
};

/// The setup packet a record stands for. Never fails: functions without one, and URB
/// copies too short to hold the fields needed, give kNoSetupPacket with source None.
/// With `inferSetupPacket` off an inferred packet is still built but reported as None;
/// the two rows taken from the URB (control transfers, GET_CONFIGURATION) ignore it.
/// Does not allocate.
[[nodiscard]] BuiltSetupPacket BuildSetupPacket(const RecordView& record, UrbLayout layout,
                                                bool inferSetupPacket) noexcept;

/// The inverse, for URBs written from captures that hold the setup packet itself: stores
/// `packet` in the fields a URB of `function` keeps it in, so that BuildSetupPacket gives it
/// back. A control transfer takes it whole; descriptor, feature, status, interface and
/// vendor/class requests take the parts they have fields for. What the packet does not fix
/// (the direction in TransferFlags, the transfer length, the configuration descriptor, the
/// endpoint of a pipe reset) is the caller's; fields past the end of `urb` are not written.
void StoreSetupPacket(std::span<std::uint8_t> urb, UrbLayout layout, std::uint16_t function,
                      const SetupPacket& packet) noexcept;

}  // namespace tenrec::decode
