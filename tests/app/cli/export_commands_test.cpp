// export-csv and export-cdb run in-process on captures built by the test-support library:
// the file is opened with its own filter and settings, and every failure says what happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/command.h"
#include "app/document/document_messages.h"
#include "tests/app/document/capture_records.h"
#include "tests/support/record_file_builder.h"

namespace tenrec::cli {
namespace {

using document::CaptureInfo;
using test_support::ByteVector;
using test_support::TempCaptureFile;

// Only status and stderr are kept, because Cli below already expects stdout to stay empty: the
// exports write only to their -o file.
struct CliRun {
    int status;
    std::string err;
};

CliRun Cli(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCli(args, out, err);
    EXPECT_TRUE(out.str().empty());
    return {status, err.str()};
}

std::string ReadText(const std::filesystem::path& path) {
    // Through rdbuf: GCC 12 at -O3 sees a null dereference in istreambuf_iterator's inlining.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Binary mode keeps the CR LF line ends of the exports for exact comparison.
    text << in.rdbuf();
    return text.str();
}

// A REQUEST SENSE answered with sense data, then a bulk transfer outside any CBW.
ByteVector MassStorageStream() {
    using namespace document::testing;
    test_support::StreamBuilder s;
    // Rows run CBW, sense data, CSW, then the bulk OUT with four counting bytes, which is packet
    // 3, the one the CSV filter keeps.
    s.Record(Cbw(1, 0))
        .Record(Bulk(true, 1, 0x81, SenseData(18, 6, 0x28, 0)))
        .Record(Csw(1))
        .Record(Bulk(false, 2, 0x02, test_support::CountingBytes(4)));
    return s.Take();
}

CaptureInfo MassStorageInfo(std::uint8_t senseDataSearch) {
    CaptureInfo info;
    info.identity.interfaceClass = 0x08;
    info.identity.interfaceProtocol = 0x50;
    info.headerFlags |= document::HDR_X64;
    // senseDataSearch is the file setting that export-cdb follows unless --sense or --no-sense
    // overrides it. The fixed start time gives --clock its time of day.
    info.settings.Monitor.SenseDataSearch = senseDataSearch;
    info.monitorStartTime = {2026, 12, 0, 12, 23, 59, 59, 999};
    return info;
}

class ExportCommandsTest : public ::testing::Test {
protected:
    std::filesystem::path Out(const TempCaptureFile& capture) const {
        // The output goes beside the capture, so a test can check afterwards whether it was
        // created.
        return capture.Path().parent_path() / "out.csv";
    }
};

TEST_F(ExportCommandsTest, UsageErrors) {
    // These cases cover a missing -o or -o value, two inputs, --sense passed to export-csv, and
    // --sense together with --no-sense.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"export-csv"},
             {"export-csv", "a.ZBu"},
             {"export-csv", "a.ZBu", "-o"},
             {"export-csv", "a.ZBu", "b.ZBu", "-o", "x.csv"},
             {"export-csv", "a.ZBu", "-o", "x.csv", "--sense"},
             {"export-cdb", "a.ZBu"},
             {"export-cdb", "a.ZBu", "-o", "x.csv", "--sense", "--no-sense"},
         }) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, kExitUsage) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("usage: tenrec-cli " + args[0]), std::string::npos) << run.err;
    }
}

