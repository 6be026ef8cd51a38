/*
 * Answers the three device-query control requests by asking the stack below the filter or the
 * system, then writing the answer into the request's system buffer after a fixed header. Each
 * handler checks both buffer lengths against a minimum, reads its selector from the header, copies
 * no more than the output leaves room for, and fills the common header: total length at offset 0
 * and monitor flags at offset 2. Block sizes are 16-bit, so each copy is clamped to 0xFFFF. A
 * query that returns nothing still completes with success and zero answer bytes.
 */
#include "driver/device_queries.h"

#include <algorithm>

#include "driver/block_access.h"
#include "driver/monitor_requests.h"
#include "driver/pnp_query.h"
#include "platform/kernel/device_property.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/pool.h"
#include "protocol/control_blocks.h"
#include "protocol/control_codes.h"

namespace tenrec::driver {

using namespace tenrec::kernel;
using namespace tenrec::protocol;

namespace {

// The numbers a block names its identifier, text or property by go to the bus unchanged.
static_assert(protocol::BusQueryDeviceID == kernel::BusQueryDeviceID &&
              protocol::BusQueryHardwareIDs == kernel::BusQueryHardwareIDs &&
              protocol::BusQueryCompatibleIDs == kernel::BusQueryCompatibleIDs &&
              protocol::BusQueryInstanceID == kernel::BusQueryInstanceID);
static_assert(protocol::DeviceTextDescription == kernel::DeviceTextDescription &&
              protocol::DeviceTextLocationInformation == kernel::DeviceTextLocationInformation);
static_assert(protocol::DevicePropertyDeviceDescription == kernel::DevicePropertyDeviceDescription &&
              protocol::DevicePropertyHardwareID == kernel::DevicePropertyHardwareID &&
              protocol::DevicePropertyCompatibleIDs == kernel::DevicePropertyCompatibleIDs &&
              protocol::DevicePropertyClassName == kernel::DevicePropertyClassName &&
              protocol::DevicePropertyClassGuid == kernel::DevicePropertyClassGuid &&
              protocol::DevicePropertyDriverKeyName == kernel::DevicePropertyDriverKeyName &&
              protocol::DevicePropertyManufacturer == kernel::DevicePropertyManufacturer &&
              protocol::DevicePropertyFriendlyName == kernel::DevicePropertyFriendlyName &&
              protocol::DevicePropertyLocationInformation == kernel::DevicePropertyLocationInformation &&
              protocol::DevicePropertyPhysicalDeviceObjectName ==
                  kernel::DevicePropertyPhysicalDeviceObjectName);

// Block sizes are u16: a copy never makes one larger than this.
constexpr std::size_t kMaxBlock = 0xFFFF;

// Bytes of a string answer: the first string with its NUL, or a whole list up to and
// including the empty string that ends it.
std::size_t AnswerBytes(PCWSTR text, bool wholeList) noexcept {
    // Worked list "A\0B\0\0": the first pass ends at i = 2, the second at i = 4, the third finds
    // an empty string at i = 5 and returns 10 bytes; a single "AB\0" returns 6.
    std::size_t i = 0;
    for (;;) {
        const std::size_t start = i;
        while (text[i] != 0) ++i;
        ++i;  // the NUL
        // A pass that moved i by only one met an empty string, which ends a list; without
        // wholeList the first NUL ends the answer.
        if (!wholeList || i - start == 1) return i * sizeof(WCHAR);
    }
}

// Copies up to `room` bytes of the answer at `at`; returns the number copied.
std::uint16_t CopyAnswer(Block& block, std::size_t at, PCWSTR text, bool wholeList,
                         std::size_t room) noexcept {
    // No answer from the query copies nothing and the block reports zero bytes.
    if (text == nullptr) return 0;
    // The smallest of answer size, room and what keeps the block within 16 bits; a 40-byte answer
    // with 30 bytes of room copies 30 and ends without its NUL.
    const std::size_t n = std::min({AnswerBytes(text, wholeList), room, kMaxBlock - at});
    block.PutBytes(at, text, n);
    return static_cast<std::uint16_t>(n);
}

// The output length is limited by the bytes the system buffer really spans; an offset past the end
// leaves no room.
std::size_t Room(const ControlRequest& r, std::size_t at) noexcept {
    const std::size_t out = std::min<std::size_t>(r.outputLength, r.systemBuffer.size());
    return out > at ? out - at : 0;
}

ControlAnswer DeviceId(DEVICE_EXTENSION& filter, const ControlRequest& r) noexcept {
    // The selector is read from and the answer written to the same buffer, so both directions must
    // reach the header size.
    if (r.inputLength < kMinDeviceIdLength || r.outputLength < kMinDeviceIdLength) {
        return {kStatusInvalidBufferSize, 0};
    }
    constexpr std::size_t kAt = sizeof(DeviceIdBlockHeader);
    Block b(r.systemBuffer);
    const ULONG idType = b.Get<std::uint32_t>(offsetof(DeviceIdBlockHeader, idType));
    PWSTR answer = nullptr;
    (void)QueryDeviceId(filter.lowerDevice, idType, answer);
    // Hardware and compatible ids are lists, so they are copied up to and including the empty
    // string that ends them.
    const bool list = idType == kernel::BusQueryHardwareIDs || idType == kernel::BusQueryCompatibleIDs;
    const std::uint16_t n = CopyAnswer(b, kAt, answer, list, Room(r, kAt));
    // The answer is freed here once copied, whether or not any of it fitted.
    if (answer != nullptr) ExFreePool(answer);
    b.Put<std::uint16_t>(offsetof(DeviceIdBlockHeader, bytesReturned), n);
    // Total block length is header plus answer, e.g. kAt + 30 for a 30-byte answer.
    b.Put<std::uint16_t>(0, static_cast<std::uint16_t>(n + kAt));
    // Every answer carries the basic-scope monitor flags, so a query also reports the monitor's
    // state.
    b.Put<std::uint16_t>(2, MonitorFlags(filter.monitor, FlagScope::Basic));
    return {kStatusSuccess, static_cast<std::uint32_t>(n + kAt)};
}

ControlAnswer DeviceText(DEVICE_EXTENSION& filter, const ControlRequest& r) noexcept {
    if (r.inputLength < kMinDeviceTextLength || r.outputLength < kMinDeviceTextLength) {
        return {kStatusInvalidBufferSize, 0};
    }
    constexpr std::size_t kAt = sizeof(DeviceTextBlockHeader);
    Block b(r.systemBuffer);
    const ULONG textType = b.Get<std::uint32_t>(offsetof(DeviceTextBlockHeader, textType));
    const LCID locale = b.Get<std::uint32_t>(offsetof(DeviceTextBlockHeader, localeId));
    PWSTR answer = nullptr;
    (void)QueryDeviceText(filter.lowerDevice, textType, locale, answer);
    const std::uint16_t n = CopyAnswer(b, kAt, answer, false, Room(r, kAt));
    if (answer != nullptr) ExFreePool(answer);
    b.Put<std::uint16_t>(offsetof(DeviceTextBlockHeader, bytesReturned), n);
    b.Put<std::uint16_t>(0, static_cast<std::uint16_t>(n + kAt));
    b.Put<std::uint16_t>(2, MonitorFlags(filter.monitor, FlagScope::Basic));
    return {kStatusSuccess, static_cast<std::uint32_t>(n + kAt)};
}

ControlAnswer DeviceProperty(DEVICE_EXTENSION& filter, const ControlRequest& r) noexcept {
    if (r.inputLength < kMinDevicePropertyLength || r.outputLength < kMinDevicePropertyLength) {
        return {kStatusInvalidBufferSize, 0};
    }
    constexpr std::size_t kAt = sizeof(DevicePropertyBlockHeader);
    Block b(r.systemBuffer);
    const ULONG property = b.Get<std::uint32_t>(offsetof(DevicePropertyBlockHeader, property));
    // The requested length is clamped so that header plus data still fits a 16-bit block size.
    const ULONG length = std::min<ULONG>(b.Get<std::uint16_t>(offsetof(DevicePropertyBlockHeader, length)),
                                         static_cast<ULONG>(kMaxBlock - kAt));
    // A buffer length the output cannot hold would let the system write past it.
    if (length > Room(r, kAt)) return {kStatusInvalidBufferSize, 0};
    ULONG resultLength = 0;
    // The system writes straight into the output buffer after the header, which is why the room
    // check comes first.
    const NTSTATUS status =
        IoGetDeviceProperty(filter.physicalDevice, property, length, b.Bytes().data() + kAt, &resultLength);
    // A failed call returned nothing, whatever size it says it would need.
    const auto n = static_cast<std::uint16_t>(NT_SUCCESS(status) ? std::min<ULONG>(resultLength, length) : 0);
    // The request's length field is reused to report the bytes actually returned.
    b.Put<std::uint16_t>(offsetof(DevicePropertyBlockHeader, length), n);
    b.Put<std::uint16_t>(0, static_cast<std::uint16_t>(n + kAt));
    b.Put<std::uint16_t>(2, MonitorFlags(filter.monitor, FlagScope::Basic));
    return {kStatusSuccess, static_cast<std::uint32_t>(n + kAt)};
}

}  // namespace

// Returning false lets the caller try the monitor requests with the same answer.
bool HandleDeviceQuery(DEVICE_EXTENSION& filter, const ControlRequest& request,
                       ControlAnswer& answer) noexcept {
    switch (request.code) {
        case IOCTL_ZEB_GET_DEVICE_ID:
            answer = DeviceId(filter, request);
            return true;
        case IOCTL_ZEB_GET_DEVICE_TEXT:
            answer = DeviceText(filter, request);
            return true;
        case IOCTL_ZEB_GET_DEVICE_PROPERTY:
            answer = DeviceProperty(filter, request);
            return true;
        default:
            return false;
    }
}

}  // namespace tenrec::driver
