/*
 * Builds what connection-time logging writes: a file name from the device ids and, optionally, the
 * local time; the log folder trimmed to the form that is used; the kernel path that joins the two;
 * and the 4096-byte header. The header is filled in a zero-initialised CaptureFileHeader and then
 * copied out byte for byte, so every field the driver does not set stays 0. Text fields are stored
 * as little-endian UTF-16 through PutText.
 */
#include "driver/log_file_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "protocol/capture_file_layout.h"
#include "protocol/little_endian.h"

namespace tenrec::driver {
namespace {

using protocol::CaptureFileHeader;

constexpr std::uint16_t kHeaderFlags = protocol::HDR_X64 | protocol::HDR_OS_INFO;
constexpr std::uint32_t kCsvDataLimit = 31;
// Bytes of the settings record the driver fills: 2 (a marker), 4 (monitor mode: logging since
// connection), 8 (buffer size in MiB) and 12 (the per-record data limit).
constexpr std::uint8_t kSettingsByte2 = 37;
constexpr std::uint8_t kMonitorModeConnectionLog = 3;

// Stores at most kTextSlotMaxUnits units, two bytes each, little-endian. Longer text is cut, and
// the rest of the slot keeps whatever the caller zeroed.
void PutText(protocol::TextSlot& slot, std::u16string_view text) {
    const std::size_t n = std::min(text.size(), protocol::kTextSlotMaxUnits);
    for (std::size_t i = 0; i < n; ++i) protocol::StoreLe<std::uint16_t>(slot.data() + 2 * i, text[i]);
}

std::u16string Widen(const char* ascii) {
    std::u16string out;
    for (const char* p = ascii; *p != '\0'; ++p)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return out;
}

}  // namespace

std::u16string LogFileName(bool dated, std::uint16_t idProduct, std::uint16_t idVendor,
                           const protocol::SystemTime& t) {
    char name[96];
    // Ids print as four uppercase hex digits. For example, idProduct 0x1A2B and idVendor 0x0C4D
    // give "TENREC(PID_1A2B)(VID_0C4D)", and an unknown id prints as FFFF.
    if (dated) {
        std::snprintf(name, sizeof name, "TENREC(PID_%04X)(VID_%04X)_%04u%02u%02u_%02u%02u,%02u_%03u.ZBu",
                      unsigned{idProduct}, unsigned{idVendor}, unsigned{t.wYear}, unsigned{t.wMonth},
                      unsigned{t.wDay}, unsigned{t.wHour}, unsigned{t.wMinute}, unsigned{t.wSecond},
                      unsigned{t.wMilliseconds});
    } else {
        std::snprintf(name, sizeof name, "TENREC(PID_%04X)(VID_%04X).ZBu", unsigned{idProduct},
                      unsigned{idVendor});
    }
    return Widen(name);
}

std::u16string NormalizeLogPath(std::u16string_view raw) {
    // find returns npos when there is no NUL, so the cut falls at 255. The second min keeps a
    // NUL-free input shorter than 255 whole.
    const std::size_t end = std::min<std::size_t>(raw.find(u'\0'), 255);
    std::u16string path(raw.substr(0, std::min(end, raw.size())));
    if (path.size() > 2 && path.back() == u'\\') path.pop_back();
    return path;
}

std::u16string LogFilePath(std::u16string_view logPath, std::u16string_view fileName) {
    std::u16string path = u"\\??\\";
    path.append(logPath);
    path.push_back(u'\\');
    path.append(fileName);
    return path;
}

std::array<std::uint8_t, kLogFileHeaderSize> BuildLogFileHeader(const LogFileHeaderFields& f) {
    CaptureFileHeader h{};
    h.FileSignature = protocol::kFileSignature;
    h.SettingsOffset = protocol::kSettingsOffset;
    h.HeaderLength = kLogFileHeaderSize;
    h.StreamLength = f.storedBytes;
    h.FormatMarker = protocol::kFormatMarker;
    h.HeaderFlags = kHeaderFlags;
    h.CsvDataLimit = kCsvDataLimit;
    h.DeviceIdentityValid = 1;
    h.TimesValid = 1;
    h.DeviceStringsValid = 1;
    h.CompatibleIdValid = 1;  // set although the driver writes no compatible IDs
    h.VendorId = f.idVendor;
    h.ProductId = f.idProduct;
    h.InterfaceClass = f.interfaceClass;
    h.InterfaceSubClass = f.interfaceSubClass;
    h.InterfaceProtocol = f.interfaceProtocol;
    h.MonitorStartTime = f.startTime;
    h.MonitorEndTime = f.endTime;
    h.OsVersion = {f.osMajor, f.osMinor, f.osBuild, f.osPlatform};
    PutText(h.OsServicePack, f.servicePack);
    h.SettingsRecord[2] = kSettingsByte2;
    h.SettingsRecord[4] = kMonitorModeConnectionLog;
    // The size is stored in whole MiB, rounded down: 16777216 gives 16 and 2.5 MiB gives 2. A
    // 32-bit size is at most 4095 MiB, so the 16-bit cast keeps the value.
    protocol::StoreLe<std::uint16_t>(h.SettingsRecord.data() + 8,
                                     static_cast<std::uint16_t>(f.defaultMonitorSize / 1048576));
    protocol::StoreLe<std::uint32_t>(h.SettingsRecord.data() + 12, f.logMaxXferSize);
    PutText(h.DeviceText, f.description);
    PutText(h.LocationInfo, f.location);

    std::array<std::uint8_t, kLogFileHeaderSize> bytes{};
    // Copies sizeof h bytes. Any array bytes past the struct stay zero from the
    // value-initialisation.
    std::memcpy(bytes.data(), &h, sizeof h);
    return bytes;
}

}  // namespace tenrec::driver
