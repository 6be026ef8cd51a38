#pragma once
// The document's and the frame's messages as modal message boxes.

#include <QWidget>

#include "app/document/document_sink.h"

namespace tenrec::ui {

/// Shows `message` over `parent`: titled with its own title or the application's ("Tenrec"),
/// with its icon, and OK or Yes/No with No as the default. True for OK or Yes.
bool ShowMessageBox(QWidget* parent, const document::UserMessage& message);

}  // namespace tenrec::ui
