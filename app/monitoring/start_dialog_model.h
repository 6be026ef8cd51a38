#pragma once
// The monitor start dialog without drawing: the device list and the chosen device's state,
// the mode and buffer-size rules, the trigger part, and "START" with every value checked
// before anything is handed back. The widget forwards each user action and redraws from
// State() and View().

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/document_sink.h"
#include "app/engine/device_info.h"
#include "app/monitoring/start_dialog_io.h"
#include "app/monitoring/trigger_encoding.h"

namespace tenrec::monitoring {

class DeviceScanner;

/// Message 1002: the chosen device was removed or is in error.
inline constexpr std::string_view kDeviceUnusableText =
    "選択したデバイスは、取り外されたかエラー状態のため使用できません。\n"
    "(オープン状態のままデバイスを取り外した可能性があります)";
/// Messages 803 (below the range) and 806 (above it), shown as "%s : %u MB".
inline constexpr std::string_view kBadBufferSizeText = "指定したサイズは不正です（正しくないか、範囲外です）";
[[nodiscard]] document::UserMessage BadBufferSizeMessage(std::uint32_t megabytes);

/// Texts of the dialog that change with its variant and the chosen device.
inline constexpr std::string_view kMonitorCaption = "Monitor Start";
inline constexpr std::string_view kSetupCaption = "デバイス起動時ログモードの設定";
inline constexpr std::string_view kStartText = "モニタ開始";
inline constexpr std::string_view kEndLoggingText = "モニタ終了";
inline constexpr std::string_view kSetupStartText = "設定";

/// The data log size list: labels and values in bytes.
struct DataLogSizeChoice {
    std::string_view label;
    std::uint32_t bytes;
};
inline constexpr std::array<DataLogSizeChoice, 8> kDataLogSizeList{{
    {"   32  Byte", 32},
    {"  512  Byte", 512},
    {"2048  Byte", 2048},
    {"  64K Byte", 65536},
    {" 128K Byte", 131072},
    {" 256K Byte", 262144},
    {" 512K Byte", 524288},
    {"1024K Byte", 1048576},
}};
/// The largest entry not above `bytes`; the first when `bytes` is below 32.
[[nodiscard]] std::size_t DataLogSizeIndex(std::uint32_t bytes) noexcept;

/// Monitoring-mode list: one-shot, free-run.
inline constexpr std::array<std::string_view, 2> kMonitoringModeChoices{"ワンショット", "フリーラン"};

/// What the chosen device allows.
enum class DeviceState : std::uint8_t {
    None,     // no control device opens
    Usable,   // neither logging nor removed
    Logging,  // logs since its connection: START ends that logging
    Removed,  // removed or in error
};

/// The hex byte fields.
enum class HexField : std::uint8_t { Pattern, PatternMask, Endpoint, Setup, SetupMask };

/// Values of the controls.
struct StartDialogState {
    StartDialogVariant variant = StartDialogVariant::Monitor;
    std::vector<int> devices;        // numbers of the control devices listed
    std::size_t devicePosition = 0;  // selected entry of `devices`
    int deviceIndex = 0;             // its number (kept when nothing is listed)
    DeviceState deviceState = DeviceState::None;
    engine::TargetDeviceInfo deviceInfo;
    std::string infoLine;
    bool loggingDeviceChosen = false;
    std::string startText{kStartText};

    bool freeRun = false;
    bool driverMode = true;  // else application mode
    std::string bufferText;  // "バッファサイズ(MB)"
    std::uint32_t bufferLow = 4;
    std::uint32_t bufferHigh = 4;
    std::size_t dataLogSizeIndex = 3;

    TriggerControls trigger;
    std::string positionText;  // "Trigger Position (%)"

