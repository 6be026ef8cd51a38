#pragma once
// The document's sink in the window: posted messages become queued events for the main window,
// handled in its thread in the order they were posted. Calls that the document makes on the
// main thread (titles, view resets, message boxes) go straight to the window.

#include <QObject>
#include <functional>

#include "app/document/document_sink.h"

namespace tenrec::ui {

/// What the main window does for the sink's main-thread calls.
struct SinkTarget {
    std::function<void(const document::UserMessage&)> showMessage;
    std::function<void(std::string_view)> setTitle;
    std::function<void()> resetViews;
    std::function<void()> hideDetailPanes;
};

class QueuedDocumentSink : public document::DocumentSink {
public:
    /// Events go to `receiver`, which must outlive every thread that posts through the sink.
    QueuedDocumentSink(QObject& receiver, SinkTarget target);

    bool Post(document::AppMessage message, std::uintptr_t wParam, std::intptr_t lParam) override;
    bool PostStatusText(std::string_view text, std::uint32_t colour) override;
    /// On the receiver's thread the message is shown at once; from any other thread it is posted.
    void ShowMessage(const document::UserMessage& message) override;
    /// From another thread the title is set on the receiver's thread, after what is queued.
    void SetTitle(std::string_view title) override;
    void ResetViews() override;
    void HideDetailPanes() override;

private:
    QObject& m_receiver;
    SinkTarget m_target;
};

}  // namespace tenrec::ui
