#pragma once
// DlgComment ("コメント入力"): the capture comment in a resizable multi-line editor, with the
// bytes it takes of the header's 1024 and a warning before a text that would not be stored as typed.
#include <QDialog>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace tenrec::ui {

class DlgComment : public QDialog {
    Q_OBJECT
public:
    /// `comment` as stored (CR LF line breaks).
    explicit DlgComment(const std::u16string& comment, QWidget* parent = nullptr);

    /// The edited comment with CR LF line breaks (valid after OK); the comment given, exactly,
    /// when its text was not changed.
    [[nodiscard]] const std::u16string& Comment() const noexcept { return m_comment; }
    [[nodiscard]] QPlainTextEdit& Editor() noexcept { return *m_edit; }
    [[nodiscard]] QString UsageText() const;

    /// OK: asks first when the text would be cut or changed by the save.
    void accept() override;

private:
    void UpdateUsage();

    std::u16string m_comment;
    QString m_initialText;  // what the editor showed first
    QPlainTextEdit* m_edit = nullptr;
    QLabel* m_usage = nullptr;
};

}  // namespace tenrec::ui
