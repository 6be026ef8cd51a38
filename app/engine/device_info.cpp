/*
 * Opens a monitored device's control handle and fills a TargetDeviceInfo from a fixed series of
 * driver requests: USB vendor and product ids, the device and instance identifiers, the compatible
 * and hardware identifier lists, two description texts, two registry properties and, when asked,
 * the monitor status. DeviceQueries builds each request block in place, sends it with
 * DeviceIoControl and bounds the answer with AnswerBytes. Ids parsed from the identifier lists
 * fill the interface values, and fill vendor and product only when the driver's own ids are
 * unknown. Failures leave placeholders or defaults, and some also show an error box through the
 * sink.
 */
#include "app/engine/device_info.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "app/document/utf16_text.h"
#include "app/engine/device_id_parse.h"
#include "app/engine/win32_error_box.h"
#include "platform/win32/control_device.h"
#include "protocol/control_codes.h"
#include "protocol/little_endian.h"

namespace tenrec::engine {
namespace {

using protocol::LoadLe;
using protocol::StoreLe;

constexpr std::size_t kIdBlockSize = 512;
constexpr std::size_t kTextBlockSize = 512;
constexpr std::size_t kPropertyBlockSize = 1037;
constexpr std::uint16_t kPropertyBufferLength = 1024;

using Block = std::vector<std::uint8_t>;

// The answer bytes of a string request: what the block says it holds, never more than the
// driver returned or the block has room for.
std::span<const std::uint8_t> AnswerBytes(const Block& block, std::size_t at, std::size_t countAt,
                                          std::uint32_t returned) {
    // The claimed count, the bytes delivered past the header and the room left in the block are
    // all limits; for an answer starting at byte 16 with 100 bytes returned and 200 claimed in a
    // 512-byte block, n is min(200, 84, 496) = 84.
    const std::size_t claimed = LoadLe<std::uint16_t>(block.data() + countAt);
    // A reply shorter than the header delivers nothing instead of wrapping around.
    const std::size_t delivered = returned > at ? returned - at : 0;
    const std::size_t n = std::min({claimed, delivered, block.size() - at});
    return std::span<const std::uint8_t>(block).subspan(at, n);
}

// Holds only a reference to the device handle, so it must not outlive the handle it was built on.
class DeviceQueries {
public:
    explicit DeviceQueries(const win32::FileHandle& device) : m_device(device) {}

    // IOCTL_ZEB_GET_DEVICE_ID: the answer bytes, or nullopt when the request failed.
    std::optional<Block> DeviceId(std::uint32_t idType) {
        Block block(kIdBlockSize, 0);
        // Every request starts with its own block size as a 16-bit field.
        StoreLe<std::uint16_t>(block.data(), static_cast<std::uint16_t>(block.size()));
        StoreLe<std::uint32_t>(block.data() + offsetof(protocol::DeviceIdBlockHeader, idType), idType);
        std::uint32_t returned = 0;
        if (!Call(protocol::IOCTL_ZEB_GET_DEVICE_ID, block, returned)) return std::nullopt;
        const auto bytes = AnswerBytes(block, sizeof(protocol::DeviceIdBlockHeader),
                                       offsetof(protocol::DeviceIdBlockHeader, bytesReturned), returned);
        return Block(bytes.begin(), bytes.end());
    }

    // One identifier ("%ws" of the answer), or the placeholder.
    std::u16string SingleId(std::uint32_t idType) {
        const auto bytes = DeviceId(idType);
        // A single byte cannot hold a UTF-16 unit, so such an answer counts as unreadable.
        if (!bytes || bytes->size() <= 1) return std::u16string(kUnreadableId);
        std::u16string text = document::ReadUtf16Slot(*bytes);
        if (text.empty()) return std::u16string(kUnreadableId);
        return text;
    }

