#pragma once
// The texts of the title window: the notice and the two version lines, and the reminder of
// devices that log from their connection, shown when the splash closes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/document/document_sink.h"

namespace tenrec::frame {

struct StartupConfig;

/// String 65000: the legal notice.
inline constexpr std::string_view kNoticeText =
    "Tenrec Copyright (C) 2026 Norvik Systems. All rights reserved. "
    "本ソフトウェアの著作権は Norvik Systems に帰属します。";
/// String 65010: the usage disclaimer.
inline constexpr std::string_view kDisclaimerText =
    "本ソフトウェアは USB 機器とそのドライバの開発・評価のための道具として、現状のまま提供されます。"
    "本ソフトウェアの使用または使用できないことにより生じたいかなる損害についても、"
    "Norvik Systems は責任を負いません。";

inline constexpr std::string_view kSoftwareVersionLabel = "Software Version : ";                      // 451
inline constexpr std::string_view k64BitVersionText = "64bit Version.";                               // 452
inline constexpr std::string_view kDriverVersionLabel = "Driver Version : ";                          // 450
inline constexpr std::string_view kDriverFileNotFoundText = "---*** Driver file not found ! ***---";  // 390
/// Shown after the label when the driver file exists but carries no product version.
inline constexpr std::string_view kUnknownVersionText = "unknown";

/// Message 1001 (information icon).
inline constexpr std::string_view kLoggingReminderText =
    "デバイス接続時ロギングモードで動作中のデバイスがあります。\r\n "
    "メニューから[デバイス接続時ロギングモードの終了] を選んで、デバイス接続時の "
    "URBログを取得してください。";

struct TitleTexts {
    std::string notice;          // 65000, "\r\n", 65010
    std::string programVersion;  // "Software Version : " + version [+ "  64bit Version."]
    std::string driverVersion;   // "Driver Version : " + version, or message 390

    friend bool operator==(const TitleTexts&, const TitleTexts&) = default;
};

/// What a driver file's version read found.
struct DriverFileVersion {
    bool fileExists = false;
    std::optional<std::string> productVersion;  // nullopt: the file carries none
};

[[nodiscard]] TitleTexts BuildTitleTexts(std::string_view programVersion, bool is64BitSystem,
                                         const DriverFileVersion& driver);

/// Reads the driver file's product version as the system's version reader does.
[[nodiscard]] DriverFileVersion ReadDriverFileVersion(const std::filesystem::path& driverFile);

/// The title texts for this program and the driver file of `config`.
[[nodiscard]] TitleTexts LoadTitleTexts(const StartupConfig& config);

/// The reminder when the splash closes: message 1001 when any control device logs from its
/// connection, else nothing. Status requests that fail are reported through `sink`.
[[nodiscard]] std::optional<document::UserMessage> LoggingReminder(document::DocumentSink& sink);

}  // namespace tenrec::frame
