/*
 * Opens a capture data file, checks its size and header, and then either maps the whole file
 * read-write (Open) or leaves it unmapped and reads it through the file (OpenInPlace). Mapped
 * requests come from StreamRange, and MoveWindow then shifts the asking slot's window, giving back
 * pages no window covers and populating ahead on a forward step. Unmapped requests go through
 * BufferedRange, which refills a per-slot buffer with ReadStream. ReadStream serialises the shared
 * file position and lays any stored cut over what it read. Opening, closing and cutting all bump
 * the generation, so copies of bytes held by callers are read again.
 */
#include "app/document/record_mapper.h"

#include <algorithm>
#include <array>

#include "app/document/capture_file_header.h"
#include "app/document/view_residency.h"
#include "platform/win32/error_codes.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::document {
namespace {

// The system error is zero when the failure comes from a check rather than from a call.
DataFileOpenError Failed(OpenFailure failure, std::uint32_t error = 0) { return {failure, error}; }

}  // namespace

std::optional<DataFileOpenError> RecordMapper::OpenAndReadHeader(const std::filesystem::path& path,
                                                                 CaptureInfo& info, bool writable) {
    // Closing first means no earlier file stays open. Every failure path below closes again, so
    // nothing is left half-open.
    Close();
    const std::uint32_t access = writable ? win32::GENERIC_READ | win32::GENERIC_WRITE : win32::GENERIC_READ;
    m_file =
        win32::CreateFile(path, access, win32::FILE_SHARE_READ, win32::CreationDisposition::OpenExisting);
    if (!m_file) return Failed(OpenFailure::CannotOpen, win32::GetLastError());

    std::uint64_t fileSize = 0;
    // The size is checked before the header is read, so an empty or too-short file is reported as
    // such and not as a short header read.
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
    // A freshly opened handle is positioned at the start, so this reads the header at file offset
    // 0.
    if (!win32::ReadFile(m_file, header, got)) {
        const std::uint32_t error = win32::GetLastError();
        Close();
        return Failed(OpenFailure::HeaderReadFailed, error);
    }
    // A short read is its own failure, with no system error to report.
    if (got < header.size()) {
        Close();
        return Failed(OpenFailure::HeaderShortRead);
    }
    if (ReadCaptureHeader(header, info) != HeaderCheck::Accepted) {
        Close();
        return Failed(OpenFailure::HeaderRefused);
    }
    // The stream length is set only once the header is accepted, so any failed open leaves the
    // zero that Close set.
    m_streamLength = StreamLengthForFileSize(fileSize);
    return std::nullopt;
}

std::optional<DataFileOpenError> RecordMapper::Open(const std::filesystem::path& path, CaptureInfo& info) {
    if (auto error = OpenAndReadHeader(path, info, true)) return error;
    // The mapping and the view are writable, so that marks and cuts written through records change
    // the file itself.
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
    // ResetWindows is needed because Close ran before the view existed. NoteChange invalidates
    // anything buffered from an earlier file.
    ResetWindows();
    NoteChange();
    return std::nullopt;
}

std::optional<DataFileOpenError> RecordMapper::OpenInPlace(const std::filesystem::path& path,
                                                           CaptureInfo& info) {
    if (auto error = OpenAndReadHeader(path, info, false)) return error;
    // With no view, InPlace() is true, which sends every MapRecord to BufferedRange.
    NoteChange();
    return std::nullopt;
}

void RecordMapper::Close() noexcept {
    // The generation is bumped first, so readers comparing it treat anything they copied from this
    // file as stale.
    NoteChange();
    ResetWindows();
    m_view = win32::MappedView();
    m_mapping = win32::FileMapping();
    m_file = win32::FileHandle();
    m_streamLength = 0;
    m_cut.reset();
    for (SlotBuffer& buffer : m_slotBuffers) buffer = SlotBuffer{};
}