    // The longest identifier of a list (its values parsed into `parsed`), or the placeholder.
    std::u16string IdList(std::uint32_t idType, ParsedIdentity& parsed) {
        const auto bytes = DeviceId(idType);
        if (!bytes) return std::u16string(kUnreadableId);
        std::u16string longest = ParseIdList(SplitIdList(*bytes), parsed);
        if (longest.empty()) return std::u16string(kUnreadableId);
        return longest;
    }

    std::u16string DeviceText(std::uint32_t textType) {
        Block block(kTextBlockSize, 0);
        StoreLe<std::uint16_t>(block.data(), static_cast<std::uint16_t>(block.size()));
        StoreLe<std::uint32_t>(block.data() + offsetof(protocol::DeviceTextBlockHeader, textType), textType);
        StoreLe<std::uint32_t>(block.data() + offsetof(protocol::DeviceTextBlockHeader, localeId),
                               protocol::kDeviceTextLocale);
        std::uint32_t returned = 0;
        if (!Call(protocol::IOCTL_ZEB_GET_DEVICE_TEXT, block, returned))
            return std::u16string(kUnreadableText);
        std::u16string text = document::ReadUtf16Slot(
            AnswerBytes(block, sizeof(protocol::DeviceTextBlockHeader),
                        offsetof(protocol::DeviceTextBlockHeader, bytesReturned), returned));
        if (text.empty()) return std::u16string(kUnreadableText);
        return text;
    }

    // A registry property string; empty when there is none, with the error box when the
    // request itself failed.
    std::u16string Property(std::uint32_t property, std::string_view failedPrefix,
                            document::DocumentSink& sink) {
        Block block(kPropertyBlockSize, 0);
        StoreLe<std::uint16_t>(block.data(), static_cast<std::uint16_t>(block.size()));
        StoreLe<std::uint32_t>(block.data() + offsetof(protocol::DevicePropertyBlockHeader, property),
                               property);
        StoreLe<std::uint16_t>(block.data() + offsetof(protocol::DevicePropertyBlockHeader, length),
                               kPropertyBufferLength);
        std::uint32_t returned = 0;
        // An empty string is also what a property that does not exist gives, so only the error box
        // tells the two apart.
        if (!Call(protocol::IOCTL_ZEB_GET_DEVICE_PROPERTY, block, returned)) {
            ShowLastWin32Error(sink, failedPrefix);
            return {};
        }
        // The answer's count is read from the same length field that carried the buffer length on
        // the way in.
        return document::ReadUtf16Slot(AnswerBytes(block, sizeof(protocol::DevicePropertyBlockHeader),
                                                   offsetof(protocol::DevicePropertyBlockHeader, length),
                                                   returned));
    }

    bool UsbDeviceInfo(protocol::UsbDeviceInfoBlock& answer) {
        Block block(sizeof(protocol::UsbDeviceInfoBlock), 0);
        StoreLe<std::uint16_t>(block.data(), static_cast<std::uint16_t>(block.size()));
        StoreLe<std::uint16_t>(block.data() + offsetof(protocol::UsbDeviceInfoBlock, infoSize),
                               static_cast<std::uint16_t>(block.size()));
        std::uint32_t returned = 0;
        // Only the two ids are read back from the answer.
        if (!Call(protocol::IOCTL_ZEB_GET_USB_DEVICE_INFO, block, returned)) return false;
        answer.idVendor =
            LoadLe<std::uint16_t>(block.data() + offsetof(protocol::UsbDeviceInfoBlock, idVendor));
        answer.idProduct =
            LoadLe<std::uint16_t>(block.data() + offsetof(protocol::UsbDeviceInfoBlock, idProduct));
        return true;
    }

private:
    bool Call(std::uint32_t code, Block& block, std::uint32_t& returned) {
        // The block is both the input and the output buffer, so the driver's answer overwrites the
        // request in place.
        return win32::DeviceIoControl(m_device, code, block, block, returned);
    }

