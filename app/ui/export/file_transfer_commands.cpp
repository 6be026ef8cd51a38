/*
 * Implements the file-transfer commands. Each export first checks that there are rows, then asks
 * through the transfer dialogs for a target that is not one of the open capture's protected files.
 * RunExport then runs the writer under RunWithProgress and turns either a thrown failure or the
 * writer's result into a message. The writers see the dialog through a ProgressHook that forwards
 * their reports to TaskProgress and carries its cancel flag. Import reserves a target file in the
 * temp folder first, converts into it on the worker, deletes it on any failure or cancel, and
 * returns its path to be opened.
 */
#include "app/ui/export/file_transfer_commands.h"

#include <QString>
#include <string>
#include <system_error>

#include "app/document/output_guard.h"
#include "app/export/cdb_log_csv.h"
#include "app/export/packet_csv.h"
#include "app/export_common/export_messages.h"
#include "app/pcap/pcap_export.h"
#include "app/pcap_import/import_target.h"
#include "app/pcap_import/pcap_import.h"
#include "app/ui/export/progress_task.h"
#include "app/ui/export/transfer_dialogs.h"

namespace tenrec::ui {
namespace {

using exporting::ExportResult;
using exporting::ExportUnit;

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The hook is a function pointer plus a context, so the capture-free lambda casts the context back
// to the TaskProgress. That object lives inside RunWithProgress until the worker has been joined,
// so it outlives every report.
exporting::ProgressHook HookOf(TaskProgress& progress) {
    return {[](void* context, std::uint32_t done, std::uint32_t total) {
                static_cast<TaskProgress*>(context)->Report(done, total);
            },
            &progress, progress.CancelFlag()};
}

// Asks for the file to write and checks it is none of the open capture's own files, which
// truncating would destroy while they are mapped. Nothing when the user cancelled or the
// target was refused (the refusal shown).
std::optional<std::filesystem::path> AskExportTarget(QWidget* parent, const document::CTenrecDoc& doc,
                                                     TransferFile file) {
    const std::optional<std::filesystem::path> path = AskTransferFile(parent, file);
    if (!path) return std::nullopt;
    if (const auto refusal = document::RefuseOutputTarget(*path, document::ProtectedFilesOf(doc))) {
        ShowTransferMessage(parent, exporting::RefusedTargetMessage(*refusal));
        return std::nullopt;
    }
    return path;
}

// Runs `exportFn` under the progress dialog and shows what the user must hear of its end.
void RunExport(QWidget* parent, const QString& label, const std::filesystem::path& path, ExportUnit unit,
               const std::function<ExportResult(exporting::ProgressHook)>& exportFn) {
    // Written on the worker thread inside the lambda, and read only after RunWithProgress has
    // joined that thread.
    ExportResult result;
    const std::optional<std::string> failure =
        RunWithProgress(parent, label, [&](TaskProgress& progress) { result = exportFn(HookOf(progress)); });
    // A thrown failure ends here with an error box naming the file; the result, still default, is
    // not looked at.
    if (failure) {
        ShowTransferMessage(parent, {"書き出しに失敗しました.\r\n <" + path.string() + ">\r\n" + *failure,
                                     document::MessageIcon::Error,
                                     document::MessageButtons::Ok,
                                     {}});
        return;
    }
    // ExportEndMessage decides whether the end needs telling at all; when it returns nothing, no
    // box appears.
    if (const auto message = exporting::ExportEndMessage(result, path.string(), unit)) {
        ShowTransferMessage(parent, *message);
    }
}

// What is being done comes first and the path follows after a newline; RunWithProgress relies on
// this split when it replaces only the first line on cancel.
QString LabelFor(const char* what, const std::filesystem::path& path) {
    return QString::fromUtf8(what) + QStringLiteral("\n") + Utf8(path.string());
}

}  // namespace

void ExportPacketCsvCommand(QWidget* parent, document::CTenrecDoc& doc, packet_list::TimeMode timeMode) {
    // An empty capture writes no file and shows nothing.
    if (doc.RowCount() == 0) return;
    const auto path = AskExportTarget(parent, doc, TransferFile::CsvToWrite);
    if (!path) return;
    RunExport(
        parent, LabelFor("パケット情報を書き出しています...", *path), *path, ExportUnit::Lines,
        [&](exporting::ProgressHook hook) { return exporting::ExportPacketCsv(doc, *path, timeMode, hook); });
}

void ExportCdbCsvCommand(QWidget* parent, document::CTenrecDoc& doc, packet_list::TimeMode timeMode) {
    // Only Bulk-Only captures with rows; any other capture returns before any dialog appears.
    if (!exporting::IsBulkOnlyCapture(doc.Info()) || doc.RowCount() == 0) return;
    // The option is this export's only; the settings keep their own value.
    const std::optional<bool> senseOption =
        AskCdbOption(parent, doc.Info().settings.Monitor.SenseDataSearch != 0);
    // Cancelling the option dialog ends the command before the file is asked for.
    if (!senseOption) return;
    const auto path = AskExportTarget(parent, doc, TransferFile::CsvToWrite);
    if (!path) return;
    RunExport(parent, LabelFor("CDB ログを書き出しています...", *path), *path, ExportUnit::Lines,
              [&](exporting::ProgressHook hook) {
                  // path and senseOption are captured by reference; both outlive the lambda
                  // because RunExport returns only after the work has ended.
                  return exporting::ExportCdbLogCsv(doc, *path, timeMode, *senseOption, hook);
              });
}

void ExportPcapCommand(QWidget* parent, document::CTenrecDoc& doc) {
    if (doc.RowCount() == 0) return;
    const auto path = AskExportTarget(parent, doc, TransferFile::PcapToWrite);
    if (!path) return;
    // {} gives ExportPcap its default options.
    RunExport(parent, LabelFor("pcap ファイルを書き出しています...", *path), *path, ExportUnit::Packets,
              [&](exporting::ProgressHook hook) { return pcap::ExportPcap(doc, *path, {}, hook); });
}

std::optional<std::filesystem::path> ImportPcapCommand(QWidget* parent,
                                                       const std::filesystem::path& tempFolder) {
    const std::optional<std::filesystem::path> input = AskTransferFile(parent, TransferFile::CaptureToImport);
    if (!input) return std::nullopt;
    // Every import failure ends here: an error box naming the input file, and no path returned.
    const auto failed = [&](const std::string& why) -> std::optional<std::filesystem::path> {
        ShowTransferMessage(parent, {"pcap ファイルを取り込めません.\r\n <" + input->string() + ">\r\n" + why,
                                     document::MessageIcon::Error,
                                     document::MessageButtons::Ok,
                                     {}});
        return std::nullopt;
    };

    std::error_code error;
    // The target is reserved before the work starts, so a temp folder that cannot take a file
    // fails without ever showing the progress dialog.
    const std::optional<std::filesystem::path> target =
        pcap_import::ReserveImportTarget(tempFolder, *input, error);
    if (!target) return failed("cannot create a file in " + tempFolder.string() + ": " + error.message());

    pcap_import::ImportResult result;
    const std::optional<std::string> failure = RunWithProgress(
        parent, LabelFor("pcap ファイルを読み込んでいます...", *input), [&](TaskProgress& progress) {
            // Two passes over the file: finding the devices, then writing the chosen one's records.
            pcap_import::ImportOptions options;
            options.cancel = progress.CancelFlag();
            // Each pass fills half of the bar. With total 100, the survey at done 50 reports 50 of
            // 200, a quarter; the write pass at done 50 reports 150 of 200, three quarters.
            options.surveyProgress = [&progress](std::uint64_t done, std::uint64_t total) {
                progress.Report(done, total * 2);
            };
            options.progress = [&progress](std::uint64_t done, std::uint64_t total) {
                progress.Report(total + done, total * 2);
            };
            result = pcap_import::ImportPcap(*input, *target, options);
        });
    if (failure || !result.ok) {
        // The partly written target is deleted on every unsuccessful end; error is reused and not
        // checked after the removal.
        std::filesystem::remove(*target, error);
        if (failure) return failed(*failure);
        // The checks run in order: a thrown failure is shown, then a user's cancel ends silently,
        // then the importer's own error is shown.
        if (result.cancelled) return std::nullopt;
        return failed(result.error);
    }
    // A read error with ok set still opens the packets read so far, after a warning.
    if (!result.report.readError.empty()) {
        // What could be read is opened; the user learns why the rest is missing.
        ShowTransferMessage(parent,
                            {"pcap ファイルを最後まで読めませんでした. 読めたパケットだけを開きます.\r\n <" +
                                 input->string() + ">\r\n" + result.report.readError,
                             document::MessageIcon::Warning,
                             document::MessageButtons::Ok,
                             {}});
    }
    return target;
}

}  // namespace tenrec::ui
