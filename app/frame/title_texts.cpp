/*
 * Builds the title window's notice and version lines and offers the connection-logging reminder.
 * LoadTitleTexts reads the program version and the driver file's version, and passes them to
 * BuildTitleTexts, which only assembles the strings.
 */
#include "app/frame/title_texts.h"

#include "app/engine/device_scan.h"
#include "app/frame/startup_config.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/version_info.h"

namespace tenrec::frame {

TitleTexts BuildTitleTexts(std::string_view programVersion, bool is64BitSystem,
                           const DriverFileVersion& driver) {
    TitleTexts texts;
    texts.notice = std::string(kNoticeText) + "\r\n" + std::string(kDisclaimerText);
    texts.programVersion = std::string(kSoftwareVersionLabel) + std::string(programVersion);
    if (is64BitSystem) texts.programVersion += "  " + std::string(k64BitVersionText);
    // A missing file gives the not-found line with no label; a file that exists but carries no
    // version gets the label followed by "unknown".
    if (!driver.fileExists) {
        texts.driverVersion = kDriverFileNotFoundText;
    } else {
        texts.driverVersion = std::string(kDriverVersionLabel) +
                              driver.productVersion.value_or(std::string(kUnknownVersionText));
    }
    return texts;
}

DriverFileVersion ReadDriverFileVersion(const std::filesystem::path& driverFile) {
    if (auto version = win32::GetFileProductVersion(driverFile)) return {true, std::move(version)};
    // The failed read's error code decides: only file-not-found or path-not-found count as
    // missing, so any other failure still reports the file as present with no version.
    const std::uint32_t err = win32::GetLastError();
    const bool missing = err == win32::ERROR_FILE_NOT_FOUND || err == win32::ERROR_PATH_NOT_FOUND;
    return {!missing, std::nullopt};
}

TitleTexts LoadTitleTexts(const StartupConfig& config) {
    return BuildTitleTexts(win32::GetModuleProductVersion(), config.is64BitSystem,
                           ReadDriverFileVersion(config.driverFilePath));
}

std::optional<document::UserMessage> LoggingReminder(document::DocumentSink& sink) {
    // Without a device that logs from its connection there is no message at all, rather than an
    // empty one.
    if (!engine::AnyDeviceLoggingFromConnection(sink)) return std::nullopt;
    return document::UserMessage{std::string(kLoggingReminderText),
                                 document::MessageIcon::Information,
                                 document::MessageButtons::Ok,
                                 {}};
}

}  // namespace tenrec::frame
