// Captures of real devices made by other people with USBPcap and usbmon import without error,
// and the imported packets decode as tshark decodes the original ones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/decode/bulk_only.h"
#include "app/decode/interface_codes.h"
#include "app/decode/scsi.h"
#include "app/pcap_import/pcap_import.h"
#include "app/pcap_import/usbmon_status.h"
#include "protocol/capture_record.h"
#include "tests/app/pcap_import/imported_capture.h"
#include "tests/app/pcap_import/pcap_test_file.h"
#include "tests/app/pcap_import/shared_captures.h"
#include "tests/app/pcap_import/tshark_fields.h"

namespace tenrec::pcap_import::test {
namespace {

using namespace protocol;

// Each parameter names one capture file and the device the import is expected to pick from it;
// `usbpcap` chooses which tshark fields and filters describe submissions, completions and status.
struct RealCapture {
    const char* file;
    bool usbpcap;
    std::uint16_t vendorId;  // of the busiest device
    std::uint16_t productId;
    std::uint8_t interfaceClass;
    // Only rows with this set go into `BulkOnlyCaptures`, so only they run the
    // `RealBulkOnlyImport` suite.
    bool bulkOnly;  // imported as a Bulk-Only mass-storage device
};

// gtest calls this to print a parameter in failure messages and test listings, so a failing case
// shows its file name instead of the struct's raw bytes.
void PrintTo(const RealCapture& c, std::ostream* os) { *os << c.file; }

const RealCapture kCaptures[] = {
    {"usb_cdc-bootloader__usb-microbit.pcapng", true, 0x0D28, 0x0204, 0x08, true},
    {"usbmon-tools__usbpcap1.pcap", true, 0x0627, 0x0001, 0x03, false},
    {"usb_cdc-bootloader__usb-ubuntu.pcapng", false, 0x1209, 0xDB42, 0x08, true},
    {"nullcon2025-usbstorage__usbstorage.pcapng", false, 0x058F, 0x6387, 0x08, true},
    {"usbmon-tools__test1.pcap", false, 0x056E, 0x00FF, 0x00, false},  // no configuration descriptor read
    {"mct-display-adapter__trace-JCD543-4k-edid.first250.pcapng", false, 0x0711, 0x5601, 0xFF, false},
};

// Copies the `bulkOnly` rows of `kCaptures` in table order; it is called once, when the bulk suite
// is instantiated.
std::vector<RealCapture> BulkOnlyCaptures() {
    std::vector<RealCapture> out;
    for (const RealCapture& c : kCaptures) {
        if (c.bulkOnly) out.push_back(c);
    }
    return out;
}

// The URB status tshark shows, as the USBD status the import stores.
std::uint32_t ExpectedStatus(const RealCapture& c, const std::string& text) {
    // An empty or unparsable tshark field counts as 0; for USBPcap the field is already the USBD
    // status the import stores, so it is only narrowed to 32 bits.
    const std::uint64_t value = TsharkNumber(text).value_or(0);
    if (c.usbpcap) return static_cast<std::uint32_t>(value);
    // usbmon's urb_status is a signed decimal errno (for example "-32"), so it is read with
    // `std::stoi` and mapped to the USBD status the import stores in its place.
    return UsbdStatusOfErrno(std::stoi(text));
}

// SetUp imports the capture once per test into a fresh temporary folder; each test then compares
// `m_capture` with tshark's reading of the same original file.
class RealCaptureImport : public ::testing::TestWithParam<RealCapture> {
protected:
    void SetUp() override {
        // Without the shared captures beside the project there is nothing to compare; with them,
        // a capture that cannot be read and a missing tshark are failures.
        const CaptureLookup lookup = LookUpSharedCapture(TENREC_SHARED_CAPTURES_DIR, GetParam().file);
        // `GTEST_SKIP` and `FAIL` both return from SetUp, so neither case falls through into the
        // next one.
        switch (lookup.access) {
            case CaptureAccess::FolderAbsent:
                GTEST_SKIP() << lookup.problem;
            case CaptureAccess::Unreadable:
                FAIL() << lookup.problem;
            case CaptureAccess::Readable:
                break;
        }
        // Checked only after the lookup, so a run without the shared captures skips even when
        // tshark is absent.
        ASSERT_TRUE(TsharkAvailable()) << "tshark is not installed (scripts/setup installs it)";
        m_path = lookup.path;
        // A fatal assertion in SetUp stops the test body from running, so the tests can assume an
        // accepted, readable import.
        m_result = ImportPcap(m_path, m_dir / "out.ZBu");
        ASSERT_TRUE(m_result.ok) << m_result.error;
        m_capture = ReadImportedCapture(m_dir / "out.ZBu");
        ASSERT_EQ(m_capture.check, document::HeaderCheck::Accepted);
    }

