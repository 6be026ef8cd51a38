// detail and dump run in-process on captures built by the test-support library: the panes of
// a listed row after the first row was selected, the dumps the save commands write, and every
// refusal with its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/command.h"
#include "app/decode/urb_function_codes.h"
#include "tests/app/cli/cli_run.h"
#include "tests/app/document/capture_records.h"
#include "tests/support/record_file_builder.h"
#include "tests/support/urb_builder.h"

namespace tenrec::cli {
namespace {

using document::CaptureInfo;
using json = nlohmann::ordered_json;
using test_support::ByteVector;
using test_support::TempCaptureFile;

// Reads the whole file into a string through rdbuf in binary mode, so dump output compares byte
// for byte, CR LF line ends included.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every capture here shares this header, and only the interface class varies; that class alone
// decides whether the CBW/CSW pane is shown at all (0x03 gives "hidden" below). Sense-data search
// is on, which row 0's REQUEST SENSE INFO group relies on.
CaptureInfo DeviceInfo(std::uint8_t interfaceClass) {
    CaptureInfo info;
    info.identity.interfaceClass = interfaceClass;
    info.identity.interfaceProtocol = 0x50;
    info.headerFlags |= document::HDR_X64;
    info.settings.Monitor.SenseDataSearch = 1;
    return info;
}

// Row 0 a REQUEST SENSE CBW, row 1 its sense data, row 2 the CSW, row 3 other bulk data.
ByteVector MassStorageStream() {
    using namespace document::testing;
    // Each Record call appends one row in call order, so the row numbers above are the call
    // positions; the last payload is CountingBytes(20), which the dump test reads back from row 3.
    test_support::StreamBuilder s;
    s.Record(Cbw(1, 0))
        .Record(Bulk(true, 1, 0x81, SenseData(18, 6, 0x28, 0)))
        .Record(Csw(1))
        .Record(Bulk(false, 2, 0x02, test_support::CountingBytes(20)));
    return s.Take();
}

/// The values of the rows of `rows` (a pane's ROW list) whose path ends in `group`, by name.
std::map<std::string, std::string> GroupValues(const json& rows, const std::string& group) {
    // A row matches when the last element of its path array equals group, and a later row with the
    // same name overwrites an earlier one; no match gives an empty map, which the tests use to
    // prove a group is absent.
    std::map<std::string, std::string> values;
    for (const json& row : rows) {
        if (row.at("path").back() == group) values[row.at("name")] = row.at("value");
    }
    return values;
}

json DetailJson(const TempCaptureFile& capture, std::uint32_t row) {
    // The exit status is checked with EXPECT rather than ASSERT, so a failed run is reported and
    // its output still reaches json::parse.
    const CliRun run = Cli({"detail", capture.Path().string(), "--row", std::to_string(row), "--json"});
    EXPECT_EQ(run.status, kExitOk) << run.err;
    return json::parse(run.out);
}

// Each argument list is malformed in exactly one way: a missing file or --row, a row that is
// negative, not all digits, or 4294967296 (one past the largest 32-bit value), a repeated --row,
// two files, --text given to detail, or for dump a missing or doubled choice of --urb/--data, no
// -o value, or no file.
TEST(DetailCommandTest, UsageErrorsExitWithOne) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"detail"},
             {"detail", "a.ZBu"},
             {"detail", "a.ZBu", "--row"},
             {"detail", "a.ZBu", "--row", "-1"},
             {"detail", "a.ZBu", "--row", "1x"},
             {"detail", "a.ZBu", "--row", "4294967296"},
             {"detail", "a.ZBu", "--row", "1", "--row", "2"},
             {"detail", "a.ZBu", "b.ZBu", "--row", "1"},
             {"detail", "a.ZBu", "--row", "1", "--text"},
             {"dump", "a.ZBu", "--row", "1", "-o", "x"},
             {"dump", "a.ZBu", "--row", "1", "--urb"},
             {"dump", "a.ZBu", "--urb", "-o", "x"},
             {"dump", "a.ZBu", "--row", "1", "--urb", "--data", "-o", "x"},
             {"dump", "a.ZBu", "--row", "1", "--urb", "-o"},
             {"dump", "--row", "1", "--urb", "-o", "x"},
         }) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, kExitUsage) << ::testing::PrintToString(args);
        // The usage text must name the subcommand given as args[0], so detail and dump each print
        // their own usage.
        EXPECT_NE(run.err.find("usage: tenrec-cli " + args[0]), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(DetailCommandTest, JsonHasTheDocumentedShape) {
    const TempCaptureFile capture(test_support::CaptureFileBytes(DeviceInfo(0x08), MassStorageStream()));
    // Row 2 is the CSW, so the CBW/CSW pane is filled there and all three list panes have rows to
    // inspect.
    const json j = DetailJson(capture, 2);
    std::vector<std::string> keys;
    // ordered_json keeps the order the command wrote the keys in, so collecting them checks both
    // the key set and its order.
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"row", "packet_number", "urb_info", "cbw_csw", "iso",
                                              "monitor_info"}));
    EXPECT_EQ(j.at("row"), 2);
    EXPECT_EQ(j.at("packet_number"), 2);
    // The iso pane is left out of this loop because it is an object holding shown and rows, not a
    // list of ROW entries.
    for (const json* rows : {&j.at("urb_info"), &j.at("cbw_csw").at("rows"), &j.at("monitor_info")}) {
        ASSERT_FALSE(rows->empty());
        for (const json& row : *rows) {
            std::vector<std::string> rowKeys;
            for (const auto& [key, value] : row.items()) rowKeys.push_back(key);
            EXPECT_EQ(rowKeys, (std::vector<std::string>{"path", "name", "value", "description", "greyed"}));
            EXPECT_TRUE(row.at("path").is_array() && !row.at("path").empty());
        }
    }
    // Packet No is a string in the pane, while packet_number above is an integer.
    EXPECT_EQ(GroupValues(j.at("urb_info"), "Packet").at("Packet No"), "2");
    EXPECT_EQ(j.at("iso"), (json{{"shown", false}, {"rows", json::array()}}));
}

