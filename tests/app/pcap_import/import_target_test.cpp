// The window's import writes a new file named after its capture and never replaces one.

#include "app/pcap_import/import_target.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/app/pcap_import/pcap_test_file.h"

namespace tenrec::pcap_import::test {
namespace {

namespace fs = std::filesystem;

// Each case uses a fresh directory, so the expected name comes from the input name alone: the
// directory part and the extensions shown are dropped, letter case does not matter, and inner dots
// stay.
TEST(ImportTarget, NamedAfterTheCaptureWithoutItsExtensions) {
    struct Case {
        const char* input;
        const char* first;
    };
    for (const Case& c : {Case{"/x/usb.pcapng.gz", "usb.ZBu"}, Case{"usb.PCAP", "usb.ZBu"},
                          Case{"trace.first250.pcapng", "trace.first250.ZBu"}, Case{"plain", "plain.ZBu"},
                          Case{".gz", "import.ZBu"}, Case{"test.pcap", "test-2.ZBu"}}) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        std::error_code error;
        // `dir / ""` passes the directory with a trailing separator.
        const auto target = ReserveImportTarget(dir / "", c.input, error);
        ASSERT_TRUE(target) << error.message();
        EXPECT_EQ(target->filename(), c.first);
        // The reserved name already exists on disk as an empty file, and that is what stops a
        // later reservation from choosing it again.
        EXPECT_EQ(fs::file_size(*target), 0u);
    }
}

TEST(ImportTarget, ExistingFilesAreNeverReplaced) {
    TempDir dir;
    {
        std::ofstream keep(dir / "usb.ZBu");
        keep << "an earlier import";
    }
    std::error_code error;
    const auto second = ReserveImportTarget(dir / "", "usb.pcap", error);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "usb-2.ZBu");
    // The file made by the second reservation counts as taken, so numbering goes on to -3 instead
    // of reusing -2.
    const auto third = ReserveImportTarget(dir / "", "usb.pcap", error);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->filename(), "usb-3.ZBu");
    // "an earlier import" is 17 characters, so an unchanged size shows the earlier file was
    // neither truncated nor overwritten.
    EXPECT_EQ(fs::file_size(dir / "usb.ZBu"), 17u);

    // A directory that does not exist gives no target, and the reason comes back through `error`.
    EXPECT_FALSE(ReserveImportTarget(dir / "missing", "usb.pcap", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace tenrec::pcap_import::test
