/*
 * Chooses and creates the output file for an import. StemOf strips ".gz" and one capture extension
 * from the input name, ignoring case. ReserveImportTarget then tries "stem.ZBu", "stem-2.ZBu" and
 * so on, creating each with O_EXCL so that an existing file stops the attempt instead of being
 * replaced.
 */
#include "app/pcap_import/import_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <string_view>

namespace tenrec::pcap_import {
namespace {

// Names beyond this many bytes are cut, leaving room for a number and the extension within
// the 255 bytes a file name may have.
constexpr std::size_t kMaxStemBytes = 200;
constexpr int kMaxAttempts = 1000;
constexpr std::string_view kReservedStem = "test";  // "test.ZBu" is the last capture

// Compares byte by byte after tolower, so ".PCAP" matches ".pcap".
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

std::string StemOf(const std::filesystem::path& input) {
    std::string name = input.filename().string();
    if (EndsWithNoCase(name, ".gz")) name.resize(name.size() - 3);
    // Only one extension is removed: "a.pcap.pcap" gives "a.pcap", and "Trace.PCAPNG.GZ" gives
    // "Trace".
    for (const std::string_view extension : {".pcapng", ".pcap", ".cap"}) {
        if (EndsWithNoCase(name, extension)) {
            name.resize(name.size() - extension.size());
            break;
        }
    }
    if (name.size() > kMaxStemBytes) name.resize(kMaxStemBytes);
    // An input named ".gz" strips to "", so it becomes "import".
    if (name.empty() || name == "." || name == "..") name = "import";
    return name;
}

}  // namespace

std::optional<std::filesystem::path> ReserveImportTarget(const std::filesystem::path& folder,
                                                         const std::filesystem::path& input,
                                                         std::error_code& error) {
    const std::string stem = StemOf(input);
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        // A stem of "test" starts at "test-2", which leaves it 999 names.
        if (attempt == 1 && stem == kReservedStem) continue;
        const std::string name = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        const std::filesystem::path path = folder / (name + ".ZBu");
        // O_EXCL makes the check and the creation one step, and mode 0600 leaves the file to its
        // owner alone.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            error.clear();
            return path;
        }
        // Any error other than an existing name, such as a missing folder or denied access, ends
        // the search at once.
        if (errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
            return std::nullopt;
        }
    }
    error = std::make_error_code(std::errc::file_exists);
    return std::nullopt;
}

}  // namespace tenrec::pcap_import