// What the CBW/CSW grid shows depends on the rows selected before: the first row after
// opening, then the row asked for.
TEST(DetailCommandTest, CbwCswGridFollowsTheSelections) {
    const TempCaptureFile msc(test_support::CaptureFileBytes(DeviceInfo(0x08), MassStorageStream()));

    // Row 0 is also the row selected on opening, so the grid is filled straight from the CBW.
    const json cbw = DetailJson(msc, 0);
    EXPECT_EQ(cbw.at("cbw_csw").at("state"), "filled");
    EXPECT_EQ(GroupValues(cbw.at("cbw_csw").at("rows"), "CBW").at("CBW Tag"), "0x00000001");
    EXPECT_FALSE(GroupValues(cbw.at("cbw_csw").at("rows"), "REQUEST SENSE INFO").empty())
        << "the sense data of row 1 is found";

    // The sense data row is no wrapper: row 0's grid stays, greyed.
    const json data = DetailJson(msc, 1);
    EXPECT_EQ(data.at("cbw_csw").at("state"), "greyed");
    // The expected value is row 0's grid with every greyed flag set, so the comparison proves that
    // values carry over unchanged and only the greying differs.
    EXPECT_EQ(data.at("cbw_csw").at("rows"), [&] {
        json rows = cbw.at("cbw_csw").at("rows");
        for (json& row : rows) row["greyed"] = true;
        return rows;
    }());

    const json csw = DetailJson(msc, 2);
    EXPECT_EQ(csw.at("cbw_csw").at("state"), "filled");
    EXPECT_FALSE(GroupValues(csw.at("cbw_csw").at("rows"), "CSW").empty());
    // The CSW replaces the CBW's grid rather than adding to it: the CBW group is gone.
    EXPECT_TRUE(GroupValues(csw.at("cbw_csw").at("rows"), "CBW").empty());

    // A capture starting with plain data: nothing was ever filled.
    using namespace document::testing;
    test_support::StreamBuilder plain;
    // This stream opens with a bulk OUT transfer and then a CSW, with no CBW before either.
    plain.Record(Bulk(false, 1, 0x02, test_support::CountingBytes(4))).Record(Csw(1));
    const TempCaptureFile other(test_support::CaptureFileBytes(DeviceInfo(0x08), plain.Take()));
    // The first row opened and asked for is plain data, so nothing was ever filled: the grid is
    // greyed and empty.
    const json first = DetailJson(other, 0);
    EXPECT_EQ(first.at("cbw_csw"), (json{{"state", "greyed"}, {"rows", json::array()}}));

    // Not a Bulk-Only device: the tab is hidden, whatever the record holds.
    const TempCaptureFile hid(test_support::CaptureFileBytes(DeviceInfo(0x03), MassStorageStream()));
    // This is the same record stream under class 0x03, and row 2 is the very CSW that is filled
    // under 0x08.
    EXPECT_EQ(DetailJson(hid, 2).at("cbw_csw"), (json{{"state", "hidden"}, {"rows", json::array()}}));
}

