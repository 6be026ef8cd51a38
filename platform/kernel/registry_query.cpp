/*
 * Implements RtlQueryRegistryValues over the registry::Registry store's LocalMachine hive. The
 * relative-to code and path become one key name. The query table is then walked up to an entry
 * with neither routine nor name. Each entry reads one named value, falling back to its default, or
 * every value of the key. Each value goes to the entry's callback or, for direct entries, is
 * written where EntryContext points.
 */
#include "platform/kernel/registry_query.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/irql.h"
#include "platform/kernel/ntstatus.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/unicode_string.h"
#include "platform/registry/registry.h"

namespace tenrec::kernel {
namespace {

constexpr ULONG kStringTag = PoolTag("RtlQ");
constexpr std::u16string_view kMachinePrefix = u"\\REGISTRY\\MACHINE";

std::mutex g_rootMutex;
std::optional<std::filesystem::path> g_root;

// The root is read under the mutex and a store is built per call, so a root change affects only
// later queries.
registry::Registry OpenRegistry() {
    std::lock_guard lock(g_rootMutex);
    return registry::Registry(g_root.value_or(registry::Registry::DefaultRoot()));
}

// The HKEY_LOCAL_MACHINE key a query names, or nullopt when it names none.
std::optional<std::string> KeyOf(ULONG relativeTo, std::u16string_view path) {
    switch (relativeTo & ~RTL_REGISTRY_OPTIONAL) {
        case RTL_REGISTRY_ABSOLUTE: {
            // Only the prefix test is case-insensitive; the key comes from the original path. So
            // "\Registry\Machine\System\X" gives "System\X", and "\REGISTRY\MACHINEX" names
            // nothing.
            const std::u16string upper = AsciiUpper(path);
            if (!std::u16string_view(upper).starts_with(kMachinePrefix)) {
                return std::nullopt;
            }
            std::u16string_view rest = path.substr(kMachinePrefix.size());
            if (!rest.empty() && rest.front() != u'\\') {
                return std::nullopt;
            }
            if (!rest.empty()) {
                rest.remove_prefix(1);
            }
            return ToUtf8(rest);
        }
        case RTL_REGISTRY_SERVICES:
            return "System\\CurrentControlSet\\Services\\" + ToUtf8(path);
        case RTL_REGISTRY_CONTROL:
            return "System\\CurrentControlSet\\Control\\" + ToUtf8(path);
        default:
            return std::nullopt;
    }
}

struct ValueBytes {
    ULONG type = REG_NONE;
    std::vector<std::uint8_t> data;
};

ValueBytes DefaultOf(const RTL_QUERY_REGISTRY_TABLE& entry) {
    ValueBytes value;
    // The low 24 bits are the type. A zero length means a string's length with its terminator, so
    // "abc" gives (3 + 1) * 2 = 8 bytes, or 4 for REG_DWORD; other types then copy nothing.
    value.type = entry.DefaultType & 0x00FFFFFF;
    ULONG length = entry.DefaultLength;
    if (length == 0 && (value.type == REG_SZ || value.type == REG_EXPAND_SZ) &&
        entry.DefaultData != nullptr) {
        length =
            static_cast<ULONG>((std::u16string_view(static_cast<PCWSTR>(entry.DefaultData)).size() + 1) * 2);
    } else if (length == 0 && value.type == REG_DWORD) {
        length = sizeof(ULONG);
    }
    if (entry.DefaultData != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(entry.DefaultData);
        value.data.assign(bytes, bytes + length);
    }
    return value;
}

NTSTATUS StoreString(const ValueBytes& value, UNICODE_STRING& destination) {
    // Stops at the first UTF-16 null unit and drops any odd last byte. For example, "ab" plus a
    // null is 6 bytes: 2 units, 4 bytes, and 6 needed with the terminator, which must fit in a
    // USHORT.
    std::size_t units = value.data.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        if (value.data[2 * i] == 0 && value.data[2 * i + 1] == 0) {
            units = i;
            break;
        }
    }
    const std::size_t bytes = units * 2;
    if (bytes + 2 > std::numeric_limits<USHORT>::max()) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (destination.Buffer == nullptr) {
        // A null Buffer gets a pool buffer of exactly the needed size under kStringTag, which the
        // caller then owns. An existing buffer must hold the text and its terminator.
        destination.Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes + 2, kStringTag));
        if (destination.Buffer == nullptr) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
        destination.MaximumLength = static_cast<USHORT>(bytes + 2);
    } else if (bytes + 2 > destination.MaximumLength) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(destination.Buffer, value.data.data(), bytes);
    destination.Buffer[units] = u'\0';
    destination.Length = static_cast<USHORT>(bytes);
    return STATUS_SUCCESS;
}

