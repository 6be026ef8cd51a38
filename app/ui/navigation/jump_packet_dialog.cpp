/*
 * Builds the jump dialog: the listed first and last packet numbers in read-only fields, and one
 * editable target field that the caller reads through Target after exec returns Accepted. The jump
 * button is the default, so Enter accepts. The target field starts selected and focused, so typing
 * replaces its initial 0.
 */
#include "app/ui/navigation/jump_packet_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/navigation/hex_byte_field.h"

namespace tenrec::ui {

DlgJumpPacket::DlgJumpPacket(std::uint32_t first, std::uint32_t last, QWidget* parent)
    : QDialog(parent), m_target(new QLineEdit(QStringLiteral("0"), this)) {
    setWindowTitle(QStringLiteral("パケット番号 ジャンプ"));
    auto* layout = new QVBoxLayout(this);
    auto* range = new QGroupBox(QStringLiteral("パケット範囲"), this);
    auto* rangeLayout = new QHBoxLayout(range);
    auto* firstField = new QLineEdit(QString::number(first), range);
    auto* lastField = new QLineEdit(QString::number(last), range);
    firstField->setReadOnly(true);
    lastField->setReadOnly(true);
    // Object names let the fields be looked up by findChild.
    firstField->setObjectName(QStringLiteral("first"));
    lastField->setObjectName(QStringLiteral("last"));
    rangeLayout->addWidget(firstField);
    rangeLayout->addWidget(new QLabel(QStringLiteral("～"), range));
    rangeLayout->addWidget(lastField);
    layout->addWidget(range);
    auto* form = new QFormLayout;
    m_target->setObjectName(QStringLiteral("target"));
    form->addRow(QStringLiteral("ジャンプ先パケット番号"), m_target);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    // The jump button carries AcceptRole, so it emits accepted and ends exec with Accepted.
    QPushButton* jump = buttons->addButton(QStringLiteral("ジャンプ"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    jump->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Selecting all before focusing means the first keystroke overwrites the 0.
    m_target->selectAll();
    m_target->setFocus();
}

std::uint32_t DlgJumpPacket::Target() const {
    // ReadUnsigned gets the text exactly as typed; nothing here checks it against the shown range.
    return navigation::ReadUnsigned(m_target->text().toStdString());
}

}  // namespace tenrec::ui