TEST_F(ExportCommandsTest, ExportCsvAppliesTheFileFilterAndTheClock) {
    CaptureInfo info = MassStorageInfo(1);
    info.settings.Filter.FilterEnabled = 1;
    info.settings.Filter.FilterRangeOn = 1;
    // With the range 3 to 3, only packet 3, the bulk OUT, survives the filter, so the CSV has a
    // single line.
    info.settings.Filter.FilterRangeFirst = 3;
    info.settings.Filter.FilterRangeLast = 3;
    const TempCaptureFile capture(test_support::CaptureFileBytes(info, MassStorageStream()));
    const auto out = Out(capture);
    ASSERT_EQ(Cli({"export-csv", capture.Path().string(), "-o", out.string(), "--clock"}).status, kExitOk);
    // --clock prints the time column as 23:59:59.999.000, taken from the start time's hour,
    // minute, second and millisecond. The data column lists the four bytes as 00:01:02:03.
    EXPECT_EQ(ReadText(out),
              "\" 3\",  2 , \" (Req->>) \", 23:59:59.999.000  ,\" BULK_OR_INTERRUPT_TRANSFER \",,"
              "\"Bulk OUT (02H)\",, 4 , \" * DATA OUT *\",\" 00:01:02:03\"\r\n");
}

TEST_F(ExportCommandsTest, ExportCdbSenseDefaultsToTheFileSetting) {
    const std::string header =
        "Packet No, TIME, LUN, CDB, CDB Name, CBW XferLength, XferDirection, LBA , Blocks or Allocation "
        "length , "
        "SKey : ASC : ASCQ , Xfer Data ,\"Pass/Fail\" ,\"CSW Residue\" \r\n";
    // Only the REQUEST SENSE CBW produces a CDB line. Its sense column sits between start and end
    // and is left empty when sense is off.
    const std::string start = "0, 0.000.000  ,0,\" 03:00:00:00:12:00\",\"REQUEST SENSE\",18,\"Data In\",,18,";
    const std::string end = ",\" 70:00:F6:00:00:00:00:00-00:00:00:00:28:00:00:00...\", \"Pass\", 0\r\n";
    const std::string sense = "\"06h : 28h : 00h (UNIT ATTENTION - MEDIA CHANGE)\"";
    struct Case {
        std::uint8_t setting;
        std::string option;
        bool withSense;
    };
    for (const Case& c :
         {Case{1, "", true}, Case{0, "", false}, Case{0, "--sense", true}, Case{1, "--no-sense", false}}) {
        const TempCaptureFile capture(
            test_support::CaptureFileBytes(MassStorageInfo(c.setting), MassStorageStream()));
        const auto out = Out(capture);
        std::vector<std::string> args{"export-cdb", capture.Path().string(), "-o", out.string()};
        if (!c.option.empty()) args.push_back(c.option);
        ASSERT_EQ(Cli(args).status, kExitOk);
        EXPECT_EQ(ReadText(out), header + start + (c.withSense ? sense : "") + end) << c.option;
    }
}

TEST_F(ExportCommandsTest, RefusalsSayWhy) {
    CaptureInfo notMassStorage = MassStorageInfo(1);
    notMassStorage.identity.interfaceClass = 0x03;
    const TempCaptureFile hid(test_support::CaptureFileBytes(notMassStorage, MassStorageStream()));
    // The same stream under class 0x03 is refused before any output exists.
    const CliRun refused = Cli({"export-cdb", hid.Path().string(), "-o", Out(hid).string()});
    EXPECT_EQ(refused.status, kExitFailed);
    EXPECT_NE(refused.err.find("not a capture of a Bulk-Only mass-storage device"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Out(hid)));

    const auto missing = hid.Path().parent_path() / "no folder" / "out.csv";
    const CliRun noFolder = Cli({"export-csv", hid.Path().string(), "-o", missing.string()});
    EXPECT_EQ(noFolder.status, kExitFailed);
    // The missing-folder message must contain the same text that document::FileNotFoundMessage
    // builds for that path.
    EXPECT_NE(
        noFolder.err.find(document::FileNotFoundMessage(missing.string(), document::MessageIcon::None).text),
        std::string::npos);

    // A capture that does not exist fails with some message; its wording is not pinned.
    const CliRun noFile =
        Cli({"export-csv", (hid.Path().parent_path() / "none.ZBu").string(), "-o", "x.csv"});
    EXPECT_EQ(noFile.status, kExitFailed);
    EXPECT_FALSE(noFile.err.empty());
}

}  // namespace
}  // namespace tenrec::cli