    // Set-up variant only.
    bool autoSave = false;
    bool timeInName = false;
    std::string logFolder;
};

/// Which controls can be used and which are shown.
struct StartDialogView {
    bool targetEnabled = false;
    bool deviceTextsEnabled = true;
    bool modeControlsEnabled = false;  // monitoring mode, both mode boxes, buffer size, log size
    bool startEnabled = false;
    bool triggerBoxEnabled = false;
    bool positionEnabled = false;
    bool triggerPartShown = false;
    bool appModeBoxEnabled = false;
    bool driverModeBoxEnabled = false;
    std::array<bool, kTriggerItemCount> itemInputsEnabled{};
    bool statusListEnabled = false;  // the list; its value also needs statusValueEditable
    bool statusValueEditable = false;
    bool functionValueEditable = false;
    bool errorBoxesEnabled = false;
    bool exceptShown = false;
    // Variant: the set-up hides the device part and the application-mode box.
    bool devicePartShown = true;
    bool setupPartShown = false;
    bool timeInNameEnabled = false;
    bool folderEnabled = false;
};

/// Which field a refused value came from (the widget gives it the focus).
enum class StartField : std::uint8_t { None, BufferSize, Position, DataLength, FunctionValue };

struct StartOutcome {
    std::optional<MonitorStartChoice> choice;
    std::optional<document::UserMessage> message;
    StartField field = StartField::None;
};

class StartDialogModel {
public:
    /// `scanner` lists the devices (Monitor variant); it must outlive the model.
    StartDialogModel(const MonitorStartInput& input, DeviceScanner* scanner);

    /// The opening steps, with the device scan in the Monitor variant.
    void Open();
    /// "再スキャン".
    void Rescan();
    /// Choosing entry `position` of the target list.
    void SelectDevice(std::size_t position);

    void SetFreeRun(bool freeRun) noexcept { m_state.freeRun = freeRun; }
    void SetDriverMode(bool checked);
    void SetApplicationMode(bool checked) { SetDriverMode(!checked); }
    void SetBufferText(std::string text) { m_state.bufferText = std::move(text); }
    /// One step of the buffer size arrows, within the range.
    void StepBuffer(int steps);
    void SetDataLogSizeIndex(std::size_t index) noexcept;

    void SetTriggerOn(bool on);
    /// A new text of the position field: message 801 (and the last accepted position back) when
    /// its value is above 100.
    [[nodiscard]] std::optional<document::UserMessage> SetPositionText(std::string text);
    void StepPosition(int steps);
    void SetItem(TriggerItem item, bool on) { CheckTriggerItem(m_state.trigger, item, on); }
    void SetPatternLengthIndex(std::size_t index) noexcept;
    void SetDirectionIndex(std::size_t index) noexcept;
    void SetGroupIndex(std::size_t index) noexcept;
    void ChooseFunction(std::size_t index);
    void ChooseStatus(std::size_t index);
    void SetFunctionText(std::string text) { m_state.trigger.functionText = std::move(text); }
    void SetStatusText(std::string text) { m_state.trigger.statusText = std::move(text); }
    void SetLengthText(std::string text) { m_state.trigger.lengthText = std::move(text); }
    void SetAllErrors(bool on) noexcept { m_state.trigger.allErrors = on; }
    void SetExceptErrors(bool on) noexcept { m_state.trigger.exceptErrors = on; }
    /// The text of a hex byte field, read onto its bytes by the field's parse rule.
    void SetHexText(HexField field, std::string_view text);
    [[nodiscard]] std::span<const std::uint8_t> HexBytes(HexField field) const noexcept;

    void SetAutoSave(bool on) noexcept { m_state.autoSave = on; }
    void SetTimeInName(bool on) noexcept { m_state.timeInName = on; }
    void SetLogFolder(std::string folder) { m_state.logFolder = std::move(folder); }

    /// "START": every value checked first; a refused one resets its field and says which.
    [[nodiscard]] StartOutcome Start();

    [[nodiscard]] const StartDialogState& State() const noexcept { return m_state; }
    [[nodiscard]] StartDialogView View() const;

private:
    void ApplyDeviceState(DeviceState state);
    void ShowModeBuffer();
    [[nodiscard]] std::uint32_t ShownBufferMb() const noexcept;

    MonitorStartInput m_input;
    DeviceScanner* m_scanner;
    document::MonitorSettings m_settings;  // the copy edited
    protocol::TriggerBlock m_block;        // trigger bytes with the codes of named entries chosen
    std::uint32_t m_loggingBufferMb = 0;   // the logging device's buffer, shown while it is chosen
    std::uint8_t m_acceptedPosition = 0;
    StartDialogState m_state;
};

}  // namespace tenrec::monitoring
