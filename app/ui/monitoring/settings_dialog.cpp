/*
 * Builds the settings dialog group by group and keeps its controls in step with a
 * SettingsDialogModel, then runs the settings command around it. The CSV and boot-log boxes write
 * into the model and call Refresh, which copies the model's state and view back into every
 * control. While Refresh runs, m_refreshing makes the toggle handlers return at once, so those
 * updates never feed back into the model. "OK" goes through TryAccept, where the model may refuse
 * the CSV number, and the set-up button loops through the monitor start dialog until the driver
 * key is written, fails or the user cancels. RunSettingsDialog picks the driver key, runs the
 * dialog modally and applies what it accepted to the capture info.
 */
#include "app/ui/monitoring/settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/frame/startup_workspace.h"
#include "app/monitoring/settings_boot_log_setup.h"
#include "app/monitoring/settings_driver_key.h"
#include "app/monitoring/settings_workspace_reset.h"
#include "app/ui/monitoring/monitor_start_dialog.h"
#include "app/ui/shell/message_box.h"

namespace tenrec::ui {
namespace {

// The length is passed explicitly, so the view needs no terminating null and may hold multibyte
// UTF-8.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A long text shown on two lines: a line break after `after`, every character kept. Fixed
// breaks keep the dialog's height right, which wrapping labels in group boxes do not.
QString BrokenAfter(std::string_view text, const QString& after) {
    // Only the first occurrence of `after` gets a break, and a text without it comes back
    // unchanged. For example, with `after` "／" and a text "A／B", the match is at 1, so the break
    // goes in at 2, giving "A／\nB".
    QString shown = Text(text);
    const qsizetype at = shown.indexOf(after);
    if (at >= 0) shown.insert(at + after.size(), QLatin1Char('\n'));
    return shown;
}

// The text of a check box that takes two lines: a label that clicks its box, as a box's own
// text does.
class CheckBoxText : public QLabel {
public:
    // The buddy ties the label to the box for keyboard focus; clicks are handled separately below.
    CheckBoxText(const QString& text, QCheckBox* box, QWidget* parent) : QLabel(text, parent), m_box(box) {
        setBuddy(box);
    }

protected:
    // The click only happens when the release lands inside the label and the box is enabled.
    // QCheckBox::click toggles the box and emits its signals, so the model sees the same path as a
    // click on the box itself.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && m_box->isEnabled() &&
            rect().contains(event->position().toPoint())) {
            m_box->click();
        }
        QLabel::mouseReleaseEvent(event);
    }

private:
    QCheckBox* m_box;
};

// The box sits top-aligned in column 0 so it lines up with the first of the label's two lines in
// column 1; the object name lets the box be found by name.
QCheckBox* TwoLineCheckBox(QWidget* parent, const QString& text, const char* name, QGridLayout* grid,
                           int row) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    grid->addWidget(box, row, 0, Qt::AlignTop);
    grid->addWidget(new CheckBoxText(text, box, parent), row, 1);
    return box;
}

// Greys the text through the label's own palette, leaving other widgets untouched.
QLabel* Note(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0x60, 0x60, 0x60));
    label->setPalette(palette);
    return label;
}

}  // namespace

