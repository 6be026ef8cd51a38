/*
 * Writes capture data files through CaptureFileWriter and saves the open data file with it. Its
 * bytes go to a ReplacingFile beside the target that Close commits, unless the file is written in
 * place. Stream bytes reach the file directly (Write) or through a buffer that Flush empties
 * before any direct write or close, so the file keeps the order given. m_streamWritten counts only
 * whole successful writes and sets the length in a header written last. Each failure goes through
 * Report, leaving the file open for TakeUnfinished.
 */
#include "app/document/data_file_save.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "app/document/capture_file_header.h"
#include "app/document/document_messages.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/files.h"

namespace tenrec::document {

namespace {

/// The save's messages: message 120 for a missing folder, else the Win32 error box with
/// message 117 when the file cannot be created, " File SAVE ERROR!!" for the rest.
WriteFailureReport SaveMessages(const std::filesystem::path& path, DocumentSink& sink) {
    // The path is copied but the sink is held by reference, so the sink must outlive the writer. A
    // missing file or folder at creation shows only message 120. Other failures show the Win32
    // error box, then message 117 at creation or the save error for later steps.
    return [path, &sink](WriteStep step, std::uint32_t error) {
        if (step == WriteStep::Create &&
            (error == win32::ERROR_FILE_NOT_FOUND || error == win32::ERROR_PATH_NOT_FOUND)) {
            sink.ShowMessage(FileNotFoundMessage(path.string(), MessageIcon::None));
            return;
        }
        sink.ShowMessage(Win32ErrorCodeMessage(error));
        if (step == WriteStep::Create) {
            sink.ShowMessage(SaveFailedMessage(path.string(), FileExceptionCauseFor(error)));
        } else {
            sink.ShowMessage(SaveErrorMessage(path.string(), FileExceptionCauseFor(error)));
        }
    };
}

// The header's length fields are 32-bit: a longer stream is still written whole, and readers
// take its length from the file size.
std::array<std::uint8_t, kCaptureHeaderSize> HeaderFor(CaptureInfo& info, std::uint64_t streamLength) {
    // A 5 GiB stream gives the header 0xFFFFFFFF, not the low 32 bits of its length.
    return BuildCaptureHeader(info, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                        streamLength, std::numeric_limits<std::uint32_t>::max())));
}

}  // namespace

CaptureFileWriter::CaptureFileWriter(const std::filesystem::path& path, DocumentSink& sink)
    : m_path(path), m_report(SaveMessages(path, sink)) {}

CaptureFileWriter::CaptureFileWriter(const std::filesystem::path& path, WriteFailureReport report)
    : m_path(path), m_report(std::move(report)) {}

CaptureFileWriter::~CaptureFileWriter() {
    // The handle is closed here, before the members are destroyed, so m_output's cleanup runs with
    // the file already closed.
    if (m_file) static_cast<void>(win32::CloseHandle(m_file));
    // m_output removes a file that was not put in place.
}

// Always returns false, so a failing step can return its result directly.
bool CaptureFileWriter::Report(WriteStep step, std::uint32_t error) {
    if (m_report) m_report(step, error);
    // The file stays open until it is taken or the writer ends: what it holds may yet be kept.
    return false;
}

bool CaptureFileWriter::Create() {
    std::error_code prepared;
    m_output = ReplacingFile::Begin(m_path, prepared);
    // The failed preparation's errno becomes a Win32 code for the same report as a failed
    // CreateFile.
    if (!m_output) return Report(WriteStep::Create, win32::Win32ErrorFromPathErrno(prepared.value(), m_path));
    // Readable as well: after a failure the bytes written can be kept elsewhere. A device
    // written in place is opened as it is: it has nothing to truncate.
    m_file = win32::CreateFile(m_output->WritePath(), win32::GENERIC_READ | win32::GENERIC_WRITE, 0,
                               m_output->InPlace() ? win32::CreationDisposition::OpenExisting
                                                   : win32::CreationDisposition::CreateAlways);
    if (m_file) return true;
    // The error is read before m_output.reset(), whose cleanup could change the thread's last
    // error.
    const std::uint32_t error = win32::GetLastError();
    m_output.reset();
    return Report(WriteStep::Create, error);
}

