// The export file's create failures, in both modes: a missing folder is message 120's case,
// anything else (a folder given as the file) the system's reason.
#include "app/export_common/export_file.h"

#include <gtest/gtest.h>

#include "platform/win32/error_codes.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::exporting {
namespace {

using document::testing::TempFolder;

TEST(ExportFileTest, CreateFailures) {
    TempFolder folder;
    for (const OutputMode mode : {OutputMode::KeepWhatIsWritten, OutputMode::ReplaceWhole}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ExportFile missingFolder;
        EXPECT_EQ(missingFolder.Create(folder.Path() / "no-such-folder" / "out.csv", mode),
                  CreateFailure::NotFound);
        EXPECT_EQ(missingFolder.ErrorCode(), win32::ERROR_PATH_NOT_FOUND);
        ExportFile aFolder;
        EXPECT_EQ(aFolder.Create(folder.Path(), mode), CreateFailure::Other);
        EXPECT_EQ(aFolder.ErrorCode(), win32::ERROR_ACCESS_DENIED);
        EXPECT_FALSE(aFolder.Write("x"));
        EXPECT_TRUE(aFolder.Close());
    }
}

}  // namespace
}  // namespace tenrec::exporting