std::span<std::uint8_t> RecordMapper::MapRecord(std::uint64_t offset, std::size_t length,
                                                ViewSlot slot) const noexcept {
    // In-place files never touch the window bookkeeping. Mapped windows track file offsets, hence
    // the header size added, and an empty range moves nothing.
    if (InPlace()) return BufferedRange(offset, length, slot);
    const std::span<std::uint8_t> range = StreamRange(offset, length);
    if (!range.empty()) MoveWindow(slot, kCaptureHeaderSize + offset);
    return range;
}

void RecordMapper::MoveWindow(ViewSlot slot, std::uint64_t fileOffset) const noexcept {
    // For example, file offset 20 MiB with 8 MiB blocks falls in block 2.
    const auto block = static_cast<std::int64_t>(fileOffset / kViewBlock);
    const auto index = static_cast<std::size_t>(slot);
    std::atomic<std::int64_t>& window = m_windowBlock[index];
    // The relaxed load skips the common case of staying in the same block. The exchange then
    // decides which thread actually moves the window, so only one of them gives back the old
    // blocks.
    if (window.load(std::memory_order_relaxed) == block) return;
    const std::int64_t previous = window.exchange(block, std::memory_order_relaxed);
    if (previous == block) return;
    const std::uint64_t fileSize = m_view.Size();
    if (previous != kNoBlock) {
        // Releases blocks previous-1 to previous+3, the same span InSomeWindow counts as covered;
        // leaving window 5 considers blocks 4 to 8. It skips any block another window still
        // covers, including this slot's new window, which the exchange has already stored.
        for (std::int64_t b = std::max<std::int64_t>(previous - 1, 0); b < previous + kBlocksPerWindow; ++b) {
            const auto start = static_cast<std::uint64_t>(b) * kViewBlock;
            if (start >= fileSize) break;
            if (InSomeWindow(b)) continue;
            // The file's last block may be shorter than kViewBlock.
            const auto length = static_cast<std::size_t>(std::min(kViewBlock, fileSize - start));
            ReleaseResidentPages({m_view.Data() + start, length});
        }
    }
    // A sweep maps the block after the one it enters in one call instead of a fault every few
    // pages, so that what it reads next, and the lines it asks for ahead, are mapped already;
    // a jump elsewhere maps only what it touches.
    const auto populate = [&](std::int64_t b) {
        const auto start = static_cast<std::uint64_t>(b) * kViewBlock;
        if (start >= fileSize) return;
        const auto length = static_cast<std::size_t>(std::min(kViewBlock, fileSize - start));
        static_cast<void>(win32::PrefetchVirtualMemory({m_view.Data() + start, length}));
    };
    std::atomic<std::int64_t>& populated = m_populatedBlock[index];
    // First request since a reset: this block and the next are populated, and the next is recorded
    // as already done.
    if (previous == kNoBlock) {
        populate(block);
        populate(block + 1);
        populated.store(block + 1, std::memory_order_relaxed);
    } else if (block == previous + 1 &&
               populated.exchange(block + 1, std::memory_order_relaxed) != block + 1) {
        populate(block + 1);
    }
}

bool RecordMapper::InSomeWindow(std::int64_t block) const noexcept {
    // A window keeps the block before it too, so that a reader looking a few rows ahead
    // across a block boundary does not give back the block it still reads.
    for (const std::atomic<std::int64_t>& window : m_windowBlock) {
        const std::int64_t first = window.load(std::memory_order_relaxed);
        // A window starting at block 5 covers blocks 4 to 8.
        if (first != kNoBlock && first - 1 <= block && block < first + kBlocksPerWindow) return true;
    }
    return false;
}

// kNoBlock means both "no window" and "nothing populated", so each slot's next MoveWindow takes
// its first-request path.
void RecordMapper::ResetWindows() noexcept {
    for (std::atomic<std::int64_t>& window : m_windowBlock) window.store(kNoBlock, std::memory_order_relaxed);
    for (std::atomic<std::int64_t>& block : m_populatedBlock)
        block.store(kNoBlock, std::memory_order_relaxed);
}