bool CaptureFileWriter::OpenExisting() {
    m_file = win32::CreateFile(m_path, win32::GENERIC_READ | win32::GENERIC_WRITE, 0,
                               win32::CreationDisposition::OpenExisting);
    if (!m_file) return Report(WriteStep::Create, win32::GetLastError());
    // With no m_output, Close only closes this file and the destructor leaves it where it is.
    m_inPlace = true;
    return true;
}

void CaptureFileWriter::Adopt(Unfinished& unfinished) {
    m_file = std::move(unfinished.file);
    // The source is left with an invalid handle so that only this writer closes the file; m_path
    // stays this writer's own.
    unfinished.file = win32::FileHandle();
    m_headerWritten = unfinished.headerWritten;
    m_streamWritten = unfinished.streamWritten;
    m_inPlace = true;
}

bool CaptureFileWriter::CutStream(std::uint64_t streamLength) {
    if (!m_file) return false;
    m_buffer.clear();
    // With 1000 stream bytes kept, the file ends at kCaptureHeaderSize + 1000 and later writes
    // start there. The buffer was cleared first so its bytes cannot land after the cut.
    if (!win32::SetFilePointerEx(m_file, static_cast<std::int64_t>(kCaptureHeaderSize + streamLength),
                                 win32::MoveMethod::Begin) ||
        !win32::SetEndOfFile(m_file)) {
        return Report(WriteStep::Write, win32::GetLastError());
    }
    m_streamWritten = streamLength;
    return true;
}

bool CaptureFileWriter::WriteNow(std::span<const std::uint8_t> bytes, WriteStep step) {
    std::uint32_t written = 0;
    // A short write counts as a failure just as a failed call does.
    if (win32::WriteFile(m_file, bytes, written) && written == bytes.size()) return true;
    return Report(step, win32::GetLastError());
}

bool CaptureFileWriter::WriteHeader(CaptureInfo& info, std::uint64_t streamLength) {
    if (!WriteNow(HeaderFor(info, streamLength), WriteStep::Write)) return false;
    m_headerWritten = true;
    return true;
}

bool CaptureFileWriter::ReserveHeader() {
    // Zeros fill the room, and m_headerWritten stays false until CloseWithHeader writes the real
    // header.
    const std::vector<std::uint8_t> room(kCaptureHeaderSize, 0);
    return WriteNow(room, WriteStep::Write);
}

bool CaptureFileWriter::Write(std::span<const std::uint8_t> bytes) {
    // Flushing first keeps buffered bytes ahead of these; the count grows only once both writes
    // succeed.
    if (!Flush() || !WriteNow(bytes, WriteStep::Write)) return false;
    m_streamWritten += bytes.size();
    return true;
}

bool CaptureFileWriter::Flush() {
    if (m_buffer.empty()) return true;
    if (!WriteNow(m_buffer, WriteStep::Write)) return false;
    m_streamWritten += m_buffer.size();
    m_buffer.clear();
    return true;
}

bool CaptureFileWriter::Append(std::span<const std::uint8_t> bytes) {
    if (!m_file) return false;
    // With 200000 bytes buffered, appending 100000 exceeds 262144, so the 200000 are flushed and
    // the 100000 buffered. A span of 262144 bytes or more goes straight to Write after that flush.
    if (m_buffer.size() + bytes.size() > kSavePieceSize && !Flush()) return false;
    if (bytes.size() >= kSavePieceSize) return Write(bytes);
    if (m_buffer.capacity() < kSavePieceSize) m_buffer.reserve(kSavePieceSize);
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    return true;
}

