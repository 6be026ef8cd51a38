#include "driver/log_file_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "protocol/little_endian.h"

namespace tenrec::driver {
namespace {

// Header offsets of the fields the driver writes.
constexpr std::size_t kSignatureAt = 0x000;
constexpr std::size_t kSettingsOffsetAt = 0x014;
constexpr std::size_t kHeaderLengthAt = 0x018;
constexpr std::size_t kStreamLengthAt = 0x01C;
constexpr std::size_t kFormatMarkerAt = 0x020;
constexpr std::size_t kHeaderFlagsAt = 0x024;
constexpr std::size_t kCsvDataLimitAt = 0x028;
constexpr std::size_t kIdentityValidAt = 0x030;
constexpr std::size_t kTimesValidAt = 0x031;
constexpr std::size_t kStringsValidAt = 0x032;
constexpr std::size_t kIdValid36At = 0x036;
constexpr std::size_t kVendorAt = 0x03C;
constexpr std::size_t kProductAt = 0x03E;
constexpr std::size_t kInterfaceAt = 0x040;
constexpr std::size_t kStartTimeAt = 0x044;
constexpr std::size_t kEndTimeAt = 0x054;
constexpr std::size_t kOsVersionAt = 0x36C;
constexpr std::size_t kServicePackAt = 0x37C;
constexpr std::size_t kSettingsRecordAt = 0x57C;  // 1404
constexpr std::size_t kDescriptionAt = 0x648;
constexpr std::size_t kLocationAt = 0xA48;

constexpr std::uint32_t kSettingsOffset = 1404;
constexpr std::uint16_t kHeaderFlags = 0x9000;  // 64-bit URB layout, operating system information present
constexpr std::uint32_t kCsvDataLimit = 31;
constexpr std::uint8_t kSettingsByte2 = 37;
constexpr std::uint8_t kMonitorModeConnectionLog = 3;
constexpr std::size_t kTextSlotMaxChars = 127;  // of a 256-byte slot

void PutText(std::array<std::uint8_t, kLogFileHeaderSize>& h, std::size_t at, std::u16string_view text) {
    const std::size_t n = std::min(text.size(), kTextSlotMaxChars);
    for (std::size_t i = 0; i < n; ++i) protocol::StoreLe<std::uint16_t>(h.data() + at + 2 * i, text[i]);
}

void PutTime(std::array<std::uint8_t, kLogFileHeaderSize>& h, std::size_t at, const protocol::SystemTime& t) {
    std::memcpy(h.data() + at, &t, sizeof t);
}

std::u16string Widen(const char* ascii) {
    std::u16string out;
    for (const char* p = ascii; *p != '\0'; ++p) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return out;
}

}  // namespace

std::u16string LogFileName(bool dated, std::uint16_t idProduct, std::uint16_t idVendor,
                           const protocol::SystemTime& t) {
    char name[96];
    if (dated) {
        std::snprintf(name, sizeof name, "TENREC(PID_%04X)(VID_%04X)_%04u%02u%02u_%02u%02u,%02u_%03u.ZBu",
                      unsigned{idProduct}, unsigned{idVendor}, unsigned{t.wYear}, unsigned{t.wMonth},
                      unsigned{t.wDay}, unsigned{t.wHour}, unsigned{t.wMinute}, unsigned{t.wSecond},
                      unsigned{t.wMilliseconds});
    } else {
        std::snprintf(name, sizeof name, "TENREC(PID_%04X)(VID_%04X).ZBu", unsigned{idProduct}, unsigned{idVendor});
    }
    return Widen(name);
}

std::u16string NormalizeLogPath(std::u16string_view raw) {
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
    std::array<std::uint8_t, kLogFileHeaderSize> h{};
    std::memcpy(h.data() + kSignatureAt, "TENREC  ZEB!.zb", 16);  // with its NUL
    protocol::StoreLe<std::uint32_t>(h.data() + kSettingsOffsetAt, kSettingsOffset);
    protocol::StoreLe<std::uint32_t>(h.data() + kHeaderLengthAt, kLogFileHeaderSize);
    protocol::StoreLe<std::uint32_t>(h.data() + kStreamLengthAt, f.storedBytes);
    protocol::StoreLe<std::uint32_t>(h.data() + kFormatMarkerAt, 1);
    protocol::StoreLe<std::uint16_t>(h.data() + kHeaderFlagsAt, kHeaderFlags);
    protocol::StoreLe<std::uint32_t>(h.data() + kCsvDataLimitAt, kCsvDataLimit);
    h[kIdentityValidAt] = 1;
    h[kTimesValidAt] = 1;
    protocol::StoreLe<std::uint16_t>(h.data() + kStringsValidAt, 1);
    protocol::StoreLe<std::uint16_t>(h.data() + kIdValid36At, 1);
    protocol::StoreLe<std::uint16_t>(h.data() + kVendorAt, f.idVendor);
    protocol::StoreLe<std::uint16_t>(h.data() + kProductAt, f.idProduct);
    h[kInterfaceAt] = f.interfaceClass;
    h[kInterfaceAt + 1] = f.interfaceSubClass;
    h[kInterfaceAt + 2] = f.interfaceProtocol;
    PutTime(h, kStartTimeAt, f.startTime);
    PutTime(h, kEndTimeAt, f.endTime);
    protocol::StoreLe<std::uint32_t>(h.data() + kOsVersionAt, f.osMajor);
    protocol::StoreLe<std::uint32_t>(h.data() + kOsVersionAt + 4, f.osMinor);
    protocol::StoreLe<std::uint32_t>(h.data() + kOsVersionAt + 8, f.osBuild);
    protocol::StoreLe<std::uint32_t>(h.data() + kOsVersionAt + 12, f.osPlatform);
    PutText(h, kServicePackAt, f.servicePack);
    h[kSettingsRecordAt + 2] = kSettingsByte2;
    h[kSettingsRecordAt + 4] = kMonitorModeConnectionLog;
    protocol::StoreLe<std::uint16_t>(h.data() + kSettingsRecordAt + 8,
                                     static_cast<std::uint16_t>(f.defaultMonitorSize / 1048576));
    protocol::StoreLe<std::uint32_t>(h.data() + kSettingsRecordAt + 12, f.logMaxXferSize);
    PutText(h, kDescriptionAt, f.description);
    PutText(h, kLocationAt, f.location);
    return h;
}

}  // namespace tenrec::driver
