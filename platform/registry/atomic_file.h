#pragma once
// File primitives of the registry: whole-file reads, atomic replacement and the
// writers' lock.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace tenrec::registry {

/// Key files larger than this are refused as InvalidData rather than read into memory.
inline constexpr std::uintmax_t kMaxKeyFileBytes = 16u * 1024u * 1024u;

/// Serialises writers of one registry root, across threads and processes: an
/// exclusive flock on "<root>/.lock", held for the object's life. Readers take no
/// lock; atomic replacement keeps what they read whole.
class WriterLock {
public:
    explicit WriterLock(const std::filesystem::path& root);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    /// Success, or why the lock could not be taken.
    [[nodiscard]] Status Result() const noexcept { return m_status; }

private:
    int m_fd = -1;
    Status m_status = Status::Success;
};

/// Reads a whole file. FileNotFound when it does not exist.
[[nodiscard]] Status ReadWholeFile(const std::filesystem::path& file, std::string& out);

/// Replaces `target` with `content`: a temporary file beside it is written,
/// flushed to disk and renamed over the target, and the folder is flushed, so
/// a reader sees the old file or the new one and a crash leaves one of them.
[[nodiscard]] Status WriteFileAtomically(const std::filesystem::path& target, std::string_view content);

}  // namespace tenrec::registry
