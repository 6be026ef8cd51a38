/*
 * Builds the search dialogs on SearchDialogFrame. Each constructor reads its starting values from
 * the shared navigation::SearchState and adds its widgets to the frame's Fields() layout. Each
 * Store override reads the widgets back and hands them, with the direction the frame passes in, to
 * a navigation::Accept function that writes the state. Stores whose accept function can reject the
 * input go through Refused, so a nonzero result shows the invalid-parameter message and makes
 * Store return false. The URB function and status dialogs share CodeSearchDialog, where the chosen
 * list entry fills the number field and decides whether it is editable.
 */
#include "app/ui/navigation/search_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/navigation/hex_byte_field.h"
#include "app/ui/navigation/hex_byte_edit.h"

namespace tenrec::ui {
namespace {

using navigation::Direction;

// The length is passed explicitly, so the view needs no terminator and every byte in it is
// converted.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Std(const QString& text) { return text.toStdString(); }

// Offers lengths 1 to 16, so list index i means length i + 1; an index of 5 shows "6". Callers
// turn the list index back into a byte count by adding one.
QComboBox* LengthList(QWidget* parent, int index) {
    auto* list = new QComboBox(parent);
    for (int n = 1; n <= 16; ++n) list->addItem(QString::number(n));
    list->setCurrentIndex(index);
    return list;
}

// A column header for the hex editors, drawn in the same font as HexByteEdit and indented by 3
// pixels on the left.
QLabel* Header(QWidget* parent, std::string_view text) {
    auto* label = new QLabel(Q(text), parent);
    label->setFont(HexByteEdit::FieldFont());
    label->setContentsMargins(3, 0, 0, 0);
    return label;
}

// A message of 0 means the accept function took the input. Any other value shows the same
// invalid-parameter text, whatever the code, and returns true so that the caller's Store reports
// failure.
bool Refused(QWidget* dialog, std::uint32_t message) {
    if (message == 0) return false;
    SearchDialogFrame::ShowMessage(dialog, Q(navigation::kInvalidParameterText));
    return true;
}

}  // namespace

// --- data pattern ------------------------------------------------------------------------------

DlgSearchData::DlgSearchData(navigation::SearchState& state, QWidget* parent)
    : SearchDialogFrame(QStringLiteral("データサーチ"), state, parent),
      m_length(tenrec::ui::LengthList(this, navigation::LengthListIndex(state.dataLength, 1))),
      m_pattern(new HexByteEdit(16, this)) {
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("サーチするデータ長(Byte)"), m_length);
    Fields().addLayout(form);
    Fields().addWidget(new QLabel(QStringLiteral("サーチデータ パターン"), this));
    Fields().addWidget(Header(this, navigation::kHexHeader16));
    // The stored bytes are loaded before the length limit is applied, so the editor starts with
    // the saved pattern cut to the saved length.
    m_pattern->SetBytes(state.dataPattern);
    // Limits the editor to the chosen length: list index 3 allows 4 bytes.
    m_pattern->SetLengthChoice(static_cast<std::size_t>(m_length->currentIndex() + 1));
    Fields().addWidget(m_pattern);
    Fields().addWidget(MakeDirectionBox(this, state.dataDirection, m_direction));
    // Keeps the editable length in step with the list after construction, using the same index + 1
    // rule.
    connect(m_length, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_pattern->SetLengthChoice(static_cast<std::size_t>(index + 1)); });
}

// The base class handles the show first. The pattern editor then takes the focus, so typing goes
// straight into the hex field.
void DlgSearchData::showEvent(QShowEvent* event) {
    SearchDialogFrame::showEvent(event);
    m_pattern->setFocus(Qt::OtherFocusReason);
}

// Passes the list index, not the byte count, together with the pattern text. This store never
// refuses.
bool DlgSearchData::Store(Direction direction) {
    navigation::AcceptDataSearch(m_state, m_length->currentIndex(), Std(m_pattern->Text()),
                                 ChoiceValue(*m_direction), direction);
    return true;
}

// --- transfer length ---------------------------------------------------------------------------

