#pragma once
// Outputs never destroy inputs. Every command that writes a file (the command-line exports,
// import, capture and the window's saves and exports) asks here first whether its target is
// one of the files it reads or keeps, by identity on disk rather than by spelling, and
// replaces whole files through a temporary file beside the target, so that a failure leaves
// an existing target as it was.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tenrec::document {

class CTenrecDoc;

/// A file that an output must not replace, with what it is for the message ("the capture read").
struct ProtectedFile {
    std::filesystem::path path;
    std::string role;
};

/// Whether `a` and `b` name the same file: the same file on disk when both exist (through
/// symbolic and hard links), else the same path once made absolute and resolved as far as it
/// exists. Empty paths name no file.
[[nodiscard]] bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

/// Why writing `target` is refused: the text names the target and the protected file it is
/// the same file as. Nothing when writing it is allowed.
[[nodiscard]] std::optional<std::string> RefuseOutputTarget(const std::filesystem::path& target,
                                                            std::span<const ProtectedFile> protectedFiles);

/// The files an open document reads or keeps: the file the user opened, the data file it maps
/// (its working copy, "test.ZBu" or a capture file written by monitoring) and its two index
/// files. Paths it does not have are left out.
[[nodiscard]] std::vector<ProtectedFile> ProtectedFilesOf(const CTenrecDoc& doc);

/// Whether a replacement reaches the disk before the file it replaces goes.
enum class ReplaceFlush : std::uint8_t {
    BeforeReplacing,  // a crash right after the rename leaves the old file or the new one, whole
    Never,            // for files made again at will from what is still there (exports)
};

/// Writing a whole file beside its target and putting it in the target's place only when it
/// is complete. The file to write is created empty in the target's folder under a temporary
/// name; Commit renames it over the target, and anything else removes it, so an existing
/// target is either replaced whole or left as it was. A target that exists and is not a
/// regular file (a device, a pipe) cannot be replaced this way and is written in place.
class ReplacingFile {
public:
    /// Prepares writing `target`; the system error when no file can be created beside it (a
    /// missing folder gives ENOENT, a folder given as target EISDIR).
    [[nodiscard]] static std::optional<ReplacingFile> Begin(const std::filesystem::path& target,
                                                            std::error_code& error);
    ReplacingFile(ReplacingFile&& other) noexcept;
    ReplacingFile& operator=(ReplacingFile&& other) noexcept;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    /// Removes the file written unless it was committed.
    ~ReplacingFile();

    /// The path to write: the temporary file, or the target itself when written in place.
    [[nodiscard]] const std::filesystem::path& WritePath() const noexcept { return m_writePath; }
    /// The target, as given.
    [[nodiscard]] const std::filesystem::path& Target() const noexcept { return m_target; }
    /// Whether the target is written in place.
    [[nodiscard]] bool InPlace() const noexcept { return m_inPlace; }

    /// Puts the written file in the target's place: it takes the permissions of the target it
    /// replaces, reaches the disk before the old content goes (unless `flush` says otherwise),
    /// and is renamed over the target. On failure the written file is removed and the target
    /// is as it was.
    [[nodiscard]] std::error_code Commit(ReplaceFlush flush = ReplaceFlush::BeforeReplacing);
    /// Removes the written file; the target stays as it was.
    void Abandon() noexcept;
    /// Gives the written file up without removing it (to keep what it holds elsewhere): its
    /// path, or empty when there is none (committed, removed, or written in place).
    [[nodiscard]] std::filesystem::path Release() noexcept;

private:
    ReplacingFile() = default;

    std::filesystem::path m_target;
    std::filesystem::path m_finalPath;  // the target with its symbolic links followed
    std::filesystem::path m_writePath;
    bool m_inPlace = false;
    bool m_pending = false;  // a temporary file exists and is neither committed nor removed
};

/// Whether `target` can be written: a file can be created beside it (its folder exists and
/// may be written) and it is not a folder. The system error when not; nothing is left behind.
[[nodiscard]] std::error_code CheckOutputCreatable(const std::filesystem::path& target);

/// Writes `target` through a ReplacingFile: `write` fills the path it is given and returns
/// whether it succeeded; the target is replaced only then. The system error of preparing or
/// committing, or a generic I/O error when `write` failed.
template <typename WriteFn>
[[nodiscard]] std::error_code WriteReplacing(const std::filesystem::path& target, WriteFn&& write) {
    std::error_code error;
    std::optional<ReplacingFile> file = ReplacingFile::Begin(target, error);
    if (!file) return error;
    if (!write(file->WritePath())) {
        file->Abandon();
        return std::make_error_code(std::errc::io_error);
    }
    return file->Commit();
}

}  // namespace tenrec::document
