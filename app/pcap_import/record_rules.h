#pragma once
// The capture filter's rules for what a record of a URB function carries: whether the URB
// names a pipe, has a transfer buffer and a direction, and which setup flags its request and
// completion records get. The filter keeps its own copy of these rules; records made here
// must look like the ones it writes.

#include <cstdint>

namespace tenrec::pcap_import {

/// What a URB function's URB holds.
struct FunctionProperties {
    bool namesPipe = false;         // PipeHandle at 24
    bool hasBuffer = false;         // TransferBufferLength, TransferBuffer, TransferBufferMDL
    bool directionByFlags = false;  // TransferFlags bit 0 gives the direction
    bool alwaysIn = false;          // the data stage is IN
    bool alwaysOut = false;         // the data stage is OUT
};

[[nodiscard]] FunctionProperties PropertiesOf(std::uint16_t function) noexcept;

/// RECORD_SETUP and RECORD_SETUP_DERIVED bits of a request record of `function`.
[[nodiscard]] std::uint16_t RequestSetupFlags(std::uint16_t function) noexcept;

/// RECORD_SETUP and RECORD_SETUP_DERIVED bits of a completion record of `function`.
[[nodiscard]] std::uint16_t CompletionSetupFlags(std::uint16_t function) noexcept;

/// True for the vendor and class request functions (0x17..0x1C, 0x1F, 0x20).
[[nodiscard]] bool IsVendorOrClassRequest(std::uint16_t function) noexcept;

/// True for the functions that stand for a request on the default control pipe (control
/// transfers and the standard, class and vendor request forms).
[[nodiscard]] bool IsControlRequestFunction(std::uint16_t function) noexcept;

}  // namespace tenrec::pcap_import
