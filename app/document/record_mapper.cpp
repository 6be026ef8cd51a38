#include "app/document/record_mapper.h"

#include <array>

#include "app/document/capture_file_header.h"
#include "platform/win32/error_codes.h"

namespace tenrec::document {
namespace {

DataFileOpenError Failed(OpenFailure failure, std::uint32_t error = 0) { return {failure, error}; }

}  // namespace

std::optional<DataFileOpenError> RecordMapper::Open(const std::filesystem::path& path, CaptureInfo& info) {
    Close();
    m_file = win32::CreateFile(path, win32::GENERIC_READ | win32::GENERIC_WRITE, win32::FILE_SHARE_READ,
                               win32::CreationDisposition::OpenExisting);
    if (!m_file) return Failed(OpenFailure::CannotOpen, win32::GetLastError());

    std::uint64_t fileSize = 0;
    if (!win32::GetFileSizeEx(m_file, fileSize)) {
        const std::uint32_t error = win32::GetLastError();
        Close();
        return Failed(OpenFailure::CannotOpen, error);
    }
    switch (CheckCaptureFileSize(fileSize)) {
        case FileSizeCheck::Empty:
            Close();
            return Failed(OpenFailure::Empty);
        case FileSizeCheck::TooShort:
            Close();
            return Failed(OpenFailure::TooShort);
        case FileSizeCheck::Usable:
            break;
    }

    std::array<std::uint8_t, kCaptureHeaderReadSize> header{};
    std::uint32_t got = 0;
    if (!win32::ReadFile(m_file, header, got)) {
        const std::uint32_t error = win32::GetLastError();
        Close();
        return Failed(OpenFailure::HeaderReadFailed, error);
    }
    if (got < header.size()) {
        Close();
        return Failed(OpenFailure::HeaderShortRead);
    }
    if (ReadCaptureHeader(header, info) != HeaderCheck::Accepted) {
        Close();
        return Failed(OpenFailure::HeaderRefused);
    }

    m_mapping = win32::CreateFileMapping(m_file, win32::PAGE_READWRITE);
    if (!m_mapping) {
        const std::uint32_t error = win32::GetLastError();
        Close();
        return Failed(OpenFailure::MappingFailed, error);
    }
    m_view = win32::MapViewOfFile(m_mapping, win32::FILE_MAP_ALL_ACCESS, 0, 0);
    if (!m_view) {
        const std::uint32_t error = win32::GetLastError();
        Close();
        return Failed(OpenFailure::ViewFailed, error);
    }
    m_streamLength = StreamLengthForFileSize(fileSize);
    return std::nullopt;
}

void RecordMapper::Close() noexcept {
    m_view = win32::MappedView();
    m_mapping = win32::FileMapping();
    m_file = win32::FileHandle();
    m_streamLength = 0;
}

std::span<std::uint8_t> RecordMapper::MapRecord(std::uint64_t offset, std::size_t length,
                                                [[maybe_unused]] ViewSlot slot) const noexcept {
    if (offset >= m_streamLength) return {};
    const std::uint64_t available = m_streamLength - offset;
    const std::size_t n = length < available ? length : static_cast<std::size_t>(available);
    return {m_view.Data() + kCaptureHeaderSize + offset, n};
}

std::span<std::uint8_t> RecordMapper::Stream() const noexcept {
    if (m_streamLength == 0) return {};
    return {m_view.Data() + kCaptureHeaderSize, static_cast<std::size_t>(m_streamLength)};
}

void RecordMapper::Prefetch(std::uint64_t offset, std::size_t length) const noexcept {
    const std::span<std::uint8_t> range = MapRecord(offset, length, ViewSlot::List);
    static_cast<void>(win32::PrefetchVirtualMemory(range));
}

bool RecordMapper::FlushStream(std::uint64_t offset, std::size_t length) const {
    if (!m_view || offset >= m_streamLength) return false;
    return win32::FlushViewOfFile(m_view, static_cast<std::size_t>(kCaptureHeaderSize + offset), length);
}

}  // namespace tenrec::document
