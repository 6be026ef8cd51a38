#pragma once
// DlgSetting: the setup-packet and sense-data options, the CSV transfer-data limit, logging
// from a device's connection with its set-up, and the layout reset. A thin widget over
// monitoring::SettingsDialogModel.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/document/capture_info.h"
#include "app/monitoring/settings_dialog_model.h"
#include "app/monitoring/start_dialog_io.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tenrec::monitoring {
class DriverServiceKey;
}

namespace tenrec::ui {

/// What the dialog needs besides the program's settings; the hooks replace modal windows and
/// the registry in tests.
struct SettingsDialogEnvironment {
    /// "DriverStartRun" as read at start-up: used when the driver's key cannot be read now.
    std::uint32_t startupDriverStartRun = 0;
    /// Upper limit of the driver-mode buffer (MaxDriverSize) for the set-up.
    std::uint32_t maxDriverMb = 300;
    /// The driver's service key; null: the registry's.
    monitoring::DriverServiceKey* driverKey = nullptr;
    /// Runs the set-up variant of the monitor start dialog; empty: RunMonitorStartDialog.
    std::function<std::optional<monitoring::MonitorStartChoice>(QWidget*,
                                                                const monitoring::MonitorStartInput&)>
        runSetup;
    /// Shows a message box; empty: ShowUserMessage over the dialog or its parent.
    std::function<void(const document::UserMessage&)> showMessage;
};

class DlgSetting : public QDialog {
    Q_OBJECT
public:
    /// `key` and `env` must outlive the dialog; `monitor` is the program's settings (only read).
    DlgSetting(const monitoring::SettingsDialogInput& input, const document::MonitorSettings& monitor,
               monitoring::DriverServiceKey& key, const SettingsDialogEnvironment& env, QWidget* parent);

    /// What "OK" accepted.
    [[nodiscard]] const std::optional<monitoring::SettingsAccepted>& Accepted() const noexcept {
        return m_accepted;
    }
    [[nodiscard]] const monitoring::SettingsDialogModel& Model() const noexcept { return m_model; }

    /// "OK": accepts unless the CSV number is refused (message shown, the dialog stays).
    bool TryAccept();
    /// "設定...": the connection-time logging set-up.
    void RunBootLogSetup();
    /// "リセット".
    void ResetWorkspace();

private:
    void Refresh();
    void Show(const document::UserMessage& message);

    monitoring::SettingsDialogModel m_model;
    const document::MonitorSettings& m_monitor;
    monitoring::DriverServiceKey& m_key;
    const SettingsDialogEnvironment& m_env;
    std::optional<monitoring::SettingsAccepted> m_accepted;

    QCheckBox* m_inferSetup = nullptr;
    QCheckBox* m_setupOnRequest = nullptr;
    QCheckBox* m_senseData = nullptr;
    QCheckBox* m_csvDefault = nullptr;
    QCheckBox* m_csvMax = nullptr;
    QLineEdit* m_csvNumber = nullptr;
    QCheckBox* m_bootLog = nullptr;
    QPushButton* m_setupButton = nullptr;
    bool m_refreshing = false;
};

/// The settings command: runs the dialog over `parent` and, when accepted, writes
/// "DriverStartRun" if it changed (message 64208 after a successful write) and stores the
/// options and the CSV limit in `info`. True when the setup-packet options changed, so that a
/// loaded capture is analysed again.
[[nodiscard]] bool RunSettingsDialog(QWidget* parent, document::CaptureInfo& info,
                                     const SettingsDialogEnvironment& env);

}  // namespace tenrec::ui
