#include "app/document/output_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include "app/document/tenrec_doc.h"

namespace tenrec::document {
namespace {

namespace fs = std::filesystem;

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kMaxLinkSteps = 40;
// Names tried before a temporary file is given up (each one taken by another file).
constexpr int kMaxNameAttempts = 100;

/// `path` made absolute with the symbolic links of its last component followed, even to a
/// file that does not exist (a dangling link names the file writing it would create).
fs::path FollowFinalLinks(const fs::path& path) {
    std::error_code ec;
    fs::path current = fs::absolute(path, ec);
    if (ec) current = path;
    for (int step = 0; step < kMaxLinkSteps; ++step) {
        if (!fs::is_symlink(fs::symlink_status(current, ec))) break;
        const fs::path destination = fs::read_symlink(current, ec);
        if (ec) break;
        current = destination.is_absolute() ? destination : current.parent_path() / destination;
    }
    return current;
}

/// The path a file would have once every link on the way to it is followed, as far as it exists.
fs::path ResolvedPath(const fs::path& path) {
    const fs::path followed = FollowFinalLinks(path);
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(followed, ec);
    if (ec) return followed.lexically_normal();
    return resolved;
}

std::error_code LastErrno() { return {errno, std::generic_category()}; }

/// A name for a temporary file that no other process of this user picks at the same time.
std::string UniqueSuffix() {
    static std::atomic<std::uint32_t> counter{0};
    const auto ticks =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t mixed = (ticks * 0x9E3779B97F4A7C15ull) ^
                                (static_cast<std::uint64_t>(::getpid()) << 20) ^ counter.fetch_add(1);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(mixed));
    return text;
}

/// Creates a fresh empty file beside `finalPath`; the path, or nothing with `error` set.
std::optional<fs::path> CreateBeside(const fs::path& finalPath, std::error_code& error) {
    const fs::path folder = finalPath.parent_path();
    const std::string name = finalPath.filename().string();
    bool shortName = false;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        // Hidden, and named after its target so that a file left by a crash tells where it belongs.
        const std::string candidate =
            shortName ? ".tenrec-" + UniqueSuffix() + ".part" : "." + name + "." + UniqueSuffix() + ".part";
        const fs::path path = folder / candidate;
        // Others' permissions as for any new file (the creation mask applies).
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno == EEXIST) continue;
        if (errno == ENAMETOOLONG && !shortName) {
            shortName = true;
            continue;
        }
        error = LastErrno();
        return std::nullopt;
    }
    error = std::make_error_code(std::errc::file_exists);
    return std::nullopt;
}

}  // namespace

bool IsSameFile(const fs::path& a, const fs::path& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ecA;
    std::error_code ecB;
    if (fs::exists(fs::status(a, ecA)) && fs::exists(fs::status(b, ecB))) {
        std::error_code ec;
        const bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    return ResolvedPath(a) == ResolvedPath(b);
}

std::optional<std::string> RefuseOutputTarget(const fs::path& target,
                                              std::span<const ProtectedFile> protectedFiles) {
    for (const ProtectedFile& file : protectedFiles) {
        if (!IsSameFile(target, file.path)) continue;
        return "cannot write " + target.string() + ": it is the same file as " + file.role + " (" +
               file.path.string() + "); nothing was written, choose another output file";
    }
    return std::nullopt;
}

std::vector<ProtectedFile> ProtectedFilesOf(const CTenrecDoc& doc) {
    std::vector<ProtectedFile> files;
    const auto add = [&files](const fs::path& path, std::string_view role) {
        if (path.empty()) return;
        for (const ProtectedFile& known : files) {
            if (known.path == path) return;
        }
        files.push_back({path, std::string(role)});
    };
    add(doc.PathName(), "the capture opened");
    switch (doc.DataFileKindNow()) {
        case DataFileKind::None:
            break;
        case DataFileKind::WorkingCopy:
            add(doc.DataFilePath(), "the working copy of the open capture");
            break;
        case DataFileKind::TempCapture:
            add(doc.DataFilePath(), "the temporary capture");
            break;
        case DataFileKind::UserFile:
            add(doc.DataFilePath(), "the open capture");
            break;
    }
    add(doc.WorkingCopyPath(), "the working copy of the open capture");
    const IndexFiles& index = doc.Index().Files();
    add(index.OffsetFilePath(), "the packet index");
    add(index.NumberFilePath(), "the packet index");
    return files;
}

std::optional<ReplacingFile> ReplacingFile::Begin(const fs::path& target, std::error_code& error) {
    error.clear();
    if (target.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return std::nullopt;
    }
    ReplacingFile file;
    file.m_target = target;
    // A link is replaced by what it points to, not by a file of its own.
    file.m_finalPath = FollowFinalLinks(target);
    std::error_code ec;
    const fs::file_status status = fs::status(file.m_finalPath, ec);
    if (fs::is_directory(status)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return std::nullopt;
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        file.m_writePath = target;
        file.m_inPlace = true;
        return file;
    }
    std::optional<fs::path> temporary = CreateBeside(file.m_finalPath, error);
    if (!temporary) return std::nullopt;
    file.m_writePath = std::move(*temporary);
    file.m_pending = true;
    return file;
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : m_target(std::move(other.m_target)),
      m_finalPath(std::move(other.m_finalPath)),
      m_writePath(std::move(other.m_writePath)),
      m_inPlace(other.m_inPlace),
      m_pending(std::exchange(other.m_pending, false)) {}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
    if (this == &other) return *this;
    Abandon();
    m_target = std::move(other.m_target);
    m_finalPath = std::move(other.m_finalPath);
    m_writePath = std::move(other.m_writePath);
    m_inPlace = other.m_inPlace;
    m_pending = std::exchange(other.m_pending, false);
    return *this;
}

ReplacingFile::~ReplacingFile() { Abandon(); }

std::error_code ReplacingFile::Commit(ReplaceFlush flush) {
    if (m_inPlace) return {};
    if (!m_pending) return std::make_error_code(std::errc::no_such_file_or_directory);
    const int fd = ::open(m_writePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const std::error_code error = LastErrno();
        Abandon();
        return error;
    }
    struct stat old {};
    const bool replacing = ::stat(m_finalPath.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replacing) {
        // The replacement keeps the mode the user gave the file; bits this user may not set
        // (another owner's file) stay as created.
        static_cast<void>(::fchmod(fd, old.st_mode & 07777));
        // Without this a crash soon after the rename could leave neither the old content nor the new.
        if (flush == ReplaceFlush::BeforeReplacing && ::fsync(fd) != 0) {
            const std::error_code error = LastErrno();
            ::close(fd);
            Abandon();
            return error;
        }
    }
    ::close(fd);
    if (::rename(m_writePath.c_str(), m_finalPath.c_str()) != 0) {
        const std::error_code error = LastErrno();
        Abandon();
        return error;
    }
    m_pending = false;
    return {};
}

std::error_code CheckOutputCreatable(const fs::path& target) {
    std::error_code error;
    std::optional<ReplacingFile> file = ReplacingFile::Begin(target, error);
    if (file) file->Abandon();
    return error;
}

std::filesystem::path ReplacingFile::Release() noexcept {
    if (!m_pending) return {};
    m_pending = false;
    return m_writePath;
}

void ReplacingFile::Abandon() noexcept {
    if (!m_pending) return;
    m_pending = false;
    static_cast<void>(::unlink(m_writePath.c_str()));
}

}  // namespace tenrec::document
