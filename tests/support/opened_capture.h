#pragma once
// A capture data file written into a private folder of the application's temporary folder and
// opened as a document, indexed, for benchmarks that measure what is done with an open capture.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "app/document/document_sink.h"
#include "app/document/tenrec_doc.h"

namespace tenrec::test_support {

/// A main window that takes every message and shows none.
class QuietSink : public document::DocumentSink {
public:
    bool Post(document::AppMessage, std::uintptr_t, std::intptr_t) override { return true; }
    bool PostStatusText(std::string_view, std::uint32_t) override { return true; }
    void ShowMessage(const document::UserMessage&) override {}
};

/// Writes `fileBytes` as "<folder>/million.ZBu" in a fresh folder "<prefix>XXXXXX" of the
/// application's temporary folder and opens it with its analysis finished. The folder goes
/// with the object. Doc() is null when the folder or the file could not be made or opened.
class OpenedCapture {
public:
    OpenedCapture(std::span<const std::uint8_t> fileBytes, std::string_view folderPrefix);
    ~OpenedCapture();
    OpenedCapture(const OpenedCapture&) = delete;
    OpenedCapture& operator=(const OpenedCapture&) = delete;

    [[nodiscard]] document::CTenrecDoc* Doc() const noexcept { return m_doc.get(); }
    [[nodiscard]] const std::filesystem::path& Folder() const noexcept { return m_folder; }

private:
    std::filesystem::path m_folder;
    QuietSink m_sink;
    std::unique_ptr<document::CTenrecDoc> m_doc;
};

}  // namespace tenrec::test_support
