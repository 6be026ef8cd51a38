#pragma once
// The dialogs of the file-transfer commands: the file dialogs, the CDB option dialog and the
// message box, each replaceable through SetTransferUi.

#include <QWidget>
#include <filesystem>
#include <optional>

#include "app/document/document_sink.h"
#include "app/ui/export/file_transfer_commands.h"

namespace tenrec::ui {

[[nodiscard]] std::optional<std::filesystem::path> AskTransferFile(QWidget* parent, TransferFile file);
[[nodiscard]] std::optional<bool> AskCdbOption(QWidget* parent, bool senseOption);
void ShowTransferMessage(QWidget* parent, const document::UserMessage& message);

}  // namespace tenrec::ui
