// The panes of real captures made by other tools, imported and opened as the window opens them,
// every row selected in turn as a user walking the list would: the setup packets of the "URB
// Info" grid and the wrappers of the "CBW/CSW Info" grid read as tshark reads the originals.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/detail_panes/pane_selection.h"
#include "app/pcap_import/pcap_import.h"
#include "tests/app/pcap_import/pcap_test_file.h"
#include "tests/app/pcap_import/shared_captures.h"
#include "tests/app/pcap_import/tshark_fields.h"
#include "tests/support/opened_capture.h"

namespace tenrec::detail_panes {
namespace {

using pcap_import::test::TsharkFields;
using pcap_import::test::TsharkNumber;

// One shared capture and the checks it takes part in. usbpcap picks the tshark field that marks a
// submission and decides whether URB function numbers or buffer lengths are compared; bulkOnly
// admits the capture to the CBW/CSW comparison.
struct RealCapture {
    const char* file;
    bool usbpcap;
    bool bulkOnly;
};

// Lets gtest print a parameter as its file name.
void PrintTo(const RealCapture& c, std::ostream* os) { *os << c.file; }

const RealCapture kCaptures[] = {
    {"usb_cdc-bootloader__usb-microbit.pcapng", true, true},
    {"usbmon-tools__usbpcap1.pcap", true, false},
    {"usb_cdc-bootloader__usb-ubuntu.pcapng", false, true},
    {"nullcon2025-usbstorage__usbstorage.pcapng", false, true},
};

/// A number as a pane shows it: "80H" and "0x0000023D" in hex, "18 (0x12)" and "0  :Command
/// Passed" by their leading decimal; nothing for an empty text.
std::optional<std::uint64_t> PaneNumber(std::string text) {
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    if (text.empty()) return std::nullopt;
    // Leading blanks go first. A trailing H marks hex, so "80H" gives 0x80. A "0x" prefix is also
    // hex. Otherwise stoull reads the leading digits and stops at the first non-digit, so "18
    // (0x12)" gives 18. A text that starts with a letter gives nullopt.
    if (text.size() > 1 && text.back() == 'H')
        return std::stoull(text.substr(0, text.size() - 1), nullptr, 16);
    if (text.rfind("0x", 0) == 0) return std::stoull(text.substr(2), nullptr, 16);
    if (!std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
    return std::stoull(text);
}

/// The value of row `name` of the group named `group` (at any depth).
std::optional<std::string> Value(const PropertyTree& tree, std::string_view group, std::string_view name) {
    // Matches only the innermost group of each row's path, so the first row with that name in any
    // such group wins. A missing row gives nullopt rather than an empty text, and later checks
    // rely on that to test whether a row is present.
    for (const FlatRow& flat : Flatten(tree)) {
        if (flat.path.back() == group && flat.row->name == name) return flat.row->value;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Number(const PropertyTree& tree, std::string_view group, std::string_view name) {
    const std::optional<std::string> text = Value(tree, group, name);
    // A missing row and a text with no leading number both give nullopt.
    return text ? PaneNumber(*text) : std::nullopt;
}

/// What the panes showed of one request.
struct ShownRequest {
    // The list row the request came from.
    std::uint32_t row;
    std::optional<std::uint64_t> function;
    std::optional<std::uint64_t> transferBufferLength;
    // bmRequestType, bRequest, wValue, wIndex and wLength in that order; left empty when the tree
    // has no SETUP PACKET row.
    std::optional<std::array<std::optional<std::uint64_t>, 5>> setup;
};

/// What the CBW/CSW grid showed filled.
struct ShownWrapper {
    std::uint32_t row;
    // Whether the grid showed a CBW rather than a CSW.
    bool cbw;
    std::optional<std::uint64_t> tag, a, b, opcode;  // a: LUN or status; b: length or residue
};

// Imports the capture once per parameter, opens the result as the window would, and walks every
// row, recording what the URB Info and CBW/CSW panes show. The test bodies then compare these
// lists with tshark's rows, one to one and in order.
class RealCapturePanes : public ::testing::TestWithParam<RealCapture> {
protected:
    void SetUp() override {
        const auto lookup =
            pcap_import::test::LookUpSharedCapture(TENREC_SHARED_CAPTURES_DIR, GetParam().file);
        // A missing capture folder skips the test, while a file that is present but unreadable is
        // an error. GTEST_SKIP and FAIL both return from SetUp, so the switch never falls into the
        // next case.
        switch (lookup.access) {
            case pcap_import::test::CaptureAccess::FolderAbsent:
                GTEST_SKIP() << lookup.problem;
            case pcap_import::test::CaptureAccess::Unreadable:
                FAIL() << lookup.problem;
            case pcap_import::test::CaptureAccess::Readable:
                break;
        }
        ASSERT_TRUE(pcap_import::test::TsharkAvailable())
            << "tshark is not installed (scripts/setup installs it)";
        m_path = lookup.path;
        // The import writes a .ZBu file into the temporary directory. Its report names the bus and
        // device address that were imported, and these become the tshark filter so that both sides
        // look at the same device.
        const pcap_import::ImportResult imported = pcap_import::ImportPcap(m_path, m_dir / "in.ZBu");
        ASSERT_TRUE(imported.ok) << imported.error;
        const pcap_import::DeviceAddress a = imported.report.imported;
        m_deviceFilter = "usb.bus_id == " + std::to_string(a.bus) +
                         " && usb.device_address == " + std::to_string(a.device);

        // The written file is read back whole and opened through OpenedCapture, so the panes work
        // on the document that opening it produces.
        std::ifstream in(m_dir / "in.ZBu", std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        m_opened = std::make_unique<test_support::OpenedCapture>(bytes, "tenrec-panes-");
        document::CTenrecDoc* doc = m_opened->Doc();
        ASSERT_NE(doc, nullptr);
        ASSERT_GT(doc->RowCount(), 0u);

        // Row by row from the first, as the arrow key walks the list.
        PaneSelection panes(doc->Info());
        // One PaneSelection is kept across all rows and fed each row in turn, from the first to
        // the last.
        for (std::uint32_t row = 0; row < doc->RowCount(); ++row) {
            const document::Packet packet = doc->GetPacket(row, document::ViewSlot::Selection);
            ASSERT_TRUE(packet.Found() && packet.packetNumber) << "row " << row;
            // Lets the panes ask the document for sense data, passing the current row and max on
            // to FindSenseData.
            const SenseLookup sense = [doc, row](std::uint32_t max) { return doc->FindSenseData(row, max); };
            // Rows that the selection does not show are skipped and add nothing to either list.
            if (!panes.Select(packet.record, row, *packet.packetNumber, sense)) continue;
            const PanesContent& shown = panes.Content();
            // Only request packets are kept, so that they line up with tshark's submissions.
            if (Value(shown.urbInfo, "Packet", "Request or Complete") == "Request Packet") {
                ShownRequest request{row,
                                     Number(shown.urbInfo, "URB", "URB Function"),
                                     Number(shown.urbInfo, "XFER Buffer", "TransferBufferLength"),
                                     {}};
                // Whether the SETUP PACKET row is present, not what it says, decides whether the
                // five fields are read.
                if (Value(shown.urbInfo, "SETUP PACKET", "SETUP PACKET")) {
                    request.setup = {Number(shown.urbInfo, "SETUP PACKET", "bmReqquestType"),
                                     Number(shown.urbInfo, "SETUP PACKET", "bRequest"),
                                     Number(shown.urbInfo, "SETUP PACKET", "wValue"),
                                     Number(shown.urbInfo, "SETUP PACKET", "wIndex"),
                                     Number(shown.urbInfo, "SETUP PACKET", "wLength")};
                }
                m_requests.push_back(request);
            }
            if (shown.cbwCswState == CbwCswState::Filled) {
                const PropertyTree& grid = shown.cbwCsw;
                // A CBW Tag row marks a CBW; any other filled grid is taken as a CSW.
                if (Value(grid, "CBW", "CBW Tag")) {
                    std::optional<std::uint64_t> opcode;
                    if (const auto cdb = Value(grid, "CBW", "CDB"); cdb && cdb->size() >= 4) {
                        // The first two characters after the CDB's leading blanks are its first
                        // byte in hex, and the added H makes PaneNumber read them as hex, so " 12
                        // 00 ..." gives 0x12.
                        opcode = PaneNumber(cdb->substr(cdb->find_first_not_of(' '), 2) + "H");
                    }
                    m_wrappers.push_back({row, true, Number(grid, "CBW", "CBW Tag"),
                                          Number(grid, "CBW", "Lun"),
                                          Number(grid, "CBW", "DataTransferLength"), opcode});
                } else {
                    m_wrappers.push_back({row, false, Number(grid, "CSW", "CSW Tag"),
                                          Number(grid, "CSW", "CSW Status"),
                                          Number(grid, "CSW", "Data Residue"), std::nullopt});
                }
            }
        }
    }

    pcap_import::test::TempDir m_dir;
    std::filesystem::path m_path;
    std::string m_deviceFilter;
    std::unique_ptr<test_support::OpenedCapture> m_opened;
    std::vector<ShownRequest> m_requests;
    std::vector<ShownWrapper> m_wrappers;
};

TEST_P(RealCapturePanes, UrbInfoOfRequestsMatchesTshark) {
    const RealCapture& c = GetParam();
    // USBPcap captures mark a submission with IRP direction 0, usbmon captures with URB type 'S'.
    const std::string submissions = c.usbpcap ? "usb.irp_info.direction == 0" : "usb.urb_type == 'S'";
    const auto rows = TsharkFields(m_path, m_deviceFilter + " && " + submissions,
                                   {"usb.function", "usb.urb_len", "usb.bmRequestType", "usb.setup.bRequest",
                                    "usb.setup.wValue", "usb.setup.wIndex", "usb.setup.wLength"});
    // Row i of tshark's output is compared with the i-th request shown, so the two counts must
    // agree.
    ASSERT_EQ(rows.size(), m_requests.size());
    std::size_t setups = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ShownRequest& ours = m_requests[i];
        SCOPED_TRACE("listed row " + std::to_string(ours.row));
        const std::vector<std::string>& row = rows[i];
        // Function numbers are compared only for USBPcap captures; buffer lengths only for the
        // others, and only where the pane showed one.
        if (c.usbpcap) {
            EXPECT_EQ(ours.function, TsharkNumber(row[0]));
        }
        if (!c.usbpcap && ours.transferBufferLength) {
            EXPECT_EQ(ours.transferBufferLength, TsharkNumber(row[1]));
        }
        const auto bmRequestType = TsharkNumber(row[2]);
        // A request that tshark shows with no setup packet is not compared any further.
        if (!bmRequestType) continue;
        ASSERT_TRUE(ours.setup.has_value()) << "tshark shows a setup packet";
        ++setups;
        const auto& s = *ours.setup;
        // USBPcap writes SELECT_INTERFACE as SET_INTERFACE to the device (bmRequestType 00); the
        // URB names no recipient and the grid, like the filter, says interface (01).
        const bool selectInterface = c.usbpcap && ours.function == 0x01u;
        EXPECT_EQ(s[0], selectInterface ? 0x01u : *bmRequestType);
        // Class requests tshark shows under their class's field names: compared where it has them.
        for (std::size_t f = 1; f < 5; ++f) {
            if (const auto theirs = TsharkNumber(row[2 + f])) {
                EXPECT_EQ(s[f], theirs) << "setup field " << f;
            }
        }
    }
    // At least one setup packet must have been compared, so a capture with none cannot pass
    // unnoticed.
    EXPECT_GT(setups, 0u);
}

using RealBulkOnlyPanes = RealCapturePanes;

TEST_P(RealBulkOnlyPanes, CbwCswGridMatchesTshark) {
    // Compares each filled CBW/CSW grid with tshark's wrapper rows in order; a non-empty CBW
    // signature column marks a row as a CBW.
    const auto rows =
        TsharkFields(m_path, m_deviceFilter + " && (usbms.dCBWSignature || usbms.dCSWSignature)",
                     {"usbms.dCBWSignature", "usbms.dCBWTag", "usbms.dCBWLUN", "usbms.dCBWDataTransferLength",
                      "scsi_sbc.opcode", "scsi.spc.opcode", "usbms.dCSWStatus", "usbms.dCSWDataResidue"});
    ASSERT_FALSE(m_wrappers.empty());
    ASSERT_EQ(rows.size(), m_wrappers.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ShownWrapper& ours = m_wrappers[i];
        SCOPED_TRACE("listed row " + std::to_string(ours.row));
        const std::vector<std::string>& row = rows[i];
        ASSERT_EQ(ours.cbw, !row[0].empty());
        if (ours.cbw) {
            EXPECT_EQ(ours.tag, TsharkNumber(row[1]));
            EXPECT_EQ(ours.a, TsharkNumber(row[2]));
            EXPECT_EQ(ours.b, TsharkNumber(row[3]));
            // The opcode is taken from whichever of tshark's two SCSI opcode columns holds it,
            // checking the block-command column first.
            EXPECT_EQ(ours.opcode, TsharkNumber(row[4]) ? TsharkNumber(row[4]) : TsharkNumber(row[5]));
        } else {
            // tshark names the CSW's tag as the CBW's.
            EXPECT_EQ(ours.tag, TsharkNumber(row[1]));
            EXPECT_EQ(ours.a, TsharkNumber(row[6]));
            EXPECT_EQ(ours.b, TsharkNumber(row[7]));
        }
    }
}

// Only captures flagged bulkOnly feed the CBW/CSW comparison.
std::vector<RealCapture> BulkOnlyCaptures() {
    std::vector<RealCapture> out;
    for (const RealCapture& c : kCaptures) {
        if (c.bulkOnly) out.push_back(c);
    }
    return out;
}

// Builds a test name from the file name up to its first dot, with every non-alphanumeric character
// turned into '_'. For example, "usb_cdc-bootloader__usb-microbit.pcapng" becomes
// "usb_cdc_bootloader__usb_microbit".
std::string CaptureTestName(const ::testing::TestParamInfo<RealCapture>& param) {
    std::string name = param.param.file;
    name = name.substr(0, name.find('.'));
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

// RealBulkOnlyPanes is an alias that shares the same setup; as a separate name it can be
// instantiated over the bulk-only subset alone.
INSTANTIATE_TEST_SUITE_P(SharedCaptures, RealCapturePanes, ::testing::ValuesIn(kCaptures), CaptureTestName);
INSTANTIATE_TEST_SUITE_P(SharedCaptures, RealBulkOnlyPanes, ::testing::ValuesIn(BulkOnlyCaptures()),
                         CaptureTestName);

}  // namespace
}  // namespace tenrec::detail_panes
