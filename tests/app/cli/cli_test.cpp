/*
 * Runs tenrec-cli in process through Cli, which returns the exit status and both streams, and
 * checks exit codes, exact message texts and JSON output. Capture files are built in memory with
 * the test_support builders: StreamBuilder lays out requests, completions, stray bytes and a cut
 * last record, and CaptureFileBytes puts a header from CaptureInfo in front. TempCaptureFile
 * writes the bytes to disk so each command can open them by path. The demo capture is also read
 * back directly, through RecordScanner and the decoders, without going through the CLI.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/command.h"
#include "app/cli/demo_command.h"
#include "app/cli/summary_format.h"
#include "app/decode/record_view.h"
#include "app/decode/setup_packet.h"
#include "app/document/capture_file_header.h"
#include "app/document/record_scan.h"
#include "tests/app/cli/cli_run.h"
#include "tests/support/record_file_builder.h"

namespace tenrec::cli {
namespace {

using test_support::TempCaptureFile;

TEST(CliTest, UsageErrorsExitWithOne) {
    // Each case is a bad command line: a missing or extra operand, an unknown option, device 30
    // (past the 0..29 control device range), an unknown mode, or a missing -o. The monitoring
    // commands must refuse these before they touch any device.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"info"},
        {"info", "a.ZBu", "b.ZBu"},
        {"info", "--xml", "a.ZBu"},
        {"index"},
        {"index", "a.ZBu", "b.ZBu"},
        {"index", "--all", "a.ZBu"},
        {"demo"},
        {"demo", "-o"},
        {"demo", "-o", "a.ZBu", "extra"},
        // The monitoring commands refuse a bad command line as the others do, before any device.
        {"capture", "--device", "30", "-o", "x.ZBu"},
        {"capture", "--device", "0", "--mode", "kernel", "-o", "x.ZBu"},
        {"capture", "--device", "0"},
        {"end-boot-log", "-o", "x.ZBu"},
        {"end-boot-log", "--device", "x", "-o", "x.ZBu"},
        {"devices", "--xml"},
        {"import-pcap", "a.pcap", "-o", "x.ZBu", "--device", "1"},
    };
    for (const auto& args : cases) {
        const CliRun run = Cli(args);
        // PrintToString labels each failure with the argument list that caused it.
        EXPECT_EQ(run.status, kExitUsage) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("usage: tenrec-cli"), std::string::npos) << ::testing::PrintToString(args);
        EXPECT_TRUE(run.out.empty());
    }
    // Bare "help" succeeds, so the usage exit of the empty list is not just a missing help
    // request.
    EXPECT_EQ(Cli({"help"}).status, kExitOk);
}

TEST(CliTest, EveryCommandAnswersHelpOnStandardOutput) {
    // Runs over every entry of AllCommands, so a newly added command must provide a name, usage
    // and summary that match this layout.
    for (const Command& c : AllCommands()) {
        const std::string name(c.name);
        const CliRun run = Cli({name, "--help"});
        EXPECT_EQ(run.status, kExitOk) << name;
        EXPECT_TRUE(run.err.empty()) << name << ": " << run.err;
        // The usage line the refusals print, the summary, then the options.
        EXPECT_EQ(run.out.rfind("usage: tenrec-cli " + name + ' ' + std::string(c.usage) + "\n\n" +
                                    std::string(c.summary) + "\n",
                                0),
                  0u)
            << run.out;
        EXPECT_NE(run.out.find("--help"), std::string::npos) << run.out;
        // The three ways of asking for help must give byte-identical text.
        EXPECT_EQ(Cli({name, "-h"}).out, run.out) << name;
        EXPECT_EQ(Cli({"help", name}).out, run.out) << name;
    }
    // Help wins over the missing arguments, and lists the options with their values.
    const CliRun demo = Cli({"demo", "--help"});
    // demo needs -o, yet --help still succeeds and shows demo's usage line first.
    EXPECT_EQ(demo.out.substr(0, demo.out.find('\n')), "usage: tenrec-cli demo -o OUT.ZBu");
    EXPECT_NE(demo.out.find("-o OUT.ZBu"), std::string::npos) << demo.out;
    EXPECT_NE(Cli({"search", "--help"}).out.find("--kind K"), std::string::npos);
}

TEST(CliTest, EveryCommandRefusesAnUnknownOptionInOneForm) {
    for (const Command& c : AllCommands()) {
        const std::string name(c.name);
        // Every command gets the same unknown option, so the refusal format is checked for each of
        // them.
        const CliRun run = Cli({name, "--no-such-option"});
        EXPECT_EQ(run.status, kExitUsage) << name;
        EXPECT_TRUE(run.out.empty()) << name;
        // One line saying what is wrong, the usage line, where the help is.
        std::istringstream lines(run.err);
        std::string problem;
        std::string usage;
        std::string pointer;
        std::string rest;
        std::getline(lines, problem);
        std::getline(lines, usage);
        std::getline(lines, pointer);
        // A fourth line must not exist: the refusal is exactly three lines.
        EXPECT_FALSE(std::getline(lines, rest)) << run.err;
        EXPECT_EQ(problem.rfind("tenrec-cli " + name + ": ", 0), 0u) << run.err;
        // The problem line must carry text after the "tenrec-cli NAME: " prefix, not just the
        // prefix.
        EXPECT_GT(problem.size(), ("tenrec-cli " + name + ": ").size()) << run.err;
        EXPECT_EQ(usage, "usage: tenrec-cli " + name + ' ' + std::string(c.usage)) << run.err;
        EXPECT_EQ(pointer, "'tenrec-cli " + name + " --help' lists the options") << run.err;
    }
    // The problem names the argument when it is the only thing wrong.
    EXPECT_EQ(Cli({"devices", "--xml"}).err,
              "tenrec-cli devices: The following argument was not expected: --xml\n"
              "usage: tenrec-cli devices [--json]\n'tenrec-cli devices --help' lists the options\n");
    // "1x" has a numeric prefix, and the whole value must still be refused, with the text quoted
    // back.
    const std::string badRow = Cli({"detail", "a.ZBu", "--row", "1x"}).err;
    EXPECT_EQ(badRow.substr(0, badRow.find('\n')),
              "tenrec-cli detail: --row needs a listed row number (0, 1, ...), not '1x'");
}

TEST(CliTest, RefusedFilesExitWithTwoAndSayWhy) {
    const std::vector<std::uint8_t> empty;
    const TempCaptureFile emptyFile(empty);
    // A zero-byte file is refused with a fixed message that embeds the path.
    CliRun run = Cli({"info", emptyFile.Path().string()});
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_EQ(run.err,
              " MonitorDataFile (File:" + emptyFile.Path().string() + ") is Empty!!!  No Sampling Data\n");

    document::CaptureInfo info;
    auto bytes = test_support::CaptureFileBytes(info, {});
    // Overwriting byte 3 of the header must make the signature check fail.
    bytes[3] = 'X';
    const TempCaptureFile badSignature(bytes);
    run = Cli({"info", "--json", badSignature.Path().string()});
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_NE(run.err.find("signature"), std::string::npos) << run.err;
    // Even with --json, a refused file writes nothing to standard output.
    EXPECT_TRUE(run.out.empty());

    run = Cli({"info", "/nonexistent/dir/x.ZBu"});
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_NE(run.err.find("cannot open"), std::string::npos) << run.err;
}

TEST(CliTest, InfoJsonHasExactlyTheDocumentedKeys) {
    const auto urb = test_support::PlainUrb(128);
    test_support::StreamBuilder stream;
    // The stray "ZEB!junk" between the two records must not count as a record, and the completion
    // is cut to 150 bytes; the test expects 2 valid records.
    stream.Request(1, urb)
        .Garbage("ZEB!junk")
        .Completion(1, urb, test_support::CountingBytes(64))
        .CutLast(150);
    document::CaptureInfo info;
    info.identity = {0x0781, 0x5567, 8, 6, 0x50};
    // Non-ASCII UTF-16 texts and an embedded CR LF must come out as the same UTF-8 text in the
    // JSON, with the CR LF kept.
    info.texts.deviceDesc = u"USB 大容量記憶装置";
    info.comment = u"メモ\r\n2 行目";
    // An empty SystemTime is how the header says no time was stored, and it must come out as JSON
    // null.
    info.monitorStartTime = {};  // times not stored: null
    const TempCaptureFile file(test_support::CaptureFileBytes(info, stream.Bytes()));

    const CliRun run = Cli({"info", "--json", file.Path().string()});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    std::set<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.insert(key);
    const std::set<std::string> documented = {
        "vendor_id",          "product_id",    "interface_class", "interface_subclass",
        "interface_protocol", "stream_length", "valid_records",   "x64",
        "header_flags",       "csv_mode",      "csv_limit",       "monitor_mode",
        "data_log_size",      "comment",       "device_desc",     "mfg",
        "device_text",        "location_info", "device_id",       "compatible_id",
        "instance_id",        "computer_name", "start_time",      "end_time",
        "listed_count",       "endpoints"};
    // Set equality fails on any extra key as well as any missing one.
    EXPECT_EQ(keys, documented);
    EXPECT_EQ(j["valid_records"], 2);
    EXPECT_EQ(j["stream_length"], stream.Bytes().size());
    EXPECT_EQ(j["vendor_id"], 0x0781);
    EXPECT_EQ(j["device_desc"], "USB 大容量記憶装置");
    EXPECT_EQ(j["comment"], "メモ\r\n2 行目");
    EXPECT_TRUE(j["start_time"].is_null());
    EXPECT_TRUE(j["end_time"].is_null());
    EXPECT_EQ(j["listed_count"], 2);
    // No record here carries pipe information, so the endpoint list is empty rather than absent.
    EXPECT_EQ(j["endpoints"], nlohmann::json::array());
}

// The dump lists the rows of the header's filter with the sizes after the cut; the text of
// info shows what the analysis found.
TEST(CliIndexTest, DumpListsFilteredRowsWithCutSizes) {
    const auto urb = test_support::PlainUrb(128);
    // Only the first request and its completion get pipe details: endpoint 0x81, pipe type 2.
    test_support::RecordOptions in;
    in.pipeKnown = true;
    in.endpointAddress = 0x81;
    in.pipeType = 2;
    test_support::StreamBuilder stream;
    stream.Request(1, urb, {}, in)
        .Garbage("ZZZ")
        .Completion(1, urb, test_support::CountingBytes(64), in)
        .Request(2, urb)
        .Completion(2, urb, test_support::CountingBytes(64))
        .CutLast(200);
    document::CaptureInfo info;
    // Filtering is switched on in the header with direction 2; the dump must honour this header
    // filter.
    info.settings.Filter.FilterEnabled = 1;
    info.settings.Filter.FilterDirection = 2;
    const TempCaptureFile file(test_support::CaptureFileBytes(info, stream.Bytes()));

    CliRun run = Cli({"index", file.Path().string(), "--dump"});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    const auto& at = stream.RecordOffsets();
    // Each dump line is row, record index, byte offset and size. Rows 0 and 1 are records 1 and 3;
    // 200 is record 3's size after CutLast(200), and 244 is record 1's full size.
    EXPECT_EQ(run.out, "0 1 " + std::to_string(at[1]) + " 244\n1 3 " + std::to_string(at[3]) + " 200\n");
    EXPECT_TRUE(run.err.empty()) << run.err;

    run = Cli({"index", file.Path().string()});
    // Without --dump, index prints only the two counts: the 2 filtered rows and the 4 valid
    // records, with the stray "ZZZ" ignored.
    EXPECT_EQ(run.out, "listed count: 2\nvalid records: 4\n");

    run = Cli({"info", file.Path().string()});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    // Only record 1 of the two listed rows carries pipe information, so both endpoint lines name
    // just 0x81.
    EXPECT_NE(run.out.find(
                  "\nlisted count: 2\nendpoints: 0x81 (pipe type 2)\nlisted endpoints: 0x81 (pipe type 2)\n"),
              std::string::npos)
        << run.out;
}

// info takes the valid records and the cut of the last record from the analysis, which reads
// small records in place and large ones through a mapped working copy.
TEST(CliTest, InfoCountsValidRecordsAndTheCutWhateverWayTheAnalysisReads) {
    const auto urb = test_support::PlainUrb(128);
    test_support::StreamBuilder stream;
    stream.Request(1, urb)
        .Garbage("ZZZ")
        .Completion(1, urb, test_support::CountingBytes(64))
        .Request(2, urb)
        .Completion(2, urb, test_support::CountingBytes(64))
        .CutLast(200);
    // Both data log sizes read the same record stream, so the counts and the cut size must not
    // depend on which reading path the size chooses.
    for (const std::uint32_t dataLogSize : {std::uint32_t{1} << 20, std::uint32_t{8} << 20}) {
        // SCOPED_TRACE tags any failure with the size that produced it.
        SCOPED_TRACE(dataLogSize);
        document::CaptureInfo info;
        info.settings.Monitor.DataLogSize = dataLogSize;
        const TempCaptureFile file(test_support::CaptureFileBytes(info, stream.Bytes()));
        const CliRun run = Cli({"info", file.Path().string()});
        ASSERT_EQ(run.status, kExitOk) << run.err;
        EXPECT_NE(run.out.find("\nvalid records: 4\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\nlast record cut to: 200 bytes\n"), std::string::npos) << run.out;
    }
}

TEST(CliIndexTest, FilesThatCannotBeAnalysedExitWithTwo) {
    const std::vector<std::uint8_t> empty;
    const TempCaptureFile emptyFile(empty);
    CliRun run = Cli({"index", "--dump", emptyFile.Path().string()});
    EXPECT_EQ(run.status, kExitFailed);
    // index refuses an empty file with the same message text as info.
    EXPECT_EQ(run.err,
              " MonitorDataFile (File:" + emptyFile.Path().string() + ") is Empty!!!  No Sampling Data\n");
    EXPECT_TRUE(run.out.empty());

    document::CaptureInfo info;
    auto bytes = test_support::CaptureFileBytes(info, {});
    // Corrupting byte 0 gives a different, shorter refusal from index than the signature message
    // info gives.
    bytes[0] = 'X';
    const TempCaptureFile refused(bytes);
    run = Cli({"index", refused.Path().string()});
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_EQ(run.err, refused.Path().string() + ": not a capture data file\n");

    run = Cli({"index", "/nonexistent/x.ZBu"});
    EXPECT_EQ(run.status, kExitFailed);
    // The message for a missing file is matched exactly, including its CR LF pairs and the closing
    // LF.
    EXPECT_EQ(run.err, "ファイルがみつかりません.\r\n </nonexistent/x.ZBu>\r\n\n");
}

TEST(CliTest, InfoTextIsOneLinePerField) {
    document::CaptureInfo info;
    info.comment = u"line one\r\nline two";
    const TempCaptureFile file(test_support::CaptureFileBytes(info, {}));
    const CliRun run = Cli({"info", file.Path().string()});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    EXPECT_NE(run.out.find("\nvalid records: 0\n"), std::string::npos) << run.out;
    // The CR LF in the comment is printed escaped, so the comment stays on one output line.
    EXPECT_NE(run.out.find("\ncomment: line one\\r\\nline two\n"), std::string::npos) << run.out;
    std::istringstream lines(run.out);
    // Every output line must be a "key: value" pair; an unescaped line break in any field would
    // break this.
    for (std::string line; std::getline(lines, line);) EXPECT_NE(line.find(": "), std::string::npos) << line;
}

TEST(CliTest, DemoCaptureReadsBackWithItsRecords) {
    // The empty temporary file only provides a writable path; demo overwrites it.
    const TempCaptureFile placeholder(std::vector<std::uint8_t>{});
    const std::string path = placeholder.Path().string();
    ASSERT_EQ(Cli({"demo", "-o", path}).status, kExitOk);
    const CliRun run = Cli({"info", "--json", path});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["valid_records"], 10);
    EXPECT_EQ(j["x64"], true);
    EXPECT_EQ(j["interface_class"], 8);
    EXPECT_EQ(j["interface_protocol"], 0x50);
    // stream_length counts only the bytes after the fixed-size header.
    EXPECT_EQ(j["stream_length"], DemoCaptureBytes().size() - document::kCaptureHeaderSize);
    EXPECT_FALSE(j["start_time"].is_null());

    // A path in a directory that does not exist makes demo exit with kExitFailed.
    EXPECT_EQ(Cli({"demo", "-o", "/nonexistent/dir/demo.ZBu"}).status, kExitFailed);
}

// The demo's URBs are read back through the decoders: the two GET_DESCRIPTOR requests give
// their setup packets, one derived from the descriptor request, one carried by the URB.
TEST(CliTest, DemoUrbsDecodeAsTheirRequests) {
    const auto file = DemoCaptureBytes();
    const auto stream = std::span(file).subspan(document::kCaptureHeaderSize);
    document::RecordScanner scanner(stream);
    std::vector<decode::BuiltSetupPacket> setups;
    // Scans the records that follow the header. Every record must parse as a RecordView, and each
    // one is decoded with the 64-bit URB layout.
    while (const auto record = scanner.Next()) {
        const auto view = decode::RecordView::FromBytes(record->bytes);
        ASSERT_TRUE(view.has_value());
        setups.push_back(decode::BuildSetupPacket(*view, decode::UrbLayout::Bits64, true));
    }
    // The demo stream holds exactly 10 records, matching the valid_records count checked through
    // info.
    ASSERT_EQ(setups.size(), 10u);
    using Bytes8 = std::array<std::uint8_t, 8>;
    EXPECT_EQ(setups[0].packet.bytes, (Bytes8{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00}));
    // setups[0] is built from the descriptor request, while setups[2] takes the packet the URB
    // carries.
    EXPECT_EQ(setups[0].source, decode::SetupPacketSource::Inferred);
    EXPECT_EQ(setups[2].packet.bytes, (Bytes8{0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(setups[2].source, decode::SetupPacketSource::FromUrb);
    EXPECT_EQ(setups[4].source, decode::SetupPacketSource::None) << "bulk transfers have no setup packet";
}

TEST(CliTest, IsoLocalTimeOnlyForRealDates) {
    using T = protocol::SystemTime;
    // 2024 is a leap year, so 29 February is accepted. The output uses three millisecond digits
    // and no zone suffix.
    EXPECT_EQ(IsoLocalTime(T{2024, 2, 4, 29, 23, 59, 58, 999}), "2024-02-29T23:59:58.999");
    EXPECT_EQ(IsoLocalTime(T{2023, 12, 0, 31, 0, 0, 0, 0}), "2023-12-31T00:00:00.000");
    // Refused: the all-zero time, 29 February 2023, month 13, hour 24, 1000 ms and year 0xFFFF.
    for (const T& bad :
         {T{}, T{2023, 2, 0, 29, 0, 0, 0, 0}, T{2024, 13, 0, 1, 0, 0, 0, 0}, T{2024, 1, 0, 1, 24, 0, 0, 0},
          T{2024, 1, 0, 1, 0, 0, 0, 1000}, T{0xFFFF, 1, 0, 1, 0, 0, 0, 0}}) {
        EXPECT_FALSE(IsoLocalTime(bad).has_value()) << bad.wYear << "-" << bad.wMonth << "-" << bad.wDay;
    }
}

}  // namespace
}  // namespace tenrec::cli
