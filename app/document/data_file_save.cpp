#include "app/document/data_file_save.h"

#include <algorithm>
#include <limits>

#include "app/document/capture_file_header.h"
#include "app/document/document_messages.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/files.h"

namespace tenrec::document {
namespace {

bool ReportCreateFailure(DocumentSink& sink, const std::filesystem::path& path) {
    const std::uint32_t error = win32::GetLastError();
    if (error == win32::ERROR_FILE_NOT_FOUND || error == win32::ERROR_PATH_NOT_FOUND) {
        sink.ShowMessage(FileNotFoundMessage(path.string(), MessageIcon::None));
        return false;
    }
    sink.ShowMessage(Win32ErrorCodeMessage(error));
    sink.ShowMessage(SaveFailedMessage(path.string(), FileExceptionCauseFor(error)));
    return false;
}

bool ReportWriteFailure(DocumentSink& sink, const std::filesystem::path& path, std::uint32_t error) {
    sink.ShowMessage(Win32ErrorCodeMessage(error));
    sink.ShowMessage(SaveErrorMessage(path.string(), FileExceptionCauseFor(error)));
    return false;
}

bool WriteAll(const win32::FileHandle& file, std::span<const std::uint8_t> bytes) {
    std::uint32_t written = 0;
    return win32::WriteFile(file, bytes, written) && written == bytes.size();
}

}  // namespace

bool SaveDataFile(const std::filesystem::path& path, const RecordMapper& mapper, CaptureInfo& info,
                  DocumentSink& sink, std::uint64_t& streamLength) {
    if (!mapper.IsOpen()) return false;
    const std::uint64_t length = mapper.StreamLength();
    streamLength = length;
    if (length == 0) {
        sink.ShowMessage(EmptyDataMessage());
        return false;
    }

    win32::FileHandle file =
        win32::CreateFile(path, win32::GENERIC_WRITE, 0, win32::CreationDisposition::CreateAlways);
    if (!file) return ReportCreateFailure(sink, path);

    // The header's length fields are 32-bit: a longer stream is still written whole, and
    // readers take its length from the file size.
    const auto headerLength = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(length, std::numeric_limits<std::uint32_t>::max()));
    const auto header = BuildCaptureHeader(info, headerLength);
    if (!WriteAll(file, header)) return ReportWriteFailure(sink, path, win32::GetLastError());

    for (std::uint64_t offset = 0; offset < length; offset += kSavePieceSize) {
        const std::span<const std::uint8_t> piece = mapper.MapRecord(offset, kSavePieceSize, ViewSlot::List);
        if (piece.empty()) return ReportWriteFailure(sink, path, win32::ERROR_READ_FAULT);
        if (!WriteAll(file, piece)) return ReportWriteFailure(sink, path, win32::GetLastError());
    }
    if (!win32::CloseHandle(file)) return ReportWriteFailure(sink, path, win32::GetLastError());
    return true;
}

}  // namespace tenrec::document
