#pragma once
// What the document suites share: a sink that records what the document posts and shows,
// a private temporary folder per test, and captures written as files and opened.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "app/document/document_sink.h"
#include "app/document/tenrec_doc.h"
#include "tests/support/record_file_builder.h"

namespace tenrec::document::testing {

/// Records everything; optionally reacts to progress from the analysis thread.
class RecordingSink : public DocumentSink {
public:
    struct Posted {
        AppMessage message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };

    bool Post(AppMessage message, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::function<void(std::intptr_t)> hook;
        {
            std::lock_guard lock(m_mutex);
            m_posted.push_back({message, wParam, lParam});
            hook = m_onProgress;
        }
        if (hook && message == AppMessage::WM_APP_PROGRESS && wParam == kProgressSetPosition) hook(lParam);
        return true;
    }
    bool PostStatusText(std::string_view text, std::uint32_t colour) override {
        std::lock_guard lock(m_mutex);
        m_statusTexts.emplace_back(text, colour);
        return true;
    }
    void ShowMessage(const UserMessage& message) override {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
    }
    void SetTitle(std::string_view title) override {
        std::lock_guard lock(m_mutex);
        m_titles.emplace_back(title);
    }
    void ResetViews() override { ++m_resets; }

    /// Called on the analysis thread with each progress position posted.
    void OnProgress(std::function<void(std::intptr_t)> hook) {
        std::lock_guard lock(m_mutex);
        m_onProgress = std::move(hook);
    }

    [[nodiscard]] std::vector<Posted> PostedMessages() const {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }
    [[nodiscard]] std::vector<UserMessage> Messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    [[nodiscard]] std::vector<std::string> Titles() const {
        std::lock_guard lock(m_mutex);
        return m_titles;
    }
    [[nodiscard]] std::vector<std::pair<std::string, std::uint32_t>> StatusTexts() const {
        std::lock_guard lock(m_mutex);
        return m_statusTexts;
    }
    [[nodiscard]] int Resets() const { return m_resets; }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_posted.clear();
        m_messages.clear();
        m_titles.clear();
        m_statusTexts.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Posted> m_posted;
    std::vector<UserMessage> m_messages;
    std::vector<std::string> m_titles;
    std::vector<std::pair<std::string, std::uint32_t>> m_statusTexts;
    std::function<void(std::intptr_t)> m_onProgress;
    int m_resets = 0;
};

/// A fresh folder removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tenrec-doc-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return m_path; }

    /// Writes `bytes` to `name` inside the folder and returns its path.
    std::filesystem::path Write(std::string_view name, std::span<const std::uint8_t> bytes) const {
        const std::filesystem::path path = m_path / std::string(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + path.string());
        return path;
    }

private:
    std::filesystem::path m_path;
};

/// The bytes of a file.
inline std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A listed row as the tests compare it.
struct Row {
    std::uint32_t packetNumber;
    std::uint64_t offset;  // stream offset of its record
    friend bool operator==(const Row&, const Row&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Row& row) {
    return os << "{#" << row.packetNumber << " @" << row.offset << "}";
}

/// A document on its own temporary folder, with user files in a separate folder.
class DocumentTest : public ::testing::Test {
protected:
    DocumentTest() : m_doc(std::make_unique<CTenrecDoc>(m_sink, m_temp.Path())) {}

    /// Writes a capture with the header built from `info` and opens it; waits for the analysis.
    std::filesystem::path OpenCapture(const CaptureInfo& info, std::span<const std::uint8_t> stream,
                                      std::string_view name = "capture.ZBu") {
        const std::filesystem::path path = m_files.Write(name, test_support::CaptureFileBytes(info, stream));
        Open(path);
        return path;
    }

    void Open(const std::filesystem::path& path) {
        EXPECT_TRUE(m_doc->OpenDocument(path));
        m_doc->StopWorkerThreads();
    }

    /// Packet number and stream offset of every listed row, in row order.
    std::vector<Row> Rows() {
        std::vector<Row> rows;
        const std::span<const std::uint8_t> stream = m_doc->MapRecord(0, 0, ViewSlot::List);
        for (std::uint32_t r = 0; r < m_doc->RowCount(); ++r) {
            const Packet p = m_doc->GetPacket(r, ViewSlot::List);
            EXPECT_TRUE(p.Found()) << "row " << r;
            if (!p.Found()) break;
            rows.push_back({*p.packetNumber, static_cast<std::uint64_t>(p.record.data() - stream.data())});
        }
        return rows;
    }

    TempFolder m_temp;   // the document's temporary folder
    TempFolder m_files;  // the user's files
    RecordingSink m_sink;
    std::unique_ptr<CTenrecDoc> m_doc;
};

}  // namespace tenrec::document::testing
