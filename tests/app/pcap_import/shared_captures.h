#pragma once
// The real captures made by other tools, beside the project: whether one can be used. A folder
// that is not there is a reason to skip; a folder that is there with a capture that cannot be
// read is a failure, never a skip.

#include <filesystem>
#include <string>
#include <string_view>

namespace tenrec::pcap_import::test {

enum class CaptureAccess {
    FolderAbsent,  // no shared captures here: the tests that need them skip
    Readable,
    Unreadable,  // the folder is there but the capture cannot be read: the tests fail
};

struct CaptureLookup {
    CaptureAccess access = CaptureAccess::FolderAbsent;
    std::filesystem::path path;
    std::string problem;  // what is wrong, unless Readable
};

/// Whether `folder` is there and is a folder whose entries can be listed.
[[nodiscard]] CaptureLookup LookUpSharedCaptures(const std::filesystem::path& folder);

/// Looks `file` up in `folder` and reads its first byte.
[[nodiscard]] CaptureLookup LookUpSharedCapture(const std::filesystem::path& folder, std::string_view file);

}  // namespace tenrec::pcap_import::test
