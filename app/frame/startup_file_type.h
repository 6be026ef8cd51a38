#pragma once
// The capture file type registered for the user, so that opening a ".ZBu" file from the
// desktop hands it to `tenrec`: a desktop entry and a shared-mime-info type below the XDG
// data home. Files are written only when missing or different.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tenrec::frame {

inline constexpr std::string_view kCaptureMimeType = "application/x-tenrec-capture";
inline constexpr std::string_view kDesktopFileName = "tenrec.desktop";
inline constexpr std::string_view kMimePackageFileName = "tenrec.xml";

/// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; nothing without either.
[[nodiscard]] std::optional<std::filesystem::path> XdgDataHome();

/// The shared-mime-info package that names the type of "*.ZBu" files.
[[nodiscard]] std::string MimePackageText();

/// The desktop entry that opens a capture with `executable`; nothing when the path cannot be
/// written in a desktop entry (a control character such as a line break in it).
[[nodiscard]] std::optional<std::string> DesktopEntryText(const std::filesystem::path& executable);

enum class FileWrite { Unchanged, Written, Failed };

/// Writes `content` to `path` (creating its folder) unless the file holds exactly that already.
/// The new file replaces the old one whole (a temporary file renamed over it).
[[nodiscard]] FileWrite WriteFileIfDifferent(const std::filesystem::path& path, std::string_view content);

struct FileTypeRegistration {
    FileWrite desktopEntry = FileWrite::Unchanged;  // <data home>/applications/tenrec.desktop
    FileWrite mimePackage = FileWrite::Unchanged;   // <data home>/mime/packages/tenrec.xml
};

/// Registers the capture file type below `dataHome` for `executable`.
[[nodiscard]] FileTypeRegistration RegisterCaptureFileType(const std::filesystem::path& dataHome,
                                                           const std::filesystem::path& executable);

}  // namespace tenrec::frame