DlgSearchDataLen::DlgSearchDataLen(navigation::SearchState& state, QWidget* parent)
    : SearchDialogFrame(QStringLiteral("データ長サーチ"), state, parent),
      m_number(new QLineEdit(this)),
      m_relation(new QComboBox(this)),
      m_any(new QCheckBox(QStringLiteral("データ転送方向のみでサーチする"), this)) {
    // DataLengthFormOf derives the starting relation, number text and checkbox state from the
    // saved state.
    const navigation::DataLengthForm initial = navigation::DataLengthFormOf(state);
    // Items are added in kRelationTexts order, so the relation index in the form is an index into
    // that list.
    for (const std::string_view text : navigation::kRelationTexts) m_relation->addItem(Q(text));
    m_relation->setCurrentIndex(initial.relationIndex);
    m_number->setText(Q(initial.number));
    m_any->setChecked(initial.anyLength);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("サーチするデータ長(Byte)"), m_number);
    // An empty label places the relation list directly under the number field.
    form->addRow(QString(), m_relation);
    Fields().addLayout(form);
    Fields().addWidget(m_any);
    Fields().addWidget(MakeDirectionBox(this, state.dataDirection, m_direction));
    connect(m_any, &QCheckBox::toggled, this, &DlgSearchDataLen::UpdateEnables);
    // Called once here because the toggled signal fires only on later changes.
    UpdateEnables();
}

// While the checkbox is ticked, both length inputs are greyed out. Store still reads their values.
void DlgSearchDataLen::UpdateEnables() {
    m_number->setEnabled(!m_any->isChecked());
    m_relation->setEnabled(!m_any->isChecked());
}

bool DlgSearchDataLen::Store(Direction direction) {
    navigation::DataLengthForm form;
    form.relationIndex = m_relation->currentIndex();
    form.anyLength = m_any->isChecked();
    form.number = Std(m_number->text());
    form.directionChoice = ChoiceValue(*m_direction);
    // The number is stored as typed text and parsed by AcceptDataLength. A nonzero result keeps
    // the form from counting as stored.
    return !Refused(this, navigation::AcceptDataLength(m_state, form, direction));
}

// --- endpoint ----------------------------------------------------------------------------------

DlgSearchEndpoint::DlgSearchEndpoint(navigation::SearchState& state, const document::EndpointTable& listed,
                                     QWidget* parent)
    : SearchDialogFrame(QStringLiteral("Endpoint, Endpoint Type サーチ"), state, parent),
      m_list(new QComboBox(this)) {
    const std::vector<navigation::EndpointChoice> choices = navigation::EndpointChoices(listed);
    // Each item carries its endpoint address as item data, which Store reads back.
    for (const navigation::EndpointChoice& choice : choices) m_list->addItem(Q(choice.text), choice.address);
    // A negative selection means the saved endpoint matched no choice, or there are no choices.
    const int selected = navigation::EndpointSelection(choices, state.endpoint);
    m_list->setCurrentIndex(selected);
    m_list->setFont(HexByteEdit::FieldFont());
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Endpoint Type"), m_list);
    Fields().addLayout(form);
    Fields().addWidget(MakeSideBox(this, state.packetSide, m_side));
    // With nothing selectable, the list and the search buttons are disabled and Cancel becomes the
    // default button, so Enter closes the dialog.
    if (selected < 0) {
        m_list->setEnabled(false);
        SetSearchEnabled(false);
        CancelButton().setDefault(true);
    }
}

bool DlgSearchEndpoint::Store(Direction direction) {
    // Guards against an empty list. It returns false without showing any message.
    if (m_list->currentIndex() < 0) return false;
    // The item data set in the constructor is narrowed to one byte.
    navigation::AcceptEndpoint(m_state, static_cast<std::uint8_t>(m_list->currentData().toUInt()),
                               ChoiceValue(*m_side), direction);
    return true;
}

// --- mark --------------------------------------------------------------------------------------

DlgSearchMark::DlgSearchMark(navigation::SearchState& state, QWidget* parent)
    : SearchDialogFrame(QStringLiteral("マーキング位置 サーチ"), state, parent) {
    Fields().addWidget(new QLabel(QStringLiteral("マーキング位置にジャンプします"), this));
}

