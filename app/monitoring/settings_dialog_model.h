#pragma once
// DlgSetting without drawing: the setup-packet and sense-data options, the CSV transfer-data
// limit, the check box of logging from a device's connection, and what accepting changes in
// the program's settings and in the driver's "DriverStartRun".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/capture_info.h"
#include "app/document/document_sink.h"

namespace tenrec::monitoring {

class DriverServiceKey;

/// Caption and the texts of the dialog.
inline constexpr std::string_view kSettingsCaption = "設定";
inline constexpr std::string_view kInferSetupText = "URB情報から推測した SetupPacket を処理・表示する";
inline constexpr std::string_view kSetupOnRequestText = "Request URB でも SetupPacket を処理・表示する";
inline constexpr std::string_view kSenseDataText =
    "CBW CDB が RequestSenseの場合、センスデータと思われるデータを検索し、Information に表示する／CDB を "
    "CSVファイルに書き出し時にセンスキー情報を含める";
inline constexpr std::string_view kCsvDefaultText = "デフォルトサイズ";
inline constexpr std::string_view kCsvMaxText = "最大サイズ";
inline constexpr std::string_view kCsvNumberText = "書き出す XferData の 最大バイト数";
inline constexpr std::string_view kBootLogText = "デバイス接続時（ドライバ起動時）の URBログをモニタする";
inline constexpr std::string_view kBootLogSetupButtonText = "設定...";
inline constexpr std::string_view kResetButtonText = "リセット";
inline constexpr std::string_view kSetupTriggerNote = "この設定は、SetupPacket Trigger に対しても有効です";
inline constexpr std::string_view kSenseDataNote =
    "このチェックを有効にした場合の表示データ・CSV書き出しデータは、必ずしも正しいとは限りません。"
    "また、検索に時間がかかるため、動作が重くなる場合があります。";
inline constexpr std::string_view kCsvNote =
    "大きな値を指定すると、処理に時間がかかることや、異常状態となることがあります。\n"
    "できる限り小さなサイズを指定してください。\n2048 以下を推奨します。\nデフォルトは 31 です。";
inline constexpr std::string_view kBootLogNote =
    "登録したすべてのデバイスに対して機能します。\nこの変更を有効にするには、PCの再起動が必要です";
inline constexpr std::string_view kResetNote =
    "メニュー、ツールバー、ショートカットキーの状態をリセットします。（再起動が必要です）";

/// Message 64208, after "DriverStartRun" was written.
inline constexpr std::string_view kRestartText = "設定を反映させるために、PC を再起動してください。";

/// The three option bytes of MonitorSettings (25..27).
struct SetupPacketOptions {
    bool inferSetupPacket = false;
    bool setupOnRequest = false;
    bool senseDataSearch = false;

    friend bool operator==(const SetupPacketOptions&, const SetupPacketOptions&) = default;
};

/// What the dialog opens with.
struct SettingsDialogInput {
    SetupPacketOptions options;
    std::uint32_t driverStartRun = 0;  // as the driver's key holds it
    document::CsvDataLimit csv;
    std::uint32_t dataLogSize = 0;  // shown for "最大サイズ"
};

struct SettingsDialogState {
    SetupPacketOptions options;
    bool csvDefault = true;
    bool csvMax = false;
    std::string csvText;  // the number
    bool bootLog = false;
    std::uint32_t driverStartRun = 0;  // bit 0 follows bootLog; bits 1 and 2 as the set-up left them
};

struct SettingsDialogView {
    bool csvNumberEnabled = false;
    bool setupButtonEnabled = false;
};

/// What accepting hands back.
struct SettingsAccepted {
    SetupPacketOptions options;
    std::uint32_t driverStartRun = 0;
    document::CsvDataLimit csv;
};

struct SettingsAcceptOutcome {
    std::optional<SettingsAccepted> accepted;
    std::optional<document::UserMessage> message;  // why the dialog stays open
};

class SettingsDialogModel {
public:
    explicit SettingsDialogModel(const SettingsDialogInput& input);

    void SetOptions(const SetupPacketOptions& options) noexcept { m_state.options = options; }
    void SetCsvDefault(bool checked);
    void SetCsvMax(bool checked);
    void SetCsvText(std::string text) { m_state.csvText = std::move(text); }
    void SetBootLog(bool checked) noexcept;
    /// The set-up wrote the driver's parameters with these log flags (2 auto-save, 4 time in
    /// the name): bit 1 follows auto-save, bit 2 is set only with it; bits 0 and 3 stay.
    void SetupWritten(std::uint8_t logFlags) noexcept;

    /// "OK": a CSV number that is not a number (or is 0) is refused with a message.
    [[nodiscard]] SettingsAcceptOutcome Accept() const;

    /// Log flags for the set-up: 4 when bit 2 is set, else bit 1 (2 or 0).
    [[nodiscard]] std::uint8_t LogFlags() const noexcept;

    [[nodiscard]] const SettingsDialogState& State() const noexcept { return m_state; }
    [[nodiscard]] SettingsDialogView View() const noexcept;

private:
    SettingsDialogInput m_input;
    SettingsDialogState m_state;
};

/// A number as the dialogs read it ("0x" hexadecimal, leading "0" octal, else decimal), with
/// blanks around it allowed; none unless the whole text is one number that fits 32 bits.
[[nodiscard]] std::optional<std::uint32_t> ParseDialogNumber(std::string_view text) noexcept;

/// The option bytes as MonitorSettings holds them.
[[nodiscard]] SetupPacketOptions OptionsOf(const document::MonitorSettings& settings) noexcept;

/// What applying an accepted dialog did.
struct SettingsApplied {
    bool optionsChanged = false;                   // a loaded capture is analysed again
    bool driverStartRunWritten = false;            // message 64208 is due
    std::optional<document::UserMessage> message;  // 64208, or the error box of a failed write
};

/// Carries out an accepted dialog: "DriverStartRun" written (through `key`) when it differs
/// from `knownStartRun`, which follows a successful write; the options copied into `info`'s
/// MonitorSettings; the CSV limit stored in `info`.
[[nodiscard]] SettingsApplied ApplySettings(const SettingsAccepted& accepted, document::CaptureInfo& info,
                                            std::uint32_t& knownStartRun, DriverServiceKey& key);

/// The dialog's input from the program's settings and the driver's value.
[[nodiscard]] SettingsDialogInput SettingsInputOf(const document::CaptureInfo& info,
                                                  std::uint32_t driverStartRun);

}  // namespace tenrec::monitoring