NTSTATUS StoreData(const ValueBytes& value, void* destination) {
    const std::size_t length = value.data.size();
    if (length <= sizeof(ULONG)) {
        if (length != 0) {
            std::memcpy(destination, value.data.data(), length);
        }
        return STATUS_SUCCESS;
    }
    LONG header = 0;
    std::memcpy(&header, destination, sizeof header);
    // A negative first LONG gives the capacity of a buffer for raw data. Otherwise it is the size
    // of one that gets length, type, then data. Subtracting from 0u avoids negating LONG's
    // minimum.
    const ULONG capacity = header < 0 ? 0u - static_cast<ULONG>(header) : static_cast<ULONG>(header);
    auto* bytes = static_cast<std::uint8_t*>(destination);
    if (header < 0) {
        if (length > capacity) {
            return STATUS_BUFFER_TOO_SMALL;
        }
        std::memcpy(bytes, value.data.data(), length);
        return STATUS_SUCCESS;
    }
    // For example, 10 data bytes need 18 with both ULONGs, so a header of 16 is too small.
    if (length + 2 * sizeof(ULONG) > capacity) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    const auto length32 = static_cast<ULONG>(length);
    std::memcpy(bytes, &length32, sizeof length32);
    std::memcpy(bytes + sizeof(ULONG), &value.type, sizeof value.type);
    std::memcpy(bytes + 2 * sizeof(ULONG), value.data.data(), length);
    return STATUS_SUCCESS;
}

NTSTATUS StoreDirect(const RTL_QUERY_REGISTRY_TABLE& entry, const ValueBytes& value) {
    // With RTL_QUERY_REGISTRY_TYPECHECK the expected type is in DefaultType's high bits; otherwise
    // the low bits double as it. REG_NONE checks nothing.
    const ULONG expected = (entry.Flags & RTL_QUERY_REGISTRY_TYPECHECK) != 0
                               ? entry.DefaultType >> RTL_QUERY_REGISTRY_TYPECHECK_SHIFT
                               : entry.DefaultType & 0x00FFFFFF;
    if (expected != REG_NONE && expected != value.type) {
        return STATUS_OBJECT_TYPE_MISMATCH;
    }
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
        return StoreString(value, *static_cast<PUNICODE_STRING>(entry.EntryContext));
    }
    // Every type but the two string types takes the raw-data path, including an absent value's
    // empty data.
    return StoreData(value, entry.EntryContext);
}

NTSTATUS Deliver(const RTL_QUERY_REGISTRY_TABLE& entry, PWSTR name, ValueBytes value, PVOID context) {
    if ((entry.Flags & RTL_QUERY_REGISTRY_DIRECT) != 0) {
        return StoreDirect(entry, value);
    }
    // An empty value reaches the callback as a null pointer with length 0. The name and data are
    // valid only during the call.
    return entry.QueryRoutine(name, value.type, value.data.empty() ? nullptr : value.data.data(),
                              static_cast<ULONG>(value.data.size()), context, entry.EntryContext);
}

NTSTATUS StatusOf(registry::Status status) noexcept {
    switch (status) {
        case registry::Status::Success:
            return STATUS_SUCCESS;
        case registry::Status::FileNotFound:
            return STATUS_OBJECT_NAME_NOT_FOUND;
        case registry::Status::AccessDenied:
            return STATUS_ACCESS_DENIED;
        case registry::Status::InvalidData:
            return STATUS_REGISTRY_CORRUPT;
        case registry::Status::WriteFault:
            return STATUS_IO_DEVICE_ERROR;
    }
    return STATUS_UNSUCCESSFUL;
}

// Reads one value; an absent value gives type REG_NONE.
NTSTATUS ReadValue(const registry::Registry& store, const std::string& key, const std::string& name,
                   ValueBytes& value) {
    registry::Value stored;
    const registry::Status status = store.Get(registry::Hive::LocalMachine, key, name, stored);
    // A missing key or value is not an error here; REG_NONE lets the caller choose between
    // default, required and skip.
    if (status == registry::Status::FileNotFound) {
        value = {};
        return STATUS_SUCCESS;
    }
    if (status != registry::Status::Success) {
        return StatusOf(status);
    }
    value.type = static_cast<ULONG>(stored.type);
    value.data = std::move(stored.data);
    return STATUS_SUCCESS;
}

