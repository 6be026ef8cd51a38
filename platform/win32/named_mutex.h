#pragma once
// The named mutex that keeps a program single-instance across processes.

#include <string_view>

namespace tenrec::win32 {

/// A named mutex backed by an flock on "<runtime dir>/mutex/<name>" (runtime dir:
/// $XDG_RUNTIME_DIR/tenrec, else /tmp/tenrec-<uid>). It "exists" while any handle,
/// in any process, holds it. Move-only; released on CloseHandle or destruction
/// (and by the system when the process ends).
class NamedMutex {
public:
    NamedMutex() noexcept = default;
    ~NamedMutex();
    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    [[nodiscard]] bool Valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return Valid(); }

    explicit NamedMutex(int fd) noexcept : m_fd(fd) {}

private:
    friend bool CloseHandle(NamedMutex& mutex) noexcept;
    int m_fd = -1;
};

/// CreateMutex: a valid handle and last error 0 when this call created the mutex;
/// a valid handle and ERROR_ALREADY_EXISTS when another handle (in this or another
/// process) already holds it; an invalid handle with the last error set when it
/// cannot be created at all (for example ERROR_ACCESS_DENIED when the runtime folder
/// belongs to another user). Names may not be empty; '/' and '\\' are stored as '_'.
[[nodiscard]] NamedMutex CreateMutex(bool initialOwner, std::string_view name);

bool CloseHandle(NamedMutex& mutex) noexcept;

}  // namespace tenrec::win32
