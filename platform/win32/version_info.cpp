/*
 * Reports the product version compiled into this program, and finds the version marker embedded in
 * another file by scanning its bytes.
 */
#include "platform/win32/version_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/win32/error_codes.h"

#ifndef TENREC_PRODUCT_VERSION
// A build that defines no version reports "0.0.0".
#define TENREC_PRODUCT_VERSION "0.0.0"
#endif

// Because this program embeds its own marker, scanning its own file finds the same text that
// GetModuleProductVersion returns.
TENREC_EMBED_PRODUCT_VERSION(TENREC_PRODUCT_VERSION);

namespace tenrec::win32 {
namespace {

// The limit is checked before each 1 MiB read, so up to one more chunk may be read past it.
constexpr std::size_t kSearchLimit = std::size_t{64} * 1024 * 1024;
constexpr std::size_t kMaxVersionChars = 128;

// Built at run time so that this object file does not itself hold the whole marker.
std::string Marker() { return std::string("TenrecVersionInfo:") + "ProductVersion="; }

}  // namespace

std::string GetModuleProductVersion() { return TENREC_PRODUCT_VERSION; }

std::optional<std::string> GetFileProductVersion(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(Win32ErrorFromPathErrno(errno, path));
        return std::nullopt;
    }
    const std::string marker = Marker();
    std::vector<char> data;
    std::vector<char> chunk(1 << 20);
    // Interrupted reads are retried. End of file or any other read error ends the loop, and the
    // bytes gathered so far are still scanned.
    while (data.size() < kSearchLimit) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.insert(data.end(), chunk.begin(), chunk.begin() + n);
    }
    ::close(fd);
    const std::string_view bytes(data.data(), data.size());
    // Each occurrence is tried in turn, and the first acceptable one wins. To be accepted, a NUL
    // must follow within 1 to 128 bytes, and every byte before it must be printable ASCII. For
    // example, "…ProductVersion=1.2.3\0" yields "1.2.3".
    for (std::size_t at = bytes.find(marker); at != std::string_view::npos; at = bytes.find(marker, at + 1)) {
        const std::string_view rest = bytes.substr(at + marker.size());
        const std::size_t end = rest.find('\0');
        if (end == std::string_view::npos || end == 0 || end > kMaxVersionChars) continue;
        const std::string_view version = rest.substr(0, end);
        const bool printable =
            std::all_of(version.begin(), version.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
        if (printable) return std::string(version);
    }
    // Reached when no occurrence is acceptable, including when the file has no marker at all.
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return std::nullopt;
}

}  // namespace tenrec::win32
