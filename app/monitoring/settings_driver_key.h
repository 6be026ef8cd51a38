#pragma once
// The driver's service key as the settings dialog reads and writes it: "DriverStartRun" and
// the parameters of logging from a device's connection, read with the defaults and limits the
// driver itself applies, and every failed open or write named in a Win32 error box.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/document_sink.h"
#include "protocol/trigger_block.h"

namespace tenrec::monitoring {

/// The service key's value calls; tests put a key of their own (or one that fails) behind it.
class DriverServiceKey {
public:
    virtual ~DriverServiceKey() = default;
    /// Opens the key for reading and writing. 0 or a Win32 code.
    [[nodiscard]] virtual std::uint32_t Open() = 0;
    /// 0 with the value's type and bytes, or a Win32 code (ERROR_FILE_NOT_FOUND when absent).
    [[nodiscard]] virtual std::uint32_t Query(std::string_view name, std::uint32_t& type,
                                              std::vector<std::uint8_t>& data) = 0;
    /// 0 or a Win32 code.
    [[nodiscard]] virtual std::uint32_t Set(std::string_view name, std::uint32_t type,
                                            std::span<const std::uint8_t> data) = 0;
};

/// HKEY_LOCAL_MACHINE "System\CurrentControlSet\Services\TapUsbFilter" in the registry; every
/// call opens the key afresh, as the registry is shared with the driver.
class RegistryDriverServiceKey final : public DriverServiceKey {
public:
    [[nodiscard]] std::uint32_t Open() override;
    [[nodiscard]] std::uint32_t Query(std::string_view name, std::uint32_t& type,
                                      std::vector<std::uint8_t>& data) override;
    [[nodiscard]] std::uint32_t Set(std::string_view name, std::uint32_t type,
                                    std::span<const std::uint8_t> data) override;
};

/// The key's path below HKEY_LOCAL_MACHINE.
[[nodiscard]] std::string DriverServiceKeyPath();

/// Driver buffers below this are raised to it by the driver (2 MB).
inline constexpr std::uint32_t kDriverMinMonitorMb = 2;
/// What a missing "DefaultMonitorSize" means to the driver (16 MB).
inline constexpr std::uint32_t kDriverDefaultMonitorMb = 16;
/// Longest "LogPath" the driver takes (UTF-16 units, after one trailing backslash is dropped).
inline constexpr std::size_t kDriverMaxLogPathUnits = 255;

/// The driver's parameters of logging from a device's connection, as the set-up shows them.
struct DriverLogParameters {
    /// "TriggerSetting" when it is a binary value of exactly 72 bytes; else none.
    std::optional<protocol::TriggerBlock> trigger;
    /// "DefaultMonitorSize" in whole MB: 16 when absent or unreadable, at least 2.
    std::uint32_t monitorSizeMb = kDriverDefaultMonitorMb;
    /// "LogMaxXferSize": 65536 when absent or 0, at most 1048576.
    std::uint32_t logMaxXferSize = 65536;
    /// "LogPath": "C:" when absent.
    std::string logPath = "C:";
};

/// Reads the parameters from an open key (what cannot be read keeps its default).
[[nodiscard]] DriverLogParameters ReadDriverLogParameters(DriverServiceKey& key);

/// "DriverStartRun" from an open key; none when it is absent or not a DWORD.
[[nodiscard]] std::optional<std::uint32_t> ReadDriverStartRunValue(DriverServiceKey& key);

/// What the set-up writes.
struct DriverLogWrite {
    std::string logPath;
    protocol::TriggerBlock trigger{};
    std::uint32_t monitorSizeMb = kDriverDefaultMonitorMb;
    std::uint32_t logMaxXferSize = 65536;
};

/// Writes "LogPath", "TriggerSetting", "DefaultMonitorSize" and "LogMaxXferSize" in that order
/// into an open key; the first failure ends the writes and is returned as its error box.
[[nodiscard]] std::optional<document::UserMessage> WriteDriverLogParameters(DriverServiceKey& key,
                                                                            const DriverLogWrite& values);

/// Opens the key and writes "DriverStartRun"; the failed step's error box, else none.
[[nodiscard]] std::optional<document::UserMessage> WriteDriverStartRunValue(DriverServiceKey& key,
                                                                            std::uint32_t value);

/// The error box of a failed open of the key for `valueName` (the key alone when empty).
[[nodiscard]] document::UserMessage DriverKeyOpenFailed(std::string_view valueName, std::uint32_t code);
/// The error box of a failed write of `valueName`.
[[nodiscard]] document::UserMessage DriverValueWriteFailed(std::string_view valueName, std::uint32_t code);

/// A log folder as the driver takes it: one trailing backslash dropped when longer than two
/// characters. None when it is longer than the driver accepts or not valid UTF-8.
[[nodiscard]] std::optional<std::u16string> DriverLogPathOf(std::string_view folder);

}  // namespace tenrec::monitoring