bool CaptureFileWriter::Fail(std::uint32_t error) { return Report(WriteStep::Write, error); }

bool CaptureFileWriter::Close() {
    // A writer with neither a replacing file nor an in-place file has nothing to close; this is
    // reported as an invalid handle.
    if (!m_file || (!m_output && !m_inPlace)) return Report(WriteStep::Close, win32::ERROR_INVALID_HANDLE);
    if (!Flush()) return false;
    // Put in place while still open: if that fails, the bytes can still be read back.
    if (m_output) {
        if (const std::error_code error = m_output->Commit()) {
            return Report(WriteStep::Close, win32::Win32ErrorFromErrno(error.value()));
        }
        // Once committed, the replacing file is dropped so that nothing later removes the target.
        m_output.reset();
    }
    if (win32::CloseHandle(m_file)) return true;
    return Report(WriteStep::Close, win32::GetLastError());
}

bool CaptureFileWriter::CloseWithHeader(CaptureInfo& info) {
    if (!m_file || !Flush()) return false;
    if (!win32::SetFilePointerEx(m_file, 0, win32::MoveMethod::Begin)) {
        return Report(WriteStep::Header, win32::GetLastError());
    }
    // After Flush, m_streamWritten covers every stream byte given, so the header's length is
    // complete.
    if (!WriteNow(HeaderFor(info, m_streamWritten), WriteStep::Header)) return false;
    m_headerWritten = true;
    return Close();
}

CaptureFileWriter::Unfinished CaptureFileWriter::TakeUnfinished() {
    Unfinished unfinished;
    unfinished.file = std::move(m_file);
    m_file = win32::FileHandle();
    unfinished.headerWritten = m_headerWritten;
    unfinished.streamWritten = m_streamWritten;
    // Without a replacing file, path stays empty.
    if (m_output) {
        unfinished.inPlace = m_output->InPlace();
        unfinished.path = m_output->Release();
    }
    // With m_file moved out and m_output dropped, the destructor has nothing left to close or
    // remove.
    m_output.reset();
    return unfinished;
}

std::vector<std::uint8_t> CaptureFileImage(CaptureInfo& info, std::span<const std::uint8_t> stream) {
    const auto header = HeaderFor(info, stream.size());
    std::vector<std::uint8_t> file;
    file.reserve(header.size() + stream.size());
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

bool WriteFromOpenDataFile(const std::filesystem::path& path, const RecordMapper& mapper, CaptureInfo& info,
                           DocumentSink& sink, std::uint64_t& streamLength, const SaveProgress& progress) {
    if (!mapper.IsOpen()) return false;
    const std::uint64_t length = mapper.StreamLength();
    // streamLength is set before the empty check, so an empty stream reports 0.
    streamLength = length;
    if (length == 0) {
        sink.ShowMessage(EmptyDataMessage());
        return false;
    }

    CaptureFileWriter writer(path, sink);
    if (!writer.Create()) return false;
    if (!writer.WriteHeader(info, length)) return false;
    // Each pass maps up to kSavePieceSize bytes through the list slot, so memory stays at one
    // piece whatever the length.
    for (std::uint64_t offset = 0; offset < length; offset += kSavePieceSize) {
        // The unfinished file goes with the writer; the target stays as it was.
        if (progress.cancel != nullptr && progress.cancel->load(std::memory_order_relaxed)) return false;
        const std::span<const std::uint8_t> piece = mapper.MapRecord(offset, kSavePieceSize, ViewSlot::List);
        // A piece that cannot be mapped is reported as a read fault through the writer's messages.
        if (piece.empty()) return writer.Fail(win32::ERROR_READ_FAULT);
        if (!writer.Write(piece)) return false;
        // done counts the bytes through this piece, so a 300000-byte stream reports 262144 and
        // then 300000.
        if (progress.report) progress.report(offset + piece.size(), length);
    }
    return writer.Close();
}

}  // namespace tenrec::document
