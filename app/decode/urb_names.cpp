#include "app/decode/urb_names.h"

#include <algorithm>

namespace tenrec::decode {
namespace {

// UrbGroupMask by function code 0x00..0x32.
constexpr std::uint8_t kX = kUrbGroupXferBuffer;
constexpr std::uint8_t kF = kUrbGroupTransferFlags;
constexpr std::uint8_t kP = kUrbGroupPipeHandle;
constexpr std::uint8_t kO = kUrbGroupOther;

// clang-format off
constexpr std::array<std::uint8_t, 0x33> kGroupMasks{
    0,                  // 0x00 SELECT_CONFIGURATION
    0,                  // 0x01 SELECT_INTERFACE
    kP,                 // 0x02 ABORT_PIPE
    0, 0, 0, 0, 0,      // 0x03..0x07 frame length control and frame number
    kO | kP | kF | kX,  // 0x08 CONTROL_TRANSFER
    kO | kP | kF | kX,  // 0x09 BULK_OR_INTERRUPT_TRANSFER
    kO | kP | kF | kX,  // 0x0A ISOCH_TRANSFER
    kO | kX,            // 0x0B GET_DESCRIPTOR_FROM_DEVICE
    kO | kX,            // 0x0C SET_DESCRIPTOR_TO_DEVICE
    kO, kO, kO,         // 0x0D..0x0F SET_FEATURE
    kO, kO, kO,         // 0x10..0x12 CLEAR_FEATURE
    kO | kX,            // 0x13 GET_STATUS_FROM_DEVICE
    kO | kX,            // 0x14 GET_STATUS_FROM_INTERFACE
    kO | kX,            // 0x15 GET_STATUS_FROM_ENDPOINT
    0,                  // 0x16 reserved
    kO | kF | kX,       // 0x17 VENDOR_DEVICE
    kO | kF | kX,       // 0x18 VENDOR_INTERFACE
    kO | kF | kX,       // 0x19 VENDOR_ENDPOINT
    kO | kF | kX,       // 0x1A CLASS_DEVICE
    kO | kF | kX,       // 0x1B CLASS_INTERFACE
    kO | kF | kX,       // 0x1C CLASS_ENDPOINT
    0,                  // 0x1D reserved
    kP,                 // 0x1E RESET_PIPE
    kO | kF | kX,       // 0x1F CLASS_OTHER
    kO | kF | kX,       // 0x20 VENDOR_OTHER
    kO | kX,            // 0x21 GET_STATUS_FROM_OTHER
    kO,                 // 0x22 CLEAR_FEATURE_TO_OTHER
    kO,                 // 0x23 SET_FEATURE_TO_OTHER
    kO | kX,            // 0x24 GET_DESCRIPTOR_FROM_ENDPOINT
    kO | kX,            // 0x25 SET_DESCRIPTOR_TO_ENDPOINT
    kO | kX,            // 0x26 GET_CONFIGURATION
    kO | kX,            // 0x27 GET_INTERFACE
    kO | kX,            // 0x28 GET_DESCRIPTOR_FROM_INTERFACE
    kO | kX,            // 0x29 SET_DESCRIPTOR_TO_INTERFACE
    kO | kX,            // 0x2A GET_MS_FEATURE_DESCRIPTOR
    0, 0, 0, 0, 0,      // 0x2B..0x2F reserved
    kP,                 // 0x30 SYNC_RESET_PIPE
    kP,                 // 0x31 SYNC_CLEAR_STALL
    kP | kF | kX,       // 0x32 CONTROL_TRANSFER_EX: its Timeout sits where UrbLink would
};
// clang-format on

// UsbdStatusNames sorted by code, keeping for each code the entry listed first, so a
// lookup is a binary search that still finds the first match.
struct StatusIndexEntry {
    std::uint32_t code;
    std::uint8_t entry;
};

constexpr std::size_t kDistinctStatusCodes = [] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < UsbdStatusNames.size(); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < i; ++j) seen = seen || UsbdStatusNames[j].code == UsbdStatusNames[i].code;
        if (!seen) ++n;
    }
    return n;
}();

constexpr std::array<StatusIndexEntry, kDistinctStatusCodes> kStatusIndex = [] {
    std::array<StatusIndexEntry, kDistinctStatusCodes> index{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < UsbdStatusNames.size(); ++i) {
        bool seen = false;
        for (std::size_t j = 0; j < n; ++j) seen = seen || index[j].code == UsbdStatusNames[i].code;
        if (!seen) index[n++] = {UsbdStatusNames[i].code, static_cast<std::uint8_t>(i)};
    }
    std::sort(index.begin(), index.end(), [](auto a, auto b) { return a.code < b.code; });
    return index;
}();

const UsbdStatusEntry* FindStatus(std::uint32_t status) noexcept {
    const auto it =
        std::lower_bound(kStatusIndex.begin(), kStatusIndex.end(), status,
                         [](const StatusIndexEntry& e, std::uint32_t code) { return e.code < code; });
    if (it == kStatusIndex.end() || it->code != status) return nullptr;
    return &UsbdStatusNames[it->entry];
}

}  // namespace

std::string_view UrbFunctionName(std::uint16_t code) noexcept {
    if (code >= UrbFunctionNames.size()) return kUnknownUrbFunctionName;
    return UrbFunctionNames[code];
}

std::string_view UsbdStatusName(std::uint32_t status) noexcept {
    if (const UsbdStatusEntry* entry = FindStatus(status)) return entry->name;
    return (status & 0x80000000u) != 0 ? kUnknownErrorStatusName : kUnknownSuccessStatusName;
}

bool IsNamedUsbdStatus(std::uint32_t status) noexcept { return FindStatus(status) != nullptr; }

std::uint8_t UrbGroupMask(std::uint16_t code) noexcept {
    if (code >= kGroupMasks.size()) return 0;
    return kGroupMasks[code];
}

}  // namespace tenrec::decode
