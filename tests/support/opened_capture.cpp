/*
 * Writes the given capture bytes to a fresh folder under the application's temporary folder and
 * opens them as a document whose sink discards every message. It removes that folder when the
 * object is destroyed. Each step that fails returns early and leaves Doc() null, and a folder that
 * was already made is still cleaned up.
 */
#include "tests/support/opened_capture.h"

#include <stdlib.h>

#include <fstream>
#include <string>

#include "platform/win32/temp_files.h"

namespace tenrec::test_support {

OpenedCapture::OpenedCapture(std::span<const std::uint8_t> fileBytes, std::string_view folderPrefix) {
    std::string base;
    if (!win32::GetApplicationTempFolder(base)) return;
    std::string pattern = base + std::string(folderPrefix) + "XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, which is why it gets pattern.data(); m_folder
    // is set only once the folder exists.
    if (mkdtemp(pattern.data()) == nullptr) return;
    m_folder = pattern;
    const auto path = m_folder / "million.ZBu";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(fileBytes.data()),
              static_cast<std::streamsize>(fileBytes.size()));
    out.close();
    // The stream state is checked after close, so a failed open, a short write or a failed flush
    // all leave Doc() null.
    if (!out) return;
    m_doc = std::make_unique<document::CTenrecDoc>(m_sink, m_folder);
    m_doc->SetCapturedFile(path);
    if (!m_doc->OpenCapturedFile()) {
        m_doc.reset();
        return;
    }
    // Worker threads are stopped only after a successful open, before any caller reaches Doc().
    m_doc->StopWorkerThreads();
}

OpenedCapture::~OpenedCapture() {
    // The document goes before the folder it was opened from. An empty m_folder means mkdtemp
    // never succeeded, so nothing is removed.
    m_doc.reset();
    std::error_code ignored;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
}

}  // namespace tenrec::test_support
