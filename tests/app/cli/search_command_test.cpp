// tenrec-cli search over small captures: each kind of run, repeats in both directions, the
// capture's own filter and trigger pattern, the JSON lines, and the refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/command.h"
#include "tests/app/cli/cli_run.h"
#include "tests/support/record_file_builder.h"

namespace tenrec::cli {
namespace {

using test_support::TempCaptureFile;

/// Twenty request/completion pairs (request of sequence s at row 2(s-1), its completion
/// after it); each completion carries the bytes 00..07, the completion of 15 (row 29)
/// failed with a stall, the request of 12 (row 22) is marked.
std::vector<std::uint8_t> PairsCapture(document::CaptureInfo info = {}) {
    // Sequence s puts its request at row 2(s-1) and its completion at row 2s-1, so the capture has
    // rows 0 to 39.
    test_support::StreamBuilder stream;
    const auto urb = test_support::PlainUrb(128);
    // The failed URB is the plain one with two bytes changed; only sequence 15's completion, row
    // 29, uses it.
    auto failed = urb;
    failed[4] = 0x04;
    failed[7] = 0xC0;
    for (std::uint32_t seq = 1; seq <= 20; ++seq) {
        test_support::RecordOptions request;
        // Only request 12, at row 22, carries the extra flag.
        if (seq == 12) request.extraFlags = 0x1000;
        stream.Request(seq, urb, {}, request);
        // Each completion carries the eight bytes 00 to 07; requests carry no data.
        stream.Completion(seq, seq == 15 ? failed : urb, test_support::CountingBytes(8));
    }
    return test_support::CaptureFileBytes(info, stream.Bytes());
}

TEST(CliSearchTest, RunsEveryKindOfCommandFromTheSelectedRow) {
    const TempCaptureFile file(PairsCapture());
    const std::string path = file.Path().string();
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Worked rows: sequence 5 side 2 is row 9 and side 1 is row 8, and the mark upward from 39 is
    // row 22, then none. Length 8 and "03 04" first hit completions 1, 3 and 5. "07:00" would need
    // the end of one packet and the start of the next. A jump to 9999 stops at the last row, 39.
    const std::vector<Case> cases = {
        {{"--kind", "status"}, "29\n"},
        {{"--kind", "4", "--from", "-1", "--count", "2"}, "29\nnone\n"},
        {{"--kind", "status", "--from", "35", "--up"}, "29\n"},
        {{"--kind", "status", "--from", "29", "--up"}, "none\n"},
        {{"--kind", "seq", "--seq", "5", "--side", "2"}, "9\n"},
        {{"--kind", "seq", "--seq", "0x5", "--side", "1", "--from", "9", "--up"}, "8\n"},
        {{"--kind", "mark", "--from", "39", "--up", "--count", "2"}, "22\nnone\n"},
        {{"--kind", "length", "--value", "8", "--count", "3"}, "1\n3\n5\n"},
        {{"--kind", "length", "--value", "any", "--data-dir", "2"}, "none\n"},
        {{"--kind", "data", "--pattern", "03 04", "--length", "2", "--count", "3"}, "1\n3\n5\n"},
        {{"--kind", "data", "--pattern", "07:00", "--length", "2"}, "none\n"},  // never straddles packets
        {{"--kind", "data", "--pattern", "05", "--from", "5", "--up"},
         "5\n"},  // previous enters from the end
        {{"--kind", "jump", "--target", "7"}, "7\n"},
        {{"--kind", "jump", "--target", "9999"}, "39\n"},
        {{"--kind", "corresponding", "--from", "4"}, "5\n"},
        {{"--kind", "corresponding", "--from", "5", "--count", "2"}, "4\nnone\n"},  // F3 with no last kind
        {{"--kind", "trigger"}, "none\n"},
        {{"--kind", "cbw-csw"}, "none\n"},
        {{"--kind", "function", "--function", "9", "--side", "2", "--from", "2"}, "3\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"search", path};
        // Each case's options follow "search" and the capture path; stdout must be exactly the
        // expected rows, one per line.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, kExitOk) << ::testing::PrintToString(c.args) << run.err;
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
    }
}

TEST(CliSearchTest, JsonLinesCarryOutcomeMessageRowPacketAndHighlight) {
    const TempCaptureFile file(PairsCapture());
    // Searching upward from row 3 first finds "06 07" at offset 6 of row 3's own data, then the
    // same bytes in row 1 as run 2.
    const CliRun run = Cli({"search", file.Path().string(), "--kind", "data", "--pattern", "06 07",
                            "--length", "2", "--from", "3", "--count", "2", "--up", "--json"});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::vector<nlohmann::json> runs;
    while (std::getline(lines, line)) runs.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(runs.size(), 2u) << run.out;
    // From the end of row 3's data, then the previous completion.
    EXPECT_EQ(runs[0]["outcome"], "found");
    EXPECT_EQ(runs[0]["message"], 6801);
    EXPECT_EQ(runs[0]["row"], 3);
    EXPECT_EQ(runs[0]["packet"], 3);
    EXPECT_EQ(runs[0]["dataOffset"], 6);
    EXPECT_EQ(runs[0]["highlight"], (nlohmann::json{{"offset", 6}, {"length", 2}}));
    EXPECT_EQ(runs[1]["row"], 1);
    EXPECT_EQ(runs[1]["run"], 2);

    // The unmatched trigger search reports a message box and leaves the row at --from with no
    // highlight.
    const CliRun miss = Cli({"search", file.Path().string(), "--kind", "trigger", "--from", "4", "--json"});
    const auto missed = nlohmann::json::parse(miss.out);
    EXPECT_EQ(missed["outcome"], "not found");
    EXPECT_EQ(missed["message"], 6804);
    EXPECT_EQ(missed["messageBox"], true);
    EXPECT_EQ(missed["row"], 4) << "the selection goes back";
    EXPECT_TRUE(missed["highlight"].is_null());
}

// The capture's filter decides the rows (only completions here), so a packet number is
// looked up, not subtracted; its trigger data pattern is the data search's default.
TEST(CliSearchTest, CaptureSettingsApplyAsWhenTheWindowOpensIt) {
    document::CaptureInfo info;
    info.settings.Filter.FilterEnabled = 1;
    // Direction 2 keeps only completions, so row r is packet 2r+1: a jump to packet 7 (sequence
    // 4's completion) lands on row 3.
    info.settings.Filter.FilterDirection = 2;
    info.settings.Monitor.Trigger.TrgPatternOn = 1;
    info.settings.Monitor.Trigger.TrgPatternLength = 2;
    info.settings.Monitor.Trigger.TrgPattern[0] = 0x05;
    info.settings.Monitor.Trigger.TrgPattern[1] = 0x06;
    const TempCaptureFile file(PairsCapture(info));
    const std::string path = file.Path().string();

    CliRun run = Cli({"search", path, "--kind", "jump", "--target", "7", "--json"});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    const auto jumped = nlohmann::json::parse(run.out);
    EXPECT_EQ(jumped["row"], 3);
    EXPECT_EQ(jumped["packet"], 7);

    // Without --pattern the trigger pattern 05 06 is used, found in row 0 at offset 5.
    run = Cli({"search", path, "--kind", "data", "--json"});
    const auto found = nlohmann::json::parse(run.out);
    EXPECT_EQ(found["row"], 0);
    EXPECT_EQ(found["highlight"], (nlohmann::json{{"offset", 5}, {"length", 2}}));
}

TEST(CliSearchTest, BadInputExitsWithOneAndFilesThatCannotBeOpenedWithTwo) {
    const TempCaptureFile file(PairsCapture());
    const std::string path = file.Path().string();
    // Among these cases, --from 40 is one past the last row, 39; --count 0, --side 4, --length 17
    // and the pattern ZZ are out of range or unreadable.
    const std::vector<std::vector<std::string>> usage = {
        {"search"},
        {"search", path},
        {"search", path, "--kind"},
        {"search", path, "--kind", "sideways"},
        {"search", path, "--kind", "15"},
        {"search", path, "--kind", "jump"},
        {"search", path, "--kind", "seq", "--seq", "12abc"},
        {"search", path, "--kind", "seq", "--side", "4"},
        {"search", path, "--kind", "data", "--length", "17"},
        {"search", path, "--kind", "data", "--pattern", "ZZ"},
        {"search", path, "--kind", "data", "--offset", "-2"},
        {"search", path, "--kind", "status", "--count", "0"},
        {"search", path, "--kind", "status", "--frobnicate", "1"},
        {"search", path, path, "--kind", "status"},
        {"search", path, "--kind", "status", "--from", "40"},
    };
    for (const auto& args : usage) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, kExitUsage) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("usage: tenrec-cli search"), std::string::npos)
            << ::testing::PrintToString(args);
        EXPECT_TRUE(run.out.empty()) << ::testing::PrintToString(args);
    }

    const std::vector<std::uint8_t> empty;
    const TempCaptureFile emptyFile(empty);
    // An empty file is valid input to the parser but cannot be opened as a capture, so it fails
    // with kExitFailed, not a usage error.
    const CliRun refused = Cli({"search", emptyFile.Path().string(), "--kind", "status"});
    EXPECT_EQ(refused.status, kExitFailed);
    EXPECT_FALSE(refused.err.empty());
    EXPECT_TRUE(refused.out.empty());
}

}  // namespace
}  // namespace tenrec::cli
