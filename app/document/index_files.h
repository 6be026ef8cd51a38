#pragma once
// The two temporary index files of an analysis: "PktINDEX.PIX" holds the stream offset of
// every listed packet, "PktINDEX.PNO" its packet number, both as u32 in blocks of 2000
// entries. They are created empty for each analysis, open for reading and writing with
// others allowed to read, and removed when closed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/win32/file_mapping.h"
#include "platform/win32/files.h"

namespace tenrec::document {

inline constexpr std::uint32_t kIndexBlockEntries = 2000;
inline constexpr std::size_t kIndexBlockBytes = kIndexBlockEntries * sizeof(std::uint32_t);
/// An entry of a block beyond the last listed packet.
inline constexpr std::uint32_t kNoIndexEntry = 0xFFFFFFFF;

using IndexBlock = std::span<const std::uint32_t, kIndexBlockEntries>;

/// A failed operation on an index file: which file and the system error code.
struct IndexFileError {
    std::filesystem::path path;
    std::uint32_t systemError = 0;
};

class IndexFiles {
public:
    /// The files are "<folder>PktINDEX.PIX" and "<folder>PktINDEX.PNO".
    explicit IndexFiles(std::filesystem::path folder);
    IndexFiles(const IndexFiles&) = delete;
    IndexFiles& operator=(const IndexFiles&) = delete;

    /// Closes any open pair and creates both files anew, empty.
    [[nodiscard]] std::optional<IndexFileError> Create();

    /// Appends one block to each file.
    [[nodiscard]] std::optional<IndexFileError> AppendBlocks(IndexBlock offsets, IndexBlock numbers);

    /// Ends the writing: maps both files so that entries are read in place. A mapping that
    /// fails leaves reads to ReadBlocks.
    void Finish();

    /// The entries of row `row` from the mapped files; nullopt when they are not mapped or
    /// do not hold the row.
    [[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> MappedEntry(
        std::uint32_t row) const noexcept;

    /// Copies the entries of up to `offsets.size()` rows from `row` out of the mapped files,
    /// stopping at the end of a mapped window; how many. 0 when not mapped or beyond them.
    [[nodiscard]] std::size_t MappedEntries(std::uint32_t row, std::span<std::uint32_t> offsets,
                                            std::span<std::uint32_t> numbers) const noexcept;

    /// Reads block `k` of both files into the two arrays; false when a file does not hold it.
    [[nodiscard]] bool ReadBlocks(std::uint32_t k, std::span<std::uint32_t, kIndexBlockEntries> offsets,
                                  std::span<std::uint32_t, kIndexBlockEntries> numbers) const;

    /// Unmaps and closes both files, which removes them.
    void Close() noexcept;

    [[nodiscard]] bool IsOpen() const noexcept { return m_offsetFile.Valid(); }
    [[nodiscard]] const std::filesystem::path& OffsetFilePath() const noexcept { return m_offsetPath; }
    [[nodiscard]] const std::filesystem::path& NumberFilePath() const noexcept { return m_numberPath; }

private:
    static constexpr std::size_t kEntryWindowBytes = std::size_t{1} << 20;  // 262144 rows
    static constexpr std::int64_t kNoWindow = -1;

    void MoveWindow(std::uint64_t window) const noexcept;

    struct MappedFile {
        win32::FileMapping mapping;
        win32::MappedView view;
    };

    std::filesystem::path m_offsetPath;
    std::filesystem::path m_numberPath;
    win32::FileHandle m_offsetFile;
    win32::FileHandle m_numberFile;
    std::uint64_t m_bytesWritten = 0;  // per file
    MappedFile m_offsetMap;
    MappedFile m_numberMap;
    mutable std::atomic<std::int64_t> m_window{kNoWindow};  // window of rows now mapped in
};

}  // namespace tenrec::document