std::span<std::uint8_t> RecordMapper::Stream() const noexcept {
    if (m_streamLength == 0) return {};
    return {m_view.Data() + kCaptureHeaderSize, static_cast<std::size_t>(m_streamLength)};
}

std::span<std::uint8_t> RecordMapper::StreamRange(std::uint64_t offset, std::size_t length) const noexcept {
    // The length is cut at the stream's end: with a 100-byte stream, offset 90 and length 20 give
    // 10 bytes. With no view, the result is empty.
    if (!m_view || offset >= m_streamLength) return {};
    const std::uint64_t available = m_streamLength - offset;
    const std::size_t n = length < available ? length : static_cast<std::size_t>(available);
    return {m_view.Data() + kCaptureHeaderSize + offset, n};
}

void RecordMapper::Prefetch(std::uint64_t offset, std::size_t length) const noexcept {
    // Unlike MapRecord, this moves no slot's window.
    static_cast<void>(win32::PrefetchVirtualMemory(StreamRange(offset, length)));
}

void RecordMapper::PrefetchLines(std::uint64_t offset, std::size_t length) const noexcept {
    constexpr std::size_t kCacheLine = 64;
    const std::span<std::uint8_t> range = StreamRange(offset, length);
    // One processor prefetch per 64 bytes of the range.
    for (std::size_t at = 0; at < range.size(); at += kCacheLine) __builtin_prefetch(range.data() + at);
}

std::size_t RecordMapper::ReadStream(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    if (!m_file || offset >= m_streamLength) return 0;
    const std::uint64_t available = m_streamLength - offset;
    // The buffer is trimmed to the stream's end, so the count returned never passes it.
    if (buffer.size() > available) buffer = buffer.first(static_cast<std::size_t>(available));
    // The lock covers the seek and every read, because the file position is shared; another thread
    // seeking in between would make this read from the wrong place.
    const std::lock_guard lock(m_readMutex);
    if (!win32::SetFilePointerEx(m_file, static_cast<std::int64_t>(kCaptureHeaderSize + offset),
                                 win32::MoveMethod::Begin)) {
        return 0;
    }
    // The count read comes back in 32 bits, so large buffers are read in pieces of at most 1 GiB.
    constexpr std::size_t kLargestRead = std::size_t{1} << 30;
    std::size_t done = 0;
    while (done < buffer.size()) {
        std::uint32_t got = 0;
        const std::span<std::uint8_t> rest =
            buffer.subspan(done, std::min(buffer.size() - done, kLargestRead));
        // A failed call, or zero bytes when the file ends early, stops the loop; `done` then holds
        // what was actually read.
        if (!win32::ReadFile(m_file, rest, got) || got == 0) break;
        done += got;
    }
    // Still under the lock that StoreCut takes, and laid over only the bytes actually read.
    OverlayCut(offset, buffer.first(done));
    return done;
}

std::span<std::uint8_t> RecordMapper::BufferedRange(std::uint64_t offset, std::size_t length,
                                                    ViewSlot slot) const {
    if (offset >= m_streamLength) return {};
    const std::uint64_t available = m_streamLength - offset;
    const std::size_t n = length < available ? length : static_cast<std::size_t>(available);
    SlotBuffer& buffer = m_slotBuffers[static_cast<std::size_t>(slot)];
    const std::uint64_t generation = Generation();
    // Reuse needs the same generation and the whole requested range inside the filled bytes.
    // `filled == 0` also catches a buffer that was never filled.
    if (buffer.generation != generation || buffer.filled == 0 || offset < buffer.base ||
        offset + n > buffer.base + buffer.filled) {
        // The window a view would start at: the same request always lands at the same place.
        const std::uint64_t base = offset / kInPlaceWindow * kInPlaceWindow;
        // With offset 3.5 MiB and n of 1 MiB: base is 3 MiB, and 1.5 MiB rounds up to wanted = 2
        // MiB. The floor of two windows also gives 2 MiB.
        const std::uint64_t wanted =
            (offset + n - base + kInPlaceWindow - 1) / kInPlaceWindow * kInPlaceWindow;
        const auto size = static_cast<std::size_t>(std::max(wanted, 2 * kInPlaceWindow));
        // The buffer only grows. A refill overwrites the bytes an earlier call returned.
        if (buffer.bytes.size() < size) buffer.bytes.resize(size);
        buffer.generation = generation;
        buffer.base = base;
        buffer.filled = ReadStream(base, buffer.bytes);
        // A file shortened under the document: what is gone is no record.
        if (offset + n > buffer.base + buffer.filled) return {};
    }
    return {buffer.bytes.data() + (offset - buffer.base), n};
}

