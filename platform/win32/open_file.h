#pragma once
// What a FileHandle refers to, and the process-wide table of open files that
// gives share modes, delete-on-close and mapped-file protection their meaning.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

namespace tenrec::devio {
class Client;
}

namespace tenrec::win32::detail {

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

/// An open file or control device. Shared by its handle and by the mappings made
/// from it, as a file object is referenced by its handle and its sections.
struct OpenFile {
    OpenFile() = default;
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd = -1;
    std::unique_ptr<devio::Client> device;
    FileId id;
    bool registered = false;  // entered in the open-file table
    std::uint32_t access = 0;
    std::uint32_t share = 0;
    bool deleteOnClose = false;
    std::filesystem::path path;

    [[nodiscard]] bool CanRead() const noexcept;
    [[nodiscard]] bool CanWrite() const noexcept;
};

/// Enters an open in the table. ERROR_SHARING_VIOLATION when it conflicts with the
/// access or share mode of an open already there; 0 otherwise.
[[nodiscard]] std::uint32_t RegisterOpen(OpenFile& file);

/// Whether the file `id` may be deleted or replaced now: ERROR_SHARING_VIOLATION when
/// an open does not share delete, ERROR_ACCESS_DENIED when it is mapped, else 0.
[[nodiscard]] std::uint32_t CheckRemovable(const FileId& id);

/// Records a live mapping of `size` bytes of the file, and its end.
void AddMapping(const FileId& id, std::uint64_t size);
void RemoveMapping(const FileId& id, std::uint64_t size);
/// The largest size a live mapping of the file covers (0 when none).
[[nodiscard]] std::uint64_t MappedSize(const FileId& id);

/// Whether the file is open in this process at all.
[[nodiscard]] bool IsOpen(const FileId& id);

}  // namespace tenrec::win32::detail
