/*
 * Reads and writes the values of the driver's service key. RegistryDriverServiceKey opens the key
 * under HKEY_LOCAL_MACHINE afresh for each Open, Query and Set, and holds no handle between calls.
 * ReadDriverLogParameters and ReadDriverStartRunValue turn raw values into checked numbers, a
 * trigger block and a folder, dropping any value of the wrong type or size.
 * WriteDriverLogParameters and WriteDriverStartRunValue encode them back. DriverKeyOpenFailed and
 * DriverValueWriteFailed build error boxes naming the call and what it touched.
 */
#include "app/monitoring/settings_driver_key.h"

#include <algorithm>
#include <cstring>

#include "app/document/utf16_text.h"
#include "app/engine/win32_error_box.h"
#include "platform/registry/text_encoding.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/registry_api.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"
#include "protocol/registry_values.h"

namespace tenrec::monitoring {
namespace {

// "LogPath" is read up to this many characters, as the driver's own buffer allows.
constexpr std::size_t kLogPathReadUnits = 259;

std::optional<std::uint32_t> QueryDword(DriverServiceKey& key, std::string_view name) {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    if (key.Query(name, type, data) != win32::ERROR_SUCCESS) return std::nullopt;
    // A value counts only as a REG_DWORD of exactly four bytes, read little-endian; any other type
    // or size is treated as absent.
    if (type != win32::REG_DWORD || data.size() != 4) return std::nullopt;
    return protocol::LoadLe<std::uint32_t>(data.data());
}

std::uint32_t SetDword(DriverServiceKey& key, std::string_view name, std::uint32_t value) {
    std::uint8_t bytes[4];
    // Stored little-endian, the byte order REG_DWORD uses.
    protocol::StoreLe<std::uint32_t>(bytes, value);
    return key.Set(name, win32::REG_DWORD, bytes);
}

// Example: Prefix("RegSetValueEx", "LogPath") gives "RegSetValueEx [LogPath]  Failed: ", with two
// spaces before Failed.
std::string Prefix(std::string_view call, std::string_view what) {
    std::string text(call);
    text += " [";
    text += what;
    text += "]  Failed: ";
    return text;
}

}  // namespace

std::string DriverServiceKeyPath() {
    // The services key and the driver's service name are joined by one backslash.
    std::string path(protocol::kServicesKey);
    path += '\\';
    path += protocol::kDriverServiceName;
    return path;
}

std::uint32_t RegistryDriverServiceKey::Open() {
    // The handle is a local, so Open only shows that the key can be opened and keeps nothing.
    // Query and Set open the key again themselves.
    win32::RegKey key;
    return win32::RegOpenKeyEx(win32::HKEY_LOCAL_MACHINE, DriverServiceKeyPath(), key);
}

std::uint32_t RegistryDriverServiceKey::Query(std::string_view name, std::uint32_t& type,
                                              std::vector<std::uint8_t>& data) {
    win32::RegKey key;
    if (const std::uint32_t err = win32::RegOpenKeyEx(win32::HKEY_LOCAL_MACHINE, DriverServiceKeyPath(), key);
        err != win32::ERROR_SUCCESS) {
        return err;
    }
    return win32::RegQueryValueEx(key, name, type, data);
}

std::uint32_t RegistryDriverServiceKey::Set(std::string_view name, std::uint32_t type,
                                            std::span<const std::uint8_t> data) {
    win32::RegKey key;
    if (const std::uint32_t err = win32::RegOpenKeyEx(win32::HKEY_LOCAL_MACHINE, DriverServiceKeyPath(), key);
        err != win32::ERROR_SUCCESS) {
        return err;
    }
    return win32::RegSetValueEx(key, name, type, data);
}

DriverLogParameters ReadDriverLogParameters(DriverServiceKey& key) {
    DriverLogParameters p;
    {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        // Only a whole block of the right type is a trigger; anything else is outside input the
        // driver ignores too.
        if (key.Query(protocol::kValueTriggerSetting, type, data) == win32::ERROR_SUCCESS &&
            type == win32::REG_BINARY && data.size() == protocol::kTriggerBlockSize) {
            protocol::TriggerBlock block{};
            // The size was checked against kTriggerBlockSize just above, so the copy reads only
            // bytes that were received.
            std::memcpy(&block, data.data(), sizeof block);
            p.trigger = block;
        }
    }
    if (const auto bytes = QueryDword(key, protocol::kValueDefaultMonitorSize)) {
        // The key stores bytes, and the shift turns them into whole megabytes, dropping any
        // remainder. The result is then raised to the driver's minimum: 0x10000000 bytes gives
        // 256.
        p.monitorSizeMb = std::max(*bytes >> 20, kDriverMinMonitorMb);
    }
    if (const auto size = QueryDword(key, protocol::kValueLogMaxXferSize)) {
        // 0 stands for the default size, and other values are capped at the maximum. A missing
        // value leaves the field as DriverLogParameters initialises it.
        p.logMaxXferSize =
            *size == 0 ? protocol::kDefaultLogMaxXferSize : std::min(*size, protocol::kMaxLogMaxXferSize);
    }
    {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        if (key.Query(protocol::kValueLogPath, type, data) == win32::ERROR_SUCCESS && type == win32::REG_SZ) {
            std::u16string text = document::ReadUtf16Slot(data);
            // The path is cut to 259 units, as far as the driver's buffer reads. An empty string
            // leaves logPath unset.
            if (text.size() > kLogPathReadUnits) text.resize(kLogPathReadUnits);
            if (!text.empty()) p.logPath = document::Utf16ToUtf8(text);
        }
    }
    return p;
}

std::optional<std::uint32_t> ReadDriverStartRunValue(DriverServiceKey& key) {
    return QueryDword(key, protocol::kValueDriverStartRun);
}

std::optional<std::u16string> DriverLogPathOf(std::string_view folder) {
    auto path = registry::Utf8ToUtf16(folder);
    if (!path) return std::nullopt;
    // One trailing backslash is dropped once the path has more than two units: "D:\logs\" becomes
    // "D:\logs".
    if (path->size() > 2 && path->back() == u'\\') path->pop_back();
    // A path beyond the driver's length, or one holding a NUL, is refused, since the REG_SZ value
    // ends at its first NUL.
    if (path->size() > kDriverMaxLogPathUnits || path->find(u'\0') != std::u16string::npos)
        return std::nullopt;
    return path;
}

std::optional<document::UserMessage> WriteDriverLogParameters(DriverServiceKey& key,
                                                              const DriverLogWrite& values) {
    // The folder is checked again here, so a caller that skipped FinishBootLogSetup's check still
    // gets an error box. It is reported as an invalid parameter for LogPath.
    const auto path = DriverLogPathOf(values.logPath);
    if (!path) return DriverValueWriteFailed(protocol::kValueLogPath, win32::ERROR_INVALID_PARAMETER);
    std::vector<std::uint8_t> text;
    // The text is UTF-16 little-endian plus a two-byte terminator: a 4-unit path becomes 10 bytes.
    text.reserve((path->size() + 1) * 2);
    for (const char16_t unit : *path) {
        text.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        text.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    text.push_back(0);
    text.push_back(0);
    // Values are written in this order and the first failure returns; values written before it are
    // left in the key.
    if (const std::uint32_t err = key.Set(protocol::kValueLogPath, win32::REG_SZ, text);
        err != win32::ERROR_SUCCESS) {
        return DriverValueWriteFailed(protocol::kValueLogPath, err);
    }
    std::uint8_t block[protocol::kTriggerBlockSize];
    // The trigger struct is copied byte for byte. ReadDriverLogParameters takes TriggerSetting
    // back only at exactly this size.
    std::memcpy(block, &values.trigger, sizeof block);
    if (const std::uint32_t err = key.Set(protocol::kValueTriggerSetting, win32::REG_BINARY, block);
        err != win32::ERROR_SUCCESS) {
        return DriverValueWriteFailed(protocol::kValueTriggerSetting, err);
    }
    // The size goes back in bytes, the inverse of the read's shift: 300 MB becomes 314572800.
    if (const std::uint32_t err =
            SetDword(key, protocol::kValueDefaultMonitorSize, values.monitorSizeMb << 20);
        err != win32::ERROR_SUCCESS) {
        return DriverValueWriteFailed(protocol::kValueDefaultMonitorSize, err);
    }
    if (const std::uint32_t err = SetDword(key, protocol::kValueLogMaxXferSize, values.logMaxXferSize);
        err != win32::ERROR_SUCCESS) {
        return DriverValueWriteFailed(protocol::kValueLogMaxXferSize, err);
    }
    return std::nullopt;
}

std::optional<document::UserMessage> WriteDriverStartRunValue(DriverServiceKey& key, std::uint32_t value) {
    // The key is opened first, so a key that cannot be opened is reported as an open failure
    // naming the value, not as a write failure.
    if (const std::uint32_t err = key.Open(); err != win32::ERROR_SUCCESS) {
        return DriverKeyOpenFailed(protocol::kValueDriverStartRun, err);
    }
    if (const std::uint32_t err = SetDword(key, protocol::kValueDriverStartRun, value);
        err != win32::ERROR_SUCCESS) {
        return DriverValueWriteFailed(protocol::kValueDriverStartRun, err);
    }
    return std::nullopt;
}

document::UserMessage DriverKeyOpenFailed(std::string_view valueName, std::uint32_t code) {
    std::string what = DriverServiceKeyPath();
    // With a value name, the text reads key path, " : ", name; an empty name gives the path alone.
    if (!valueName.empty()) {
        what += " : ";
        what += valueName;
    }
    return engine::Win32ErrorBox(Prefix("RegOpenKeyEx", what), code);
}

document::UserMessage DriverValueWriteFailed(std::string_view valueName, std::uint32_t code) {
    return engine::Win32ErrorBox(Prefix("RegSetValueEx", valueName), code);
}

}  // namespace tenrec::monitoring
