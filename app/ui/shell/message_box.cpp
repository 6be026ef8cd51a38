/*
 * Turns a document message into a modal QMessageBox. Its icon, title, text and buttons are mapped
 * from the message, and exec returns the pressed button.
 */
#include "app/ui/shell/message_box.h"

#include "app/document/document_messages.h"

namespace tenrec::ui {
namespace {

// Error maps to Critical; a value outside the enum gives no icon.
QMessageBox::Icon IconOf(document::MessageIcon icon) {
    switch (icon) {
        case document::MessageIcon::None:
            return QMessageBox::NoIcon;
        case document::MessageIcon::Information:
            return QMessageBox::Information;
        case document::MessageIcon::Warning:
            return QMessageBox::Warning;
        case document::MessageIcon::Error:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

QMessageBox::StandardButton ShowUserMessage(QWidget* parent, const document::UserMessage& message) {
    QString text = QString::fromStdString(message.text);
    // Windows line ends in the message become plain newlines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString title =
        QString::fromStdString(message.title.empty() ? std::string(document::kAppTitle) : message.title);
    QMessageBox box(IconOf(message.icon), title, text, QMessageBox::NoButton, parent);
    // A system-modal message stays above other windows and blocks every window of the application.
    if (message.systemModal) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.setWindowModality(Qt::ApplicationModal);
    }
    switch (message.buttons) {
        case document::MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            box.setDefaultButton(QMessageBox::Ok);
            break;
        case document::MessageButtons::YesNoDefaultNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::No);
            break;
    }
    // exec returns the StandardButton value of the button that closed the box.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace tenrec::ui
