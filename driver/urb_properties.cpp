/*
 * Maps a URB function code to property bits through a table built at compile time. Transfer
 * functions carry a buffer whose direction comes from the transfer flags and name a pipe; pipe
 * requests only name a pipe; vendor and class requests carry a flag-directed buffer; get and set
 * requests carry a buffer fixed in or out.
 */
#include "driver/urb_properties.h"

#include <array>

#include "driver/urb_layout.h"

namespace tenrec::driver {
namespace {

using namespace urb;

constexpr std::uint8_t kTransfer = kUrbHasTransferBuffer | kUrbDirectionByFlags;
constexpr std::uint8_t kGet = kUrbHasTransferBuffer | kUrbAlwaysIn;
constexpr std::uint8_t kSet = kUrbHasTransferBuffer | kUrbAlwaysOut;

// Functions not listed stay 0; indexing t[f] in a constexpr function means a listed code of 0x33
// or more fails compilation.
constexpr std::array<std::uint8_t, 0x33> BuildTable() {
    std::array<std::uint8_t, 0x33> t{};
    for (auto f : {URB_FUNCTION_CONTROL_TRANSFER, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER,
                   URB_FUNCTION_ISOCH_TRANSFER, URB_FUNCTION_CONTROL_TRANSFER_EX}) {
        t[f] = kTransfer | kUrbNamesPipe;
    }
    for (auto f : {URB_FUNCTION_ABORT_PIPE, URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL,
                   URB_FUNCTION_SYNC_RESET_PIPE, URB_FUNCTION_SYNC_CLEAR_STALL}) {
        t[f] = kUrbNamesPipe;
    }
    for (auto f : {URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_VENDOR_INTERFACE, URB_FUNCTION_VENDOR_ENDPOINT,
                   URB_FUNCTION_CLASS_DEVICE, URB_FUNCTION_CLASS_INTERFACE, URB_FUNCTION_CLASS_ENDPOINT,
                   URB_FUNCTION_CLASS_OTHER, URB_FUNCTION_VENDOR_OTHER}) {
        t[f] = kTransfer;
    }
    for (auto f : {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, URB_FUNCTION_GET_STATUS_FROM_DEVICE,
                   URB_FUNCTION_GET_STATUS_FROM_INTERFACE, URB_FUNCTION_GET_STATUS_FROM_ENDPOINT,
                   URB_FUNCTION_GET_STATUS_FROM_OTHER, URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT,
                   URB_FUNCTION_GET_CONFIGURATION, URB_FUNCTION_GET_INTERFACE,
                   URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE, URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR}) {
        t[f] = kGet;
    }
    for (auto f : {URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE, URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT,
                   URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE}) {
        t[f] = kSet;
    }
    return t;
}

constexpr auto kTable = BuildTable();

}  // namespace

std::uint8_t UrbFunctionProperties(std::uint16_t function) noexcept {
    // Codes at or above the table size get no properties, the same as unlisted codes inside it.
    if (function >= kTable.size()) return 0;
    return kTable[function];
}

}  // namespace tenrec::driver
