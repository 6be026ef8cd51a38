/*
 * Wraps the platform's buffered output file. In ReplaceWhole mode, Create first begins a
 * ReplacingFile and writes to its WritePath instead of the target. Close commits that file into
 * the target's place only when the platform close succeeded and no earlier error is kept. Abandon
 * runs on every close, and also in the destructor when the file was never closed.
 */
#include "app/export_common/export_file.h"

#include <system_error>

#include "platform/win32/error_codes.h"

namespace tenrec::exporting {
namespace {

// The two not-found codes mean a missing folder, and every other code counts as Other.
CreateFailure FailureOf(std::uint32_t errorCode) noexcept {
    if (errorCode == win32::ERROR_FILE_NOT_FOUND || errorCode == win32::ERROR_PATH_NOT_FOUND) {
        return CreateFailure::NotFound;
    }
    return CreateFailure::Other;
}

}  // namespace

ExportFile::~ExportFile() {
    // Removed before the platform file closes, so that nothing half-written takes its place.
    if (m_output) m_output->Abandon();
}

std::optional<CreateFailure> ExportFile::Create(const std::filesystem::path& path, OutputMode mode) {
    m_mode = mode;
    std::filesystem::path writePath = path;
    if (mode == OutputMode::ReplaceWhole) {
        std::error_code prepared;
        m_output = document::ReplacingFile::Begin(path, prepared);
        if (!m_output) {
            // The reason Begin gives is mapped to a Win32 code, with the target path taken into
            // account.
            m_errorCode = win32::Win32ErrorFromPathErrno(prepared.value(), path);
            return FailureOf(m_errorCode);
        }
        writePath = m_output->WritePath();
    }
    if (const std::uint32_t error = m_file.Create(writePath); error != 0) {
        m_output.reset();
        return FailureOf(error);
    }
    return std::nullopt;
}

bool ExportFile::Close() {
    // A file that is not open closes at once with success.
    if (!m_file.IsOpen()) return true;
    const bool written = m_file.Close();
    if (m_output) {
        if (written && m_errorCode == 0) {
            // An export is made again from the capture at will: no waiting for the disk.
            if (const std::error_code error = m_output->Commit(document::ReplaceFlush::Never)) {
                m_errorCode = win32::Win32ErrorFromErrno(error.value());
            }
        }
        m_output->Abandon();
        m_output.reset();
    }
    // ErrorCode prefers the error from preparing or replacing the target over the platform file's
    // own error.
    return ErrorCode() == 0;
}

}  // namespace tenrec::exporting
