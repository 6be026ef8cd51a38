/*
 * Checks how a capture file's size is classed, how long its data stream is taken to be, and which
 * open failures produce a message text and which return none.
 */
#include "app/document/capture_file_open.h"

#include <gtest/gtest.h>

namespace tenrec::document {
namespace {

TEST(CaptureFileOpenTest, FileSizesAndStreamLengths) {
    struct Case {
        std::uint64_t size;
        FileSizeCheck check;
        std::uint64_t stream;
    };
    // Sizes below 3920 are too short, and the stream is the size minus 4096, floored at zero: 3920
    // and 4096 both give 0, and 4097 gives 1.
    const Case cases[] = {
        {0, FileSizeCheck::Empty, 0},       {1, FileSizeCheck::TooShort, 0},
        {3919, FileSizeCheck::TooShort, 0}, {3920, FileSizeCheck::Usable, 0},
        {4095, FileSizeCheck::Usable, 0},   {4096, FileSizeCheck::Usable, 0},
        {4097, FileSizeCheck::Usable, 1},   {5'000'000'000, FileSizeCheck::Usable, 5'000'000'000 - 4096},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckCaptureFileSize(c.size), c.check) << c.size;
        EXPECT_EQ(StreamLengthForFileSize(c.size), c.stream) << c.size;
    }
}

TEST(CaptureFileOpenTest, MessagesAreTheApplicationsOwnAndSomeRefusalsAreSilent) {
    // The system error text goes in unchanged, with its trailing spaces and CRLF, into the
    // messages that carry it; the short-read message leaves it out.
    const std::string error = "Access is denied.  \r\n (5)";
    EXPECT_EQ(OpenFailureMessage(OpenFailure::Empty, "C:\\cap\\a.ZBu", error),
              " MonitorDataFile (File:C:\\cap\\a.ZBu) is Empty!!!  No Sampling Data");
    EXPECT_EQ(OpenFailureMessage(OpenFailure::HeaderReadFailed, "p", error),
              " DataFile Read (HEADER) NG!!  \n " + error);
    EXPECT_EQ(OpenFailureMessage(OpenFailure::HeaderShortRead, "p", error), " DataFile Size  NG!!  \n ");
    EXPECT_EQ(OpenFailureMessage(OpenFailure::MappingFailed, "p", error),
              " Data File Mapping (CreateFileMapping) NG! \n " + error);
    EXPECT_EQ(OpenFailureMessage(OpenFailure::ViewFailed, "p", error),
              " Data File Mapping (MapViewOfFile) NG! \n" + error + "\n\n");
    // These failures give no message at all, not even an empty string.
    for (auto silent : {OpenFailure::CannotOpen, OpenFailure::TooShort, OpenFailure::HeaderRefused}) {
        EXPECT_FALSE(OpenFailureMessage(silent, "p", error).has_value());
    }
}

}  // namespace
}  // namespace tenrec::document
