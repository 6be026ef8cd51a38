/*
 * Builds and runs the modal dialog that sets up a monitoring run or device-connection logging, as
 * a thin Qt view over monitoring::StartDialogModel, which holds every value and rule. The
 * constructor picks a device scanner, creates the model, builds the controls, opens the model and
 * loads it into the controls. Each user action goes to the model, and Refresh then redraws every
 * control from the model's State and View; m_refreshing stops the signals raised by that redraw
 * from flowing back into the model. Hex byte fields keep their own text until Start, when
 * StoreHexFields hands it to the model and TryStart either shows the model's message or stores the
 * choice and accepts.
 */
#include "app/ui/monitoring/monitor_start_dialog.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/engine/device_scan.h"
#include "app/monitoring/start_device_scanner.h"
#include "app/monitoring/start_dialog_model.h"
#include "app/navigation/hex_byte_field.h"
#include "app/ui/navigation/hex_byte_edit.h"
#include "app/ui/shell/message_box.h"

namespace tenrec::ui {

namespace {

using monitoring::HexField;
using monitoring::StartField;
using monitoring::TriggerItem;

// The size is passed explicitly, so the view needs no terminating null and may hold embedded text
// of any length.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
QString Q16(const std::u16string& text) { return QString::fromStdU16String(text); }

/// A number field with up/down arrows whose text is read by the model (automatic base), so
/// the arrows are the model's steps and every typed text reaches it unchanged.
class NumberField final : public QAbstractSpinBox {
public:
    // The arrows and the Up/Down keys only reach onStep through stepBy. Typed text is never judged
    // here, because validate accepts everything.
    explicit NumberField(QWidget* parent) : QAbstractSpinBox(parent) {
        setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
        setKeyboardTracking(true);
    }
    // Called with the step count, positive for up and negative for down. stepBy does not call the
    // base class, so while this is empty the arrows change nothing.
    std::function<void(int)> onStep;
    [[nodiscard]] QLineEdit* Edit() const { return lineEdit(); }
    void stepBy(int steps) override {
        if (onStep) onStep(steps);
    }
    // Every text is Acceptable, so Qt never blocks or corrects what is typed. Number parsing and
    // range checks are left to the model through the textEdited connections in Build.
    [[nodiscard]] QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
    // The field is at least seven '0' digits wide plus 24 pixels for arrows and frame. For
    // example, a 7-pixel digit gives 49 + 24 = 73 pixels, unless the base hint is already wider.
    [[nodiscard]] QSize sizeHint() const override {
        QSize size = QAbstractSpinBox::sizeHint();
        size.setWidth(
            std::max(size.width(), fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 24));
        return size;
    }

protected:
    // Both arrows stay enabled whatever the text, because this class has no value to measure
    // limits against. What a step does at either end is decided by the model's StepBuffer or
    // StepPosition.
    [[nodiscard]] StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

// The widest a device text grows to fit its text; a longer one (a long serial number in the
// instance ID) scrolls, and its tool tip holds it whole.
constexpr int kDeviceTextMaxWidth = 640;

/// Shows `text` in a device text field from its start, widening the field to hold it whole.
/// The fields only grow, so the dialog does not change size back and forth between devices.
void ShowDeviceText(QLineEdit& edit, const QString& text) {
    // The text is set first, and the caret is then moved to 0 so that a long text shows its start
    // rather than its end. The tool tip keeps the whole text for when the field scrolls.
    edit.setText(text);
    edit.setCursorPosition(0);
    edit.setToolTip(text);
    // What the field adds around its text: its size hint is 17 'x' wide plus frame and margins.
    const QFontMetrics metrics = edit.fontMetrics();
    // For example, a size hint of 150 pixels with a 7-pixel 'x' gives 150 - 119 = 31 pixels of
    // frame and margins.
    const int around = edit.sizeHint().width() - metrics.horizontalAdvance(QLatin1Char('x')) * 17;
    // With that 31, a text 400 pixels wide wants 400 + 31 + 2 = 433 pixels. A 700-pixel text is
    // capped at 640 and scrolls.
    const int wanted = std::min(metrics.horizontalAdvance(text) + around + 2, kDeviceTextMaxWidth);
    // The minimum width is only raised, never lowered, so moving to a device with shorter texts
    // keeps the wider field.
    if (wanted > edit.minimumWidth()) edit.setMinimumWidth(wanted);
}

// setText would move the caret to the end. Skipping it when the text is already equal keeps the
// caret where the user is typing when another control triggers a Refresh. setText does not emit
// textEdited, so this never feeds back into the model.
void SetTextKeepingCaret(QLineEdit* edit, const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (edit->text() != value) edit->setText(value);
}

/// The column header above a hex byte field, drawn on the field's own character grid (the
/// fixed-pitch font may fall back to one whose ":" and "+" are narrower than its digits).
class HexHeader final : public QWidget {
public:
    // The header uses the same font as HexByteEdit, so its digit advance matches the field's
    // character cells.
    HexHeader(std::string_view text, QWidget* parent) : QWidget(parent), m_text(Q(text)) {
        setFont(HexByteEdit::FieldFont());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The width is the left inset on both sides plus one digit advance per character. For
        // example, 10 characters with an 8-pixel digit give 3*2 + 80 = 86 pixels.
        return {kFieldTextLeft * 2 + Advance() * static_cast<int>(m_text.size()), metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const int baseline = QFontMetrics(font()).ascent();
        // Each character is drawn at its own cell, kFieldTextLeft + i × digit advance, rather than
        // as one string. A narrower ':' or '+' therefore does not shift the characters after it
        // off their columns. The ascent puts the baseline one line below the top.
        for (qsizetype i = 0; i < m_text.size(); ++i) {
            painter.drawText(kFieldTextLeft + static_cast<int>(i) * Advance(), baseline,
                             QString(m_text.at(i)));
        }
    }

private:
    // Where HexByteEdit starts its text.
    static constexpr int kFieldTextLeft = 3;
    [[nodiscard]] int Advance() const { return QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')); }
    QString m_text;
};

}  // namespace

// Holds pointers to the dialog's widgets, all created by Build with a parent inside the dialog, so
// Qt deletes them with it. They stay null until Build runs, and Refresh, ApplyLayout and the hex
// helpers all assume Build has run.
struct MonitorStartDialog::Controls {
    // Left part.
    QWidget* devicePart = nullptr;
    QComboBox* target = nullptr;
    QPushButton* rescan = nullptr;
    QGroupBox* deviceInfo = nullptr;
    // The index order matches infoNames in Build and the deviceTexts array in Refresh. All three
    // must change together.
    std::array<QLineEdit*, 5> deviceTexts{};  // DeviceDesc, DeviceText, Device ID, Compatible ID, Instance ID
    QLabel* infoLine = nullptr;
    QComboBox* monitoringMode = nullptr;
    NumberField* bufferSize = nullptr;
    QComboBox* dataLogSize = nullptr;
    QCheckBox* driverMode = nullptr;
    QCheckBox* appMode = nullptr;
    QGroupBox* setupPart = nullptr;
    QCheckBox* autoSave = nullptr;
    QLineEdit* logFolder = nullptr;
    QPushButton* folderButton = nullptr;
    QCheckBox* timeInName = nullptr;
    QCheckBox* triggerOn = nullptr;
    QPushButton* start = nullptr;
    QPushButton* cancel = nullptr;
    // Trigger part.
    QFrame* divider = nullptr;
    QWidget* triggerPart = nullptr;
    NumberField* position = nullptr;
    // Item() indexes this array by TriggerItem value, so the label order in Build's itemTexts must
    // follow TriggerItem's order. The grid placement does not depend on that order.
    std::array<QCheckBox*, monitoring::kTriggerItemCount> items{};
    QComboBox* patternLength = nullptr;
    HexByteEdit* pattern = nullptr;
    HexByteEdit* patternMask = nullptr;
    QLineEdit* length = nullptr;
    QComboBox* direction = nullptr;
    HexByteEdit* endpoint = nullptr;
    HexByteEdit* setup = nullptr;
    HexByteEdit* setupMask = nullptr;
    QComboBox* function = nullptr;
    QLineEdit* functionValue = nullptr;
    QComboBox* status = nullptr;
    QLineEdit* statusValue = nullptr;
    QCheckBox* allErrors = nullptr;
    QCheckBox* exceptErrors = nullptr;
    QComboBox* group = nullptr;

