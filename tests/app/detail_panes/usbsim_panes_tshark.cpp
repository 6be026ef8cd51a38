// The panes of captures taken through usbsim (mass storage, HID, isochronous), exported with
// export-pcap and read back by tshark: every listed row selected in turn as the arrow key walks
// the list, and what the grids and the isochronous list show compared with tshark's frame of
// the same record (setup packets, Bulk-Only wrappers and SCSI opcodes, sense data found for a
// REQUEST SENSE, isochronous descriptors).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "app/cli/export_pcap_command.h"
#include "app/detail_panes/pane_selection.h"
#include "platform/registry/registry.h"
#include "protocol/registry_values.h"
#include "tests/app/document/document_fixture.h"
#include "tests/app/pcap/tshark_runner.h"
#include "tests/usbsim/usbsim_process.h"

namespace tenrec::detail_panes {
namespace {

using namespace std::chrono_literals;
using pcap::testing::TsharkFrame;
using pcap::testing::TsharkNumber;

// One usbsim run with the three devices, each logged from its connection for the same stretch
// of time (so tshark learns the interfaces from the enumeration), then read out.
class UsbsimCaptures {
public:
    // Returns one instance shared by every test in the suite. The usbsim run happens in the
    // constructor on the first call only, so all three parameters read streams from the same run,
    // and a failed run shows up in each of them through Problem.
    static UsbsimCaptures& Get() {
        static UsbsimCaptures captures;
        return captures;
    }
    // Empty when the run went through; otherwise it names the first step that failed, and SetUp
    // asserts on it.
    [[nodiscard]] const std::string& Problem() const { return m_problem; }
    // Uses the map's operator[], so an unknown kind, or a device whose line never appeared, yields
    // a new empty stream instead of an error; SetUp's size check then fails for it.
    [[nodiscard]] const std::vector<std::uint8_t>& Stream(const std::string& kind) { return m_streams[kind]; }

private:
    // Each failure sets m_problem and returns at once with m_streams left empty; the process
    // object is destroyed on every return path as it leaves scope.
    UsbsimCaptures() {
        usbsim::test::UsbsimProcess usbsim;
        // The registry values are written before usbsim is started, and the chain of || stops at
        // the first write that fails; 32u << 20 is 33,554,432.
        if (!SetDriverValue(usbsim, protocol::kValueDriverStartRun, 0x01) ||
            !SetDriverValue(usbsim, protocol::kValueDefaultMonitorSize, 32u << 20) ||
            !SetDriverValue(usbsim, protocol::kValueLogMaxXferSize, 4096)) {
            m_problem = "cannot write the driver's registry values";
            return;
        }
        // The three --plug kinds are the KIND words that later key m_streams and match the test
        // parameters.
        if (!usbsim.Start({"--seed", "11", "--plug", "msc", "--plug", "hid", "--plug", "iso"})) {
            m_problem = "usbsim did not start";
            return;
        }
        // "device ID KIND VAVARUZODn STATE"
        std::vector<std::pair<std::string, std::unique_ptr<usbsim::test::ControlHandle>>> handles;
        // Each line is split on whitespace into its first four words. A line that is not a device
        // line, or whose fourth word does not start with VAVARUZOD, is skipped, so the rest of
        // usbsim's output is ignored; rfind(..., 0) == 0 is a prefix test.
        for (const std::string& line : usbsim.Lines()) {
            std::istringstream words(line);
            std::string device, id, kind, control;
            words >> device >> id >> kind >> control;
            if (device != "device" || control.rfind("VAVARUZOD", 0) != 0) continue;
            auto handle = std::make_unique<usbsim::test::ControlHandle>(usbsim.DeviceDirectory() / control);
            // One monitor that cannot be opened ends the whole run, even when the earlier ones
            // opened, and none of the streams is read.
            if (!handle->Open()) {
                m_problem = "cannot monitor " + line;
                return;
            }
            handles.emplace_back(kind, std::move(handle));
        }
        // The devices' own traffic for a while: a stretch of time, not a wait for an event.
        std::this_thread::sleep_for(2000ms);
        // Each monitor is stopped and read before it is closed. Streams are keyed by the KIND
        // word, so two devices of one kind would leave only the stream of the last one.
        for (auto& [kind, handle] : handles) {
            m_streams[kind] = handle->StopAndRead();
            handle->Close();
        }
        // The result of Terminate is discarded; the streams are already read, so a slow or failed
        // shutdown within the 10 s does not fail the run.
        static_cast<void>(usbsim.Terminate(10s));
    }

