#include "app/ui/frame/queued_document_sink.h"

#include <QCoreApplication>
#include <QThread>

#include "app/ui/frame/frame_events.h"

namespace tenrec::ui {

QueuedDocumentSink::QueuedDocumentSink(QObject& receiver, SinkTarget target)
    : m_receiver(receiver), m_target(std::move(target)) {}

bool QueuedDocumentSink::Post(document::AppMessage message, std::uintptr_t wParam, std::intptr_t lParam) {
    // Qt's queue has no quota, so a post never fails and the senders never retry.
    QCoreApplication::postEvent(&m_receiver, new AppMessageEvent(message, wParam, lParam));
    return true;
}

bool QueuedDocumentSink::PostStatusText(std::string_view text, std::uint32_t colour) {
    QCoreApplication::postEvent(&m_receiver, new StatusTextEvent(std::string(text), colour));
    return true;
}

void QueuedDocumentSink::ShowMessage(const document::UserMessage& message) {
    if (QThread::currentThread() != m_receiver.thread()) {
        QCoreApplication::postEvent(&m_receiver, new UserMessageEvent(message));
        return;
    }
    if (m_target.showMessage) m_target.showMessage(message);
}

void QueuedDocumentSink::SetTitle(std::string_view title) {
    if (!m_target.setTitle) return;
    // A save that runs on a worker thread names the window when it has written the file.
    if (QThread::currentThread() != m_receiver.thread()) {
        QMetaObject::invokeMethod(
            &m_receiver, [target = m_target.setTitle, text = std::string(title)] { target(text); },
            Qt::QueuedConnection);
        return;
    }
    m_target.setTitle(title);
}

void QueuedDocumentSink::ResetViews() {
    if (m_target.resetViews) m_target.resetViews();
}

void QueuedDocumentSink::HideDetailPanes() {
    if (m_target.hideDetailPanes) m_target.hideDetailPanes();
}

}  // namespace tenrec::ui
