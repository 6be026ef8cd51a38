#include "app/document/index_files.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/document/view_residency.h"
#include "platform/win32/error_codes.h"
#include "protocol/little_endian.h"

namespace tenrec::document {
namespace {

std::filesystem::path IndexFilePath(const std::filesystem::path& folder, const char* extension) {
    std::string base = folder.string();
    if (!base.empty() && base.back() != '/') base += '/';
    return base + "PktINDEX." + extension;
}

win32::FileHandle CreateIndexFile(const std::filesystem::path& path) {
    return win32::CreateFile(path, win32::GENERIC_READ | win32::GENERIC_WRITE, win32::FILE_SHARE_READ,
                             win32::CreationDisposition::CreateAlways,
                             win32::FILE_ATTRIBUTE_TEMPORARY | win32::FILE_FLAG_DELETE_ON_CLOSE);
}

// The blocks are u32 arrays in memory; the host is little-endian (protocol/little_endian.h),
// so their bytes are the file's bytes.
std::span<const std::uint8_t> BlockBytes(IndexBlock block) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(block.data()), kIndexBlockBytes};
}

bool WriteBlock(const win32::FileHandle& file, IndexBlock block) {
    std::uint32_t written = 0;
    return win32::WriteFile(file, BlockBytes(block), written) && written == kIndexBlockBytes;
}

bool ReadBlock(const win32::FileHandle& file, std::uint32_t k, std::span<std::uint32_t> block) {
    const std::uint64_t at = std::uint64_t{k} * kIndexBlockBytes;
    if (!win32::SetFilePointerEx(file, static_cast<std::int64_t>(at), win32::MoveMethod::Begin)) return false;
    std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(block.data()), kIndexBlockBytes);
    std::uint32_t got = 0;
    return win32::ReadFile(file, bytes, got) && got == kIndexBlockBytes;
}

}  // namespace

IndexFiles::IndexFiles(std::filesystem::path folder)
    : m_offsetPath(IndexFilePath(folder, "PIX")), m_numberPath(IndexFilePath(folder, "PNO")) {}

std::optional<IndexFileError> IndexFiles::Create() {
    Close();
    m_offsetFile = CreateIndexFile(m_offsetPath);
    if (!m_offsetFile) return IndexFileError{m_offsetPath, win32::GetLastError()};
    m_numberFile = CreateIndexFile(m_numberPath);
    if (!m_numberFile) {
        const IndexFileError error{m_numberPath, win32::GetLastError()};
        Close();
        return error;
    }
    return std::nullopt;
}

std::optional<IndexFileError> IndexFiles::AppendBlocks(IndexBlock offsets, IndexBlock numbers) {
    if (!WriteBlock(m_offsetFile, offsets)) return IndexFileError{m_offsetPath, win32::GetLastError()};
    if (!WriteBlock(m_numberFile, numbers)) return IndexFileError{m_numberPath, win32::GetLastError()};
    m_bytesWritten += kIndexBlockBytes;
    return std::nullopt;
}

