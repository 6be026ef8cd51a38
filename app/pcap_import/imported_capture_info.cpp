/*
 * Turns the survey of one device into the header information of an imported capture. It fills the
 * vendor and product IDs, with 0xFFFF when unknown, and the main interface's class triple. It
 * fills Windows-style device texts from the device's strings. It sets local start and end times
 * from the device's first and last packets, a comment naming the source, a 64-bit layout, and a
 * data limit large enough for the largest packet.
 */
#include "app/pcap_import/imported_capture_info.h"

#include <cstdio>
#include <ctime>

#include "app/document/capture_file_header.h"
#include "app/document/settings_record.h"
#include "app/document/utf16_text.h"
#include "protocol/capture_record.h"

namespace tenrec::pcap_import {
namespace {

// The filter's device identity before a device descriptor has been seen.
constexpr std::uint16_t kIdentityUnknown = 0xFFFF;

// Widens each byte on its own, so it is only meant for ASCII text such as Format's output.
std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// The third value is passed even when the format names only two, and the output is cut to 95
// characters.
std::u16string Format(const char* format, unsigned a, unsigned b, unsigned c = 0) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return Ascii(buffer);
}

}  // namespace

protocol::SystemTime LocalSystemTime(std::uint64_t microseconds) noexcept {
    // For example, 1500000 microseconds gives second 1 and millisecond 500 of the epoch, shown in
    // local time.
    const auto seconds = static_cast<std::time_t>(microseconds / 1000000u);
    std::tm local{};
    // When the time cannot be converted, all fields are zero.
    if (localtime_r(&seconds, &local) == nullptr) return {};
    protocol::SystemTime t{};
    t.wYear = static_cast<std::uint16_t>(local.tm_year + 1900);
    t.wMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
    t.wDayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    t.wDay = static_cast<std::uint16_t>(local.tm_mday);
    t.wHour = static_cast<std::uint16_t>(local.tm_hour);
    t.wMinute = static_cast<std::uint16_t>(local.tm_min);
    t.wSecond = static_cast<std::uint16_t>(local.tm_sec);
    t.wMilliseconds = static_cast<std::uint16_t>(microseconds % 1000000u / 1000u);
    return t;
}

std::uint32_t ImportDataLimit(std::size_t largestData) noexcept {
    // Returns the first choice, in list order, that is at least both the default size and the
    // largest packet's data. When none is, it falls back to the maximum.
    for (const std::uint32_t limit : document::kDataLogSizeChoices) {
        if (limit >= protocol::kDefaultLogMaxXferSize && limit >= largestData) return limit;
    }
    return protocol::kMaxLogMaxXferSize;
}

document::CaptureInfo ImportedCaptureInfo(const DeviceSummary& device, DeviceAddress address,
                                          std::string_view sourceName, std::string_view formatName,
                                          std::uint32_t dataLimit) {
    document::CaptureInfo info;
    info.identity.vendorId = device.vendorId.value_or(kIdentityUnknown);
    info.identity.productId = device.productId.value_or(kIdentityUnknown);
    const std::optional<InterfaceInfo> main = device.MainInterface();
    if (main) {
        info.identity.interfaceClass = main->interfaceClass;
        info.identity.interfaceSubClass = main->interfaceSubClass;
        info.identity.interfaceProtocol = main->interfaceProtocol;
    }

    document::DeviceTexts& texts = info.texts;
    // deviceDesc is empty when the device descriptor or the product string was never seen.
    texts.deviceDesc = device.String(device.productIndex);
    texts.deviceText = texts.deviceDesc;
    texts.mfg = device.String(device.manufacturerIndex);
    texts.locationInfo = Format("USB bus %u, address %u", address.bus, address.device);
    if (device.vendorId && device.productId) {
        // For example, vendor 0x1234 and product 0xABCD give "USB\VID_1234&PID_ABCD", and a serial
        // adds "\" and the serial text.
        texts.deviceId = Format("USB\\VID_%04X&PID_%04X", *device.vendorId, *device.productId);
        const std::u16string serial = device.String(device.serialIndex);
        if (!serial.empty()) texts.instanceId = texts.deviceId + u"\\" + serial;
    }
    if (main) {
        // For example, class 0x08, subclass 0x06 and protocol 0x50 give
        // "USB\Class_08&SubClass_06&Prot_50".
        texts.compatibleId = Format("USB\\Class_%02X&SubClass_%02X&Prot_%02X", main->interfaceClass,
                                    main->interfaceSubClass, main->interfaceProtocol);
    }

    info.monitorStartTime = LocalSystemTime(device.firstTime);
    info.monitorEndTime = LocalSystemTime(device.lastTime);
    // For example, "Imported from usb.pcapng.gz (pcapng), device 1.5".
    info.comment = document::Utf8ToUtf16("Imported from " + std::string(sourceName) + " (" +
                                         std::string(formatName) + "), device " +
                                         std::to_string(address.bus) + "." + std::to_string(address.device));
    // The synthesised URBs have the 64-bit layout; no Windows PC captured them.
    info.headerFlags = document::HDR_X64;
    info.x64Layout = true;
    info.settings = document::DefaultSettingsRecord();
    info.settings.Monitor.DataLogSize = dataLimit;
    // The largest record size follows from the same data limit written into the settings, so the
    // two agree.
    info.maxRecordSize = document::MaxRecordSizeFor(dataLimit);
    return info;
}

}  // namespace tenrec::pcap_import
