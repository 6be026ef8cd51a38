/*
 * Sorts URB function codes into groups with small predicates and combines them into the properties
 * and setup flags that a record of each function gets. PropertiesOf derives hasBuffer from the
 * direction rules, so any function with a direction rule has a buffer. RequestSetupFlags and
 * CompletionSetupFlags give RECORD_SETUP alone, RECORD_SETUP with RECORD_SETUP_DERIVED, or no
 * flag. Range checks count every code between their two bounds.
 */
#include "app/pcap_import/record_rules.h"

#include "app/decode/urb_function_codes.h"
#include "protocol/capture_record.h"

namespace tenrec::pcap_import {
namespace {

using namespace decode;  // the URB_FUNCTION_* codes

// kS is RECORD_SETUP alone; kSD adds RECORD_SETUP_DERIVED.
constexpr std::uint16_t kS = protocol::RECORD_SETUP;
constexpr std::uint16_t kSD = protocol::RECORD_SETUP | protocol::RECORD_SETUP_DERIVED;

bool IsControlTransfer(std::uint16_t f) noexcept {
    return f == URB_FUNCTION_CONTROL_TRANSFER || f == URB_FUNCTION_CONTROL_TRANSFER_EX;
}

bool IsResetPipe(std::uint16_t f) noexcept {
    return f == URB_FUNCTION_RESET_PIPE || f == URB_FUNCTION_SYNC_RESET_PIPE ||
           f == URB_FUNCTION_SYNC_CLEAR_STALL;
}

bool IsDescriptorRequest(std::uint16_t f) noexcept {
    switch (f) {
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        case URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
        case URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
        case URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE:
            return true;
        default:
            return false;
    }
}

bool IsFeatureRequest(std::uint16_t f) noexcept {
    // Every code from SET_FEATURE_TO_DEVICE through CLEAR_FEATURE_TO_ENDPOINT counts, plus the two
    // TO_OTHER forms outside that range.
    return (f >= URB_FUNCTION_SET_FEATURE_TO_DEVICE && f <= URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT) ||
           f == URB_FUNCTION_CLEAR_FEATURE_TO_OTHER || f == URB_FUNCTION_SET_FEATURE_TO_OTHER;
}

bool IsStatusRequest(std::uint16_t f) noexcept {
    return (f >= URB_FUNCTION_GET_STATUS_FROM_DEVICE && f <= URB_FUNCTION_GET_STATUS_FROM_ENDPOINT) ||
           f == URB_FUNCTION_GET_STATUS_FROM_OTHER;
}

// Functions whose data stage is IN whatever the transfer flags say.
bool IsAlwaysIn(std::uint16_t f) noexcept {
    switch (f) {
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
        case URB_FUNCTION_GET_STATUS_FROM_DEVICE:
        case URB_FUNCTION_GET_STATUS_FROM_INTERFACE:
        case URB_FUNCTION_GET_STATUS_FROM_ENDPOINT:
        case URB_FUNCTION_GET_STATUS_FROM_OTHER:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT:
        case URB_FUNCTION_GET_CONFIGURATION:
        case URB_FUNCTION_GET_INTERFACE:
        case URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE:
        case URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR:
            return true;
        default:
            return false;
    }
}

// Only the three SET_DESCRIPTOR forms have a fixed OUT direction.
bool IsAlwaysOut(std::uint16_t f) noexcept {
    return f == URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE || f == URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT ||
           f == URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE;
}

}  // namespace

bool IsVendorOrClassRequest(std::uint16_t f) noexcept {
    return (f >= URB_FUNCTION_VENDOR_DEVICE && f <= URB_FUNCTION_CLASS_ENDPOINT) ||
           f == URB_FUNCTION_CLASS_OTHER || f == URB_FUNCTION_VENDOR_OTHER;
}

FunctionProperties PropertiesOf(std::uint16_t f) noexcept {
    const bool transfer = IsControlTransfer(f) || f == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER ||
                          f == URB_FUNCTION_ISOCH_TRANSFER;
    FunctionProperties p;
    // Pipe aborts and resets name a pipe but get no buffer, since they are neither transfers nor
    // directed.
    p.namesPipe = transfer || f == URB_FUNCTION_ABORT_PIPE || IsResetPipe(f);
    p.directionByFlags = transfer || IsVendorOrClassRequest(f);
    p.alwaysIn = IsAlwaysIn(f);
    p.alwaysOut = IsAlwaysOut(f);
    // For example, GET_CONFIGURATION is not a transfer but is alwaysIn, so it has a buffer and
    // does not name a pipe.
    p.hasBuffer = p.directionByFlags || p.alwaysIn || p.alwaysOut;
    return p;
}

std::uint16_t RequestSetupFlags(std::uint16_t f) noexcept {
    // Control transfers and GET_CONFIGURATION get only RECORD_SETUP. They are checked first, so
    // the list below never applies to them.
    if (IsControlTransfer(f) || f == URB_FUNCTION_GET_CONFIGURATION) return kS;
    if (f == URB_FUNCTION_SELECT_CONFIGURATION || f == URB_FUNCTION_SELECT_INTERFACE || IsResetPipe(f) ||
        IsVendorOrClassRequest(f) || IsDescriptorRequest(f) || IsFeatureRequest(f) || IsStatusRequest(f) ||
        f == URB_FUNCTION_GET_INTERFACE) {
        // For example, a vendor request or SELECT_CONFIGURATION gets RECORD_SETUP |
        // RECORD_SETUP_DERIVED.
        return kSD;
    }
    // Bulk, isochronous and any unlisted code get no setup flags.
    return 0;
}

std::uint16_t CompletionSetupFlags(std::uint16_t f) noexcept {
    // Completions get fewer flags than requests: selects and pipe resets keep both bits, and
    // vendor and class requests drop to RECORD_SETUP alone. Descriptor, feature, status and GET_*
    // requests get none.
    if (f == URB_FUNCTION_SELECT_CONFIGURATION || f == URB_FUNCTION_SELECT_INTERFACE || IsResetPipe(f))
        return kSD;
    if (IsControlTransfer(f) || IsVendorOrClassRequest(f)) return kS;
    return 0;
}

bool IsControlRequestFunction(std::uint16_t f) noexcept {
    // Unlike IsAlwaysIn, this includes the SET forms. GET_MS_FEATURE_DESCRIPTOR is in this set,
    // yet RequestSetupFlags gives it no flag.
    return IsControlTransfer(f) || IsVendorOrClassRequest(f) || IsDescriptorRequest(f) ||
           IsFeatureRequest(f) || IsStatusRequest(f) || f == URB_FUNCTION_GET_CONFIGURATION ||
           f == URB_FUNCTION_GET_INTERFACE || f == URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR;
}

}  // namespace tenrec::pcap_import