void IndexFiles::Finish() {
    // No flush to disk: the files are read back through the system's cache and deleted on
    // close, and forcing 8 bytes per listed packet out to the disk would cost more than the
    // whole scan of the capture.
    if (m_bytesWritten == 0) return;
    auto map = [this](const win32::FileHandle& file) {
        MappedFile mapped;
        mapped.mapping = win32::CreateFileMapping(file, win32::PAGE_READONLY);
        if (mapped.mapping) mapped.view = win32::MapViewOfFile(mapped.mapping, win32::FILE_MAP_READ, 0, 0);
        if (mapped.view && mapped.view.Size() < m_bytesWritten) mapped = MappedFile{};
        return mapped;
    };
    m_offsetMap = map(m_offsetFile);
    m_numberMap = map(m_numberFile);
    if (!m_offsetMap.view || !m_numberMap.view) {
        m_offsetMap = MappedFile{};
        m_numberMap = MappedFile{};
        return;
    }
    m_window.store(kNoWindow, std::memory_order_relaxed);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> IndexFiles::MappedEntry(
    std::uint32_t row) const noexcept {
    const std::uint64_t at = std::uint64_t{row} * sizeof(std::uint32_t);
    if (!m_offsetMap.view || at + sizeof(std::uint32_t) > m_bytesWritten) return std::nullopt;
    MoveWindow(at / kEntryWindowBytes);
    return std::pair{protocol::LoadLe<std::uint32_t>(m_offsetMap.view.Data() + at),
                     protocol::LoadLe<std::uint32_t>(m_numberMap.view.Data() + at)};
}

std::size_t IndexFiles::MappedEntries(std::uint32_t row, std::span<std::uint32_t> offsets,
                                      std::span<std::uint32_t> numbers) const noexcept {
    const std::uint64_t at = std::uint64_t{row} * sizeof(std::uint32_t);
    if (!m_offsetMap.view || at + sizeof(std::uint32_t) > m_bytesWritten) return 0;
    const std::uint64_t window = at / kEntryWindowBytes;
    const std::uint64_t end = std::min<std::uint64_t>(m_bytesWritten, (window + 1) * kEntryWindowBytes);
    const std::size_t count = std::min<std::size_t>(
        {offsets.size(), numbers.size(), static_cast<std::size_t>((end - at) / sizeof(std::uint32_t))});
    MoveWindow(window);
    // Host order is little-endian (protocol/little_endian.h): the files' bytes are the values.
    std::memcpy(offsets.data(), m_offsetMap.view.Data() + at, count * sizeof(std::uint32_t));
    std::memcpy(numbers.data(), m_numberMap.view.Data() + at, count * sizeof(std::uint32_t));
    return count;
}

void IndexFiles::MoveWindow(std::uint64_t window) const noexcept {
    // The files were just written and sit in the cache: a window of rows is mapped in one
    // call, which spares a fault every few pages, and the window left is given back, so that
    // a sweep over every row keeps one window resident, however many rows there are. Readers
    // on two threads can only make a window be mapped or given back once more.
    const auto wanted = static_cast<std::int64_t>(window);
    if (m_window.load(std::memory_order_relaxed) == wanted) return;
    const std::int64_t previous = m_window.exchange(wanted, std::memory_order_relaxed);
    if (previous == wanted) return;
    const auto part = [](const MappedFile& file, std::int64_t w) {
        const auto start = static_cast<std::size_t>(w) * kEntryWindowBytes;
        const std::size_t size = file.view.Size();
        return start < size ? file.view.Bytes().subspan(start, std::min(kEntryWindowBytes, size - start))
                            : std::span<const std::uint8_t>{};
    };
    if (previous != kNoWindow) {
        ReleaseResidentPages(part(m_offsetMap, previous));
        ReleaseResidentPages(part(m_numberMap, previous));
    }
    static_cast<void>(win32::PrefetchVirtualMemory(part(m_offsetMap, wanted)));
    static_cast<void>(win32::PrefetchVirtualMemory(part(m_numberMap, wanted)));
}

bool IndexFiles::ReadBlocks(std::uint32_t k, std::span<std::uint32_t, kIndexBlockEntries> offsets,
                            std::span<std::uint32_t, kIndexBlockEntries> numbers) const {
    if (std::uint64_t{k} * kIndexBlockBytes >= m_bytesWritten) return false;
    return ReadBlock(m_offsetFile, k, offsets) && ReadBlock(m_numberFile, k, numbers);
}

void IndexFiles::Close() noexcept {
    m_window.store(kNoWindow, std::memory_order_relaxed);
    m_offsetMap = MappedFile{};
    m_numberMap = MappedFile{};
    m_offsetFile = win32::FileHandle();
    m_numberFile = win32::FileHandle();
    m_bytesWritten = 0;
}

}  // namespace tenrec::document
