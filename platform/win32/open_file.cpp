/*
 * Keeps one process-wide table, keyed by device and inode, of the registered opens and live
 * mappings of each file, all under a single mutex. RegisterOpen checks a new open against every
 * open already recorded for the file, and CheckRemovable answers whether the file may be deleted
 * or replaced. Entries are dropped once they hold neither opens nor mappings, either by the
 * OpenFile destructor or by RemoveMapping; when the destructor drops an entry marked
 * delete-on-close, it unlinks the file.
 */
#include "platform/win32/open_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/devio/devio.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/files.h"

namespace tenrec::win32::detail {
namespace {

struct Entry {
    // Non-owning pointers; each OpenFile removes its own pointer in its destructor.
    std::vector<const OpenFile*> opens;
    // Equal sizes may repeat, one per mapping; RemoveMapping takes out one occurrence at a time.
    std::vector<std::uint64_t> mappings;  // sizes of the live mappings
    bool deletePending = false;
    std::filesystem::path deletePath;
};

struct FileIdLess {
    bool operator()(const FileId& a, const FileId& b) const noexcept {
        // Orders by device, then by inode, which is all std::map needs to find a file.
        return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
    }
};

class Table {
public:
    static Table& Instance() {
        // Function-local static, so it is built on first use and initialized thread-safely.
        static Table table;
        return table;
    }
    std::mutex mutex;  // guards entries
    std::map<FileId, Entry, FileIdLess> entries;
};

constexpr std::uint32_t kDeleteShare = FILE_SHARE_DELETE;

// Whether two opens may coexist under the sharing rules.
bool Compatible(const OpenFile& a, const OpenFile& b) noexcept {
    // The holder's share mode must admit each kind of access the other asks for. Since both
    // directions are checked, a GENERIC_WRITE open meeting one whose share is only FILE_SHARE_READ
    // fails whichever came first.
    auto allows = [](const OpenFile& holder, const OpenFile& other) {
        if (other.CanRead() && (holder.share & FILE_SHARE_READ) == 0) return false;
        if (other.CanWrite() && (holder.share & FILE_SHARE_WRITE) == 0) return false;
        // Delete-on-close counts as delete access, so it needs FILE_SHARE_DELETE from the holder.
        if (other.deleteOnClose && (holder.share & kDeleteShare) == 0) return false;
        return true;
    };
    return allows(a, b) && allows(b, a);
}

// Removes the file only if `path` still names the same file.
void UnlinkIfSame(const std::filesystem::path& path, const FileId& id) {
    struct stat st {};
    // lstat does not follow links, so a symlink now at the path never matches the id and is left
    // in place.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (st.st_dev != id.dev || st.st_ino != id.ino) return;
    ::unlink(path.c_str());
}

}  // namespace

bool OpenFile::CanRead() const noexcept { return (access & GENERIC_READ) != 0; }
bool OpenFile::CanWrite() const noexcept { return (access & GENERIC_WRITE) != 0; }

OpenFile::~OpenFile() {
    if (registered) {
        Table& t = Table::Instance();
        std::lock_guard lock(t.mutex);
        auto it = t.entries.find(id);
        if (it != t.entries.end()) {
            auto& opens = it->second.opens;
            opens.erase(std::remove(opens.begin(), opens.end(), this), opens.end());
            // The last handle of a file marked delete-on-close removes it. Done under the
            // lock so that no new open of the same name slips in between.
            if (opens.empty() && it->second.mappings.empty()) {
                // The path is the one given by the latest delete-on-close open of this file.
                if (it->second.deletePending) UnlinkIfSame(it->second.deletePath, id);
                t.entries.erase(it);
            }
        }
    }
    // The descriptor is closed after the table update, whether or not the open was registered.
    if (fd >= 0) ::close(fd);
}

std::uint32_t RegisterOpen(OpenFile& file) {
    Table& t = Table::Instance();
    std::lock_guard lock(t.mutex);
    // operator[] creates an empty entry for the first open of a file.
    Entry& entry = t.entries[file.id];
    for (const OpenFile* other : entry.opens) {
        if (!Compatible(*other, file)) {
            if (entry.opens.empty() && entry.mappings.empty()) t.entries.erase(file.id);
            return ERROR_SHARING_VIOLATION;
        }
    }
    entry.opens.push_back(&file);
    // The pending flag stays set until the entry goes, so the file is removed when the last handle
    // closes even if the delete-on-close open closed first.
    if (file.deleteOnClose) {
        entry.deletePending = true;
        entry.deletePath = file.path;
    }
    file.registered = true;
    return ERROR_SUCCESS;
}

std::uint32_t CheckRemovable(const FileId& id) {
    Table& t = Table::Instance();
    std::lock_guard lock(t.mutex);
    const auto it = t.entries.find(id);
    // A file with no entry is neither open nor mapped in this process.
    if (it == t.entries.end()) return ERROR_SUCCESS;
    for (const OpenFile* open : it->second.opens) {
        // Sharing is checked first, so a mapped file that is also open without delete sharing
        // reports ERROR_SHARING_VIOLATION.
        if ((open->share & kDeleteShare) == 0) return ERROR_SHARING_VIOLATION;
    }
    if (!it->second.mappings.empty()) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

void AddMapping(const FileId& id, std::uint64_t size) {
    Table& t = Table::Instance();
    std::lock_guard lock(t.mutex);
    // Creates the entry if needed, so a mapping keeps it alive after every handle has closed.
    t.entries[id].mappings.push_back(size);
}

void RemoveMapping(const FileId& id, std::uint64_t size) {
    Table& t = Table::Instance();
    std::lock_guard lock(t.mutex);
    const auto it = t.entries.find(id);
    if (it == t.entries.end()) return;
    auto& sizes = it->second.mappings;
    // Only one matching size is removed: with two 4096-byte mappings, one stays recorded.
    if (const auto s = std::find(sizes.begin(), sizes.end(), size); s != sizes.end()) sizes.erase(s);
    if (it->second.opens.empty() && sizes.empty()) t.entries.erase(it);
}

std::uint64_t MappedSize(const FileId& id) {
    Table& t = Table::Instance();
    std::lock_guard lock(t.mutex);
    const auto it = t.entries.find(id);
    if (it == t.entries.end() || it->second.mappings.empty()) return 0;
    // With live mappings of 4096 and 8192 bytes this returns 8192.
    return *std::max_element(it->second.mappings.begin(), it->second.mappings.end());
}

bool IsOpen(const FileId& id) {
    Table& t = Table::Instance();
    std::lock_guard lock(t.mutex);
    const auto it = t.entries.find(id);
    // An entry kept only for its mappings does not count as open.
    return it != t.entries.end() && !it->second.opens.empty();
}

}  // namespace tenrec::win32::detail
