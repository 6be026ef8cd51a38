/*
 * Decides whether the shared real captures can be used. It first checks the folder, by its status
 * and by opening a listing of it, and then checks one file in it, by opening the file and reading
 * one byte. Each result carries the path it examined and, unless Readable, a message saying what
 * is wrong. Only a folder reported as not found keeps the default FolderAbsent; anything else that
 * goes wrong is Unreadable.
 */
#include "tests/app/pcap_import/shared_captures.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace tenrec::pcap_import::test {

CaptureLookup LookUpSharedCaptures(const std::filesystem::path& folder) {
    CaptureLookup lookup;
    lookup.path = folder;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    // The type is tested before the error because status also sets the error for a path that does
    // not exist, and that case must stay the one skip.
    if (status.type() == std::filesystem::file_type::not_found) {
        lookup.problem = "no shared captures at " + folder.string();
        return lookup;
    }
    // From here on the folder exists, so every early return is a failure rather than a skip.
    lookup.access = CaptureAccess::Unreadable;
    if (error) {
        lookup.problem = folder.string() + " cannot be examined: " + error.message();
        return lookup;
    }
    if (status.type() != std::filesystem::file_type::directory) {
        lookup.problem = folder.string() + " is there but is not a folder";
        return lookup;
    }
    // Opening the iterator is enough to show that listing is permitted; no entry is read.
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        lookup.problem = folder.string() + " cannot be listed: " + error.message();
        return lookup;
    }
    lookup.access = CaptureAccess::Readable;
    return lookup;
}

CaptureLookup LookUpSharedCapture(const std::filesystem::path& folder, std::string_view file) {
    CaptureLookup lookup = LookUpSharedCaptures(folder);
    if (lookup.access != CaptureAccess::Readable) return lookup;
    lookup.access = CaptureAccess::Unreadable;
    lookup.path = folder / std::string(file);
    // errno is cleared so that a stale value from earlier is never reported; the message gets a
    // cause only if the failed open left one.
    errno = 0;
    std::ifstream in(lookup.path, std::ios::binary);
    if (!in) {
        const int cause = errno;
        lookup.problem = lookup.path.string() + " cannot be opened" +
                         (cause != 0 ? ": " + std::string(std::strerror(cause)) : "");
        return lookup;
    }
    char first = 0;
    // Reading one byte separates a usable file from an empty file or a directory that opens but
    // yields nothing.
    if (!in.get(first)) {
        lookup.problem = lookup.path.string() + " cannot be read (empty, or not a file)";
        return lookup;
    }
    lookup.access = CaptureAccess::Readable;
    return lookup;
}

}  // namespace tenrec::pcap_import::test
