/*
 * Opens a capture through the document class in a folder made for this run and hands the finished
 * document to a caller's callback, collecting the text of every message box the document raises.
 * CommandSink stands in for the main window: it accepts posts and status texts without acting on
 * them, and queues message texts under a mutex. RunFolder creates a unique folder under the
 * application's temporary folder and deletes it, with its contents, when it is destroyed.
 * AnalyseCapture creates the folder, then the sink, then the document in a nested scope, so the
 * document closes before the messages are taken and before the folder is removed.
 */
#include "app/cli/capture_analysis.h"

#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/document/document_messages.h"
#include "platform/win32/temp_files.h"

namespace tenrec::cli {
namespace {

/// The main window of a command: posts are taken at once, message boxes become texts.
class CommandSink : public document::DocumentSink {
public:
    bool Post(document::AppMessage, std::uintptr_t, std::intptr_t) override { return true; }
    bool PostStatusText(std::string_view, std::uint32_t) override { return true; }
    void ShowMessage(const document::UserMessage& message) override {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message.text);
    }
    // The list is moved out, so a second call returns only messages shown after the first.
    [[nodiscard]] std::vector<std::string> Take() {
        std::lock_guard lock(m_mutex);
        return std::move(m_messages);
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

/// A fresh folder for one run, removed with its contents.
class RunFolder {
public:
    RunFolder() {
        std::string base;
        if (!win32::GetApplicationTempFolder(base)) return;
        // mkdtemp rewrites the six trailing X's in place, which is why the writable buffer is
        // passed; on failure m_path stays empty, and the caller tests for that.
        std::string pattern = base + "cli-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~RunFolder() {
        std::error_code ignored;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace

AnalysisOutcome AnalyseCapture(const std::string& path,
                               const std::function<void(document::CTenrecDoc&)>& use) {
    AnalysisOutcome outcome;
    // Declared before the sink and the document, so it is destroyed after them and the folder
    // outlives every file the document keeps open.
    const RunFolder folder;
    if (folder.Path().empty()) {
        outcome.messages.push_back("the application's temporary folder cannot be used");
        return outcome;
    }
    CommandSink sink;
    {
        // The nested scope destroys the document before Take runs, so any message shown while it
        // closes is collected too.
        document::CTenrecDoc doc(sink, folder.Path());
        // The commands only read: the capture is read in place, without a working copy.
        doc.SetOpenInPlace(true);
        if (doc.OpenDocument(path)) {
            // The workers are stopped before the result code is read and before `use` runs.
            doc.StopWorkerThreads();
            outcome.resultCode = doc.LastAnalysisResult();
            // Both conditions are needed; when OpenDocument fails, usable stays false and
            // resultCode keeps its default of 0.
            outcome.usable = doc.HasDataFile() && outcome.resultCode == document::kAnalysisDone;
            if (outcome.usable) use(doc);
        }
    }
    outcome.messages = sink.Take();
    return outcome;
}

std::string MessageLines(const std::vector<std::string>& messages) {
    std::string lines;
    // Each message ends with a newline; an empty list gives an empty string.
    for (const std::string& m : messages) lines += m + "\n";
    return lines;
}

}  // namespace tenrec::cli
