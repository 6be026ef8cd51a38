/*
 * Builds the UserMessage values the main frame shows for a run. Fixed texts become error boxes
 * with an OK button, and the formatted messages put a megabyte count or a status code into their
 * text.
 */
#include "app/engine/run_messages.h"

#include <cstdio>
#include <string>

#include "app/engine/monitor_status.h"

namespace tenrec::engine {
namespace {

document::UserMessage ErrorBox(std::string text) {
    return {std::move(text), document::MessageIcon::Error, document::MessageButtons::Ok, {}};
}

bool HasAllBits(std::uint32_t status, std::uint32_t bits) noexcept { return (status & bits) == bits; }

}  // namespace

document::UserMessage DeviceUnavailableMessage() { return ErrorBox(std::string(kDeviceUnavailableText)); }

// The caller chooses the icon, and the text always names the requested size in megabytes.
document::UserMessage BufferSizeNotObtainedMessage(std::uint32_t megabytes, document::MessageIcon icon) {
    return {"指定したバッファサイズ [" + std::to_string(megabytes) +
                " MB] のメモリを確保できませんでした。\nもっと少ないサイズを指定してください!!",
            icon,
            document::MessageButtons::Ok,
            {}};
}

// snprintf truncates at the buffer's end instead of writing past it. A 32-bit status in hex fits
// well within 64 bytes.
document::UserMessage DriverSetting2FailedMessage(std::uint32_t status) {
    char text[64];
    std::snprintf(text, sizeof text, " DriverSetting2() FAIL!!!   mStatus = 0x%X", status);
    return {text, document::MessageIcon::None, document::MessageButtons::Ok, {}};
}

document::UserMessage UnknownErrorMessage(std::uint32_t status) {
    char text[80];
    std::snprintf(text, sizeof text, "不明なエラーが発生しました。  (0x%X)", status);
    return ErrorBox(text);
}

// The order of the checks sets precedence. Device removal comes first, even without error bits; a
// status with no error bits then gives no message. After that come the driver-overrun bits, the
// application-overrun mask, the two memory statuses (matched exactly) and finally the generic text
// with the code.
std::optional<document::UserMessage> MonitorDoneMessage(std::uint32_t status) {
    if ((status & kStatusDeviceRemoved) != 0) return ErrorBox(std::string(kDeviceRemovedText));
    if (!IsErrorStatus(status)) return std::nullopt;
    if (HasAllBits(status, kStatusDriverOverrun)) return ErrorBox(std::string(kDriverOverrunText));
    if (HasAllBits(status, 0x80001102)) return ErrorBox(std::string(kAppOverrunText));
    if (status == kStatusMemoryError || status == kStatusDriverBufferFailed) {
        return ErrorBox(std::string(kMemoryFailedText));
    }
    return UnknownErrorMessage(status);
}

}  // namespace tenrec::engine