    // Restricts tshark to the one device the import recorded, so its rows line up with our
    // records; bus 1 and device 5 give "usb.bus_id == 1 && usb.device_address == 5".
    [[nodiscard]] std::string DeviceFilter() const {
        const DeviceAddress a = m_result.report.imported;
        return "usb.bus_id == " + std::to_string(a.bus) +
               " && usb.device_address == " + std::to_string(a.device);
    }

    // Pointers into `m_capture.records` in file order, valid while the fixture lives; index i
    // pairs with tshark's i-th submission row.
    [[nodiscard]] std::vector<const Record*> Requests() const {
        std::vector<const Record*> out;
        for (const Record& r : m_capture.records) {
            if (r.IsRequest()) out.push_back(&r);
        }
        return out;
    }

    // Declared first, so it exists before SetUp writes into it and is destroyed after the other
    // members.
    TempDir m_dir;
    std::filesystem::path m_path;
    ImportResult m_result;
    ImportedCapture m_capture;
};

// The report's counters must show no packet lost, and the file must hold exactly the records the
// report counted.
TEST_P(RealCaptureImport, ImportsWithoutLossAndNamesTheDevice) {
    const ImportReport& report = m_result.report;
    EXPECT_EQ(report.truncatedPackets, 0u);
    EXPECT_EQ(report.unknownPackets, 0u);
    EXPECT_TRUE(report.readError.empty()) << report.readError;
    EXPECT_EQ(report.records.strayStages, 0u);
    // Every packet of the device is a record, or a stage folded into one.
    EXPECT_EQ(report.records.requests + report.records.completions + report.records.mergedStages,
              report.devicePackets);
    EXPECT_EQ(m_capture.records.size(), report.records.requests + report.records.completions);
    EXPECT_EQ(m_capture.streamLength, report.streamLength);

    EXPECT_EQ(m_capture.info.identity.vendorId, GetParam().vendorId);
    EXPECT_EQ(m_capture.info.identity.productId, GetParam().productId);
    EXPECT_EQ(m_capture.info.identity.interfaceClass, GetParam().interfaceClass);
    EXPECT_TRUE(m_capture.info.x64Layout);

    // Requests and completions pair as the filter's SequenceNo rules say.
    std::uint32_t last = 0;
    for (const Record& r : m_capture.records) {
        if (!r.IsRequest()) continue;
        EXPECT_EQ(r.header.SequenceNo, last + 1);
        last = r.header.SequenceNo;
    }
}

// For each submission of the device, tshark's fields must agree with the matching request record,
// in order.
TEST_P(RealCaptureImport, SubmissionsMatchTsharkInOrder) {
    const RealCapture& c = GetParam();
    // USBPcap marks a submission by IRP direction 0; usbmon marks it by URB type 'S'.
    const std::string submissions = c.usbpcap ? "usb.irp_info.direction == 0" : "usb.urb_type == 'S'";
    const auto rows =
        TsharkFields(m_path, DeviceFilter() + " && " + submissions,
                     {"usb.function", "usb.transfer_type", "usb.endpoint_address", "usb.bmRequestType",
                      "usb.setup.bRequest", "usb.setup.wValue", "usb.setup.wIndex", "usb.setup.wLength",
                      "usb.DescriptorIndex", "usb.bDescriptorType", "usb.data_len", "usb.urb_len"});
    const std::vector<const Record*> requests = Requests();
    ASSERT_EQ(rows.size(), requests.size());

    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("submission " + std::to_string(i));
        const std::vector<std::string>& row = rows[i];
        const Record& r = *requests[i];
        if (c.usbpcap) {
            // Only USBPcap carries a URB function; the 0xFFFF fallback makes a field tshark leaves
            // out fail the comparison.
            EXPECT_EQ(r.function, TsharkNumber(row[0]).value_or(0xFFFF));
        }
        // Missing fields become 0xFF, which lands in the `transfer >= 4` branch; USBPcap's
        // IRP-information type 0xFE lands there too.
        const std::uint64_t transfer = TsharkNumber(row[1]).value_or(0xFF);
        const std::uint64_t endpoint = TsharkNumber(row[2]).value_or(0xFF);
        if ((r.header.Flags & RECORD_PIPE_KNOWN) != 0 && transfer >= 4) {
            // A pipe abort or reset (IRP information) names only the endpoint.
            EXPECT_EQ(r.header.EndpointAddress, endpoint);
        } else if ((r.header.Flags & RECORD_PIPE_KNOWN) != 0) {
            // USBPcap and usbmon number transfer types 0 iso, 1 interrupt, 2 control, 3 bulk.
            static constexpr std::uint8_t kPipeOf[] = {kPipeTypeIsochronous, kPipeTypeInterrupt,
                                                       kPipeTypeControl, kPipeTypeBulk};
            // `transfer` is below 4 here because of the branch above, so the table index stays in
            // range.
            EXPECT_EQ(r.header.PipeType, kPipeOf[transfer]);
            // Control records keep the endpoint number without the direction bit: tshark's 0x80
            // for a control IN is compared as 0x00.
            EXPECT_EQ(r.header.EndpointAddress, transfer == 2 ? endpoint & 0x0F : endpoint);
        }
        // A bmRequestType in tshark's row means a setup packet, so the record must carry one too.
        if (const auto bmRequestType = TsharkNumber(row[3])) {
            ASSERT_NE(r.setup.source, decode::SetupPacketSource::None);
            const decode::SetupPacket& s = r.setup.packet;
            // USBPcap writes SELECT_INTERFACE as SET_INTERFACE to the device (bmRequestType 00);
            // the URB names no recipient and our derivation, like the filter's, says interface (01).
            const bool selectInterface = c.usbpcap && r.function == 0x01;
            EXPECT_EQ(s.bmRequestType(), selectInterface ? 0x01 : *bmRequestType);
            // Class requests tshark shows through the class's own dissector, under other field
            // names: there only bmRequestType is compared.
            if (const auto bRequest = TsharkNumber(row[4])) {
                EXPECT_EQ(s.bRequest(), *bRequest);
            }
            if (const auto wValue = TsharkNumber(row[5])) {
                EXPECT_EQ(s.wValue(), *wValue);
            }
            if (const auto wIndex = TsharkNumber(row[6])) {
                EXPECT_EQ(s.wIndex(), *wIndex);
            }
            if (const auto wLength = TsharkNumber(row[7])) {
                EXPECT_EQ(s.wLength(), *wLength);
            }
            if (const auto type = TsharkNumber(row[9])) {
                // For a descriptor request, wValue holds the descriptor type in the high byte and
                // the index in the low byte: type 2, index 0 gives 0x0200.
                EXPECT_EQ(s.wValue(), (*type << 8) | TsharkNumber(row[8]).value_or(0));
            }
        }
        // OUT data travels in the request; its length is what the packet carried.
        const std::uint64_t dataLength =
            TsharkNumber(row[10]).value_or(0) - (row[3].empty() || !c.usbpcap ? 0 : 8);
        // Only OUT data of non-control transfers travels with the submission; IN data comes back
        // on the completion.
        if ((endpoint & 0x80) == 0 && transfer != 2) {
            EXPECT_EQ(r.data.size(), dataLength);
        }
        if (!c.usbpcap) {
            // urb_len is a usbmon field; a missing value stays an empty optional and fails the
            // comparison.
            EXPECT_EQ(r.header.TransferBufferLength, TsharkNumber(row[11]));
        }
    }
}

// Completions that carry data must match tshark's rows one for one, in order, in direction,
// length, status and endpoint.
TEST_P(RealCaptureImport, CompletionDataAndStatusMatchTshark) {
    const RealCapture& c = GetParam();
    const std::string completions = c.usbpcap ? "usb.irp_info.direction == 1" : "usb.urb_type != 'S'";
    const auto rows = TsharkFields(
        m_path, DeviceFilter() + " && " + completions + " && usb.data_len > 0",
        {"usb.endpoint_address", "usb.data_len", c.usbpcap ? "usb.usbd_status" : "usb.urb_status"});
    std::vector<const Record*> withData;
    for (const Record& r : m_capture.records) {
        if (!r.IsRequest() && !r.data.empty()) withData.push_back(&r);
    }
    ASSERT_EQ(rows.size(), withData.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("completion with data " + std::to_string(i));
        const Record& r = *withData[i];
        // Older USBPcap shows the OUT data stage of a control transfer on the completion.
        const bool in = (TsharkNumber(rows[i][0]).value_or(0) & 0x80) != 0;
        EXPECT_EQ(r.header.Flags & (RECORD_DIR_IN | RECORD_DIR_OUT), in ? RECORD_DIR_IN : RECORD_DIR_OUT);
        EXPECT_EQ(r.data.size(), TsharkNumber(rows[i][1]));
        EXPECT_EQ(r.status, ExpectedStatus(c, rows[i][2]));
        // Control endpoints are stored without the direction bit (see the submission test), so
        // only other pipe types are compared directly.
        if ((r.header.Flags & RECORD_PIPE_KNOWN) != 0 && r.header.PipeType != kPipeTypeControl) {
            EXPECT_EQ(r.header.EndpointAddress, TsharkNumber(rows[i][0]));
        }
    }
}

// Only on the captures of Bulk-Only devices (instantiated below with those alone).
using RealBulkOnlyImport = RealCaptureImport;

// Collects the CBW and CSW blocks our decoder finds in the records and those tshark's mass-storage
// dissector finds, then compares the two lists in order.
TEST_P(RealBulkOnlyImport, BulkOnlyBlocksMatchTshark) {
    const decode::InterfaceCodes device{m_capture.info.identity.interfaceClass,
                                        m_capture.info.identity.interfaceProtocol};
    // Classification depends on these interface codes; without a Bulk-Only match every record
    // would be `Neither` and the comparison would be empty.
    ASSERT_TRUE(decode::IsBulkOnlyDevice(device)) << "imported as a Bulk-Only device";

    // One shape for both sides; `a` and `b` change meaning with `cbw`, and `opcode` stays 0 for a
    // CSW.
    struct Block {
        bool cbw;
        std::uint32_t tag;
        std::uint64_t a;  // CBW: LUN; CSW: status
        std::uint64_t b;  // CBW: data transfer length; CSW: residue
        std::uint64_t opcode;
        std::optional<std::uint64_t> lba;
        std::optional<std::uint64_t> blocks;
    };
    std::vector<Block> ours;
    for (const Record& r : m_capture.records) {
        const decode::RecordView view = r.View();
        // CBWs of another LUN and all non-block records are dropped, so only CBWs and CSWs enter
        // the list.
        switch (decode::ClassifyBulkOnly(view, device, false, 0)) {
            case decode::BulkOnlyKind::Cbw: {
                const auto cbw = decode::ParseCbw(view.Data());
                ASSERT_TRUE(cbw);
                const std::uint8_t opcode = cbw->CBWCB[0];
                Block block{true, cbw->dCBWTag, cbw->bCBWLUN, cbw->dCBWDataTransferLength, opcode, {}, {}};
                // Only these two opcodes get an LBA and block count, as tshark fills its rdwr10
                // fields only for them; all other blocks leave both empty on both sides.
                if (opcode == 0x28 || opcode == 0x2A) {  // READ(10), WRITE(10): tshark's rdwr10 fields
                    const decode::DecodedCdb cdb = decode::DecodeCdb(cbw->CBWCB);
                    block.lba = cdb.lba;
                    block.blocks = cdb.length;
                }
                ours.push_back(block);
                break;
            }
            case decode::BulkOnlyKind::Csw: {
                const auto csw = decode::ParseCsw(view.Data());
                ASSERT_TRUE(csw);
                ours.push_back({false, csw->dCSWTag, csw->bCSWStatus, csw->dCSWDataResidue, 0, {}, {}});
                break;
            }
            case decode::BulkOnlyKind::CbwOfOtherLun:
            case decode::BulkOnlyKind::Neither:
                break;
        }
    }

    // Every packet that has either signature gives one row; a non-empty CBW signature column marks
    // a CBW, any other row is a CSW.
    const auto rows =
        TsharkFields(m_path, DeviceFilter() + " && (usbms.dCBWSignature || usbms.dCSWSignature)",
                     {"usbms.dCBWSignature", "usbms.dCBWTag", "usbms.dCBWLUN", "usbms.dCBWDataTransferLength",
                      "scsi_sbc.opcode", "scsi.spc.opcode", "scsi_sbc.rdwr10.lba", "scsi_sbc.rdwr10.xferlen",
                      "usbms.dCSWStatus", "usbms.dCSWDataResidue"});
    std::vector<Block> theirs;
    for (const auto& row : rows) {
        const auto tag = static_cast<std::uint32_t>(TsharkNumber(row[1]).value_or(0));
        if (!row[0].empty()) {
            // The opcode is taken from the SBC field if present, then from the SPC field; 0xFFFF
            // stands in when both are missing, so such a row cannot match.
            const std::uint64_t opcode = TsharkNumber(row[4]).value_or(TsharkNumber(row[5]).value_or(0xFFFF));
            Block block{true, tag, TsharkNumber(row[2]).value_or(0), TsharkNumber(row[3]).value_or(0), opcode,
                        {},   {}};
            if (opcode == 0x28 || opcode == 0x2A) {
                // Left as optionals, so a field tshark omits compares as empty against ours.
                block.lba = TsharkNumber(row[6]);
                block.blocks = TsharkNumber(row[7]);
            }
            theirs.push_back(block);
        } else {
            theirs.push_back(
                {false, tag, TsharkNumber(row[8]).value_or(0), TsharkNumber(row[9]).value_or(0), 0, {}, {}});
        }
    }
    // Keeps the test from passing when both sides find nothing.
    ASSERT_FALSE(ours.empty());
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_EQ(ours[i].cbw, theirs[i].cbw);
        EXPECT_EQ(ours[i].tag, theirs[i].tag);
        EXPECT_EQ(ours[i].a, theirs[i].a);
        EXPECT_EQ(ours[i].b, theirs[i].b);
        EXPECT_EQ(ours[i].opcode, theirs[i].opcode);
        EXPECT_EQ(ours[i].lba, theirs[i].lba);
        EXPECT_EQ(ours[i].blocks, theirs[i].blocks);
    }
}

// Test names keep the file name up to its first dot with every non-alphanumeric character turned
// into '_', since gtest accepts only letters, digits and underscores: "usbmon-tools__test1.pcap"
// gives "usbmon_tools__test1".
std::string CaptureTestName(const ::testing::TestParamInfo<RealCapture>& param) {
    std::string name = param.param.file;
    name = name.substr(0, name.find('.'));
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

// Every table row runs the general suite; the bulk suite runs only the rows `BulkOnlyCaptures`
// returns.
INSTANTIATE_TEST_SUITE_P(SharedCaptures, RealCaptureImport, ::testing::ValuesIn(kCaptures), CaptureTestName);
INSTANTIATE_TEST_SUITE_P(SharedCaptures, RealBulkOnlyImport, ::testing::ValuesIn(BulkOnlyCaptures()),
                         CaptureTestName);

}  // namespace
}  // namespace tenrec::pcap_import::test
