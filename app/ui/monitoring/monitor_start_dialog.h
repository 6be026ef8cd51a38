#pragma once
// The monitor start dialog: a thin widget over monitoring::StartDialogModel. Two layouts:
// collapsed while the trigger is off, full with the trigger part while it is on.

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

#include "app/document/document_sink.h"
#include "app/monitoring/start_dialog_io.h"

class QWidget;

namespace tenrec::monitoring {
class StartDialogModel;
class DeviceScanner;
}  // namespace tenrec::monitoring

namespace tenrec::ui {

using MonitorStartInput = monitoring::MonitorStartInput;
using MonitorStartChoice = monitoring::MonitorStartChoice;

class HexByteEdit;

/// Runs the dialog modally over `parent`. The edited choice after "START", nothing after
/// "キャンセル".
[[nodiscard]] std::optional<MonitorStartChoice> RunMonitorStartDialog(QWidget* parent,
                                                                      const MonitorStartInput& input);

class MonitorStartDialog : public QDialog {
    Q_OBJECT
public:
    MonitorStartDialog(const MonitorStartInput& input, QWidget* parent = nullptr);
    ~MonitorStartDialog() override;

    /// What "START" handed back; set once the dialog accepted.
    [[nodiscard]] const std::optional<MonitorStartChoice>& Choice() const noexcept { return m_choice; }
    [[nodiscard]] const monitoring::StartDialogModel& Model() const noexcept { return *m_model; }

    /// "START": validates (messages shown over the dialog) and accepts. Whether it accepted.
    bool TryStart();

    /// Where the dialog's messages go (tests); by default a message box over the dialog.
    using MessageHook = std::function<void(const document::UserMessage&)>;
    void SetMessageHook(MessageHook hook) { m_showMessage = std::move(hook); }

private:
    struct Controls;
    void Build();
    void LoadFromModel();
    void Refresh();
    void StoreHexFields();
    void ApplyLayout();
    void Show(const document::UserMessage& message);

    std::unique_ptr<document::DocumentSink> m_ownSink;
    std::unique_ptr<monitoring::DeviceScanner> m_ownScanner;
    std::unique_ptr<monitoring::StartDialogModel> m_model;
    std::unique_ptr<Controls> m_c;
    std::optional<MonitorStartChoice> m_choice;
    MessageHook m_showMessage;
    bool m_refreshing = false;
};

}  // namespace tenrec::ui