    // Opens the registry kept in usbsim's own directory and sets one DWORD under
    // kServicesKey\kDriverServiceName; returns true only for registry::Status::Success.
    static bool SetDriverValue(const usbsim::test::UsbsimProcess& usbsim, std::string_view name,
                               std::uint32_t value) {
        registry::Registry r(usbsim.RegistryDirectory());
        const std::string key =
            std::string(protocol::kServicesKey) + "\\" + std::string(protocol::kDriverServiceName);
        return r.Set(registry::Hive::LocalMachine, key, name, registry::Value::Dword(value)) ==
               registry::Status::Success;
    }

    std::string m_problem;
    std::map<std::string, std::vector<std::uint8_t>> m_streams;
};

// The fields tshark is asked for in each frame. A field missing from a frame reads as absent,
// either as an empty TsharkNumber or a count of zero, and that decides which comparisons run for
// the row.
const std::vector<std::string> kFields{"usb.bmRequestType",
                                       "usb.setup.bRequest",
                                       "usb.setup.wLength",
                                       "usbms.dCBWSignature",
                                       "usbms.dCBWTag",
                                       "usbms.dCBWLUN",
                                       "usbms.dCBWDataTransferLength",
                                       "usbms.dCSWSignature",
                                       "usbms.dCSWStatus",
                                       "usbms.dCSWDataResidue",
                                       "scsi_sbc.opcode",
                                       "scsi.spc.opcode",
                                       "scsi.sns.key",
                                       "scsi.sns.asc",
                                       "scsi.sns.ascq",
                                       "usb.win32.iso_num_packets",
                                       "usb.win32.iso_offset",
                                       "usb.win32.iso_data_len",
                                       "usb.win32.iso_status"};

/// A number as a pane shows it: "80H", "06H :: UNIT ATTENTION" and "0x0000023D" in hex, "18
/// (0x12)" and "0  :Command Passed" by their leading decimal; nothing for an empty text.
std::optional<unsigned long long> PaneNumber(const std::string& text) {
    // Leading spaces are skipped and only the first word, up to the next space, is read; for "06H
    // :: UNIT ATTENTION" the word is "06H", which gives 6.
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return std::nullopt;
    const std::string word = text.substr(start, text.find(' ', start) - start);
    // A trailing H marks hex, so "80H" gives 128; the size check keeps a lone "H" out of this
    // branch, and it then yields nothing below.
    if (word.size() > 1 && word.back() == 'H')
        return std::stoull(word.substr(0, word.size() - 1), nullptr, 16);
    // "0x0000023D" loses its prefix and gives 573.
    if (word.rfind("0x", 0) == 0) return std::stoull(word.substr(2), nullptr, 16);
    // Anything else must start with a digit and is read as decimal: "18 (0x12)" gives 18, because
    // its first word is "18".
    if (!std::isdigit(static_cast<unsigned char>(word.front()))) return std::nullopt;
    return std::stoull(word);
}

/// The number in row `name` of the group named `group` (at any depth); nothing without the row.
std::optional<unsigned long long> Number(const PropertyTree& tree, std::string_view group,
                                         std::string_view name) {
    // Rows are walked in Flatten's order, and the first row whose innermost group and name both
    // match is used, so a name that repeats within one group reads as its first row.
    for (const FlatRow& flat : Flatten(tree)) {
        if (flat.path.back() == group && flat.row->name == name) return PaneNumber(flat.row->value);
    }
    return std::nullopt;
}

class UsbsimPanesTest : public document::testing::DocumentTest,
                        public ::testing::WithParamInterface<std::string> {
protected:
    // Skips rather than fails without tshark. The shared captures are made once; each parameter's
    // stream is then opened as a document, exported to pcap and read by tshark, so that
    // m_frames[i] is the frame of listed row i.
    void SetUp() override {
        if (!pcap::testing::TsharkAvailable())
            GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
        UsbsimCaptures& captures = UsbsimCaptures::Get();
        ASSERT_EQ(captures.Problem(), "");
        const auto& stream = captures.Stream(GetParam());
        // The 10,000-byte minimum keeps a device that barely logged from passing with few rows.
        ASSERT_GT(stream.size(), 10'000u) << GetParam() << " sent too little in its capture";

        document::CaptureInfo info;
        info.headerFlags |= document::HDR_X64;
        info.monitorStartTime = {2026, 1, 4, 1, 12, 0, 0, 0};
        // Turned on because the test expects the CBW grid of a REQUEST SENSE to carry the sense
        // data it finds.
        info.settings.Monitor.SenseDataSearch = 1;
        // Only the msc capture gets a device identity; the other two keep the default one.
        if (GetParam() == "msc") info.identity = {0x1209, 0xA0D4, 0x08, 0x06, 0x50};
        const auto capture = OpenCapture(info, stream);
        ASSERT_GT(m_doc->RowCount(), 100u);

        const auto pcapFile = m_files.Path() / "capture.pcap";
        std::ostringstream out, err;
        const std::vector<std::string> args{capture.string(), "-o", pcapFile.string(), "--utc"};
        // RunExportPcap returns 0 on success, and its error stream is printed when it fails.
        ASSERT_EQ(cli::RunExportPcap(args, out, err), 0) << err.str();
        const auto frames = pcap::testing::TsharkFields(pcapFile, kFields);
        ASSERT_TRUE(frames) << "tshark failed on " << pcapFile;
        // Equal counts are what let the loop index m_frames by the list's row number.
        ASSERT_EQ(frames->size(), m_doc->RowCount()) << "one frame per listed record";
        m_frames = *frames;
    }

    std::vector<TsharkFrame> m_frames;
};

// Selects every listed row in turn, as the arrow key walks the list, and compares each field
// tshark decoded in the row's frame with the pane's number. The per-label counts in compared check
// at the end that comparisons really happened.
TEST_P(UsbsimPanesTest, PanesAgreeWithTshark) {
    std::map<std::string, std::size_t> compared;
    // Both sides are optional, so a row missing from the pane (nullopt) differs from any number
    // tshark found; each call counts one comparison under its label whether or not the values
    // match.
    const auto expect = [&compared](const char* what, std::optional<unsigned long long> theirs,
                                    std::optional<unsigned long long> ours, std::uint32_t row) {
        ++compared[what];
        EXPECT_EQ(theirs, ours) << what << " of listed row " << row;
    };

    PaneSelection panes(m_doc->Info());
    // The row of the last REQUEST SENSE the grid answered, while senseShown holds its answer (a
    // plain number: GCC at -O3 cannot see that the two optionals are set together).
    std::uint32_t senseWanted = 0;
    std::optional<std::array<std::optional<unsigned long long>, 3>> senseShown;
    for (std::uint32_t row = 0; row < m_doc->RowCount(); ++row) {
        const document::Packet packet = m_doc->GetPacket(row, document::ViewSlot::Selection);
        ASSERT_TRUE(packet.Found() && packet.packetNumber);
        // Sense lookup handed to Select, bound to the current row; the panes call it with their
        // own maximum.
        const SenseLookup sense = [this, row](std::uint32_t max) { return m_doc->FindSenseData(row, max); };
        ASSERT_TRUE(panes.Select(packet.record, row, *packet.packetNumber, sense)) << "row " << row;
        const PanesContent& shown = panes.Content();
        const TsharkFrame& f = m_frames[row];

        // bRequest and wLength are compared only in frames that have a bmRequestType, that is,
        // frames with a setup packet.
        if (const auto bmRequestType = TsharkNumber(f, "usb.bmRequestType")) {
            expect("bmRequestType", bmRequestType, Number(shown.urbInfo, "SETUP PACKET", "bmReqquestType"),
                   row);
            if (const auto bRequest = TsharkNumber(f, "usb.setup.bRequest")) {
                expect("bRequest", bRequest, Number(shown.urbInfo, "SETUP PACKET", "bRequest"), row);
            }
            if (const auto wLength = TsharkNumber(f, "usb.setup.wLength")) {
                expect("wLength", wLength, Number(shown.urbInfo, "SETUP PACKET", "wLength"), row);
            }
        }

        const bool cbw = f.count("usbms.dCBWSignature") != 0;
        const bool csw = f.count("usbms.dCSWSignature") != 0;
        // For msc, a frame with either wrapper must fill the CBW/CSW grid and any other frame must
        // grey it; the other devices must hide the grid.
        if (GetParam() == "msc") {
            EXPECT_EQ(shown.cbwCswState, cbw || csw ? CbwCswState::Filled : CbwCswState::Greyed)
                << "row " << row;
        } else {
            EXPECT_EQ(shown.cbwCswState, CbwCswState::Hidden);
        }
        if (cbw) {
            const PropertyTree& grid = shown.cbwCsw;
            expect("CBW tag", TsharkNumber(f, "usbms.dCBWTag"), Number(grid, "CBW", "CBW Tag"), row);
            expect("CBW LUN", TsharkNumber(f, "usbms.dCBWLUN"), Number(grid, "CBW", "Lun"), row);
            expect("CBW length", TsharkNumber(f, "usbms.dCBWDataTransferLength"),
                   Number(grid, "CBW", "DataTransferLength"), row);
            // The opcode comes from the SBC field when tshark decoded one, and from the SPC field
            // otherwise; the pane's side is the first four characters of the CDB row with an H
            // appended, read through PaneNumber.
            const auto opcode = TsharkNumber(f, "scsi_sbc.opcode") ? TsharkNumber(f, "scsi_sbc.opcode")
                                                                   : TsharkNumber(f, "scsi.spc.opcode");
            std::optional<unsigned long long> ours;
            for (const FlatRow& flat : Flatten(grid)) {
                if (flat.path.back() == "CBW" && flat.row->name == "CDB")
                    ours = PaneNumber(flat.row->value.substr(0, 4) + "H");
            }
            expect("SCSI opcode", opcode, ours, row);
            // Every CBW clears the kept sense answer, so later sense data is matched only with the
            // latest command, and only when that command's grid showed a sense key.
            senseWanted = 0;
            senseShown.reset();
            if (Number(grid, "REQUEST SENSE INFO", "SenseKey")) {
                senseWanted = row;
                senseShown = {Number(grid, "REQUEST SENSE INFO", "SenseKey"),
                              Number(grid, "REQUEST SENSE INFO", "SenseCode"),
                              Number(grid, "REQUEST SENSE INFO", "SenseCodeQualifier")};
            }
        }
        if (csw) {
            const PropertyTree& grid = shown.cbwCsw;
            expect("CSW status", TsharkNumber(f, "usbms.dCSWStatus"), Number(grid, "CSW", "CSW Status"), row);
            expect("CSW residue", TsharkNumber(f, "usbms.dCSWDataResidue"),
                   Number(grid, "CSW", "Data Residue"), row);
        }
        // Sense fields in a frame that is neither a CBW nor a CSW are compared with what the grid
        // of the last REQUEST SENSE showed, and are reported under that command's row.
        if (const auto key = TsharkNumber(f, "scsi.sns.key"); key && !cbw && !csw) {
            ASSERT_TRUE(senseShown.has_value()) << "tshark finds sense data in row " << row
                                                << " that the grid of the REQUEST SENSE did not show";
            expect("sense key", key, (*senseShown)[0], senseWanted);
            expect("ASC", TsharkNumber(f, "scsi.sns.asc"), (*senseShown)[1], senseWanted);
            expect("ASCQ", TsharkNumber(f, "scsi.sns.ascq"), (*senseShown)[2], senseWanted);
        }

        const auto isoPackets = TsharkNumber(f, "usb.win32.iso_num_packets");
        // The isochronous list must be shown exactly for the frames in which tshark found a packet
        // count.
        EXPECT_EQ(shown.isoShown, isoPackets.has_value()) << "row " << row;
        if (isoPackets) {
            const auto rows = IsoRows(shown, m_doc->Info());
            // The descriptor count must equal tshark's; only the first descriptor's offset, length
            // and status, in columns 1 to 3, are compared.
            expect("iso packets", isoPackets, rows.size(), row);
            if (!rows.empty()) {
                expect("iso offset", TsharkNumber(f, "usb.win32.iso_offset"), PaneNumber(rows[0][1]), row);
                expect("iso length", TsharkNumber(f, "usb.win32.iso_data_len"), PaneNumber(rows[0][2]), row);
                expect("iso status", TsharkNumber(f, "usb.win32.iso_status"), PaneNumber(rows[0][3]), row);
            }
        }
    }

    // Each capture shows what it is there for.
    if (GetParam() == "msc") {
        EXPECT_GT(compared["CBW tag"], 10u);
        EXPECT_GT(compared["CSW status"], 10u);
        // At least one answer must be matched, which needs a sense frame following a CBW whose
        // grid showed a sense key.
        EXPECT_GT(compared["sense key"], 0u);
    }
    if (GetParam() == "iso") {
        EXPECT_GT(compared["iso packets"], 10u);
    }
    // Every device must yield more than three setup-packet comparisons, or the capture missed the
    // enumeration.
    EXPECT_GT(compared["bmRequestType"], 3u) << "the enumeration's requests";
}

// All three parameters share UsbsimCaptures::Get(), so usbsim runs once, for the first test that
// gets past the tshark check; when tshark is missing the skip comes first and no run is made.
INSTANTIATE_TEST_SUITE_P(Usbsim, UsbsimPanesTest, ::testing::Values("msc", "hid", "iso"));

}  // namespace
}  // namespace tenrec::detail_panes