// Only the direction is stored; the dialog has no inputs.
bool DlgSearchMark::Store(Direction direction) {
    navigation::AcceptMark(m_state, direction);
    return true;
}

// --- sequence number ---------------------------------------------------------------------------

DlgSearchSeqNo::DlgSearchSeqNo(navigation::SearchState& state, QWidget* parent)
    : SearchDialogFrame(QStringLiteral("シーケンス番号サーチ"), state, parent),
      m_number(new QLineEdit(this)) {
    // The saved sequence number starts out as decimal text.
    m_number->setText(Q(navigation::DecimalText(state.sequenceNo)));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("ジャンプ先シーケンス番号"), m_number);
    Fields().addLayout(form);
    Fields().addWidget(MakeSideBox(this, state.packetSide, m_side));
}

bool DlgSearchSeqNo::Store(Direction direction) {
    // The text is parsed by AcceptSequenceNo. A nonzero result shows the message and refuses the
    // store.
    return !Refused(
        this, navigation::AcceptSequenceNo(m_state, Std(m_number->text()), ChoiceValue(*m_side), direction));
}

// --- setup packet ------------------------------------------------------------------------------

DlgSearchSetup::DlgSearchSetup(navigation::SearchState& state, QWidget* parent)
    : SearchDialogFrame(QStringLiteral("Setup Packet サーチ"), state, parent),
      m_value(new HexByteEdit(8, this)),
      m_mask(new HexByteEdit(8, this)) {
    m_value->setObjectName(QStringLiteral("setupValue"));
    m_mask->setObjectName(QStringLiteral("setupMask"));
    m_value->SetBytes(state.setupValue);
    m_mask->SetBytes(state.setupMask);
    // Links the two eight-byte editors as neighbours, the mask below the value.
    m_value->SetFieldBelow(m_mask);
    m_mask->SetFieldAbove(m_value);
    auto* form = new QFormLayout;
    // An empty label puts the byte header over the editor column.
    form->addRow(QString(), Header(this, navigation::kHexHeader8));
    form->addRow(QStringLiteral("Setup\nData"), m_value);
    form->addRow(QStringLiteral("Mask"), m_mask);
    Fields().addLayout(form);
}

bool DlgSearchSetup::Store(Direction direction) {
    // Value and mask go over as text; this store never refuses.
    navigation::AcceptSetup(m_state, Std(m_value->Text()), Std(m_mask->Text()), direction);
    return true;
}

// --- URB function and status -------------------------------------------------------------------

CodeSearchDialog::CodeSearchDialog(const QString& caption, navigation::SearchState& state,
                                   std::vector<navigation::CodeChoice> choices, std::uint32_t stored,
                                   const QString& listLabel, const QString& numberLabel, QWidget* parent)
    : SearchDialogFrame(caption, state, parent),
      m_choices(std::move(choices)),
      m_list(new QComboBox(this)),
      m_number(new QLineEdit(this)) {
    // Items are added in m_choices order, so a list index is also an index into m_choices, which
    // Chosen relies on.
    for (const navigation::CodeChoice& choice : m_choices) m_list->addItem(Q(choice.text));
    m_list->setCurrentIndex(navigation::CodeSelection(m_choices, stored));
    // The number always starts as the stored code, even when no list entry matches it.
    m_number->setText(Q(navigation::HexNumberText(stored)));
    // Editable only when Chosen() is negative, that is, when no entry is current or the current
    // entry's value is negative.
    m_number->setReadOnly(Chosen() >= 0);
    auto* form = new QFormLayout;
    form->addRow(listLabel, m_list);
    form->addRow(numberLabel, m_number);
    Fields().addLayout(form);
    connect(m_list, &QComboBox::currentIndexChanged, this, &CodeSearchDialog::OnChosen);
}

// Returns -1 when the list has no current item or the index lies past m_choices. Otherwise it
// returns the entry's value unchanged.
std::int64_t CodeSearchDialog::Chosen() const {
    const int index = m_list->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= m_choices.size()) return -1;
    return m_choices[static_cast<std::size_t>(index)].value;
}

