/*
 * Emulates Win32 file mappings with POSIX mmap. CreateFileMapping checks the FileHandle's open
 * file, reads its size with fstat, grows it with ftruncate when asked, and wraps a shared
 * MappingObject that holds the OpenFile. MapViewOfFile checks the access, alignment and bounds,
 * then maps a MAP_SHARED range and returns a MappedView that holds a reference to that
 * MappingObject. Closing the mapping therefore leaves its views working: the object, and its
 * AddMapping entry, last until the final view is released.
 */
#include "platform/win32/file_mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/win32/error_codes.h"
#include "platform/win32/open_file.h"

namespace tenrec::win32 {

namespace detail {

/// A mapping object: the file it maps (kept open), its size and protection.
struct MappingObject {
    // Calls AddMapping with the file id and size. The destructor passes the same pair to
    // RemoveMapping, so copying is deleted: a copy would call RemoveMapping twice for one
    // AddMapping.
    MappingObject(std::shared_ptr<OpenFile> openFile, std::uint64_t mappingSize, bool canWrite)
        : file(std::move(openFile)), size(mappingSize), writable(canWrite) {
        AddMapping(file->id, size);
    }
    ~MappingObject() { RemoveMapping(file->id, size); }
    MappingObject(const MappingObject&) = delete;
    MappingObject& operator=(const MappingObject&) = delete;

    // Shared ownership keeps the OpenFile, and the descriptor that MapViewOfFile passes to mmap,
    // alive after the caller closes its FileHandle.
    std::shared_ptr<OpenFile> file;
    // Fixed at creation and used as the bound for every view. It can be larger than the file was
    // before CreateFileMapping grew it.
    std::uint64_t size;
    bool writable;
};

}  // namespace detail

namespace {

void SetError(std::uint32_t code) noexcept { SetLastError(code); }

}  // namespace

FileMapping::FileMapping() noexcept = default;
FileMapping::~FileMapping() = default;
FileMapping::FileMapping(FileMapping&&) noexcept = default;
FileMapping& FileMapping::operator=(FileMapping&&) noexcept = default;
FileMapping::FileMapping(std::shared_ptr<detail::MappingObject> object) noexcept
    : m_object(std::move(object)) {}

std::uint64_t FileMapping::Size() const noexcept { return m_object != nullptr ? m_object->size : 0; }

FileMapping CreateFileMapping(const FileHandle& handle, std::uint32_t protect, std::uint64_t maximumSize) {
    const std::shared_ptr<detail::OpenFile>& file = handle.Shared();
    // An fd below 0 marks a control device, which has nothing to map.
    if (file == nullptr || file->fd < 0) {
        SetError(ERROR_INVALID_HANDLE);
        return {};
    }
    if (protect != PAGE_READONLY && protect != PAGE_READWRITE) {
        SetError(ERROR_INVALID_PARAMETER);
        return {};
    }
    const bool writable = protect == PAGE_READWRITE;
    // Read access is required even for PAGE_READWRITE, because every view is mapped with
    // PROT_READ.
    if (!file->CanRead() || (writable && !file->CanWrite())) {
        SetError(ERROR_ACCESS_DENIED);
        return {};
    }
    struct stat st {};
    if (::fstat(file->fd, &st) != 0) {
        SetError(Win32ErrorFromErrno(errno));
        return {};
    }
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    // For a 10000-byte file, maximumSize 0 gives 10000. For an empty file it gives 0, which is
    // rejected next.
    const std::uint64_t size = maximumSize != 0 ? maximumSize : fileSize;
    if (size == 0) {
        SetError(ERROR_FILE_INVALID);
        return {};
    }
    // Keeps the casts to off_t for ftruncate and the mmap offset from wrapping negative.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        SetError(ERROR_INVALID_PARAMETER);
        return {};
    }
    // Only growth happens here; a smaller size leaves the file as it is. Take a 4096-byte file
    // with maximumSize 65536: read-write truncates it up to 65536, while read-only is refused.
    if (size > fileSize) {
        if (!writable) {
            SetError(ERROR_INVALID_PARAMETER);
            return {};
        }
        if (::ftruncate(file->fd, static_cast<off_t>(size)) != 0) {
            SetError(errno == ENOSPC || errno == EFBIG ? ERROR_DISK_FULL : Win32ErrorFromErrno(errno));
            return {};
        }
    }
    SetError(ERROR_SUCCESS);
    return FileMapping(std::make_shared<detail::MappingObject>(file, size, writable));
}