// Every signal is connected only after all widgets exist, and the final Refresh fills them from
// the model's starting state with m_refreshing set, so that first fill changes nothing in the
// model.
DlgSetting::DlgSetting(const monitoring::SettingsDialogInput& input, const document::MonitorSettings& monitor,
                       monitoring::DriverServiceKey& key, const SettingsDialogEnvironment& env,
                       QWidget* parent)
    : QDialog(parent), m_model(input), m_monitor(monitor), m_key(key), m_env(env) {
    setWindowTitle(Text(monitoring::kSettingsCaption));
    auto* layout = new QVBoxLayout(this);

    auto* setupGroup = new QGroupBox(QStringLiteral("SetupPacket"), this);
    auto* setupGrid = new QGridLayout(setupGroup);
    setupGrid->setColumnStretch(1, 1);
    m_inferSetup = new QCheckBox(Text(monitoring::kInferSetupText), setupGroup);
    m_inferSetup->setObjectName(QStringLiteral("inferSetup"));
    m_setupOnRequest = new QCheckBox(Text(monitoring::kSetupOnRequestText), setupGroup);
    m_setupOnRequest->setObjectName(QStringLiteral("setupOnRequest"));
    setupGrid->addWidget(m_inferSetup, 0, 0, 1, 2);
    setupGrid->addWidget(m_setupOnRequest, 1, 0, 1, 2);
    setupGrid->addWidget(Note(setupGroup, Text(monitoring::kSetupTriggerNote)), 2, 0, 1, 2);
    layout->addWidget(setupGroup);

    auto* senseGroup = new QGroupBox(QStringLiteral("BulkOnly Mass Storage"), this);
    auto* senseGrid = new QGridLayout(senseGroup);
    // Column 1 takes the spare width, so the two-line text grows while the box column stays
    // narrow.
    senseGrid->setColumnStretch(1, 1);
    m_senseData = TwoLineCheckBox(senseGroup, BrokenAfter(monitoring::kSenseDataText, QStringLiteral("／")),
                                  "senseData", senseGrid, 0);
    senseGrid->addWidget(
        Note(senseGroup, BrokenAfter(monitoring::kSenseDataNote, QStringLiteral("限りません。"))), 1, 1);
    layout->addWidget(senseGroup);

    auto* csvGroup = new QGroupBox(QStringLiteral("CSV"), this);
    auto* csvLayout = new QVBoxLayout(csvGroup);
    auto* csvRow = new QHBoxLayout;
    m_csvDefault = new QCheckBox(Text(monitoring::kCsvDefaultText), csvGroup);
    m_csvDefault->setObjectName(QStringLiteral("csvDefault"));
    m_csvMax = new QCheckBox(Text(monitoring::kCsvMaxText), csvGroup);
    m_csvMax->setObjectName(QStringLiteral("csvMax"));
    m_csvNumber = new QLineEdit(csvGroup);
    m_csvNumber->setObjectName(QStringLiteral("csvNumber"));
    m_csvNumber->setMaximumWidth(110);
    csvRow->addWidget(m_csvDefault);
    csvRow->addWidget(m_csvMax);
    csvRow->addSpacing(12);
    csvRow->addWidget(new QLabel(Text(monitoring::kCsvNumberText), csvGroup));
    csvRow->addWidget(m_csvNumber);
    csvRow->addStretch(1);
    csvLayout->addLayout(csvRow);
    csvLayout->addWidget(Note(csvGroup, Text(monitoring::kCsvNote)));
    layout->addWidget(csvGroup);

    auto* logGroup = new QGroupBox(QStringLiteral("デバイス接続時ロギングモード"), this);
    auto* logLayout = new QVBoxLayout(logGroup);
    auto* logRow = new QHBoxLayout;
    m_bootLog = new QCheckBox(Text(monitoring::kBootLogText), logGroup);
    m_bootLog->setObjectName(QStringLiteral("bootLog"));
    m_setupButton = new QPushButton(Text(monitoring::kBootLogSetupButtonText), logGroup);
    m_setupButton->setObjectName(QStringLiteral("bootLogSetup"));
    // With auto-default off, focusing this button does not make it the default, so Enter still
    // triggers "OK".
    m_setupButton->setAutoDefault(false);
    logRow->addWidget(m_bootLog, 1);
    logRow->addWidget(m_setupButton);
    logLayout->addLayout(logRow);
    logLayout->addWidget(Note(logGroup, Text(monitoring::kBootLogNote)));
    layout->addWidget(logGroup);

    auto* resetGroup = new QGroupBox(QStringLiteral("メニュー / ツールバー"), this);
    auto* resetRow = new QHBoxLayout(resetGroup);
    auto* reset = new QPushButton(Text(monitoring::kResetButtonText), resetGroup);
    reset->setObjectName(QStringLiteral("reset"));
    reset->setAutoDefault(false);
    resetRow->addWidget(Note(resetGroup, Text(monitoring::kResetNote)), 1);
    resetRow->addWidget(reset);
    layout->addWidget(resetGroup);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    // All three boxes are read together so the model always gets a complete set of options. No
    // Refresh follows, because these boxes change no other control.
    const auto options = [this] {
        if (m_refreshing) return;
        m_model.SetOptions(
            {m_inferSetup->isChecked(), m_setupOnRequest->isChecked(), m_senseData->isChecked()});
    };
    connect(m_inferSetup, &QCheckBox::toggled, this, options);
    connect(m_setupOnRequest, &QCheckBox::toggled, this, options);
    connect(m_senseData, &QCheckBox::toggled, this, options);
    // The field's current text is stored before the box's rule runs, so typed digits are not lost.
    // Refresh then shows what the model made of both, such as whether the number field is enabled.
    connect(m_csvDefault, &QCheckBox::toggled, this, [this](bool checked) {
        if (m_refreshing) return;
        m_model.SetCsvText(m_csvNumber->text().toStdString());
        m_model.SetCsvDefault(checked);
        Refresh();
    });
    connect(m_csvMax, &QCheckBox::toggled, this, [this](bool checked) {
        if (m_refreshing) return;
        m_model.SetCsvText(m_csvNumber->text().toStdString());
        m_model.SetCsvMax(checked);
        Refresh();
    });
    // textEdited fires only for user edits, not for setText, so Refresh's updates never reach here
    // and no guard is needed.
    connect(m_csvNumber, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.SetCsvText(text.toStdString()); });
    connect(m_bootLog, &QCheckBox::toggled, this, [this](bool checked) {
        if (m_refreshing) return;
        m_model.SetBootLog(checked);
        Refresh();
    });
    connect(m_setupButton, &QPushButton::clicked, this, [this] { RunBootLogSetup(); });
    connect(reset, &QPushButton::clicked, this, [this] { ResetWorkspace(); });
    // Goes through TryAccept rather than accept, so a refused CSV number keeps the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { TryAccept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Refresh();
}