// Choosing an entry with value 9 sets the number to HexNumberText(9) and makes it read-only.
// Choosing an entry with a negative value keeps the last text and makes it editable.
void CodeSearchDialog::OnChosen() {
    const std::int64_t code = Chosen();
    if (code >= 0) m_number->setText(Q(navigation::HexNumberText(static_cast<std::uint32_t>(code))));
    m_number->setReadOnly(code >= 0);
}

DlgSearchUrbFunc::DlgSearchUrbFunc(navigation::SearchState& state, QWidget* parent)
    : CodeSearchDialog(QStringLiteral("URB Function Search"), state, navigation::UrbFunctionChoiceList(),
                       state.functionValue, QStringLiteral("サーチする URB Function"),
                       QStringLiteral("URB Function 値"), parent) {
    // The side box goes below the code list and number.
    Fields().addWidget(MakeSideBox(this, state.packetSide, m_side));
}

bool DlgSearchUrbFunc::Store(Direction direction) {
    // Passes both the chosen code and the typed number; AcceptUrbFunction receives both, whatever
    // is selected. This store never refuses.
    navigation::AcceptUrbFunction(m_state, Chosen(), Std(m_number->text()), ChoiceValue(*m_side), direction);
    return true;
}

DlgSearchUrbStatus::DlgSearchUrbStatus(navigation::SearchState& state, QWidget* parent)
    : CodeSearchDialog(QStringLiteral("URB Status サーチ"), state, navigation::UsbdStatusChoiceList(),
                       state.statusValue, QStringLiteral("サーチする URB Status (USBD_STATUS)"),
                       QStringLiteral("ステータス値"), parent),
      m_allErrors(
          new QCheckBox(QStringLiteral("全てのエラーステータスを対象とする (USBD_STATUS_ERROR)"), this)) {
    // allErrors is held as a number; any nonzero value ticks the box.
    m_allErrors->setChecked(state.allErrors != 0);
    Fields().addWidget(m_allErrors);
    connect(m_allErrors, &QCheckBox::toggled, this, &DlgSearchUrbStatus::UpdateEnables);
    // Applies the starting checkbox state, since toggled fires only on later changes.
    UpdateEnables();
}

// Ticking the box greys out the code list and number. Their values still reach Store.
void DlgSearchUrbStatus::UpdateEnables() {
    m_list->setEnabled(!m_allErrors->isChecked());
    m_number->setEnabled(!m_allErrors->isChecked());
}

bool DlgSearchUrbStatus::Store(Direction direction) {
    navigation::AcceptUrbStatus(m_state, Chosen(), Std(m_number->text()), m_allErrors->isChecked(),
                                direction);
    return true;
}

// --- CBW command block -------------------------------------------------------------------------

DlgSearchCdb::DlgSearchCdb(navigation::SearchState& state, QWidget* parent)
    : SearchDialogFrame(QStringLiteral("Search CBWCDB"), state, parent),
      m_length(tenrec::ui::LengthList(this, navigation::LengthListIndex(state.commandBlockLength, 6))),
      m_block(new HexByteEdit(16, this)) {
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("サーチする CDB長(Byte)"), m_length);
    Fields().addLayout(form);
    Fields().addWidget(new QLabel(QStringLiteral("サーチする CDB"), this));
    Fields().addWidget(Header(this, navigation::kHexHeader16));
    m_block->SetBytes(state.commandBlock);
    // Loads the saved block, then limits it to the listed length, the same way as the data
    // pattern.
    m_block->SetLengthChoice(static_cast<std::size_t>(m_length->currentIndex() + 1));
    Fields().addWidget(m_block);
    connect(m_length, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_block->SetLengthChoice(static_cast<std::size_t>(index + 1)); });
}

bool DlgSearchCdb::Store(Direction direction) {
    // Stores the list index and block text; this store never refuses.
    navigation::AcceptCdb(m_state, m_length->currentIndex(), Std(m_block->Text()), direction);
    return true;
}

}  // namespace tenrec::ui