NTSTATUS QueryNamed(const registry::Registry& store, const std::string& key,
                    const RTL_QUERY_REGISTRY_TABLE& entry, PVOID context) {
    ValueBytes value;
    if (const NTSTATUS status = ReadValue(store, key, ToUtf8(entry.Name), value); !NT_SUCCESS(status)) {
        return status;
    }
    if (value.type == REG_NONE) {
        // With no default type or data, an absent value fails only under
        // RTL_QUERY_REGISTRY_REQUIRED; otherwise nothing is delivered and the walk goes on.
        if ((entry.DefaultType & 0x00FFFFFF) == REG_NONE || entry.DefaultData == nullptr) {
            return (entry.Flags & RTL_QUERY_REGISTRY_REQUIRED) != 0 ? STATUS_OBJECT_NAME_NOT_FOUND
                                                                    : STATUS_SUCCESS;
        }
        value = DefaultOf(entry);
    }
    return Deliver(entry, entry.Name, std::move(value), context);
}

NTSTATUS QueryAll(const registry::Registry& store, const std::string& key,
                  const RTL_QUERY_REGISTRY_TABLE& entry, PVOID context) {
    std::vector<std::string> names;
    const registry::Status listed = store.ListValues(registry::Hive::LocalMachine, key, names);
    if (listed != registry::Status::Success && listed != registry::Status::FileNotFound) {
        return StatusOf(listed);
    }
    if (names.empty() && (entry.Flags & RTL_QUERY_REGISTRY_REQUIRED) != 0) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    // Values are delivered in ListValues order, stopping at the first failure. One removed between
    // listing and reading arrives as REG_NONE with no data.
    for (const std::string& name : names) {
        ValueBytes value;
        if (const NTSTATUS status = ReadValue(store, key, name, value); !NT_SUCCESS(status)) {
            return status;
        }
        // The UTF-16 name lives until the end of the iteration, so the callback must not keep the
        // pointer.
        std::u16string wideName = ToUtf16(name);
        if (const NTSTATUS status = Deliver(entry, wideName.data(), std::move(value), context);
            !NT_SUCCESS(status)) {
            return status;
        }
    }
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS RtlQueryRegistryValues(ULONG relativeTo, PCWSTR path, PRTL_QUERY_REGISTRY_TABLE queryTable,
                                PVOID context, PVOID /*environment*/) noexcept {
    CheckIrqlAtMost(PASSIVE_LEVEL, "RtlQueryRegistryValues above PASSIVE_LEVEL");
    try {
        // A null path is read as empty. Relative-to codes other than absolute, services and
        // control fail with STATUS_OBJECT_NAME_NOT_FOUND.
        const std::optional<std::string> key = KeyOf(relativeTo, path == nullptr ? u"" : path);
        if (!key) {
            return STATUS_OBJECT_NAME_NOT_FOUND;
        }
        const registry::Registry store = OpenRegistry();
        for (PRTL_QUERY_REGISTRY_TABLE entry = queryTable;
             entry->QueryRoutine != nullptr || entry->Name != nullptr; ++entry) {
            const bool direct = (entry->Flags & RTL_QUERY_REGISTRY_DIRECT) != 0;
            // Direct entries must name their value, and callback entries must have a routine.
            if (direct ? entry->Name == nullptr : entry->QueryRoutine == nullptr) {
                return STATUS_INVALID_PARAMETER;
            }
            const NTSTATUS status = entry->Name == nullptr ? QueryAll(store, *key, *entry, context)
                                                           : QueryNamed(store, *key, *entry, context);
            // The walk stops at the first failure; values written or delivered by earlier entries
            // stay.
            if (!NT_SUCCESS(status)) {
                return status;
            }
        }
        return STATUS_SUCCESS;
    } catch (const std::bad_alloc&) {
        return STATUS_INSUFFICIENT_RESOURCES;
    } catch (const std::exception&) {
        return STATUS_UNSUCCESSFUL;
    }
}

void SetRegistryRoot(std::filesystem::path root) {
    std::lock_guard lock(g_rootMutex);
    g_root = std::move(root);
}

void ResetRegistryRoot() {
    std::lock_guard lock(g_rootMutex);
    g_root.reset();
}

}  // namespace tenrec::kernel
