// The real-capture tests skip only where the shared captures are not beside the project: a
// folder that is there with a capture missing or unreadable fails them.

#include "tests/app/pcap_import/shared_captures.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/app/pcap_import/pcap_test_file.h"

namespace tenrec::pcap_import::test {
namespace {

TEST(SharedCaptures, OnlyAnAbsentFolderIsASkip) {
    TempDir dir;
    const std::filesystem::path folder = dir / "captures";
    EXPECT_EQ(LookUpSharedCapture(folder, "a.pcapng").access, CaptureAccess::FolderAbsent);

    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a.pcapng") << "pcap";
    std::ofstream(folder / "empty.pcapng");
    std::filesystem::create_directories(folder / "dir.pcapng");
    std::ofstream(dir / "file") << "x";

    struct Case {
        std::filesystem::path folder;
        const char* file;
        CaptureAccess access;
    };
    const Case cases[] = {
        {folder, "a.pcapng", CaptureAccess::Readable},
        {folder, "missing.pcapng", CaptureAccess::Unreadable},
        {folder, "empty.pcapng", CaptureAccess::Unreadable},
        {folder, "dir.pcapng", CaptureAccess::Unreadable},      // there, but nothing can be read from it
        {dir / "file", "a.pcapng", CaptureAccess::Unreadable},  // the folder's name taken by a file
    };
    for (const Case& c : cases) {
        const CaptureLookup lookup = LookUpSharedCapture(c.folder, c.file);
        EXPECT_EQ(lookup.access, c.access) << c.folder << " " << c.file;
        EXPECT_EQ(lookup.problem.empty(), c.access == CaptureAccess::Readable) << lookup.problem;
    }
}

}  // namespace
}  // namespace tenrec::pcap_import::test
