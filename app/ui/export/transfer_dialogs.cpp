/*
 * Each ask or show function first copies the installed TransferUi under a mutex and calls its
 * member when set. Otherwise it falls back to the standard Qt file dialog, DlgCdbCsvSetting, or
 * ShowUserMessage. Because a copy is used, SetTransferUi can replace the members while a call is
 * still running.
 */
#include "app/ui/export/transfer_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <mutex>
#include <string_view>

#include "app/document/document_messages.h"
#include "app/ui/export/dlg_cdb_csv_setting.h"
#include "app/ui/shell/message_box.h"

namespace tenrec::ui {
namespace {

std::mutex g_uiMutex;
TransferUi g_ui;

TransferUi CurrentUi() {
    std::lock_guard lock(g_uiMutex);
    return g_ui;
}

std::optional<std::filesystem::path> StandardFileDialog(QWidget* parent, TransferFile file) {
    QFileDialog dialog(parent);
    // Every file dialog opens in the process's current directory.
    dialog.setDirectory(QDir::currentPath());
    switch (file) {
        case TransferFile::CsvToWrite:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            // A name typed without an extension gets this suffix, so log becomes log.csv.
            dialog.setDefaultSuffix(QStringLiteral("csv"));
            dialog.setNameFilter(QStringLiteral("CSV File (*.csv)"));
            break;
        case TransferFile::PcapToWrite:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(QStringLiteral("pcap"));
            dialog.setNameFilter(QStringLiteral("pcap File (*.pcap)"));
            break;
        case TransferFile::CaptureToImport:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            // ExistingFile refuses the name of a file that does not exist.
            dialog.setFileMode(QFileDialog::ExistingFile);
            // The content decides whether a file is compressed; the patterns only help finding.
            dialog.setNameFilters({QStringLiteral("pcap File (*.pcap *.pcapng *.pcap.gz *.pcapng.gz)"),
                                   QStringLiteral("All Files (*)")});
            break;
    }
    // Cancel and an empty selection both give nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // encodeName turns the chosen name into the bytes the local file system uses, and the path is
    // built from those bytes.
    return std::filesystem::path(QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString());
}

}  // namespace

void SetTransferUi(TransferUi ui) {
    std::lock_guard lock(g_uiMutex);
    g_ui = std::move(ui);
}

std::optional<std::filesystem::path> AskTransferFile(QWidget* parent, TransferFile file) {
    if (const TransferUi ui = CurrentUi(); ui.askFile) return ui.askFile(parent, file);
    return StandardFileDialog(parent, file);
}

std::optional<bool> AskCdbOption(QWidget* parent, bool senseOption) {
    if (const TransferUi ui = CurrentUi(); ui.askCdbOption) return ui.askCdbOption(parent, senseOption);
    DlgCdbCsvSetting dialog(senseOption, parent);
    // Cancel gives nothing, so the caller can tell it apart from an unchecked box.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.SenseOption();
}

void ShowTransferMessage(QWidget* parent, const document::UserMessage& message) {
    if (const TransferUi ui = CurrentUi(); ui.showMessage) {
        ui.showMessage(parent, message);
        return;
    }
    ShowUserMessage(parent, message);
}

}  // namespace tenrec::ui