    const win32::FileHandle& m_device;
};

// The driver learns the ids from the device descriptor; 0xFFFF (not seen yet) or 0/0 is unknown.
bool IdsKnown(std::uint16_t vendor, std::uint16_t product) noexcept {
    // Examples: 0xFFFF with any product is unknown, 0/0 is unknown, and 0/5 is known.
    if (vendor == 0xFFFF || product == 0xFFFF) return false;
    return vendor != 0 || product != 0;
}

template <typename T>
void TakeHex(T& value, std::string_view text) {
    // A text with no leading hex digits, or one too large for T, leaves value as it was.
    if (const auto parsed = HexValue(text, std::numeric_limits<T>::max())) value = static_cast<T>(*parsed);
}

void ApplyParsed(const ParsedIdentity& parsed, TargetDeviceInfo& info) {
    document::DeviceIdentity& id = info.identity;
    // The driver's ids are kept when it knows them; identifier text fills them only otherwise.
    if (!info.identityFromDriver) {
        TakeHex(id.vendorId, parsed.vendor);
        TakeHex(id.productId, parsed.product);
    }
    TakeHex(id.interfaceClass, parsed.cls);
    TakeHex(id.interfaceSubClass, parsed.subClass);
    TakeHex(id.interfaceProtocol, parsed.protocol);
}

}  // namespace

win32::FileHandle ReadDeviceInformation(std::string_view path, protocol::MonitorStatus* status,
                                        TargetDeviceInfo& info, document::DocumentSink& sink) {
    info = TargetDeviceInfo{};
    // Marked unknown first, so a class value that no identifier supplies stays marked.
    info.identity.interfaceClass = kUnknownInterfaceValue;
    info.identity.interfaceSubClass = kUnknownInterfaceValue;
    info.identity.interfaceProtocol = kUnknownInterfaceValue;
    // Value-initialised before any request, so a caller sees a default status on every early
    // return.
    if (status != nullptr) *status = {};

    win32::FileHandle device = OpenControlDevice(path);
    // An invalid handle goes back unchanged, and info then holds only the defaults set above.
    if (!device) return device;
    DeviceQueries query(device);

    protocol::UsbDeviceInfoBlock usb{};
    if (!query.UsbDeviceInfo(usb)) {
        ShowLastWin32Error(sink, kUsbDeviceInfoFailedPrefix);
        // Without the USB info no other request is made, yet the open handle is still returned.
        return device;
    }
    info.identity.vendorId = usb.idVendor;
    info.identity.productId = usb.idProduct;
    info.identityFromDriver = IdsKnown(usb.idVendor, usb.idProduct);

    document::DeviceTexts& texts = info.texts;
    texts.deviceId = query.SingleId(protocol::BusQueryDeviceID);
    texts.instanceId = query.SingleId(protocol::BusQueryInstanceID);
    ParsedIdentity parsed;
    // Compatible identifiers are parsed before hardware identifiers, so their values take
    // precedence in parsed.
    texts.compatibleId = query.IdList(protocol::BusQueryCompatibleIDs, parsed);
    info.hardwareId = query.IdList(protocol::BusQueryHardwareIDs, parsed);
    // Applied after both lists, once parsed holds everything either one supplied.
    ApplyParsed(parsed, info);

    texts.deviceText = query.DeviceText(protocol::DeviceTextDescription);
    texts.locationInfo = query.DeviceText(protocol::DeviceTextLocationInformation);
    texts.deviceDesc =
        query.Property(protocol::DevicePropertyDeviceDescription, kDeviceDescriptionFailedPrefix, sink);
    texts.mfg = query.Property(protocol::DevicePropertyManufacturer, kManufacturerFailedPrefix, sink);

    // A failed status query shows an error box but still returns the handle.
    if (status != nullptr && !QueryMonitorStatus(device, *status)) {
        ShowLastWin32Error(sink, kMonitorStatusFailedPrefix);
    }
    // The handle moves to the caller, which owns it from here.
    return device;
}

}  // namespace tenrec::engine
