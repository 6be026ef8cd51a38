#pragma once
// The document's access to the bytes of its data file: the file opened for reading and
// writing, its header read, and the record stream mapped read-write, so that changes made
// through returned records (marks, the cut of a truncated last record) are changes of the
// file and go into a later save.
//
// The whole file is one view, shared by the three view slots. That keeps what callers of
// the slots rely on: a record is always contiguous, whatever its size and offset, and a
// record obtained through one slot stays valid while the others are used (here until the
// data file closes). What stays resident is bounded as with separate views: each slot has a
// window of 32 MiB starting at the 8 MiB block of its last request (and keeps the block
// before it), and when a slot moves on, the pages it leaves that no slot's window covers
// any more are given back. A sweep therefore keeps at most about one window per slot
// resident, whatever the file's size.
//
// A file opened in place (OpenInPlace, for commands that never change it) is not mapped at
// all, because a mapping of a file that another process shortens faults on the next touch
// of the pages cut off. Each slot then reads its window through the file into a buffer of
// its own at the same aligned offset a view would start at, so that asking a slot again for
// a record it gave before gives the same bytes at the same address; the cut of a truncated
// last record is kept in memory and laid over every read of its header. A file shortened
// under the document reads as records that end early: no longer records, never a fault.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "app/document/capture_file_open.h"
#include "app/document/capture_info.h"
#include "platform/win32/file_mapping.h"
#include "platform/win32/files.h"

namespace tenrec::document {

static_assert(sizeof(void*) == 8, "the data file is mapped as one view, which needs a 64-bit address space");

/// Who uses a view: the list, the analysis and saving (0); the selected packet and its
/// panes (1); searches, jumps, exports and the CBW/CSW routines (2).
enum class ViewSlot : std::uint8_t { List = 0, Selection = 1, Search = 2 };

/// The sizes a truncated last record was cut to, at its stream offset.
struct RecordCut {
    std::uint64_t offset = 0;
    std::uint32_t recordSize = 0;
    std::uint32_t dataLength = 0;
};

/// Why the data file could not be opened, with the system error code for the messages.
struct DataFileOpenError {
    OpenFailure failure;
    std::uint32_t systemError = 0;
};

class RecordMapper {
public:
    RecordMapper() noexcept { ResetWindows(); }
    RecordMapper(const RecordMapper&) = delete;
    RecordMapper& operator=(const RecordMapper&) = delete;

    /// Opens the data file at `path` (an existing file, read-write, others may read), checks
    /// its size, reads its header into `info` and maps it. Any previous file is closed first;
    /// on failure nothing stays open.
    [[nodiscard]] std::optional<DataFileOpenError> Open(const std::filesystem::path& path, CaptureInfo& info);

    /// Opens the data file at `path` for reading only (others may read), checks its size and
    /// reads its header into `info` as Open does, and maps nothing: records come through
    /// the slots' buffers and changes through them go nowhere.
    [[nodiscard]] std::optional<DataFileOpenError> OpenInPlace(const std::filesystem::path& path,
                                                               CaptureInfo& info);

    /// Unmaps the view and closes the mapping and the file.
    void Close() noexcept;

    [[nodiscard]] bool IsOpen() const noexcept { return m_file.Valid(); }
    /// Whether the file was opened in place: nothing is mapped and nothing can be changed.
    [[nodiscard]] bool InPlace() const noexcept { return m_file.Valid() && !m_view.Valid(); }

    /// Stream bytes after the 4096-byte header (0 for a closed file).
    [[nodiscard]] std::uint64_t StreamLength() const noexcept { return m_streamLength; }

    /// `length` bytes of the stream from `offset`, cut at the end of the stream; empty when
    /// the offset is not below the stream length or no file is open.
    [[nodiscard]] std::span<std::uint8_t> MapRecord(std::uint64_t offset, std::size_t length,
                                                    ViewSlot slot) const noexcept;

    /// The whole stream (empty for a closed file or one opened in place).
    [[nodiscard]] std::span<std::uint8_t> Stream() const noexcept;

    /// Asks for `length` stream bytes from `offset` to be brought in and mapped ahead of a walk
    /// through them (cut at the end of the stream). Only a hint.
    void Prefetch(std::uint64_t offset, std::size_t length) const noexcept;

    /// Asks the processor for the cache lines of `length` stream bytes from `offset` ahead of
    /// a read (cut at the end of the stream). Moves no slot's window. Only a hint.
    void PrefetchLines(std::uint64_t offset, std::size_t length) const noexcept;

