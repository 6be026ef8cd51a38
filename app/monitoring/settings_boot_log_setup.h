#pragma once
// The settings dialog's "設定...": the driver's parameters of logging from a device's
// connection read into the monitor start dialog's set-up variant, and its result checked and
// written back into the driver's service key.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/document/document_sink.h"
#include "app/document/settings_record.h"
#include "app/monitoring/settings_dialog_model.h"
#include "app/monitoring/start_dialog_io.h"

namespace tenrec::monitoring {

class DriverServiceKey;

/// The log folder is longer than the driver takes.
inline constexpr std::string_view kLogPathTooLongText =
    "URBログ保存フォルダのパスが長すぎます。255 文字以内のフォルダを指定してください。";

/// What the set-up dialog opens with, or the error box of a key that cannot be opened.
struct BootLogSetupStart {
    std::optional<MonitorStartInput> input;
    std::optional<document::UserMessage> message;
};

/// Opens the key and reads its parameters into the set-up variant's input. The trigger shown is
/// the key's own "TriggerSetting" when it holds a whole block, else a copy of `monitor`'s; the
/// program's settings are never changed here.
[[nodiscard]] BootLogSetupStart PrepareBootLogSetup(DriverServiceKey& key,
                                                    const document::MonitorSettings& monitor,
                                                    std::uint8_t logFlags, std::uint32_t maxDriverMb);

enum class BootLogSetupStatus {
    Written,  // the key holds the new parameters; logFlags tell the start-up value's bits
    Refused,  // a value the driver would not take: message, then the set-up again with `again`
    Failed,   // the key could not be written: error box, the set-up ends
};

struct BootLogSetupResult {
    BootLogSetupStatus status = BootLogSetupStatus::Failed;
    std::optional<document::UserMessage> message;
    std::optional<MonitorStartInput> again;
    std::uint8_t logFlags = 0;
};

/// Checks what the set-up's "設定" chose (`shown` is what it was opened with) and writes
/// "LogPath", "TriggerSetting" (with the setup options of `options`), "DefaultMonitorSize" and
/// "LogMaxXferSize".
[[nodiscard]] BootLogSetupResult FinishBootLogSetup(DriverServiceKey& key, const MonitorStartChoice& choice,
                                                    const MonitorStartInput& shown,
                                                    const SetupPacketOptions& options);

}  // namespace tenrec::monitoring