bool CloseHandle(FileMapping& mapping) noexcept {
    if (!mapping.Valid()) {
        SetError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Drops this handle's reference only. The MappingObject outlives it while any MappedView still
    // holds one.
    mapping = FileMapping();
    return true;
}

MappedView::MappedView(std::uint8_t* data, std::size_t size, std::uint64_t offset,
                       std::shared_ptr<detail::MappingObject> owner) noexcept
    : m_data(data), m_size(size), m_offset(offset), m_owner(std::move(owner)) {}

MappedView::~MappedView() { Release(); }

MappedView::MappedView(MappedView&& other) noexcept
    : m_data(other.m_data),
      m_size(other.m_size),
      m_offset(other.m_offset),
      m_owner(std::move(other.m_owner)) {
    // Clears the moved-from view so that its destructor's Release does not unmap pages that now
    // belong to this view.
    other.m_data = nullptr;
    other.m_size = 0;
}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
    // Without this check, Release would unmap the pages before they were copied from `other`,
    // which is this same view.
    if (this == &other) return *this;
    Release();
    m_data = other.m_data;
    m_size = other.m_size;
    m_offset = other.m_offset;
    m_owner = std::move(other.m_owner);
    other.m_data = nullptr;
    other.m_size = 0;
    return *this;
}

// Unmaps first and drops the owner last. The MappingObject may be destroyed here, calling
// RemoveMapping, only after its pages are gone.
void MappedView::Release() noexcept {
    if (m_data != nullptr) ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
    m_owner.reset();
}

MappedView MapViewOfFile(const FileMapping& mapping, std::uint32_t desiredAccess, std::uint64_t offset,
                         std::size_t length) {
    const std::shared_ptr<detail::MappingObject>& object = mapping.Object();
    if (object == nullptr) {
        SetError(ERROR_INVALID_HANDLE);
        return {};
    }
    const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
    if (write && !object->writable) {
        SetError(ERROR_ACCESS_DENIED);
        return {};
    }
    // With a granularity of 65536, offset 131072 passes and offset 4096 fails.
    if (offset % kAllocationGranularity != 0) {
        SetError(ERROR_MAPPED_ALIGNMENT);
        return {};
    }
    if (offset >= object->size) {
        SetError(ERROR_ACCESS_DENIED);
        return {};
    }
    const std::uint64_t available = object->size - offset;
    // Length 0 means "to the end". Example: size 200000 at offset 65536 gives 134464. The size_t
    // check matters only where size_t is narrower than 64 bits.
    if (length == 0) {
        if (available > std::numeric_limits<std::size_t>::max()) {
            SetError(ERROR_NOT_ENOUGH_MEMORY);
            return {};
        }
        length = static_cast<std::size_t>(available);
    }
    if (length > available) {
        SetError(ERROR_ACCESS_DENIED);
        return {};
    }
    const int protection = write ? (PROT_READ | PROT_WRITE) : PROT_READ;
    // MAP_SHARED makes writes reach the file and be seen by other views of it.
    void* data =
        ::mmap(nullptr, length, protection, MAP_SHARED, object->file->fd, static_cast<off_t>(offset));
    if (data == MAP_FAILED) {
        SetError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : Win32ErrorFromErrno(errno));
        return {};
    }
    SetError(ERROR_SUCCESS);
    return MappedView(static_cast<std::uint8_t*>(data), length, offset, object);
}

bool FlushViewOfFile(const MappedView& view, std::size_t offset, std::size_t length) {
    if (!view.Valid() || offset > view.Size()) {
        SetError(ERROR_INVALID_ADDRESS);
        return false;
    }
    // Offset and length are relative to the view. Length 0, or one running past the end, is cut to
    // the rest of the view. An offset equal to Size() leaves nothing to flush and returns true.
    if (length == 0 || length > view.Size() - offset) length = view.Size() - offset;
    if (length == 0) return true;
    // msync wants a page-aligned start: widen the range down to its page.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // The view starts on a page boundary because mmap returns one. With 4096-byte pages, offset
    // 5000 and length 100 give start 4096 and an msync of 1004 bytes.
    const std::size_t start = offset - offset % page;
    if (::msync(view.Data() + start, length + (offset - start), MS_SYNC) != 0) {
        SetError(Win32ErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool PrefetchVirtualMemory(std::span<const std::uint8_t> range) noexcept {
    if (range.empty()) return true;
    // madvise wants a page-aligned start: widen the range down to its page.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(range.data());
    // A range at address 0x10010 of 32 bytes, with 4096-byte pages, becomes 0x10000 for 48 bytes.
    const std::uintptr_t start = first - first % page;
    void* address = reinterpret_cast<void*>(start);
    const std::size_t length = range.size() + static_cast<std::size_t>(first - start);
    // Mapping the pages in one call costs far less than one fault per page; kernels before
    // 5.14 only read ahead.
    if (::madvise(address, length, MADV_POPULATE_READ) == 0) return true;
    // Reached when MADV_POPULATE_READ is refused. The error set on failure comes from this second
    // call.
    if (::madvise(address, length, MADV_WILLNEED) == 0) return true;
    SetError(Win32ErrorFromErrno(errno));
    return false;
}

bool UnmapViewOfFile(MappedView& view) noexcept {
    if (!view.Valid()) {
        SetError(ERROR_INVALID_ADDRESS);
        return false;
    }
    view.Release();
    return true;
}

}  // namespace tenrec::win32
