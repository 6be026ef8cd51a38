/*
 * Shows a document UserMessage as a modal QMessageBox over the given parent and reports whether
 * the user agreed. IconOf maps the document's four icon kinds to Qt's icons. Utf8 converts the
 * UTF-8 views. ShowMessageBox uses the application title when the message has none, sets the
 * buttons and default from the message, and then runs the box's own event loop until it closes.
 */
#include "app/ui/frame/message_boxes.h"

#include <QMessageBox>

#include "app/document/document_messages.h"

namespace tenrec::ui {
namespace {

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
    // Reached only for an icon value outside the four cases above; such a message is shown with no
    // icon.
    return QMessageBox::NoIcon;
}

QString Utf8(std::string_view text) {
    // The length is passed explicitly, so the view does not need to be null-terminated.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

bool ShowMessageBox(QWidget* parent, const document::UserMessage& message) {
    const std::string_view title =
        message.title.empty() ? document::kAppTitle : std::string_view(message.title);
    QMessageBox box(IconOf(message.icon), Utf8(title), Utf8(message.text), QMessageBox::NoButton, parent);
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
    // exec blocks in the box's own event loop and returns the standard button that closed it.
    const int answer = box.exec();
    // Any other result, No included, counts as a refusal.
    return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
}

}  // namespace tenrec::ui
