#pragma once
// DlgMonitorBootLogStop: the devices that log from their connection, one chosen to end its
// logging. The end itself (the stop request and the save) is the caller's.

#include <QDialog>
#include <memory>
#include <optional>

#include "app/monitoring/boot_log_stop_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tenrec::ui {

using monitoring::BootLogStopChoice;
using monitoring::BootLogStopInput;

/// The dialog over its model; the model is read again after every list action.
class DlgMonitorBootLogStop : public QDialog {
    Q_OBJECT
public:
    /// `scanner` (not owned) must outlive the dialog.
    DlgMonitorBootLogStop(monitoring::BootLogDeviceScanner& scanner, QWidget* parent);

    /// The choice once accepted.
    [[nodiscard]] std::optional<BootLogStopChoice> Choice() const { return m_model.Accept(); }
    [[nodiscard]] const monitoring::BootLogStopModel& Model() const noexcept { return m_model; }

private:
    void Rescan();
    void Show();

    monitoring::BootLogStopModel m_model;
    QComboBox* m_target;
    QLineEdit* m_deviceDesc;
    QLineEdit* m_deviceText;
    QLineEdit* m_deviceId;
    QLineEdit* m_compatibleId;
    QLineEdit* m_instanceId;
    QLabel* m_infoLine;
    QLabel* m_bufferSize;
    QPushButton* m_ok;
    bool m_filling = false;
};

/// Runs the dialog modally over `parent`. The device chosen with "モニタ終了", none on
/// "キャンセル" (OK is disabled while no logging device is selected).
[[nodiscard]] std::optional<BootLogStopChoice> RunBootLogStopDialog(QWidget* parent,
                                                                    const BootLogStopInput& input);

}  // namespace tenrec::ui
