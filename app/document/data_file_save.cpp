#include "app/document/data_file_save.h"

#include <algorithm>
#include <limits>

#include "app/document/capture_file_header.h"
#include "app/document/document_messages.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/files.h"

namespace tenrec::document {

CaptureFileWriter::~CaptureFileWriter() {
    if (m_file) static_cast<void>(win32::CloseHandle(m_file));
    // m_output removes a file that was not put in place.
}

bool CaptureFileWriter::Create() {
    std::error_code prepared;
    m_output = ReplacingFile::Begin(m_path, prepared);
    std::uint32_t error = 0;
    if (m_output) {
        // Readable as well: after a failure the bytes written can be kept elsewhere.
        m_file = win32::CreateFile(m_output->WritePath(), win32::GENERIC_READ | win32::GENERIC_WRITE, 0,
                                   win32::CreationDisposition::CreateAlways);
        if (m_file) return true;
        error = win32::GetLastError();
        m_output.reset();
    } else {
        error = win32::Win32ErrorFromPathErrno(prepared.value(), m_path);
    }
    if (error == win32::ERROR_FILE_NOT_FOUND || error == win32::ERROR_PATH_NOT_FOUND) {
        m_sink.ShowMessage(FileNotFoundMessage(m_path.string(), MessageIcon::None));
        return false;
    }
    m_sink.ShowMessage(Win32ErrorCodeMessage(error));
    m_sink.ShowMessage(SaveFailedMessage(m_path.string(), FileExceptionCauseFor(error)));
    return false;
}

bool CaptureFileWriter::WriteHeader(CaptureInfo& info, std::uint64_t streamLength) {
    // The header's length fields are 32-bit: a longer stream is still written whole, and
    // readers take its length from the file size.
    const auto headerLength = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(streamLength, std::numeric_limits<std::uint32_t>::max()));
    const auto header = BuildCaptureHeader(info, headerLength);
    std::uint32_t written = 0;
    if (!win32::WriteFile(m_file, header, written) || written != header.size()) {
        return Fail(win32::GetLastError());
    }
    m_headerWritten = true;
    return true;
}

bool CaptureFileWriter::Write(std::span<const std::uint8_t> bytes) {
    std::uint32_t written = 0;
    if (win32::WriteFile(m_file, bytes, written) && written == bytes.size()) {
        m_streamWritten += bytes.size();
        return true;
    }
    return Fail(win32::GetLastError());
}

bool CaptureFileWriter::Fail(std::uint32_t error) {
    m_sink.ShowMessage(Win32ErrorCodeMessage(error));
    m_sink.ShowMessage(SaveErrorMessage(m_path.string(), FileExceptionCauseFor(error)));
    // The file stays open until it is taken or the writer ends: what it holds may yet be kept.
    return false;
}

bool CaptureFileWriter::Close() {
    if (!m_file || !m_output) return Fail(win32::ERROR_INVALID_HANDLE);
    // Put in place while still open: if that fails, the bytes can still be read back.
    if (const std::error_code error = m_output->Commit()) {
        return Fail(win32::Win32ErrorFromErrno(error.value()));
    }
    m_output.reset();
    if (win32::CloseHandle(m_file)) return true;
    return Fail(win32::GetLastError());
}

CaptureFileWriter::Unfinished CaptureFileWriter::TakeUnfinished() {
    Unfinished unfinished;
    unfinished.file = std::move(m_file);
    m_file = win32::FileHandle();
    unfinished.headerWritten = m_headerWritten;
    unfinished.streamWritten = m_streamWritten;
    if (m_output) {
        unfinished.inPlace = m_output->InPlace();
        unfinished.path = m_output->Release();
    }
    m_output.reset();
    return unfinished;
}

bool SaveDataFile(const std::filesystem::path& path, const RecordMapper& mapper, CaptureInfo& info,
                  DocumentSink& sink, std::uint64_t& streamLength, const SaveProgress& progress) {
    if (!mapper.IsOpen()) return false;
    const std::uint64_t length = mapper.StreamLength();
    streamLength = length;
    if (length == 0) {
        sink.ShowMessage(EmptyDataMessage());
        return false;
    }

    CaptureFileWriter writer(path, sink);
    if (!writer.Create()) return false;
    if (!writer.WriteHeader(info, length)) return false;
    for (std::uint64_t offset = 0; offset < length; offset += kSavePieceSize) {
        // The unfinished file goes with the writer; the target stays as it was.
        if (progress.cancel != nullptr && progress.cancel->load(std::memory_order_relaxed)) return false;
        const std::span<const std::uint8_t> piece = mapper.MapRecord(offset, kSavePieceSize, ViewSlot::List);
        if (piece.empty()) return writer.Fail(win32::ERROR_READ_FAULT);
        if (!writer.Write(piece)) return false;
        if (progress.report) progress.report(offset + piece.size(), length);
    }
    return writer.Close();
}

}  // namespace tenrec::document
