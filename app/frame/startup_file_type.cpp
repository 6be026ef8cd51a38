/*
 * Registers the .ZBu type for the current user: XdgDataHome picks the base folder, MimePackageText
 * and DesktopEntryText build the two files' text, and RegisterCaptureFileType writes each through
 * WriteFileIfDifferent. The mime package is written first and regardless of the desktop entry, so
 * a path that cannot be quoted fails only the desktop entry. Each write reads the old file first
 * and, when it differs, replaces it through a temporary file in the same folder.
 */
#include "app/frame/startup_file_type.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tenrec::frame {
namespace {

// One argument of an Exec line, quoted. Inside quotes '"', '`', '$' and '\' take a backslash;
// the string-value escape then doubles every backslash, and '%' is written "%%".
std::optional<std::string> QuotedExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes cannot be quoted, so the whole argument is refused; bytes from 0x80 up
        // pass through unchanged.
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        switch (c) {
            case '"':
            case '`':
            case '$':
                // Two backslashes, then the character: "/opt/a$b" becomes "/opt/a\\$b" in the
                // file, one backslash for the Exec quoting and its double for the string-value
                // escape.
                quoted += "\\\\";
                quoted += c;
                break;
            case '\\':
                quoted += "\\\\\\\\";
                break;
            case '%':
                quoted += "%%";
                break;
            default:
                quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

std::optional<std::string> ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

}  // namespace

std::optional<std::filesystem::path> XdgDataHome() {
    // A relative XDG_DATA_HOME is ignored and HOME is tried instead; HOME must be absolute too.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return std::filesystem::path(data);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return std::filesystem::path(home) / ".local" / "share";
    }
    return std::nullopt;
}

std::string MimePackageText() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"";
    text += kCaptureMimeType;
    text +=
        "\">\n"
        "    <comment>Tenrec capture data</comment>\n"
        "    <comment xml:lang=\"ja\">Tenrec キャプチャデータ</comment>\n"
        "    <sub-class-of type=\"application/octet-stream\"/>\n"
        "    <glob pattern=\"*.ZBu\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    return text;
}

std::optional<std::string> DesktopEntryText(const std::filesystem::path& executable) {
    const auto exec = QuotedExecArgument(executable.string());
    if (!exec) return std::nullopt;
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tenrec\n"
        "GenericName=USB Request Monitor\n"
        "Comment=Browse, search and export captures of USB requests\n"
        "Comment[ja]=USB リクエストのキャプチャを表示・検索・エクスポートします\n"
        "Exec=";
    text += *exec;
    // The %f field code after the quoted program passes one file path, which is why a literal
    // percent in the path is doubled.
    text +=
        " %f\n"
        "MimeType=";
    text += kCaptureMimeType;
    text +=
        ";\n"
        "Terminal=false\n"
        "Categories=Development;Debugger;\n";
    return text;
}

FileWrite WriteFileIfDifferent(const std::filesystem::path& path, std::string_view content) {
    // A missing or unreadable file counts as different and is written.
    if (const auto old = ReadWhole(path); old && *old == content) return FileWrite::Unchanged;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return FileWrite::Failed;
    // The temporary file sits in the target's own folder, so the rename below stays on one file
    // system and replaces the old file whole. The process id keeps two starts from sharing one
    // name.
    const std::filesystem::path temporary =
        path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.close();
        // Checked after close, so that an error while flushing also fails the write.
        if (!out) {
            std::filesystem::remove(temporary, ec);
            return FileWrite::Failed;
        }
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return FileWrite::Failed;
    }
    return FileWrite::Written;
}

FileTypeRegistration RegisterCaptureFileType(const std::filesystem::path& dataHome,
                                             const std::filesystem::path& executable) {
    FileTypeRegistration result;
    result.mimePackage =
        WriteFileIfDifferent(dataHome / "mime" / "packages" / kMimePackageFileName, MimePackageText());
    const auto entry = DesktopEntryText(executable);
    result.desktopEntry = entry ? WriteFileIfDifferent(dataHome / "applications" / kDesktopFileName, *entry)
                                : FileWrite::Failed;
    return result;
}

}  // namespace tenrec::frame
