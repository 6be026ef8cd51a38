#pragma once
// The events that carry the document's posted messages to the main window's thread. Worker
// threads create them and post them; the main window handles them in its event loop.

#include <QEvent>
#include <cstdint>
#include <string>

#include "app/document/document_sink.h"

namespace tenrec::ui {

/// WM_APP_PROGRESS, WM_APP_ANALYSIS_DONE, WM_APP_MONITOR_DONE and WM_APP_STATUS_REFRESH.
class AppMessageEvent : public QEvent {
public:
    AppMessageEvent(document::AppMessage message, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam) {}

    [[nodiscard]] static QEvent::Type EventType();

    [[nodiscard]] document::AppMessage Message() const noexcept { return m_message; }
    [[nodiscard]] std::uintptr_t WParam() const noexcept { return m_wParam; }
    [[nodiscard]] std::intptr_t LParam() const noexcept { return m_lParam; }

private:
    document::AppMessage m_message;
    std::uintptr_t m_wParam;
    std::intptr_t m_lParam;
};

/// WM_APP_STATUS_TEXT with its text copied, so nothing depends on the sender's storage.
class StatusTextEvent : public QEvent {
public:
    StatusTextEvent(std::string text, std::uint32_t colour)
        : QEvent(EventType()), m_text(std::move(text)), m_colour(colour) {}

    [[nodiscard]] static QEvent::Type EventType();

    [[nodiscard]] const std::string& Text() const noexcept { return m_text; }
    [[nodiscard]] std::uint32_t Colour() const noexcept { return m_colour; }

private:
    std::string m_text;
    std::uint32_t m_colour;
};

/// A message box a worker thread wants shown; shown on the main thread without making the
/// worker wait (the main thread may itself be waiting for that worker).
class UserMessageEvent : public QEvent {
public:
    explicit UserMessageEvent(document::UserMessage message)
        : QEvent(EventType()), m_message(std::move(message)) {}

    [[nodiscard]] static QEvent::Type EventType();

    [[nodiscard]] const document::UserMessage& Message() const noexcept { return m_message; }

private:
    document::UserMessage m_message;
};

}  // namespace tenrec::ui
