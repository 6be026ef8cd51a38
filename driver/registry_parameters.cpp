#include "driver/registry_parameters.h"

#include <algorithm>
#include <cstring>

#include "driver/log_file_format.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/registry_query.h"
#include "platform/kernel/unicode_string.h"
#include "protocol/capture_record.h"
#include "protocol/registry_values.h"

namespace tenrec::driver {

using namespace tenrec::kernel;

namespace {

// One value per query, so that a value of the wrong type only loses itself.
NTSTATUS QueryOne(PCWSTR registryPath, const char16_t* name, ULONG type, PVOID entryContext,
                  PVOID defaultData, ULONG defaultLength) noexcept {
    if (registryPath == nullptr || registryPath[0] == 0) return STATUS_OBJECT_NAME_NOT_FOUND;
    RTL_QUERY_REGISTRY_TABLE table[2]{};
    table[0].Flags = RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_TYPECHECK;
    table[0].Name = const_cast<PWSTR>(name);
    table[0].EntryContext = entryContext;
    table[0].DefaultType =
        (type << RTL_QUERY_REGISTRY_TYPECHECK_SHIFT) | (defaultData != nullptr ? type : REG_NONE);
    table[0].DefaultData = defaultData;
    table[0].DefaultLength = defaultLength;
    return RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, registryPath, table, nullptr, nullptr);
}

ULONG QueryDword(PCWSTR registryPath, const char16_t* name, ULONG defaultValue) noexcept {
    ULONG value = defaultValue;
    ULONG fallback = defaultValue;
    if (!NT_SUCCESS(QueryOne(registryPath, name, REG_DWORD, &value, &fallback, sizeof fallback)))
        return defaultValue;
    return value;
}

}  // namespace

DriverParameters ReadDriverParameters(PCWSTR registryPath) noexcept {
    DriverParameters p;
    p.driverStartRun = QueryDword(registryPath, u"DriverStartRun", protocol::kDefaultDriverStartRun);
    p.defaultMonitorSize =
        std::max(QueryDword(registryPath, u"DefaultMonitorSize", protocol::kDefaultMonitorSize),
                 protocol::kMinDefaultMonitorSize);
    return p;
}

ULONG ReadLogMaxXferSize(PCWSTR registryPath) noexcept {
    const ULONG value = QueryDword(registryPath, u"LogMaxXferSize", protocol::kDefaultLogMaxXferSize);
    if (value == 0) return protocol::kDefaultLogMaxXferSize;
    return std::min(value, protocol::kMaxLogMaxXferSize);
}

void ReadLogPath(PCWSTR registryPath, WCHAR (&out)[256]) noexcept {
    UNICODE_STRING text{};  // the query allocates the buffer
    const WCHAR fallback[] = u"C:";
    std::u16string_view raw = fallback;
    const NTSTATUS status =
        QueryOne(registryPath, u"LogPath", REG_SZ, &text, const_cast<WCHAR*>(fallback), 0);
    if (NT_SUCCESS(status) && text.Buffer != nullptr) raw = ViewOf(text);
    const std::u16string path = NormalizeLogPath(raw);
    const std::size_t n = std::min<std::size_t>(path.size(), 255);
    std::copy_n(path.data(), n, out);
    out[n] = 0;
    if (text.Buffer != nullptr) RtlFreeUnicodeString(&text);
}

bool ReadTriggerSetting(PCWSTR registryPath, protocol::TriggerBlock& out) noexcept {
    // Receiving buffer: its size first (positive: the value's length and type are stored over
    // it, then the data), and 80 data bytes filled with 0xA5 so that bytes the value did not
    // write can be told apart.
    constexpr std::size_t kDataBytes = 80;
    struct Receiver {
        LONG sizeThenLength;
        ULONG type;
        std::uint8_t data[kDataBytes];
    } receiver{};
    receiver.sizeThenLength = static_cast<LONG>(sizeof receiver);
    std::memset(receiver.data, 0xA5, sizeof receiver.data);
    if (!NT_SUCCESS(QueryOne(registryPath, u"TriggerSetting", REG_BINARY, &receiver, nullptr, 0)))
        return false;
    // An absent value leaves the type 0; one of 4 bytes or less lands on the size word alone.
    if (receiver.type != REG_BINARY ||
        receiver.sizeThenLength != static_cast<LONG>(protocol::kTriggerBlockSize)) {
        return false;
    }
    if (receiver.data[0] == 0xA5 || receiver.data[protocol::kTriggerBlockSize - 1] == 0xA5) return false;
    std::memcpy(&out, receiver.data, sizeof out);
    return true;
}

}  // namespace tenrec::driver
