/*
 * Turns the driver's logging parameters for a device's connection into the start dialog's set-up
 * input, then checks that dialog's choice and writes it back. PrepareBootLogSetup opens the key,
 * reads its values and shapes a driver-only input. FinishBootLogSetup first checks the buffer size
 * against the driver's range and checks the log folder. If either check fails, it writes nothing
 * and hands back a message and an input to reopen the dialog with. Otherwise it writes all four
 * values through WriteDriverLogParameters.
 */
#include "app/monitoring/settings_boot_log_setup.h"

#include <algorithm>

#include "app/monitoring/settings_driver_key.h"
#include "platform/win32/error_codes.h"
#include "protocol/trigger_block.h"

namespace tenrec::monitoring {
namespace {

// Messages 803 and 806 in their "%s : %u MB" form.
constexpr std::string_view kBadSizeText = "指定したサイズは不正です（正しくないか、範囲外です）";

// Example: 5 gives the bad-size text followed by " : 5 MB", as a warning with an OK button.
document::UserMessage BadSize(std::uint32_t megabytes) {
    return {std::string(kBadSizeText) + " : " + std::to_string(megabytes) + " MB",
            document::MessageIcon::Warning,
            document::MessageButtons::Ok,
            {}};
}

// The set-up shown again with the user's choices, `megabytes` as its buffer size.
MonitorStartInput Again(const MonitorStartChoice& choice, const MonitorStartInput& shown,
                        std::uint32_t megabytes) {
    // Starts from what the dialog was opened with, so its variant and limits stay. It overlays the
    // user's settings, folder and flags. Only the buffer size is replaced, with the value the
    // dialog should show next.
    MonitorStartInput input = shown;
    input.settings = choice.settings;
    input.settings.DriverBufferMB = static_cast<std::uint16_t>(megabytes);
    input.logFolder = choice.logFolder;
    input.logFlags = choice.logFlags;
    return input;
}

}  // namespace

BootLogSetupStart PrepareBootLogSetup(DriverServiceKey& key, const document::MonitorSettings& monitor,
                                      std::uint8_t logFlags, std::uint32_t maxDriverMb) {
    // A key that cannot be opened yields only the error box. The empty value name makes that box
    // name the key path alone.
    if (const std::uint32_t err = key.Open(); err != win32::ERROR_SUCCESS) {
        return {std::nullopt, DriverKeyOpenFailed({}, err)};
    }
    const DriverLogParameters p = ReadDriverLogParameters(key);
    MonitorStartInput input;
    input.variant = StartDialogVariant::BootLogSetup;
    input.settings = monitor;
    if (p.trigger) input.settings.Trigger = *p.trigger;
    input.settings.MonitorMode = document::kMonitorModeDriver;
    input.settings.AppMonitor = 0;
    // The size is 16 bits in the settings, so a larger key value is clamped to 0xFFFF before the
    // cast instead of wrapping.
    input.settings.DriverBufferMB =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(p.monitorSizeMb, 0xFFFF));
    input.settings.DataLogSize = p.logMaxXferSize;
    // The variant monitors the driver only (driver mode, app monitor off), so both limits are the
    // driver's and never above kMaxBufferMb.
    input.maxDriverMb = std::min(maxDriverMb, kMaxBufferMb);
    input.maxAppMb = input.maxDriverMb;
    input.logFolder = p.logPath;
    input.logFlags = logFlags;
    return {input, std::nullopt};
}

BootLogSetupResult FinishBootLogSetup(DriverServiceKey& key, const MonitorStartChoice& choice,
                                      const MonitorStartInput& shown, const SetupPacketOptions& options) {
    BootLogSetupResult result;
    // Everything is checked before anything is written.
    const std::uint32_t megabytes = choice.settings.DriverBufferMB;
    // The checks run in this order, and any refusal returns before a single value reaches the key.
    if (megabytes < kDriverMinMonitorMb) {
        // The driver would raise it anyway; the user sees the size that takes effect.
        result.status = BootLogSetupStatus::Refused;
        result.message = BadSize(megabytes);
        result.again = Again(choice, shown, kDriverMinMonitorMb);
        return result;
    }
    // A size above the maximum reopens the dialog at kMaxBufferMb. Both size refusals quote the
    // size the user typed, not the clamped one the dialog then shows.
    if (megabytes > kMaxBufferMb) {
        result.status = BootLogSetupStatus::Refused;
        result.message = BadSize(megabytes);
        result.again = Again(choice, shown, kMaxBufferMb);
        return result;
    }
    // This is the same conversion WriteDriverLogParameters applies. Checking it here turns a
    // folder it would refuse into a refusal that reopens the dialog, instead of a write failure
    // that ends the set-up. Such a folder is too long, holds a NUL or cannot be converted.
    if (!DriverLogPathOf(choice.logFolder)) {
        result.status = BootLogSetupStatus::Refused;
        result.message = document::UserMessage{std::string(kLogPathTooLongText),
                                               document::MessageIcon::Warning,
                                               document::MessageButtons::Ok,
                                               {}};
        result.again = Again(choice, shown, megabytes);
        return result;
    }

    DriverLogWrite values;
    values.logPath = choice.logFolder;
    values.trigger = choice.settings.Trigger;
    // The driver evaluates setup packets as the program's options say, as at a monitoring start.
    values.trigger.TrgSetupOptions =
        static_cast<std::uint8_t>((options.setupOnRequest ? protocol::TRG_SETUP_OPT_ON_REQUEST : 0) |
                                  (options.inferSetupPacket ? protocol::TRG_SETUP_OPT_DERIVED : 0));
    values.monitorSizeMb = megabytes;
    values.logMaxXferSize = choice.settings.DataLogSize;
    // Writing stops at the first value that fails; values written before it stay in the key.
    if (auto failure = WriteDriverLogParameters(key, values)) {
        result.status = BootLogSetupStatus::Failed;
        result.message = std::move(failure);
        return result;
    }
    result.status = BootLogSetupStatus::Written;
    // The chosen log flags are handed back unchanged on success only; the other statuses leave
    // them 0.
    result.logFlags = choice.logFlags;
    return result;
}

}  // namespace tenrec::monitoring
