/*
 * Presents a modal dialog that lists the devices logging from their connection and shows the
 * selected device's identifiers, buffer size and info line. The dialog keeps a BootLogStopModel
 * over a scanner. Each user action, a rescan or a new selection, goes to the model first; Show
 * then rereads every field from the model, so the widgets hold no state of their own.
 * RunBootLogStopDialog uses a device scanner that reports through message boxes unless the input
 * supplies one, and returns the model's accepted choice.
 */
#include "app/ui/monitoring/boot_log_stop_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/shell/message_box.h"

namespace tenrec::ui {
namespace {

QLineEdit* ReadOnlyText(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setObjectName(QString::fromLatin1(name));
    // A fixed minimum width keeps long device and instance IDs legible without resizing the
    // dialog.
    edit->setMinimumWidth(420);
    return edit;
}

QString FromU16(const std::u16string& text) {
    // std::u16string already holds UTF-16, so it converts directly, with its length passed
    // explicitly.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The info line's CR LF pairs are one line break each.
QString InfoText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

}  // namespace

DlgMonitorBootLogStop::DlgMonitorBootLogStop(monitoring::BootLogDeviceScanner& scanner, QWidget* parent)
    : QDialog(parent),
      m_model(scanner),
      m_target(new QComboBox(this)),
      m_deviceDesc(ReadOnlyText(this, "deviceDesc")),
      m_deviceText(ReadOnlyText(this, "deviceText")),
      m_deviceId(ReadOnlyText(this, "deviceId")),
      m_compatibleId(ReadOnlyText(this, "compatibleId")),
      m_instanceId(ReadOnlyText(this, "instanceId")),
      m_infoLine(new QLabel(this)),
      m_bufferSize(new QLabel(this)),
      m_ok(nullptr) {
    // The resource has no caption; the command's name says what the dialog is for.
    setWindowTitle(QStringLiteral("デバイス接続時ロギングモードの終了"));
    auto* layout = new QVBoxLayout(this);

    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(new QLabel(QStringLiteral("ターゲット"), this));
    m_target->setObjectName(QStringLiteral("target"));
    m_target->setMinimumWidth(240);
    targetRow->addWidget(m_target, 1);
    auto* rescan = new QPushButton(QStringLiteral("再スキャン"), this);
    rescan->setObjectName(QStringLiteral("rescan"));
    // Without this, Enter pressed while the rescan button has focus would rescan instead of
    // reaching the default OK button.
    rescan->setAutoDefault(false);
    targetRow->addWidget(rescan);
    layout->addLayout(targetRow);

    auto* group = new QGroupBox(QStringLiteral("USB Device Info"), this);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("DeviceDesc"), m_deviceDesc);
    form->addRow(QStringLiteral("DeviceText"), m_deviceText);
    form->addRow(QStringLiteral("Device ID"), m_deviceId);
    form->addRow(QStringLiteral("Compatible ID"), m_compatibleId);
    form->addRow(QStringLiteral("Instance ID"), m_instanceId);
    m_bufferSize->setObjectName(QStringLiteral("bufferSize"));
    form->addRow(QStringLiteral("バッファサイズ"), m_bufferSize);
    layout->addWidget(group);

    m_infoLine->setObjectName(QStringLiteral("infoLine"));
    m_infoLine->setWordWrap(true);
    // Reserves at least three lines of height for the wrapped info text.
    m_infoLine->setMinimumHeight(m_infoLine->fontMetrics().lineSpacing() * 3);
    m_infoLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_infoLine);

    auto* buttons = new QDialogButtonBox(this);
    // m_ok starts as null in the initializer list and gets its value here. Show dereferences it,
    // so it must exist before the Rescan call at the end of the constructor.
    m_ok =
        buttons->addButton(QString::fromUtf8(monitoring::kBootLogStopOkText), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setDefault(true);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The dialog closes only when the model allows it, in addition to the disabled state of
        // the OK button.
        if (m_model.OkEnabled()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(rescan, &QPushButton::clicked, this, [this] { Rescan(); });
    connect(m_target, &QComboBox::currentIndexChanged, this, [this](int index) {
        // clear, addItem and setCurrentIndex inside Rescan raise this signal; m_filling keeps
        // those calls from reselecting in the model. An index of -1 means the combo box is empty.
        if (m_filling || index < 0) return;
        m_model.Select(static_cast<std::size_t>(index));
        Show();
    });
    // The first scan fills the list and fields before the dialog is shown; it relies on every
    // widget, m_ok included, already existing.
    Rescan();
}

void DlgMonitorBootLogStop::Rescan() {
    m_model.Rescan();
    m_filling = true;
    m_target->clear();
    for (const monitoring::BootLogListEntry& entry : m_model.Entries()) {
        // Each item carries the entry's number as its data, beside the displayed text.
        m_target->addItem(QString::fromStdString(entry.text), entry.number);
    }
    // The model's selection is copied into the combo box while m_filling is still set, so the copy
    // does not call back into Select.
    if (const auto selected = m_model.Selected()) m_target->setCurrentIndex(static_cast<int>(*selected));
    m_filling = false;
    Show();
}

void DlgMonitorBootLogStop::Show() {
    const engine::TargetDeviceInfo& info = m_model.Info();
    m_deviceDesc->setText(FromU16(info.texts.deviceDesc));
    m_deviceText->setText(FromU16(info.texts.deviceText));
    m_deviceId->setText(FromU16(info.texts.deviceId));
    m_compatibleId->setText(FromU16(info.texts.compatibleId));
    m_instanceId->setText(FromU16(info.texts.instanceId));
    m_infoLine->setText(InfoText(m_model.InfoLine()));
    const auto mb = m_model.BufferMb();
    // Blank when the model reports no size; for example 64 gives "64 MB".
    m_bufferSize->setText(mb ? QStringLiteral("%1 MB").arg(*mb) : QString());
    // With no entries the combo box is disabled, which leaves only rescan and cancel usable.
    m_target->setEnabled(!m_model.Entries().empty());
    m_ok->setEnabled(m_model.OkEnabled());
}

std::optional<BootLogStopChoice> RunBootLogStopDialog(QWidget* parent, const BootLogStopInput& input) {
    MessageBoxSink sink(parent);
    monitoring::ControlDeviceBootLogScanner devices(sink);
    // The fallback scanner lives in this function's frame, next to the dialog, so it outlives the
    // dialog as the constructor requires.
    monitoring::BootLogDeviceScanner& scanner = input.scanner != nullptr ? *input.scanner : devices;
    DlgMonitorBootLogStop dialog(scanner, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Choice asks the model after exec has returned; the model still exists because the dialog is
    // still in scope.
    return dialog.Choice();
}

}  // namespace tenrec::ui