void DlgSetting::Refresh() {
    m_refreshing = true;
    const monitoring::SettingsDialogState& s = m_model.State();
    const monitoring::SettingsDialogView v = m_model.View();
    m_inferSetup->setChecked(s.options.inferSetupPacket);
    m_setupOnRequest->setChecked(s.options.setupOnRequest);
    m_senseData->setChecked(s.options.senseDataSearch);
    m_csvDefault->setChecked(s.csvDefault);
    m_csvMax->setChecked(s.csvMax);
    // setText moves the cursor to the end and resets undo, so an equal text is left alone.
    if (m_csvNumber->text().toStdString() != s.csvText)
        m_csvNumber->setText(QString::fromStdString(s.csvText));
    m_csvNumber->setEnabled(v.csvNumberEnabled);
    m_bootLog->setChecked(s.bootLog);
    m_setupButton->setEnabled(v.setupButtonEnabled);
    m_refreshing = false;
}

// An environment hook takes the message when one is set; otherwise a message box opens over this
// dialog.
void DlgSetting::Show(const document::UserMessage& message) {
    if (m_env.showMessage) {
        m_env.showMessage(message);
        return;
    }
    ShowUserMessage(this, message);
}

// The field is stored once more so the model judges exactly what is shown. On refusal, focus and a
// full selection let the user type over the number at once. m_accepted is set before accept() so
// that Accepted() already holds it when exec returns.
bool DlgSetting::TryAccept() {
    m_model.SetCsvText(m_csvNumber->text().toStdString());
    const monitoring::SettingsAcceptOutcome outcome = m_model.Accept();
    if (outcome.message) {
        Show(*outcome.message);
        m_csvNumber->setFocus();
        m_csvNumber->selectAll();
        return false;
    }
    m_accepted = outcome.accepted;
    accept();
    return true;
}

// PrepareBootLogSetup either returns a message, which ends the set-up, or the input for the start
// dialog. Each round shows the start dialog, and cancelling leaves the model untouched. Written
// records the new log flags and refreshes the controls, Refused shows its message and reopens the
// dialog with result.again, and Failed shows its message and stops.
void DlgSetting::RunBootLogSetup() {
    monitoring::BootLogSetupStart start =
        monitoring::PrepareBootLogSetup(m_key, m_monitor, m_model.LogFlags(), m_env.maxDriverMb);
    if (start.message) {
        Show(*start.message);
        return;
    }
    monitoring::MonitorStartInput input = *start.input;
    for (;;) {
        const std::optional<monitoring::MonitorStartChoice> choice =
            m_env.runSetup ? m_env.runSetup(this, input) : RunMonitorStartDialog(this, input);
        if (!choice) return;
        const monitoring::BootLogSetupResult result =
            monitoring::FinishBootLogSetup(m_key, *choice, input, m_model.State().options);
        switch (result.status) {
            case monitoring::BootLogSetupStatus::Written:
                m_model.SetupWritten(result.logFlags);
                Refresh();
                return;
            case monitoring::BootLogSetupStatus::Refused:
                if (result.message) Show(*result.message);
                input = *result.again;
                break;
            case monitoring::BootLogSetupStatus::Failed:
                if (result.message) Show(*result.message);
                return;
        }
    }
}

void DlgSetting::ResetWorkspace() {
    // The window saves its layout again at exit; the request deletes it once more after that.
    frame::RequestWorkspaceReset();
    static_cast<void>(monitoring::DeleteSavedWorkspace());
}

// registryKey lives for the whole call, so it outlives the dialog whenever env supplies no key of
// its own.
bool RunSettingsDialog(QWidget* parent, document::CaptureInfo& info, const SettingsDialogEnvironment& env) {
    monitoring::RegistryDriverServiceKey registryKey;
    monitoring::DriverServiceKey& key = env.driverKey != nullptr ? *env.driverKey : registryKey;
    // The key says what the driver will use; start-up's reading stands in when it cannot be read.
    std::uint32_t known = env.startupDriverStartRun;
    // Open returning 0 counts as success here. Only then is the current value read, and if the
    // read yields nothing, the start-up value stays in use.
    if (key.Open() == 0) {
        if (const auto value = monitoring::ReadDriverStartRunValue(key)) known = *value;
    }
    // The dialog keeps a reference to these settings; this local copy stays alive and unchanged
    // while ApplySettings later rewrites `info`.
    const document::MonitorSettings monitor = info.settings.Monitor;
    DlgSetting dialog(monitoring::SettingsInputOf(info, known), monitor, key, env, parent);
    // The function returns false both on "キャンセル" and when the dialog closed as accepted but
    // without an accepted result.
    if (dialog.exec() != QDialog::Accepted || !dialog.Accepted()) return false;
    const monitoring::SettingsApplied applied =
        monitoring::ApplySettings(*dialog.Accepted(), info, known, key);
    // The dialog is closed by now, so a fallback message opens over `parent`.
    if (applied.message) {
        if (env.showMessage) {
            env.showMessage(*applied.message);
        } else {
            ShowUserMessage(parent, *applied.message);
        }
    }
    return applied.optionsChanged;
}

}  // namespace tenrec::ui
