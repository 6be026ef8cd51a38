#pragma once
// Memory-mapped files: a mapping object over an open file and views of it at
// 64 KiB-aligned offsets, as CreateFileMapping / MapViewOfFile provide them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/win32/files.h"

namespace tenrec::win32 {

inline constexpr std::uint32_t PAGE_READONLY = 0x02;
inline constexpr std::uint32_t PAGE_READWRITE = 0x04;
inline constexpr std::uint32_t FILE_MAP_WRITE = 0x2;
inline constexpr std::uint32_t FILE_MAP_READ = 0x4;
inline constexpr std::uint32_t FILE_MAP_ALL_ACCESS = 0xF001F;

/// View offsets must be multiples of this (the system's allocation granularity).
inline constexpr std::uint64_t kAllocationGranularity = 65536;

namespace detail {
struct MappingObject;
}

/// A mapping object; it keeps the file open for its views even after the file's
/// handle is closed. Move-only; closed by CloseHandle or on destruction.
class FileMapping {
public:
    FileMapping() noexcept;
    ~FileMapping();
    FileMapping(FileMapping&&) noexcept;
    FileMapping& operator=(FileMapping&&) noexcept;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    [[nodiscard]] bool Valid() const noexcept { return m_object != nullptr; }
    explicit operator bool() const noexcept { return Valid(); }
    /// The mapping's size in bytes (0 for an invalid mapping).
    [[nodiscard]] std::uint64_t Size() const noexcept;

    explicit FileMapping(std::shared_ptr<detail::MappingObject> object) noexcept;
    [[nodiscard]] const std::shared_ptr<detail::MappingObject>& Object() const noexcept { return m_object; }

private:
    std::shared_ptr<detail::MappingObject> m_object;
};

/// Creates a mapping of `file`. `protect` is PAGE_READONLY or PAGE_READWRITE (which
/// needs a file opened for reading and writing). `maximumSize` 0 maps the whole
/// file; a larger size grows a read-write file to it. An empty file with size 0
/// gives ERROR_FILE_INVALID; a read-only mapping larger than the file,
/// ERROR_INVALID_PARAMETER. Views stay valid after the mapping object is closed.
[[nodiscard]] FileMapping CreateFileMapping(const FileHandle& file, std::uint32_t protect,
                                            std::uint64_t maximumSize = 0);

bool CloseHandle(FileMapping& mapping) noexcept;

/// A mapped view; unmapped by UnmapViewOfFile or on destruction. Move-only.
class MappedView {
public:
    MappedView() noexcept = default;
    ~MappedView();
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    [[nodiscard]] bool Valid() const noexcept { return m_data != nullptr; }
    explicit operator bool() const noexcept { return Valid(); }
    [[nodiscard]] std::uint8_t* Data() const noexcept { return m_data; }
    [[nodiscard]] std::size_t Size() const noexcept { return m_size; }
    [[nodiscard]] std::span<std::uint8_t> Bytes() const noexcept { return {m_data, m_size}; }
    /// File offset of the view's first byte.
    [[nodiscard]] std::uint64_t Offset() const noexcept { return m_offset; }

    MappedView(std::uint8_t* data, std::size_t size, std::uint64_t offset,
               std::shared_ptr<detail::MappingObject> owner) noexcept;

private:
    friend bool UnmapViewOfFile(MappedView& view) noexcept;
    void Release() noexcept;

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::uint64_t m_offset = 0;
    std::shared_ptr<detail::MappingObject> m_owner;  // keeps the file open and counted as mapped
};

/// Maps `length` bytes from `offset` (length 0: to the end of the mapping).
/// `desiredAccess` is FILE_MAP_READ, FILE_MAP_WRITE or FILE_MAP_ALL_ACCESS; write
/// access on a read-only mapping gives ERROR_ACCESS_DENIED. An offset that is not a
/// multiple of kAllocationGranularity gives ERROR_MAPPED_ALIGNMENT; a view reaching
/// past the mapping's end gives ERROR_ACCESS_DENIED.
[[nodiscard]] MappedView MapViewOfFile(const FileMapping& mapping, std::uint32_t desiredAccess,
                                       std::uint64_t offset, std::size_t length);

/// Writes the view's changed pages (all of it for length 0) to the file.
[[nodiscard]] bool FlushViewOfFile(const MappedView& view, std::size_t offset = 0, std::size_t length = 0);

/// PrefetchVirtualMemory for one range of a view: asks the system to bring `range` into
/// memory and map it now, so that a walk through it does not stop at every page. Only a
/// hint: false (with the error set) when the system declines, and nothing else changes.
bool PrefetchVirtualMemory(std::span<const std::uint8_t> range) noexcept;

/// Unmaps the view. False with ERROR_INVALID_ADDRESS when it is not mapped.
bool UnmapViewOfFile(MappedView& view) noexcept;

}  // namespace tenrec::win32
