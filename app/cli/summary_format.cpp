/*
 * Renders a capture summary for the `info` command in two forms. SummaryText writes one "name:
 * value" line per field in a fixed order. SummaryJson builds one indented JSON object from a
 * smaller set of fields. Both convert the UTF-16 texts to UTF-8 and pass the monitoring start and
 * end times through IsoLocalTime, printing "none" or null when those fields do not form a valid
 * date and time. The helpers in the unnamed namespace each turn one kind of field into text.
 */
#include "app/cli/summary_format.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/document/utf16_text.h"

namespace tenrec::cli {
namespace {

using document::Utf16ToUtf8;

// Gregorian rule: a year divisible by 100 but not by 400 is common, and one divisible by 400 is
// leap.
bool IsLeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// month must be 1..12, which IsoLocalTime checks before calling. February gets 29 days only in a
// leap year.
unsigned DaysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// digits is the minimum, zero-padded width, so Hex(0x1A, 4) gives "0x001A". A value with more
// digits is shown in full, and the 16-byte buffer holds any 32-bit value with its prefix.
std::string Hex(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
    return buffer;
}

/// Control characters of a comment (line breaks above all) shown as escapes, one line per field.
std::string OneLine(const std::string& text) {
    std::string out;
    // Only CR, LF and tab are replaced. Every other byte, including the bytes of multi-byte UTF-8
    // characters, is copied unchanged.
    for (const char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out;
}

// Names the three known header bits in a fixed order, joined by commas: a value with the OS-info
// and x64 bits gives "os info, x64". Other bits are not named, and a value with none of the three
// gives "none".
std::string FlagNames(std::uint16_t flags) {
    std::string names;
    auto add = [&names](const char* name) { names += names.empty() ? name : std::string(", ") + name; };
    if ((flags & document::HDR_OS_INFO) != 0) add("os info");
    if ((flags & document::HDR_COMPUTER_NAME) != 0) add("computer name");
    if ((flags & document::HDR_X64) != 0) add("x64");
    return names.empty() ? "none" : names;
}

// Upper-case hex pairs separated by single blanks with no leading blank, so {0x81, 0x02} gives "81
// 02". An empty span gives an empty string.
std::string Bytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const std::uint8_t b : bytes) {
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%s%02X", out.empty() ? "" : " ", b);
        out += buffer;
    }
    return out;
}

// The separator depends on whether anything has been written yet, so two entries give e.g. "0x81
// (pipe type 2), 0x02 (pipe type 2)". An empty table gives "none".
std::string EndpointList(const std::vector<document::EndpointEntry>& endpoints) {
    if (endpoints.empty()) return "none";
    std::string out;
    for (const document::EndpointEntry& e : endpoints) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%s0x%02X (pipe type %u)", out.empty() ? "" : ", ", e.address,
                      unsigned{e.pipeType});
        out += buffer;
    }
    return out;
}

// Unlike EndpointList, an empty table becomes an empty JSON array, and addresses stay numbers.
nlohmann::json EndpointJson(const std::vector<document::EndpointEntry>& endpoints) {
    nlohmann::json list = nlohmann::json::array();
    for (const document::EndpointEntry& e : endpoints) {
        list.push_back({{"address", e.address}, {"pipe_type", e.pipeType}});
    }
    return list;
}

}  // namespace

// Every field is range-checked before formatting, so the %04u, %02u and %03u widths are never
// exceeded. The day is checked against its month's length, so day 29 of February passes only in a
// leap year. The day of the week is not checked.
std::optional<std::string> IsoLocalTime(const protocol::SystemTime& t) {
    if (t.wYear < 1 || t.wYear > 9999 || t.wMonth < 1 || t.wMonth > 12) return std::nullopt;
    if (t.wDay < 1 || t.wDay > DaysInMonth(t.wYear, t.wMonth)) return std::nullopt;
    if (t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 || t.wMilliseconds > 999) return std::nullopt;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", unsigned{t.wYear},
                  unsigned{t.wMonth}, unsigned{t.wDay}, unsigned{t.wHour}, unsigned{t.wMinute},
                  unsigned{t.wSecond}, unsigned{t.wMilliseconds});
    return std::string(buffer);
}