    [[nodiscard]] QCheckBox* Item(TriggerItem item) const { return items[static_cast<std::size_t>(item)]; }
    // Maps each of the five hex fields to its edit. A value outside the enum falls through the
    // switch and gives null.
    [[nodiscard]] HexByteEdit* Hex(HexField field) const {
        switch (field) {
            case HexField::Pattern:
                return pattern;
            case HexField::PatternMask:
                return patternMask;
            case HexField::Endpoint:
                return endpoint;
            case HexField::Setup:
                return setup;
            case HexField::SetupMask:
                return setupMask;
        }
        return nullptr;
    }
};

// Runs the dialog modally. Cancel, Escape or closing the window give nullopt. Only TryStart
// accepts, and it stores m_choice first, so an accepted dialog returns that choice.
std::optional<MonitorStartChoice> RunMonitorStartDialog(QWidget* parent, const MonitorStartInput& input) {
    MonitorStartDialog dialog(input, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Choice();
}

MonitorStartDialog::MonitorStartDialog(const MonitorStartInput& input, QWidget* parent)
    : QDialog(parent), m_c(std::make_unique<Controls>()) {
    monitoring::DeviceScanner* scanner = input.scanner;
    // A system scanner is made only for the Monitor variant when the caller supplies none. It
    // reports through a message-box sink parented to this dialog. The BootLogSetup variant without
    // a scanner hands null to the model.
    if (scanner == nullptr && input.variant == monitoring::StartDialogVariant::Monitor) {
        m_ownSink = std::make_unique<MessageBoxSink>(this);
        m_ownScanner = monitoring::MakeSystemDeviceScanner(*m_ownSink);
        scanner = m_ownScanner.get();
    }
    m_showMessage = [this](const document::UserMessage& message) { ShowUserMessage(this, message); };
    // The model must exist before Build, which reads its variant for the caption. Open runs after
    // Build, and LoadFromModel after Open, so the controls first show what Open produced.
    m_model = std::make_unique<monitoring::StartDialogModel>(input, scanner);
    Build();
    m_model->Open();
    LoadFromModel();
}

MonitorStartDialog::~MonitorStartDialog() = default;

void MonitorStartDialog::Show(const document::UserMessage& message) {
    // Does nothing if m_showMessage is empty.
    if (m_showMessage) m_showMessage(message);
}

void MonitorStartDialog::Build() {
    Controls& c = *m_c;
    // The BootLogSetup variant gets the setup caption, and every other variant gets the monitor
    // caption.
    const bool setupVariant = m_model->State().variant == monitoring::StartDialogVariant::BootLogSetup;
    setWindowTitle(Q(setupVariant ? monitoring::kSetupCaption : monitoring::kMonitorCaption));
    setModal(true);

    auto* outer = new QHBoxLayout(this);
    // SetFixedSize makes the dialog take its size hint whenever parts are shown or hidden. Hiding
    // the trigger part in ApplyLayout therefore shrinks the window rather than leaving a gap.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Left part: device, mode, buffer, trigger switch, buttons.
    auto* left = new QVBoxLayout;
    outer->addLayout(left);

    c.devicePart = new QWidget(this);
    auto* deviceLayout = new QVBoxLayout(c.devicePart);
    deviceLayout->setContentsMargins(0, 0, 0, 0);
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(new QLabel(QStringLiteral("ターゲット"), c.devicePart));
    c.target = new QComboBox(c.devicePart);
    c.target->setObjectName(QStringLiteral("target"));
    c.target->setMinimumWidth(220);
    targetRow->addWidget(c.target, 1);
    c.rescan = new QPushButton(QStringLiteral("再スキャン"), c.devicePart);
    c.rescan->setObjectName(QStringLiteral("rescan"));
    // Auto-default is off so that Enter in the dialog presses Start, the default button, rather
    // than Rescan.
    c.rescan->setAutoDefault(false);
    targetRow->addWidget(c.rescan);
    deviceLayout->addLayout(targetRow);

    c.deviceInfo = new QGroupBox(QStringLiteral("USB Device Info"), c.devicePart);
    auto* infoForm = new QFormLayout(c.deviceInfo);
    const std::array<const char*, 5> infoNames{"DeviceDesc", "DeviceText", "Device ID", "Compatible ID",
                                               "Instance ID"};
    for (std::size_t i = 0; i < infoNames.size(); ++i) {
        auto* text = new QLineEdit(c.deviceInfo);
        text->setReadOnly(true);
        text->setMinimumWidth(300);
        // The object names, such as "deviceText0" to "deviceText4", give each control a stable
        // findChild handle.
        text->setObjectName(QStringLiteral("deviceText%1").arg(i));
        c.deviceTexts[i] = text;
        infoForm->addRow(QString::fromLatin1(infoNames[i]), text);
    }
    deviceLayout->addWidget(c.deviceInfo);
    c.infoLine = new QLabel(c.devicePart);
    c.infoLine->setObjectName(QStringLiteral("infoLine"));
    c.infoLine->setWordWrap(true);
    c.infoLine->setStyleSheet(QStringLiteral("color: #b00000;"));
    // Three lines are reserved for the message so the dialog does not change height as messages of
    // one to three lines come and go.
    c.infoLine->setMinimumHeight(c.infoLine->fontMetrics().height() * 3);
    c.infoLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    deviceLayout->addWidget(c.infoLine);
    left->addWidget(c.devicePart);

    auto* modeForm = new QFormLayout;
    c.monitoringMode = new QComboBox(this);
    c.monitoringMode->setObjectName(QStringLiteral("monitoringMode"));
    // Index 0 and index 1 of this list map to the model's freeRun flag being false and true. This
    // is used in both the connection and Refresh.
    for (const auto text : monitoring::kMonitoringModeChoices) c.monitoringMode->addItem(Q(text));
    modeForm->addRow(QStringLiteral("モニタリングモード"), c.monitoringMode);
    c.bufferSize = new NumberField(this);
    c.bufferSize->setObjectName(QStringLiteral("bufferSize"));
    modeForm->addRow(QStringLiteral("バッファサイズ(MB)"), c.bufferSize);
    c.dataLogSize = new QComboBox(this);
    c.dataLogSize->setObjectName(QStringLiteral("dataLogSize"));
    c.dataLogSize->setFont(HexByteEdit::FieldFont());
    // The list index is the model's dataLogSizeIndex, so the combo order must stay that of
    // kDataLogSizeList.
    for (const auto& choice : monitoring::kDataLogSizeList) c.dataLogSize->addItem(Q(choice.label));
    modeForm->addRow(QStringLiteral("Data log size"), c.dataLogSize);
    left->addLayout(modeForm);

    // The two boxes act as a pair. Refresh checks the driver box from driverMode and the
    // application box from its negation, so exactly one is shown checked.
    c.driverMode = new QCheckBox(
        QStringLiteral("ドライバ モニタモード   （推奨）\n（安全かつ安定したモニタリングが可能です）"), this);
    c.driverMode->setObjectName(QStringLiteral("driverMode"));
    c.appMode = new QCheckBox(
        QStringLiteral("アプリケーション モニタモード\n（モニタリング実行中にパケットを表示します）"), this);
    c.appMode->setObjectName(QStringLiteral("appMode"));
    left->addWidget(c.driverMode);
    left->addWidget(c.appMode);

    c.setupPart = new QGroupBox(QStringLiteral("デバイス接続時ロギングモード"), this);
    auto* setupLayout = new QGridLayout(c.setupPart);
    c.autoSave = new QCheckBox(QStringLiteral("URBログ自動保存"), c.setupPart);
    c.autoSave->setObjectName(QStringLiteral("autoSave"));
    c.logFolder = new QLineEdit(c.setupPart);
    c.logFolder->setObjectName(QStringLiteral("logFolder"));
    c.logFolder->setReadOnly(true);
    c.folderButton = new QPushButton(QStringLiteral("URBログ\n保存フォルダ"), c.setupPart);
    c.folderButton->setAutoDefault(false);
    c.timeInName = new QCheckBox(QStringLiteral("ログ ファイル名に時刻を入れる"), c.setupPart);
    c.timeInName->setObjectName(QStringLiteral("timeInName"));
    setupLayout->addWidget(c.autoSave, 0, 0, 1, 2);
    setupLayout->addWidget(c.folderButton, 1, 0);
    setupLayout->addWidget(c.logFolder, 1, 1);
    setupLayout->addWidget(c.timeInName, 2, 0, 1, 2);
    left->addWidget(c.setupPart);

    left->addStretch(1);
    auto* bottom = new QHBoxLayout;
    c.triggerOn = new QCheckBox(QStringLiteral("TRIGGER\n Enable >>"), this);
    c.triggerOn->setObjectName(QStringLiteral("triggerOn"));
    bottom->addWidget(c.triggerOn);
    bottom->addStretch(1);
    c.start = new QPushButton(this);
    c.start->setObjectName(QStringLiteral("start"));
    // Start is the default button, pressed by Enter. Its text comes from the model's startText in
    // Refresh, so it is created without one.
    c.start->setDefault(true);
    c.start->setMinimumHeight(36);
    c.cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    c.cancel->setObjectName(QStringLiteral("cancel"));
    c.cancel->setAutoDefault(false);
    c.cancel->setMinimumHeight(36);
    bottom->addWidget(c.start);
    bottom->addWidget(c.cancel);
    left->addLayout(bottom);

    // The divider is shown and hidden with the trigger part by ApplyLayout.
    c.divider = new QFrame(this);
    c.divider->setFrameShape(QFrame::VLine);
    c.divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(c.divider);

    // Trigger part.
    auto* triggerBox = new QGroupBox(QStringLiteral("TRIGGER Setting"), this);
    c.triggerPart = triggerBox;
    c.triggerPart->setObjectName(QStringLiteral("triggerPart"));
    auto* trigger = new QVBoxLayout(triggerBox);
    auto* positionRow = new QHBoxLayout;
    positionRow->addWidget(new QLabel(QStringLiteral("Trigger Position (%)"), triggerBox));
    c.position = new NumberField(triggerBox);
    c.position->setObjectName(QStringLiteral("position"));
    positionRow->addWidget(c.position);
    positionRow->addStretch(1);
    trigger->addLayout(positionRow);

    const std::array<const char*, monitoring::kTriggerItemCount> itemTexts{
        "Data Length Trigger", "Data pattern Trigger", "Data direction Trigger",
        "ENDPOINT Trigger",    "SETUP Packet Trigger", "Urb Status(USBD_STATUS) Trigger",
        "Urb Function Trigger"};
    for (std::size_t i = 0; i < itemTexts.size(); ++i) {
        c.items[i] = new QCheckBox(QString::fromLatin1(itemTexts[i]), triggerBox);
        c.items[i]->setObjectName(QStringLiteral("item%1").arg(i));
    }

    // Group [A]: data pattern, data length, data direction, endpoint.
    auto* groupA = new QGroupBox(QStringLiteral("Group [A]"), triggerBox);
    auto* a = new QGridLayout(groupA);
    int row = 0;
    // Items are placed into the groups by TriggerItem name rather than by array index, so the
    // group layout does not follow itemTexts order.
    a->addWidget(c.Item(TriggerItem::DataPattern), row, 0, 1, 2);
    auto* lengthRow = new QHBoxLayout;
    lengthRow->addWidget(new QLabel(QStringLiteral("データパターン長"), groupA));
    c.patternLength = new QComboBox(groupA);
    c.patternLength->setObjectName(QStringLiteral("patternLength"));
    // The lengths offered run from 1 to kPatternLengthChoices, so list index i stands for length i
    // + 1. For example, index 3 is length 4, matching SetLengthChoice(index + 1) in Refresh.
    for (std::size_t i = 1; i <= monitoring::kPatternLengthChoices; ++i)
        c.patternLength->addItem(QString::number(i));
    lengthRow->addWidget(c.patternLength);
    lengthRow->addStretch(1);
    a->addLayout(lengthRow, row++, 2);
    // The header sits in column 2, the column of the 16-byte fields below it, so its characters
    // line up over their cells.
    a->addWidget(new HexHeader(navigation::kHexHeader16, groupA), row++, 2, Qt::AlignLeft);
    a->addWidget(new QLabel(QStringLiteral("Data\nPattern"), groupA), row, 1, Qt::AlignRight);
    c.pattern = new HexByteEdit(16, groupA);
    c.pattern->setObjectName(QStringLiteral("pattern"));
    a->addWidget(c.pattern, row++, 2, Qt::AlignLeft);
    a->addWidget(new QLabel(QStringLiteral("Mask"), groupA), row, 1, Qt::AlignRight);
    c.patternMask = new HexByteEdit(16, groupA);
    c.patternMask->setObjectName(QStringLiteral("patternMask"));
    a->addWidget(c.patternMask, row++, 2, Qt::AlignLeft);
    // The pattern and its mask are linked as vertical neighbours. The setup pair below is linked
    // the same way.
    c.pattern->SetFieldBelow(c.patternMask);
    c.patternMask->SetFieldAbove(c.pattern);

    a->addWidget(c.Item(TriggerItem::DataLength), row, 0, 1, 2);
    auto* dataLengthRow = new QHBoxLayout;
    dataLengthRow->addWidget(new QLabel(QStringLiteral("データ長"), groupA));
    c.length = new QLineEdit(groupA);
    c.length->setObjectName(QStringLiteral("length"));
    c.length->setFont(HexByteEdit::FieldFont());
    c.length->setMaximumWidth(110);
    dataLengthRow->addWidget(c.length);
    dataLengthRow->addStretch(1);
    a->addLayout(dataLengthRow, row++, 2);

    a->addWidget(c.Item(TriggerItem::Direction), row, 0, 1, 2);
    c.direction = new QComboBox(groupA);
    c.direction->setObjectName(QStringLiteral("direction"));
    for (const auto text : monitoring::kDirectionChoices) c.direction->addItem(Q(text));
    a->addWidget(c.direction, row++, 2, Qt::AlignLeft);

    a->addWidget(c.Item(TriggerItem::Endpoint), row, 0, 1, 2);
    auto* endpointRow = new QHBoxLayout;
    endpointRow->addWidget(new QLabel(QStringLiteral("Endpoint値\n(8bit HEX)"), groupA));
    c.endpoint = new HexByteEdit(1, groupA);
    c.endpoint->setObjectName(QStringLiteral("endpoint"));
    endpointRow->addWidget(c.endpoint);
    endpointRow->addStretch(1);
    a->addLayout(endpointRow, row++, 2);
    // Column 0 only indents the detail rows under each item's check box, which spans columns 0 and
    // 1.
    a->setColumnMinimumWidth(0, 12);
    trigger->addWidget(groupA);

    // Group [B]: the setup packet.
    auto* groupB = new QGroupBox(QStringLiteral("Group [B]"), triggerBox);
    auto* b = new QGridLayout(groupB);
    b->addWidget(c.Item(TriggerItem::Setup), 0, 0, 1, 2);
    b->addWidget(new HexHeader(navigation::kHexHeader8, groupB), 0, 2, Qt::AlignLeft | Qt::AlignBottom);
    b->addWidget(new QLabel(QStringLiteral("Setup\nData"), groupB), 1, 1, Qt::AlignRight);
    c.setup = new HexByteEdit(8, groupB);
    c.setup->setObjectName(QStringLiteral("setup"));
    b->addWidget(c.setup, 1, 2, Qt::AlignLeft);
    b->addWidget(new QLabel(QStringLiteral("Mask"), groupB), 2, 1, Qt::AlignRight);
    c.setupMask = new HexByteEdit(8, groupB);
    c.setupMask->setObjectName(QStringLiteral("setupMask"));
    b->addWidget(c.setupMask, 2, 2, Qt::AlignLeft);
    b->setColumnStretch(2, 1);
    c.setup->SetFieldBelow(c.setupMask);
    c.setupMask->SetFieldAbove(c.setup);
    trigger->addWidget(groupB);

    // Group [C]: URB function and URB status.
    auto* groupC = new QGroupBox(QStringLiteral("Group [C]"), triggerBox);
    auto* cg = new QGridLayout(groupC);
    cg->addWidget(c.Item(TriggerItem::Function), 0, 0, 1, 3);
    c.function = new QComboBox(groupC);
    c.function->setObjectName(QStringLiteral("function"));
    // The list holds every choice from 0 through kOtherFunctionIndex inclusive, so the model's
    // functionIndex can be used directly as the combo index. The status list below follows the
    // same rule.
    for (std::size_t i = 0; i <= monitoring::kOtherFunctionIndex; ++i) {
        c.function->addItem(QString::fromStdString(monitoring::FunctionChoiceText(i)));
    }
    cg->addWidget(c.function, 1, 1);
    cg->addWidget(new QLabel(QStringLiteral("URB Function 値"), groupC), 1, 2, Qt::AlignRight);
    c.functionValue = new QLineEdit(groupC);
    c.functionValue->setObjectName(QStringLiteral("functionValue"));
    c.functionValue->setFont(HexByteEdit::FieldFont());
    c.functionValue->setMaximumWidth(110);
    cg->addWidget(c.functionValue, 1, 3);
    cg->addWidget(c.Item(TriggerItem::Status), 2, 0, 1, 3);
    c.status = new QComboBox(groupC);
    c.status->setObjectName(QStringLiteral("status"));
    for (std::size_t i = 0; i <= monitoring::kOtherStatusIndex; ++i) {
        c.status->addItem(QString::fromStdString(monitoring::StatusChoiceText(i)));
    }
    cg->addWidget(c.status, 3, 1);
    cg->addWidget(new QLabel(QStringLiteral("ステータス値"), groupC), 3, 2, Qt::AlignRight);
    c.statusValue = new QLineEdit(groupC);
    c.statusValue->setObjectName(QStringLiteral("statusValue"));
    c.statusValue->setFont(HexByteEdit::FieldFont());
    c.statusValue->setMaximumWidth(110);
    cg->addWidget(c.statusValue, 3, 3);
    c.allErrors =
        new QCheckBox(QStringLiteral("全てのエラーステータスを対象とする (USBD_STATUS_ERROR)"), groupC);
    c.allErrors->setObjectName(QStringLiteral("allErrors"));
    cg->addWidget(c.allErrors, 4, 1, 1, 3);
    c.exceptErrors = new QCheckBox(QStringLiteral("トリガーから除外するエラーステータス"), groupC);
    c.exceptErrors->setObjectName(QStringLiteral("exceptErrors"));
    cg->addWidget(c.exceptErrors, 5, 1, 1, 3);
    cg->setColumnMinimumWidth(0, 12);
    cg->setColumnStretch(1, 1);
    trigger->addWidget(groupC);

    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(new QLabel(QStringLiteral("Group間の関係"), triggerBox));
    c.group = new QComboBox(triggerBox);
    c.group->setObjectName(QStringLiteral("group"));
    // The combo index is the model's groupIndex into kTriggerCombinations.
    for (const auto& combination : protocol::kTriggerCombinations)
        c.group->addItem(QString::fromLatin1(combination.text));
    groupRow->addWidget(c.group, 1);
    trigger->addLayout(groupRow);
    trigger->addWidget(new QLabel(QStringLiteral("Group 内の項目間の関係は <and> 条件です。"), triggerBox));
    trigger->addWidget(
        new QLabel(QStringLiteral("項目によっては、同時に選択できない組み合わせがあります。"), triggerBox));
    outer->addWidget(c.triggerPart);

    // Every user action goes to the model; the controls are then redrawn from it.
    auto refreshAfter = [this](auto&& action) {
        return [this, action](auto... args) {
            if (m_refreshing) return;
            action(args...);
            Refresh();
        };
    };
    // The index is -1 when the combo is emptied. The guard already blocks this during Refresh, and
    // the check also keeps a negative value from becoming a huge size_t.
    connect(c.target, &QComboBox::currentIndexChanged, this, refreshAfter([this](int index) {
                if (index >= 0) m_model->SelectDevice(static_cast<std::size_t>(index));
            }));
    connect(c.rescan, &QPushButton::clicked, this, refreshAfter([this](bool) { m_model->Rescan(); }));
    connect(c.monitoringMode, &QComboBox::currentIndexChanged, this,
            refreshAfter([this](int index) { m_model->SetFreeRun(index == 1); }));
    // Typed text goes to the model with no Refresh, so the field keeps exactly what was typed and
    // where the caret is. The other text fields below are handled the same way.
    connect(c.bufferSize->Edit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model->SetBufferText(text.toStdString()); });
    // A step changes the model's value, and the Refresh then writes the new text into the field.
    // Steps come only from user input, so no guard is needed.
    c.bufferSize->onStep = [this](int steps) {
        m_model->StepBuffer(steps);
        Refresh();
    };
    connect(c.dataLogSize, &QComboBox::currentIndexChanged, this, refreshAfter([this](int index) {
                if (index >= 0) m_model->SetDataLogSizeIndex(static_cast<std::size_t>(index));
            }));
    connect(c.driverMode, &QCheckBox::toggled, this,
            refreshAfter([this](bool checked) { m_model->SetDriverMode(checked); }));
    connect(c.appMode, &QCheckBox::toggled, this,
            refreshAfter([this](bool checked) { m_model->SetApplicationMode(checked); }));
    connect(c.autoSave, &QCheckBox::toggled, this,
            refreshAfter([this](bool on) { m_model->SetAutoSave(on); }));
    connect(c.timeInName, &QCheckBox::toggled, this,
            refreshAfter([this](bool on) { m_model->SetTimeInName(on); }));
    // getExistingDirectory returns an empty string when cancelled, and the folder is then left as
    // it was.
    connect(c.folderButton, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Select folder..."), QString::fromStdString(m_model->State().logFolder),
            QFileDialog::ShowDirsOnly);
        if (folder.isEmpty()) return;
        m_model->SetLogFolder(folder.toStdString());
        Refresh();
    });
    // The trigger part is shown or hidden right after the model changes, so the fixed-size dialog
    // grows or shrinks with the box.
    connect(c.triggerOn, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing) return;
        m_model->SetTriggerOn(on);
        Refresh();
        ApplyLayout();
    });
    // The model returns a message only for text it rejects. Only then is the field redrawn from
    // the model's text, the message shown and focus put back in the field. Accepted text is left
    // untouched while typing.
    connect(c.position->Edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        const auto message = m_model->SetPositionText(text.toStdString());
        if (!message) return;
        Refresh();
        Show(*message);
        m_c->position->setFocus();
    });
    c.position->onStep = [this](int steps) {
        m_model->StepPosition(steps);
        Refresh();
    };
    // i is captured by value, so each box reports its own TriggerItem.
    for (std::size_t i = 0; i < c.items.size(); ++i) {
        connect(c.items[i], &QCheckBox::toggled, this,
                refreshAfter([this, i](bool on) { m_model->SetItem(static_cast<TriggerItem>(i), on); }));
    }
    connect(c.patternLength, &QComboBox::currentIndexChanged, this, refreshAfter([this](int index) {
                if (index >= 0) m_model->SetPatternLengthIndex(static_cast<std::size_t>(index));
            }));
    connect(c.direction, &QComboBox::currentIndexChanged, this, refreshAfter([this](int index) {
                if (index >= 0) m_model->SetDirectionIndex(static_cast<std::size_t>(index));
            }));
    connect(c.group, &QComboBox::currentIndexChanged, this, refreshAfter([this](int index) {
                if (index >= 0) m_model->SetGroupIndex(static_cast<std::size_t>(index));
            }));
    connect(c.function, &QComboBox::currentIndexChanged, this, refreshAfter([this](int index) {
                if (index >= 0) m_model->ChooseFunction(static_cast<std::size_t>(index));
            }));
    connect(c.status, &QComboBox::currentIndexChanged, this, refreshAfter([this](int index) {
                if (index >= 0) m_model->ChooseStatus(static_cast<std::size_t>(index));
            }));
    connect(c.functionValue, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model->SetFunctionText(text.toStdString()); });
    connect(c.statusValue, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model->SetStatusText(text.toStdString()); });
    connect(c.length, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model->SetLengthText(text.toStdString()); });
    connect(c.allErrors, &QCheckBox::toggled, this,
            refreshAfter([this](bool on) { m_model->SetAllErrors(on); }));
    connect(c.exceptErrors, &QCheckBox::toggled, this,
            refreshAfter([this](bool on) { m_model->SetExceptErrors(on); }));
    connect(c.start, &QPushButton::clicked, this, [this] { TryStart(); });
    // Cancel rejects, so RunMonitorStartDialog returns nullopt.
    connect(c.cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The hex fields are filled from the model only here, because Refresh never writes them. What the
// user types in them stays until StoreHexFields copies it back at Start.
void MonitorStartDialog::LoadFromModel() {
    for (const HexField field : {HexField::Pattern, HexField::PatternMask, HexField::Endpoint,
                                 HexField::Setup, HexField::SetupMask}) {
        m_c->Hex(field)->SetBytes(m_model->HexBytes(field));
    }
    Refresh();
    ApplyLayout();
}

// Every control is set from the model's State (values) and View (shown and enabled flags).
// m_refreshing is held for the whole redraw so the change signals it raises are ignored.
void MonitorStartDialog::Refresh() {
    m_refreshing = true;
    Controls& c = *m_c;
    const monitoring::StartDialogState& s = m_model->State();
    const monitoring::StartDialogView v = m_model->View();
    const monitoring::TriggerControls& t = s.trigger;

    // The target list is rebuilt only when the scan found another set of devices.
    QStringList paths;
    // Each device number from the scan is turned into its control device path, which is what the
    // list shows.
    for (const int n : s.devices) paths << QString::fromStdString(engine::ControlDevicePath(n));
    QStringList shown;
    for (int i = 0; i < c.target->count(); ++i) shown << c.target->itemText(i);
    // Comparing the shown texts with the new paths means the list is rebuilt only when the scan
    // changed. clear() and addItems() emit index changes, and the m_refreshing guard ignores them.
    if (shown != paths) {
        c.target->clear();
        c.target->addItems(paths);
    }
    // With no devices, the index is left alone, because the list is empty.
    if (!s.devices.empty()) c.target->setCurrentIndex(static_cast<int>(s.devicePosition));
    c.target->setEnabled(v.targetEnabled);
    c.devicePart->setVisible(v.devicePartShown);
    const auto& texts = s.deviceInfo.texts;
    const std::array<const std::u16string*, 5> deviceTexts{
        &texts.deviceDesc, &texts.deviceText, &texts.deviceId, &texts.compatibleId, &texts.instanceId};
    for (std::size_t i = 0; i < deviceTexts.size(); ++i) {
        ShowDeviceText(*c.deviceTexts[i], Q16(*deviceTexts[i]));
        c.deviceTexts[i]->setEnabled(v.deviceTextsEnabled);
    }
    c.infoLine->setText(QString::fromStdString(s.infoLine));

    // Index 1 means free run, the reverse of the mapping in the mode list's connection.
    c.monitoringMode->setCurrentIndex(s.freeRun ? 1 : 0);
    c.monitoringMode->setEnabled(v.modeControlsEnabled);
    SetTextKeepingCaret(c.bufferSize->Edit(), s.bufferText);
    c.bufferSize->setEnabled(v.modeControlsEnabled);
    c.dataLogSize->setCurrentIndex(static_cast<int>(s.dataLogSizeIndex));
    c.dataLogSize->setEnabled(v.modeControlsEnabled);
    c.driverMode->setChecked(s.driverMode);
    c.driverMode->setEnabled(v.driverModeBoxEnabled);
    // The application box is checked whenever the driver box is not, and it is hidden along with
    // the device part.
    c.appMode->setChecked(!s.driverMode);
    c.appMode->setEnabled(v.appModeBoxEnabled);
    c.appMode->setVisible(v.devicePartShown);

    c.setupPart->setVisible(v.setupPartShown);
    c.autoSave->setChecked(s.autoSave);
    c.timeInName->setChecked(s.timeInName);
    c.timeInName->setEnabled(v.timeInNameEnabled);
    c.logFolder->setText(QString::fromStdString(s.logFolder));
    c.logFolder->setEnabled(v.folderEnabled);
    c.folderButton->setEnabled(v.folderEnabled);

    c.triggerOn->setChecked(t.triggerOn);
    c.triggerOn->setEnabled(v.triggerBoxEnabled);
    c.start->setText(QString::fromStdString(s.startText));
    c.start->setEnabled(v.startEnabled);

    SetTextKeepingCaret(c.position->Edit(), s.positionText);
    c.position->setEnabled(v.positionEnabled);
    // Items are checked by index, the same TriggerItem order that Item() uses.
    for (std::size_t i = 0; i < c.items.size(); ++i) c.items[i]->setChecked(t.items[i]);
    const auto enabled = [&v](TriggerItem item) {
        return v.itemInputsEnabled[static_cast<std::size_t>(item)];
    };
    c.patternLength->setCurrentIndex(static_cast<int>(t.patternLengthIndex));
    // The hex fields take a length rather than an index. For example, patternLengthIndex 0 gives a
    // 1-byte pattern and mask.
    c.pattern->SetLengthChoice(t.patternLengthIndex + 1);
    c.patternMask->SetLengthChoice(t.patternLengthIndex + 1);
    for (QWidget* w : {static_cast<QWidget*>(c.patternLength), static_cast<QWidget*>(c.pattern),
                       static_cast<QWidget*>(c.patternMask)}) {
        w->setEnabled(enabled(TriggerItem::DataPattern));
    }
    SetTextKeepingCaret(c.length, t.lengthText);
    c.length->setEnabled(enabled(TriggerItem::DataLength));
    c.direction->setCurrentIndex(static_cast<int>(t.directionIndex));
    c.direction->setEnabled(enabled(TriggerItem::Direction));
    c.endpoint->setEnabled(enabled(TriggerItem::Endpoint));
    c.setup->setEnabled(enabled(TriggerItem::Setup));
    c.setupMask->setEnabled(enabled(TriggerItem::Setup));
    c.function->setCurrentIndex(static_cast<int>(t.functionIndex));
    c.function->setEnabled(enabled(TriggerItem::Function));
    SetTextKeepingCaret(c.functionValue, t.functionText);
    c.functionValue->setEnabled(enabled(TriggerItem::Function));
    // The value field stays enabled with its item, but it can be typed in only when the model
    // marks it editable. The status value below follows the same rule.
    c.functionValue->setReadOnly(!v.functionValueEditable);
    c.status->setCurrentIndex(static_cast<int>(t.statusIndex));
    // The status list and its value follow their own View flag rather than the Status item's flag,
    // as do the two error boxes.
    c.status->setEnabled(v.statusListEnabled);
    SetTextKeepingCaret(c.statusValue, t.statusText);
    c.statusValue->setEnabled(v.statusListEnabled);
    c.statusValue->setReadOnly(!v.statusValueEditable);
    c.allErrors->setChecked(t.allErrors);
    c.allErrors->setEnabled(v.errorBoxesEnabled);
    c.exceptErrors->setChecked(t.exceptErrors);
    c.exceptErrors->setEnabled(v.errorBoxesEnabled);
    // The exclusion box can be hidden while the all-errors box stays.
    c.exceptErrors->setVisible(v.exceptShown);
    c.group->setCurrentIndex(static_cast<int>(t.groupIndex));
    // Choosing a logging or removed device switches the trigger off, and the layout with it.
    ApplyLayout();
    m_refreshing = false;
}

void MonitorStartDialog::ApplyLayout() {
    // The divider and the trigger part are shown or hidden together, as the model's View decides.
    const bool full = m_model->View().triggerPartShown;
    m_c->divider->setVisible(full);
    m_c->triggerPart->setVisible(full);
}

// Each field's text, not its bytes, goes to the model, so parsing and error messages stay in the
// model.
void MonitorStartDialog::StoreHexFields() {
    for (const HexField field : {HexField::Pattern, HexField::PatternMask, HexField::Endpoint,
                                 HexField::Setup, HexField::SetupMask}) {
        m_model->SetHexText(field, m_c->Hex(field)->Model().Text());
    }
}

// Returns true only when the dialog has been accepted with a choice.
bool MonitorStartDialog::TryStart() {
    // The hex fields reach the model only here, so they must be stored before Start validates.
    StoreHexFields();
    monitoring::StartOutcome outcome = m_model->Start();
    // On a message, the controls are redrawn from the model's state and the message is shown.
    // Focus then moves to the field the model named, or stays where it is for None, and the dialog
    // remains open.
    if (outcome.message) {
        Refresh();
        Show(*outcome.message);
        switch (outcome.field) {
            case StartField::BufferSize:
                m_c->bufferSize->setFocus();
                break;
            case StartField::Position:
                m_c->position->setFocus();
                break;
            case StartField::DataLength:
                m_c->length->setFocus();
                break;
            case StartField::FunctionValue:
                m_c->functionValue->setFocus();
                break;
            case StartField::None:
                break;
        }
        return false;
    }
    // With no message and no choice, Start does nothing and the dialog stays open.
    if (!outcome.choice) return false;
    // The choice is stored before accept() so that it is ready when exec returns Accepted.
    m_choice = std::move(outcome.choice);
    accept();
    return true;
}

}  // namespace tenrec::ui
