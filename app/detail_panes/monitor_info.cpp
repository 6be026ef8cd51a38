/*
 * Builds the capture-information grid from a CaptureInfo: the comment, device texts and identity,
 * monitoring PC details, and start and end times. The class, subclass and protocol helpers add a
 * parenthesized name for known codes and a single blank otherwise. Dates are validated field by
 * field and formatted with an English weekday taken from a day count. A malformed time value
 * therefore shows a placeholder rather than a wrong date.
 */
#include "app/detail_panes/monitor_info.h"

#include <array>

#include "app/detail_panes/pane_text.h"
#include "app/document/utf16_text.h"

namespace tenrec::detail_panes {

namespace {

constexpr std::array<const char*, 7> kWeekdays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths{"January",   "February", "March",    "April",
                                              "May",       "June",     "July",     "August",
                                              "September", "October",  "November", "December"};
constexpr const char* kNoTime = " --- ";

bool IsLeapYear(unsigned y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) noexcept {
    constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be in 1..12. Callers reach this only after IsSetTime has checked the month.
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) noexcept {
    // Counting years from March puts the leap day last in each year, so doy needs no leap-year
    // case.
    y -= m <= 2 ? 1 : 0;
    // Eras are 400-year cycles of 146097 days. Subtracting 399 makes the division round down for
    // negative years.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // At the epoch, era 4, yoe 369 and doy 306 give 584388 + 135080 = 719468, so the result is 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

std::string Text(const std::u16string& s) { return document::Utf16ToUtf8(s); }

void AddTimeGroup(PropertyTree& tree, const char* name, const protocol::SystemTime* time) {
    PropertyGroup& g = tree.emplace_back();
    g.name = name;
    // A field out of range spoils its own item only.
    const std::optional<std::string> date = time != nullptr ? LongDateText(*time) : std::nullopt;
    const std::optional<std::string> clock = time != nullptr ? TimeOfDayText(*time) : std::nullopt;
    // The last argument is true exactly when the value is missing, in which case the placeholder
    // text is shown.
    g.Add("Date", date.value_or(kNoTime), {}, !date);
    g.Add("Time", clock.value_or(kNoTime), {}, !clock);
}

}  // namespace

bool IsSetTime(const protocol::SystemTime& time) noexcept {
    // A year of 0 or 0xFFFF counts as unset, as does a month outside 1..12. Day and time fields
    // are checked by the text functions.
    return time.wYear != 0 && time.wYear != 0xFFFF && time.wMonth >= 1 && time.wMonth <= 12;
}

std::optional<std::string> LongDateText(const protocol::SystemTime& time) {
    if (!IsSetTime(time) || time.wDay < 1 || time.wDay > DaysInMonth(time.wYear, time.wMonth))
        return std::nullopt;
    const long long days = DaysFromCivil(time.wYear, time.wMonth, time.wDay);
    // For negative day counts, days % 7 lies in -6..6. Adding 11 before the second modulo keeps
    // the index in 0..6: day 0 gives 4, day -1 gives 3.
    const auto weekday = static_cast<std::size_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    return Format("%s, %s %u, %u", kWeekdays[weekday], kMonths[time.wMonth - 1u], time.wDay, time.wYear);
}

std::optional<std::string> TimeOfDayText(const protocol::SystemTime& time) {
    // Any field out of range rejects the whole time. Milliseconds are always printed with three
    // digits.
    if (time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59 || time.wMilliseconds > 999)
        return std::nullopt;
    return Format("%02u:%02u:%02u.%03u", time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
}

const char* ClassCodeText(std::uint8_t code) noexcept {
    switch (code) {
        case 0x01:
            return "(Audio)";
        case 0x02:
            return "(Communication)";
        case 0x03:
            return "(HID)";
        case 0x05:
            return "(Physical device)";
        case 0x06:
            return "(Still imaging)";
        case 0x07:
            return "(Printer)";
        case 0x08:
            return "(Mass Storage)";
        case 0x09:
            return "(Hub)";
        case 0x0E:
            return "(Video)";
        case 0xFF:
            return "(Vendor specific)";
        default:
            return " ";
    }
}

const char* SubClassCodeText(std::uint8_t classCode, std::uint8_t subClass) noexcept {
    // Subclass names exist only for class 0x08, which ClassCodeText names Mass Storage.
    if (classCode != 0x08) return " ";
    switch (subClass) {
        case 0x06:
            return "(SCSI command set)";
        case 0x01:
            return "(RBC)";
        case 0x02:
            return "(MMC-5(ATAPI))";
        case 0x04:
            return "(UFI)";
        case 0x08:
            return "(IEEE 1667)";
        default:
            return " ";
    }
}

const char* ProtocolCodeText(std::uint8_t classCode, std::uint8_t subClass,
                             std::uint8_t protocolCode) noexcept {
    // DFU is tested before the class filter because its class is not 0x08, the class all the
    // remaining names belong to.
    if (classCode == 0xFE && subClass == 0x01 && protocolCode == 0x01) return "(DFU)";
    if (classCode != 0x08) return " ";
    switch (protocolCode) {
        case 0x50:
            return "(Bulk-Only)";
        case 0x62:
            return "(UAS)";
        case 0x00:
            return "(CBI)";
        case 0x01:
            return "(CB)";
        default:
            return " ";
    }
}

PropertyTree BuildMonitorInfo(const document::CaptureInfo& info) {
    PropertyTree tree;
    const std::string comment = Text(info.comment);
    PropertyGroup& c = tree.emplace_back();
    c.name = "Comment";
    // The comment item is marked editable through the reference that Add returns.
    c.Add("Comment", comment, comment).editable = true;

    const document::DeviceTexts& t = info.texts;
    const document::DeviceIdentity& id = info.identity;
    PropertyGroup& d = tree.emplace_back();
    d.name = "USB Device info";
    d.Add("DeviceDesc", Text(t.deviceDesc), Text(t.deviceDesc));
    d.Add("Mfg", Text(t.mfg), Text(t.mfg));
    d.Add("DeviceText", Text(t.deviceText), Text(t.deviceText));
    d.Add("LocationInfo", Text(t.locationInfo), Text(t.locationInfo));
    d.Add("VID", Format("0x%04X", id.vendorId), "VID");
    d.Add("PID", Format("0x%04X", id.productId), "PID");
    d.Add("ClassCode", Format("0x%02X %s", id.interfaceClass, ClassCodeText(id.interfaceClass)), "ClassCode");
    d.Add(
        "SubClassCode",
        Format("0x%02X %s", id.interfaceSubClass, SubClassCodeText(id.interfaceClass, id.interfaceSubClass)),
        "SubClassCode");
    d.Add("ProtocolCode",
          Format("0x%02X %s", id.interfaceProtocol,
                 ProtocolCodeText(id.interfaceClass, id.interfaceSubClass, id.interfaceProtocol)));
    d.Add("Device ID", Text(t.deviceId));
    d.Add("Compatible ID", Text(t.compatibleId));
    d.Add("Instance ID", Text(t.instanceId));

    PropertyGroup& pc = tree.emplace_back();
    pc.name = "Monitor PC info";
    // Computer name and OS fields are filled only when the header flags mark them present.
    // Otherwise each item is added empty with its last argument set, as for missing times.
    if ((info.headerFlags & document::HDR_COMPUTER_NAME) != 0) {
        pc.Add("ComputerName", Text(info.computerName));
    } else {
        pc.Add("ComputerName", {}, {}, true);
    }
    if ((info.headerFlags & document::HDR_OS_INFO) != 0) {
        pc.Add("OS Version", Format("%u.%u", info.osVersion.majorVersion, info.osVersion.minorVersion));
        pc.Add("OS BuildNo", Format("%u", info.osVersion.buildNumber));
        pc.Add("ServicePack", Text(info.osServicePack));
    } else {
        pc.Add("OS Version", {}, {}, true);
        pc.Add("OS BuildNo", {}, {}, true);
        pc.Add("ServicePack", {}, {}, true);
    }
    // Answered from the HDR_X64 header flag alone.
    pc.Add("URB 64bitOS?", (info.headerFlags & document::HDR_X64) != 0 ? "Yes (64bit)" : "No (32bit)");

    const bool started = IsSetTime(info.monitorStartTime);
    AddTimeGroup(tree, "Monitor Start Time", started ? &info.monitorStartTime : nullptr);
    // An end time is shown only when the start time is also set. Otherwise AddTimeGroup gets a
    // null time and shows placeholders.
    const bool ended = started && IsSetTime(info.monitorEndTime);
    AddTimeGroup(tree, "Monitor End Time", ended ? &info.monitorEndTime : nullptr);
    return tree;
}

}  // namespace tenrec::detail_panes