// Lines come out in the order written below. `line` takes any streamable value. `text` converts a
// UTF-16 text to UTF-8 and escapes its line breaks, so one field never spans two lines.
std::string SummaryText(const std::string& path, const CaptureSummary& s) {
    const document::CaptureInfo& i = s.info;
    const document::MonitorSettings& m = i.settings.Monitor;
    const document::FilterSettings& f = i.settings.Filter;
    std::ostringstream os;
    auto line = [&os](const char* name, const auto& value) { os << name << ": " << value << '\n'; };
    auto text = [&](const char* name, const std::u16string& value) {
        line(name, OneLine(Utf16ToUtf8(value)));
    };

    line("file", path);
    line("signature", "ok");
    line("file size", s.fileSize);
    line("stream length", s.streamLength);
    line("stream length in header", s.headerStreamLength);
    line("total length in header", s.headerTotalLength);
    line("valid records", s.validRecords);
    line("listed count", s.analysis.listedCount);
    line("endpoints", EndpointList(s.analysis.endpoints));
    line("listed endpoints", EndpointList(s.analysis.listedEndpoints));
    line("last record cut to", s.lastRecordCutTo ? std::to_string(*s.lastRecordCutTo) + " bytes" : "not cut");
    line("vendor id", Hex(i.identity.vendorId, 4));
    line("product id", Hex(i.identity.productId, 4));
    line("interface class", Hex(i.identity.interfaceClass, 2));
    line("interface subclass", Hex(i.identity.interfaceSubClass, 2));
    line("interface protocol", Hex(i.identity.interfaceProtocol, 2));
    line("start time", IsoLocalTime(i.monitorStartTime).value_or("none"));
    line("end time", IsoLocalTime(i.monitorEndTime).value_or("none"));
    text("device text", i.texts.deviceText);
    text("device desc", i.texts.deviceDesc);
    text("mfg", i.texts.mfg);
    text("location info", i.texts.locationInfo);
    text("device id", i.texts.deviceId);
    text("compatible id", i.texts.compatibleId);
    text("instance id", i.texts.instanceId);
    text("comment", i.comment);
    line("header flags", Hex(i.headerFlags, 4) + " (" + FlagNames(i.headerFlags) + ")");
    line("urb layout", i.x64Layout ? "64-bit" : "32-bit");
    line("os version",
         std::to_string(i.osVersion.majorVersion) + "." + std::to_string(i.osVersion.minorVersion) + "." +
             std::to_string(i.osVersion.buildNumber) + " platform " + std::to_string(i.osVersion.platformId));
    text("os service pack", i.osServicePack);
    text("computer name", i.computerName);
    // unsigned{} makes the stream print a number even when the field has a character-sized type.
    line("csv mode", unsigned{i.csv.mode});
    line("csv limit", i.csv.limit);
    line("max record size", i.maxRecordSize);
    line("monitor mode", unsigned{m.MonitorMode});
    line("driver buffer mb", m.DriverBufferMB);
    line("app buffer mb", m.AppBufferMB);
    line("data log size", m.DataLogSize);
    line("free run", unsigned{m.FreeRun});
    line("app monitor", unsigned{m.AppMonitor});
    line("infer setup packet", unsigned{m.InferSetupPacket});
    line("setup on request", unsigned{m.SetupOnRequest});
    line("sense data search", unsigned{m.SenseDataSearch});
    line("trigger control", Hex(m.Trigger.TrgControl, 2));
    line("trigger position", unsigned{m.Trigger.TrgPosition});
    line("filter enabled", unsigned{f.FilterEnabled});
    line("filter direction", unsigned{f.FilterDirection});
    // Prints whether the range filter is on, then its bounds, e.g. "1 (5..20)".
    line("filter range", std::to_string(f.FilterRangeOn) + " (" + std::to_string(f.FilterRangeFirst) + ".." +
                             std::to_string(f.FilterRangeLast) + ")");
    line("filter endpoint on", unsigned{f.FilterEndpointOn});
    line("filter endpoints", Bytes(f.FilterEndpoints));
    line("filter no endpoint", unsigned{f.FilterNoEndpoint});
    line("filter function on", unsigned{f.FilterFunctionOn});
    line("filter cbw/csw on", unsigned{f.FilterCbwCswOn});
    line("filter lun only", unsigned{f.FilterLunOnly});
    line("filter lun", unsigned{f.FilterLun});
    line("filter cbw/csw state", unsigned{f.FilterCbwCswState});
    return os.str();
}

// Only the keys listed here appear. The texts are converted to UTF-8 but not passed through
// OneLine, since the JSON writer escapes control characters itself.
std::string SummaryJson(const CaptureSummary& s) {
    const document::CaptureInfo& i = s.info;
    auto time = [](const protocol::SystemTime& t) -> nlohmann::json {
        const auto iso = IsoLocalTime(t);
        return iso ? nlohmann::json(*iso) : nlohmann::json(nullptr);
    };
    const nlohmann::json j = {
        {"vendor_id", i.identity.vendorId},
        {"product_id", i.identity.productId},
        {"interface_class", i.identity.interfaceClass},
        {"interface_subclass", i.identity.interfaceSubClass},
        {"interface_protocol", i.identity.interfaceProtocol},
        {"stream_length", s.streamLength},
        {"valid_records", s.validRecords},
        {"listed_count", s.analysis.listedCount},
        {"endpoints", EndpointJson(s.analysis.endpoints)},
        {"x64", i.x64Layout},
        {"header_flags", i.headerFlags},
        {"csv_mode", i.csv.mode},
        {"csv_limit", i.csv.limit},
        {"monitor_mode", i.settings.Monitor.MonitorMode},
        {"data_log_size", i.settings.Monitor.DataLogSize},
        {"comment", Utf16ToUtf8(i.comment)},
        {"device_desc", Utf16ToUtf8(i.texts.deviceDesc)},
        {"mfg", Utf16ToUtf8(i.texts.mfg)},
        {"device_text", Utf16ToUtf8(i.texts.deviceText)},
        {"location_info", Utf16ToUtf8(i.texts.locationInfo)},
        {"device_id", Utf16ToUtf8(i.texts.deviceId)},
        {"compatible_id", Utf16ToUtf8(i.texts.compatibleId)},
        {"instance_id", Utf16ToUtf8(i.texts.instanceId)},
        {"computer_name", Utf16ToUtf8(i.computerName)},
        {"start_time", time(i.monitorStartTime)},
        {"end_time", time(i.monitorEndTime)},
    };
    // Indented by two blanks, with non-ASCII text kept as UTF-8 rather than escaped. The replace
    // handler substitutes U+FFFD for invalid UTF-8 instead of throwing.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace tenrec::cli