    /// Reads stream bytes from `offset` into `buffer` through the file rather than the view, so
    /// that a walk through the whole stream maps nothing; the number of bytes read (fewer at
    /// the end of the stream or after a read error). Reads are serialised.
    [[nodiscard]] std::size_t ReadStream(std::uint64_t offset, std::span<std::uint8_t> buffer) const;

    /// Changes whenever the stream's bytes may differ from what an earlier ReadStream gave:
    /// another file opened or closed, or a change made through the mapping (NoteChange).
    [[nodiscard]] std::uint64_t Generation() const noexcept {
        return m_generation.load(std::memory_order_acquire);
    }
    /// Tells readers holding copies of stream bytes that they may be stale.
    void NoteChange() const noexcept { m_generation.fetch_add(1, std::memory_order_acq_rel); }

    /// Gives back the resident pages of `length` stream bytes from `offset` (cut at the end of
    /// the stream), for a walk that has passed them. Pointers stay valid. Only a hint.
    void Release(std::uint64_t offset, std::size_t length) const noexcept;

    /// Writes changed stream bytes back to the file now.
    [[nodiscard]] bool FlushStream(std::uint64_t offset, std::size_t length) const;

    /// Stores the sizes a truncated last record is cut to (see ApplyCut): into the mapped
    /// file, or for a file opened in place into every later read of the record's header.
    void StoreCut(std::uint64_t offset, std::uint32_t recordSize, std::uint32_t dataLength) const;

    /// The cut StoreCut made in the open file, if any: what a summary of the file reports, so
    /// that it need not scan the stream again.
    [[nodiscard]] std::optional<RecordCut> LastRecordCut() const;

    /// Granularity of a slot's window (file offsets) and its extent.
    static constexpr std::uint64_t kViewBlock = std::uint64_t{8} << 20;
    static constexpr std::int64_t kBlocksPerWindow = 4;

private:
    static constexpr std::size_t kSlots = 3;
    static constexpr std::int64_t kNoBlock = -1;
    /// A slot's buffer for a file opened in place starts at a multiple of this.
    static constexpr std::uint64_t kInPlaceWindow = std::uint64_t{1} << 20;

    struct SlotBuffer {
        std::vector<std::uint8_t> bytes;
        std::uint64_t base = 0;
        std::size_t filled = 0;
        std::uint64_t generation = 0;
    };

    [[nodiscard]] std::optional<DataFileOpenError> OpenAndReadHeader(const std::filesystem::path& path,
                                                                     CaptureInfo& info, bool writable);
    /// `length` stream bytes from `offset` through `slot`'s buffer (a file opened in place).
    [[nodiscard]] std::span<std::uint8_t> BufferedRange(std::uint64_t offset, std::size_t length,
                                                        ViewSlot slot) const;
    /// Lays the stored cut over stream bytes read from `offset`.
    void OverlayCut(std::uint64_t offset, std::span<std::uint8_t> bytes) const noexcept;

    [[nodiscard]] std::span<std::uint8_t> StreamRange(std::uint64_t offset,
                                                      std::size_t length) const noexcept;
    /// Moves `slot`'s window to the block of `fileOffset`, giving back what it leaves.
    void MoveWindow(ViewSlot slot, std::uint64_t fileOffset) const noexcept;
    [[nodiscard]] bool InSomeWindow(std::int64_t block) const noexcept;
    void ResetWindows() noexcept;

    win32::FileHandle m_file;
    win32::FileMapping m_mapping;
    win32::MappedView m_view;
    std::uint64_t m_streamLength = 0;
    // The block at which each slot's window starts. The slots are used from more than one
    // thread (the list on the main thread, a search on a worker); a race between them can
    // only give back pages that are then mapped again, never invalidate a pointer.
    mutable std::array<std::atomic<std::int64_t>, kSlots> m_windowBlock{};
    mutable std::array<std::atomic<std::int64_t>, kSlots> m_populatedBlock{};  // last block mapped ahead
    mutable std::mutex m_readMutex;  // the file position is shared by ReadStream's callers
    mutable std::array<SlotBuffer, kSlots> m_slotBuffers;  // a file opened in place
    // Set by the analysis; laid over the reads of a file opened in place.
    mutable std::optional<RecordCut> m_cut;
    mutable std::atomic<std::uint64_t> m_generation{0};
};

}  // namespace tenrec::document
