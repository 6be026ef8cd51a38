#pragma once
// Files with Win32 semantics over POSIX descriptors: CreateFile dispositions,
// share modes, delete-on-close, 64-bit positions and sizes, and Win32 error codes
// in the calling thread's last error.
//
// Paths are host paths. A path of the form "\\.\NAME" opens the control device NAME
// (see control_device.h). Share modes and delete-on-close are honoured among the
// handles of this process; other processes are not asked.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace tenrec::devio {
class Client;
}

namespace tenrec::win32 {

// Desired access.
inline constexpr std::uint32_t GENERIC_READ = 0x80000000;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
// Share mode.
inline constexpr std::uint32_t FILE_SHARE_READ = 0x1;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 0x2;
inline constexpr std::uint32_t FILE_SHARE_DELETE = 0x4;
// Flags and attributes.
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr std::uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr std::uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
inline constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

enum class CreationDisposition : std::uint32_t {
    CreateNew = 1,         // fails with ERROR_FILE_EXISTS when the file exists
    CreateAlways = 2,      // truncates an existing file (last error ERROR_ALREADY_EXISTS)
    OpenExisting = 3,      // fails with ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND
    OpenAlways = 4,        // creates when missing (last error ERROR_ALREADY_EXISTS when it was there)
    TruncateExisting = 5,  // needs GENERIC_WRITE
};

enum class MoveMethod : std::uint32_t {
    Begin = 0,
    Current = 1,
    End = 2
};  // FILE_BEGIN, FILE_CURRENT, FILE_END

namespace detail {
struct OpenFile;
}

/// An open file or control device; closed by CloseHandle or on destruction. Move-only.
/// One handle may be used from several threads (requests on a device run one at a time).
class FileHandle {
public:
    FileHandle() noexcept;
    ~FileHandle();
    FileHandle(FileHandle&&) noexcept;
    FileHandle& operator=(FileHandle&&) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    /// False for the invalid handle that a failed open returns (INVALID_HANDLE_VALUE).
    [[nodiscard]] bool Valid() const noexcept { return m_file != nullptr; }
    explicit operator bool() const noexcept { return Valid(); }
    /// True when the handle is a control device rather than a file.
    [[nodiscard]] bool IsDevice() const noexcept;
    /// The POSIX descriptor of a file handle (-1 for a device or an invalid handle).
    [[nodiscard]] int Descriptor() const noexcept;

    explicit FileHandle(std::shared_ptr<detail::OpenFile> file) noexcept;
    /// The open file itself; mappings share it so that it outlives a closed handle.
    [[nodiscard]] const std::shared_ptr<detail::OpenFile>& Shared() const noexcept { return m_file; }
    [[nodiscard]] detail::OpenFile* Get() const noexcept { return m_file.get(); }

private:
    std::shared_ptr<detail::OpenFile> m_file;
};

/// Opens or creates a file (or a control device for "\\.\NAME"). Returns an invalid
/// handle and sets the last error on failure; on success the last error is
/// ERROR_ALREADY_EXISTS when CreateAlways or OpenAlways found the file, else 0.
/// A conflict with the share mode of a handle already open in this process gives
/// ERROR_SHARING_VIOLATION; a folder gives ERROR_ACCESS_DENIED.
[[nodiscard]] FileHandle CreateFile(const std::filesystem::path& path, std::uint32_t desiredAccess,
                                    std::uint32_t shareMode, CreationDisposition disposition,
                                    std::uint32_t flagsAndAttributes = FILE_ATTRIBUTE_NORMAL);

/// Closes the handle (a delete-on-close file is removed when its last handle
/// closes). False with ERROR_INVALID_HANDLE for an invalid handle.
bool CloseHandle(FileHandle& handle) noexcept;

/// Reads up to `buffer.size()` bytes at the file position; `bytesRead` is 0 at the end
/// of the file (which is a success, as on Windows).
[[nodiscard]] bool ReadFile(const FileHandle& file, std::span<std::uint8_t> buffer, std::uint32_t& bytesRead);

/// Writes all of `data` at the file position (retrying short writes); on failure
/// `bytesWritten` says how much reached the file. A full disk gives ERROR_DISK_FULL.
[[nodiscard]] bool WriteFile(const FileHandle& file, std::span<const std::uint8_t> data,
                             std::uint32_t& bytesWritten);

/// Moves the file position; `newPosition` (optional) receives it. A negative
/// result gives ERROR_NEGATIVE_SEEK.
[[nodiscard]] bool SetFilePointerEx(const FileHandle& file, std::int64_t distance, MoveMethod method,
                                    std::uint64_t* newPosition = nullptr);

[[nodiscard]] bool GetFileSizeEx(const FileHandle& file, std::uint64_t& size);
[[nodiscard]] bool FlushFileBuffers(const FileHandle& file);

/// Makes the file end at the current position. Cutting a file below a region that
/// a live mapping of this process covers gives ERROR_USER_MAPPED_FILE.
[[nodiscard]] bool SetEndOfFile(const FileHandle& file);

/// Copies a file's bytes (replacing `target` unless `failIfExists`, which gives
/// ERROR_FILE_EXISTS). The copy is written to a temporary name and renamed into place.
[[nodiscard]] bool CopyFile(const std::filesystem::path& source, const std::filesystem::path& target,
                            bool failIfExists);

/// Removes a file. A file open in this process without FILE_SHARE_DELETE gives
/// ERROR_SHARING_VIOLATION; a mapped one ERROR_ACCESS_DENIED; a folder ERROR_ACCESS_DENIED.
[[nodiscard]] bool DeleteFile(const std::filesystem::path& path);

/// Renames a file or folder; fails with ERROR_ALREADY_EXISTS when `target` exists
/// (MoveFile without MOVEFILE_REPLACE_EXISTING). Moves across file systems copy.
[[nodiscard]] bool MoveFile(const std::filesystem::path& source, const std::filesystem::path& target);

/// FILE_ATTRIBUTE_* bits, or INVALID_FILE_ATTRIBUTES with the last error set.
[[nodiscard]] std::uint32_t GetFileAttributes(const std::filesystem::path& path);

/// True when `path` names an existing file or folder.
[[nodiscard]] bool PathFileExists(const std::filesystem::path& path);

}  // namespace tenrec::win32