TEST(DetailCommandTest, IsochronousRowsAreBoundedByTheDescriptorsHeld) {
    // The URB declares 50 packets but holds only two descriptors, and the pane lists just those
    // two.
    const auto urb = test_support::UrbBuilder(decode::UrbLayout::Bits64, decode::URB_FUNCTION_ISOCH_TRANSFER)
                         .Isoch(10, 0, {{0, 192, 0}, {0xC0, 0, 0xC0020000}})
                         .NumberOfPackets(50)
                         .Build();
    test_support::StreamBuilder s;
    // Row 0 is a control request with no isochronous URB; row 1 is its completion, which carries
    // the URB built above.
    s.Record(document::testing::Control(false, 1)).Completion(2, urb);
    const TempCaptureFile capture(test_support::CaptureFileBytes(DeviceInfo(0x01), s.Take()));
    EXPECT_EQ(DetailJson(capture, 0).at("iso"), (json{{"shown", false}, {"rows", json::array()}}));
    const json iso = DetailJson(capture, 1).at("iso");
    EXPECT_EQ(iso.at("shown"), true);
    // The columns are index, offset in hex, length in decimal, status, and status name. A zero
    // status prints as "0 ", and the name keeps a leading space: descriptor {0xC0, 0, 0xC0020000}
    // becomes "0xC0", "0", "0xC0020000".
    EXPECT_EQ(iso.at("rows"),
              (json{{"0", "0x0", "192", "0 ", " USBD_STATUS_SUCCESS"},
                    {"1", "0xC0", "0", "0xC0020000", " USBD_STATUS_ISO_NOT_ACCESSED_BY_HW"}}));

    const CliRun text = Cli({"detail", capture.Path().string(), "--row", "1"});
    ASSERT_EQ(text.status, kExitOk) << text.err;
    // rfind at position 0 is a starts-with check on the text output.
    EXPECT_EQ(text.out.rfind("row 1, packet number 1\n\nURB Info\n  Packet\n    Packet No: 1\n", 0), 0u)
        << text.out;
    EXPECT_NE(text.out.find("\nCBW/CSW Info: hidden\n\nISO Packet Info: shown\n"), std::string::npos);
    // The text row joins the columns with single spaces, so the name's own leading space makes two
    // spaces before it.
    EXPECT_NE(text.out.find("\n  1 0xC0 0 0xC0020000  USBD_STATUS_ISO_NOT_ACCESSED_BY_HW\n"),
              std::string::npos);
    EXPECT_NE(text.out.find("\nMonitor Info\n  Comment\n"), std::string::npos);
}