void RecordMapper::StoreCut(std::uint64_t offset, std::uint32_t recordSize, std::uint32_t dataLength) const {
    {
        // Stored under the read mutex because ReadStream's overlay reads m_cut under the same
        // lock.
        const std::lock_guard lock(m_readMutex);
        m_cut = RecordCut{offset, recordSize, dataLength};
    }
    // A mapped file also gets both sizes written into the record's own header and flushed. The
    // stored cut still serves LastRecordCut.
    if (!InPlace()) {
        const std::span<std::uint8_t> header = StreamRange(offset, protocol::kPacketHeaderSize);
        // A header that does not lie wholly inside the stream is left unwritten.
        if (header.size() < protocol::kPacketHeaderSize) return;
        protocol::StoreLe<std::uint32_t>(header.data() + protocol::kRecordSizeOffset, recordSize);
        protocol::StoreLe<std::uint32_t>(header.data() + protocol::kDataLengthOffset, dataLength);
        static_cast<void>(FlushStream(offset, protocol::kPacketHeaderSize));
    }
    // Bumped after the bytes change, so buffers refilled afterwards see the cut.
    NoteChange();
}

std::optional<RecordCut> RecordMapper::LastRecordCut() const {
    const std::lock_guard lock(m_readMutex);
    return m_cut;
}

void RecordMapper::OverlayCut(std::uint64_t offset, std::span<std::uint8_t> bytes) const noexcept {
    // A mapped file holds the cut itself.
    if (!m_cut || !InPlace()) return;
    // Writes `value` little-endian, byte i holding bits 8i to 8i+7. Only the bytes inside the read
    // range are written, so a read starting two bytes into the field gets just its upper two
    // bytes.
    const auto lay = [&](std::uint64_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < sizeof value; ++i) {
            // Byte by byte: a read may end or begin inside the field.
            if (at + i >= offset && at + i < offset + bytes.size()) {
                bytes[static_cast<std::size_t>(at + i - offset)] =
                    static_cast<std::uint8_t>(value >> (8 * i));
            }
        }
    };
    // These are stream offsets of the cut record's two size fields, the same fields StoreCut
    // writes in a mapped file.
    lay(m_cut->offset + protocol::kRecordSizeOffset, m_cut->recordSize);
    lay(m_cut->offset + protocol::kDataLengthOffset, m_cut->dataLength);
}

void RecordMapper::Release(std::uint64_t offset, std::size_t length) const noexcept {
    // Works only through the view; for an in-place file, StreamRange is empty and nothing is
    // released.
    ReleaseResidentPages(StreamRange(offset, length));
}

bool RecordMapper::FlushStream(std::uint64_t offset, std::size_t length) const {
    if (!m_view || offset >= m_streamLength) return false;
    // FlushViewOfFile takes an offset into the view, which starts at the file's beginning, hence
    // the header size added.
    return win32::FlushViewOfFile(m_view, static_cast<std::size_t>(kCaptureHeaderSize + offset), length);
}

}  // namespace tenrec::document
