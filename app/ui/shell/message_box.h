#pragma once
// Message boxes for the messages the Qt-free code decides, and a document sink that shows
// them (for the steps of start-up that talk to devices before the main window takes over).

#include <QMessageBox>

#include "app/document/document_sink.h"

class QWidget;

namespace tenrec::ui {

/// Shows `message` modally over `parent` (none before the main window exists), titled with the
/// application's name unless the message names its own title, with its icon, and OK or Yes/No
/// with No as the default. The button the user pressed. The one message box of the window.
QMessageBox::StandardButton ShowUserMessage(QWidget* parent, const document::UserMessage& message);

/// A sink that shows the messages it is given and drops posted messages: for short work on the
/// user-interface thread that has no window of its own to post to.
class MessageBoxSink : public document::DocumentSink {
public:
    explicit MessageBoxSink(QWidget* parent) : m_parent(parent) {}
    bool Post(document::AppMessage, std::uintptr_t, std::intptr_t) override { return true; }
    bool PostStatusText(std::string_view, std::uint32_t) override { return true; }
    void ShowMessage(const document::UserMessage& message) override { ShowUserMessage(m_parent, message); }

private:
    QWidget* m_parent;
};

}  // namespace tenrec::ui
