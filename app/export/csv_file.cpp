#include "app/export/csv_file.h"

#include <cerrno>

#include "app/document/document_messages.h"
#include "platform/win32/error_codes.h"

namespace tenrec::exporting {
namespace {

// Large enough that a line never goes to the system on its own.
constexpr std::size_t kWriteBufferSize = 1 << 16;

}  // namespace

CsvFile::~CsvFile() {
    if (m_file != nullptr) std::fclose(m_file);
}

std::optional<CreateFailure> CsvFile::Create(const std::filesystem::path& path) {
    // Binary mode: the lines carry their own CR LF, as a text-mode file on Windows writes them.
    m_file = std::fopen(path.c_str(), "wb");
    if (m_file == nullptr) {
        m_errorCode = win32::Win32ErrorFromPathErrno(errno, path);
        if (m_errorCode == win32::ERROR_FILE_NOT_FOUND || m_errorCode == win32::ERROR_PATH_NOT_FOUND) {
            return CreateFailure::NotFound;
        }
        return CreateFailure::Other;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, kWriteBufferSize);
    return std::nullopt;
}

bool CsvFile::Write(std::string_view text) {
    if (m_file == nullptr) return false;
    if (std::fwrite(text.data(), 1, text.size(), m_file) == text.size()) return true;
    m_errorCode = win32::Win32ErrorFromErrno(errno);
    return false;
}

bool CsvFile::Close() {
    if (m_file == nullptr) return true;
    const int result = std::fclose(m_file);
    m_file = nullptr;
    if (result == 0) return true;
    if (m_errorCode == 0) m_errorCode = win32::Win32ErrorFromErrno(errno);
    return false;
}

ExportResult CreateFailedResult(CreateFailure failure, const std::filesystem::path& path) {
    ExportResult result;
    result.status = ExportResult::Status::CreateFailed;
    switch (failure) {
        case CreateFailure::NotFound:
            result.message = document::FileNotFoundMessage(path.string(), document::MessageIcon::None);
            break;
        case CreateFailure::Other:
            break;
    }
    return result;
}

ExportResult WriteFailedResult(const CsvFile& file, std::uint32_t lines) {
    ExportResult result;
    result.status = ExportResult::Status::WriteFailed;
    result.lines = lines;
    result.message = document::Win32ErrorCodeMessage(file.ErrorCode());
    return result;
}

}  // namespace tenrec::exporting
