/*
 * A modal dialog for the capture comment. The constructor converts the stored CR LF comment into
 * editor text and remembers that text, and every edit refreshes the usage label from the CR LF
 * form. accept keeps the comment exactly as given when the text is untouched. Otherwise it
 * converts the text, warns when CheckComment finds a problem, and stores it only on OK, or on Yes
 * when warned.
 */
#include "app/ui/detail_panes/dlg_comment.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/detail_panes/comment_text.h"

namespace tenrec::ui {

namespace {

QString FromU16(const std::u16string& s) {
    // Takes the length from size(), so the conversion does not stop at a terminator.
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

DlgComment::DlgComment(const std::u16string& comment, QWidget* parent)
    : QDialog(parent), m_comment(comment), m_edit(new QPlainTextEdit(this)), m_usage(new QLabel(this)) {
    setWindowTitle(QStringLiteral("コメント入力"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    m_edit->setPlainText(FromU16(detail_panes::EditorTextFromComment(comment)));
    // Read back from the editor rather than taken from the converted comment, so accept compares
    // two texts in the editor's own form.
    m_initialText = m_edit->toPlainText();
    layout->addWidget(m_edit, 1);
    auto* limit = new QLabel(QStringLiteral("コメントは バイト数換算で 1024バイトまで保存できます。"), this);
    layout->addWidget(limit);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_usage, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(false);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    connect(buttons, &QDialogButtonBox::accepted, this, &DlgComment::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DlgComment::reject);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &DlgComment::UpdateUsage);
    // Fills the label once, before any edit.
    UpdateUsage();
    resize(420, 260);
}

QString DlgComment::UsageText() const { return m_usage->text(); }

void DlgComment::UpdateUsage() {
    const std::u16string text = detail_panes::CommentFromEditorText(m_edit->toPlainText().toStdU16String());
    m_usage->setText(
        QString::fromStdString(detail_panes::CommentUsageText(detail_panes::CheckComment(text))));
}

void DlgComment::accept() {
    // Unchanged: the comment stays as given, lone line breaks and all, so that the file's
    // own bytes are kept.
    if (m_edit->toPlainText() == m_initialText) {
        QDialog::accept();
        return;
    }
    const std::u16string text = detail_panes::CommentFromEditorText(m_edit->toPlainText().toStdU16String());
    const std::string warning = detail_panes::CommentWarningText(detail_panes::CheckComment(text));
    // The warning defaults to No; any answer but Yes keeps the dialog open with the text as typed.
    if (!warning.empty() &&
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(warning),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    m_comment = text;
    QDialog::accept();
}

}  // namespace tenrec::ui