TEST(DumpCommandTest, WritesWhatTheSaveCommandsWrite) {
    const TempCaptureFile capture(test_support::CaptureFileBytes(DeviceInfo(0x08), MassStorageStream()));
    // Every dump overwrites this one file beside the capture, and each check reads it back right
    // after its run.
    const auto out = capture.Path().parent_path() / "out.bin";
    const std::string file = capture.Path().string();

    ASSERT_EQ(Cli({"dump", file, "--row", "3", "--data", "-o", out.string()}).status, kExitOk);
    const ByteVector data = test_support::CountingBytes(20);
    EXPECT_EQ(ReadBytes(out), std::string(data.begin(), data.end()));

    ASSERT_EQ(Cli({"dump", file, "--row", "3", "--data", "--text", "-o", out.string()}).status, kExitOk);
    // The text form is a header with packet number 3 and sequence number 2, then the direction,
    // then 16 bytes per line with a dash after the eighth. The 20 bytes fill one line and four
    // more on the line at offset 00000010, all lines ending in CR LF.
    EXPECT_EQ(ReadBytes(out),
              "PacketNo.:3,  SequenceNo.:2\r\n"
              "Transfer Data   * DATA OUT *\r\n"
              "\r\n"
              " address ::  +0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +A +B +C +D +E +F  ;ASCII  character    \r\n"
              "00000000 ::  00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F  :  ................\r\n"
              "00000010 ::  10 11 12 13                                      :  ....\r\n");

    ASSERT_EQ(Cli({"dump", file, "--row", "3", "--urb", "-o", out.string()}).status, kExitOk);
    // The raw URB dump is exactly the record's URB, kBulkUrbSize bytes.
    EXPECT_EQ(ReadBytes(out).size(), document::testing::kBulkUrbSize);
    ASSERT_EQ(Cli({"dump", file, "--row", "3", "--urb", "--text", "-o", out.string()}).status, kExitOk);
    EXPECT_EQ(ReadBytes(out).rfind("PacketNo.:3,  SequenceNo.:2\r\nURB Data...\r\n", 0), 0u);
}

TEST(DumpCommandTest, RefusalsSayWhyAndLeaveTheOutputAlone) {
    using namespace document::testing;
    test_support::StreamBuilder s;
    // Row 1 is a bulk IN built without a payload, so --data has nothing to save, and the list has
    // only rows 0 and 1.
    s.Record(Cbw(1, 0)).Record(Bulk(true, 2, 0x81));
    const TempCaptureFile capture(test_support::CaptureFileBytes(DeviceInfo(0x08), s.Take()));
    const std::string file = capture.Path().string();
    const auto out = capture.Path().parent_path() / "out.bin";
    // This snapshot proves that the case naming the capture itself as -o leaves it byte for byte
    // intact.
    const std::string captureBytes = ReadBytes(capture.Path());

    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    for (const Case& c : std::vector<Case>{
             {{"dump", file, "--row", "1", "--data", "-o", out.string()}, "has no transfer data to save"},
             {{"dump", file, "--row", "2", "--urb", "-o", out.string()}, "row 2 is beyond the list"},
             {{"detail", file, "--row", "2"}, "lists 2 rows (0 to 1)"},
             {{"dump", file, "--row", "0", "--urb", "-o", file}, "same file as the capture read"},
             {{"dump", file, "--row", "0", "--urb", "-o", (out.parent_path() / "none" / "x").string()},
              "cannot create"},
             {{"detail", (out.parent_path() / "none.ZBu").string(), "--row", "0"}, "none.ZBu"},
         }) {
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.status, kExitFailed) << ::testing::PrintToString(c.args);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
        // out.bin must not exist after any case, so every refusal happens before the target is
        // created.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    EXPECT_EQ(ReadBytes(capture.Path()), captureBytes);
}

}  // namespace
}  // namespace tenrec::cli
