// The outside check of our decoding: captures taken through usbsim of every device kind are
// exported with export-pcap, read back by tshark, and compared field by field with Tenrec's own
// decoding of the same records (list texts, setup packets, Bulk-Only wrappers, DecodeCdb,
// sense data, isochronous descriptors). Where the two disagree by meaning, not by fault, the
// comparison says so at the place it makes the exception.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "app/cli/export_pcap_command.h"
#include "app/decode/bulk_only.h"
#include "app/decode/scsi.h"
#include "app/decode/setup_packet.h"
#include "app/decode/urb_function_codes.h"
#include "app/decode/urb_names.h"
#include "app/packet_list/record_cells.h"
#include "app/pcap/usbpcap_packet.h"
#include "platform/registry/registry.h"
#include "protocol/registry_values.h"
#include "tests/app/document/document_fixture.h"
#include "tests/app/pcap/tshark_runner.h"
#include "tests/usbsim/usbsim_process.h"

namespace tenrec::pcap {
namespace {

using namespace std::chrono_literals;
using decode::UrbField;
using decode::UrbLayout;
using testing::TsharkFrame;
using testing::TsharkNumber;

// Stands for a record whose URB yields no function. It differs from the 0 used for an absent
// tshark field, so a function missing on either side never matches.
constexpr std::uint16_t kNoFunction = 0xFFFF;

// One usbsim run with a device of every kind, each logged from its connection (so the capture
// holds the enumeration and tshark learns the interfaces from the descriptors) for the same
// stretch of time, then stopped and read out as the application ends such a logging.
class UsbsimCaptures {
public:
    // Built once on first use and shared by all four parameter runs, so usbsim runs and captures
    // only once per process.
    static UsbsimCaptures& Get() {
        static UsbsimCaptures captures;
        return captures;
    }
    [[nodiscard]] const std::string& Problem() const { return m_problem; }
    // operator[] makes an empty stream for a kind never captured, which SetUp then rejects by its
    // size check.
    [[nodiscard]] const std::vector<std::uint8_t>& Stream(const std::string& kind) { return m_streams[kind]; }

private:
    // Any failure leaves m_problem set and the captures empty, and each SetUp then fails on
    // Problem().
    UsbsimCaptures() {
        usbsim::test::UsbsimProcess usbsim;
        // The three driver values are written into usbsim's registry before the process is
        // started.
        if (!SetDriverValue(usbsim, protocol::kValueDriverStartRun, 0x01) ||
            !SetDriverValue(usbsim, protocol::kValueDefaultMonitorSize, 32u << 20) ||
            !SetDriverValue(usbsim, protocol::kValueLogMaxXferSize, 4096)) {
            m_problem = "cannot write the driver's registry values";
            return;
        }
        // The seed 9 fixes the simulation, and one device of each kind is plugged in.
        if (!usbsim.Start({"--seed", "9", "--plug", "msc", "--plug", "hid", "--plug", "iso", "--plug",
                           "vendor:rate=20"})) {
            m_problem = "usbsim did not start";
            return;
        }
        // "device ID KIND VAVARUZODn STATE"
        std::vector<std::pair<std::string, std::unique_ptr<usbsim::test::ControlHandle>>> handles;
        // Only "device" lines whose fourth word has the VAVARUZOD prefix name a control handle to
        // open. rfind at position 0 is that prefix test.
        for (const std::string& line : usbsim.Lines()) {
            std::istringstream words(line);
            std::string device, id, kind, control;
            words >> device >> id >> kind >> control;
            if (device != "device" || control.rfind("VAVARUZOD", 0) != 0) continue;
            auto handle = std::make_unique<usbsim::test::ControlHandle>(usbsim.DeviceDirectory() / control);
            // One handle that will not open ends the whole capture run, naming the line.
            if (!handle->Open()) {
                m_problem = "cannot monitor " + line;
                return;
            }
            handles.emplace_back(kind, std::move(handle));
        }
        // All handles stay open for the same 2.5 s before any is stopped.
        std::this_thread::sleep_for(2500ms);
        for (auto& [kind, handle] : handles) {
            m_streams[kind] = handle->StopAndRead();
            handle->Close();  // usbsim removes a device only once no handle is open
        }
        // The result of Terminate is discarded; the streams are already read.
        static_cast<void>(usbsim.Terminate(10s));
    }

    static bool SetDriverValue(const usbsim::test::UsbsimProcess& usbsim, std::string_view name,
                               std::uint32_t value) {
        // The value goes under LocalMachine, at the services key joined with the driver's service
        // name, in the registry directory usbsim uses.
        registry::Registry r(usbsim.RegistryDirectory());
        const std::string key =
            std::string(protocol::kServicesKey) + "\\" + std::string(protocol::kDriverServiceName);
        return r.Set(registry::Hive::LocalMachine, key, name, registry::Value::Dword(value)) ==
               registry::Status::Success;
    }

    std::string m_problem;
    std::map<std::string, std::vector<std::uint8_t>> m_streams;
};

// The fields read per frame through TsharkNumber. An absent field is simply missing from the
// frame, which the comparisons use below.
const std::vector<std::string> kFields{
    "frame.number", "_ws.malformed", "usb.irp_id", "usb.usbd_status", "usb.function",
    "usb.irp_info.direction", "usb.endpoint_address", "usb.transfer_type", "usb.control_stage",
    "usb.data_len",
    // setup packets: tshark splits wValue and wIndex by request
    "usb.bmRequestType", "usb.setup.bRequest", "usb.setup.wValue", "usb.setup.wIndex", "usb.setup.wLength",
    "usb.DescriptorIndex", "usb.bDescriptorType", "usb.LanguageId", "usb.setup.wFeatureSelector",
    "usb.setup.wInterface", "usb.setup.wEndpoint", "usb.bConfigurationValue", "usb.bAlternateSetting",
    "usb.bInterfaceNumber", "usbms.setup.bRequest", "usbms.setup.wValue", "usbms.setup.wIndex",
    "usbms.setup.wLength", "usbhub.setup.bRequest", "usbhub.setup.wValue", "usbhub.setup.wIndex",
    "usbhub.setup.wLength", "usbhub.setup.HubFeatureSelector", "usbhub.setup.PortFeatureSelector",
    "usbhid.setup.bRequest", "usbhid.setup.wValue", "usbhid.setup.wIndex", "usbhid.setup.wLength",
    "usbhid.descriptor.hid.bDescriptorIndex", "usbhid.descriptor.hid.bDescriptorType",
    "usbhid.descriptor.hid.wInterfaceNumber", "usbhid.descriptor.hid.wDescriptorLength",
    // Bulk-Only and SCSI
    "usbms.dCBWSignature", "usbms.dCBWTag", "usbms.dCBWLUN", "usbms.dCBWDataTransferLength",
    "usbms.dCBWFlags", "usbms.dCSWSignature", "usbms.dCSWStatus", "usbms.dCSWDataResidue", "scsi_sbc.opcode",
    "scsi.spc.opcode", "scsi_sbc.rdwr6.lba", "scsi_sbc.rdwr6.xferlen", "scsi_sbc.rdwr10.lba",
    "scsi_sbc.rdwr10.xferlen", "scsi_sbc.rdwr12.xferlen", "scsi.sns.key", "scsi.sns.asc", "scsi.sns.ascq",
    // isochronous
    "usb.win32.iso_frame", "usb.win32.iso_num_packets", "usb.win32.iso_error_count", "usb.win32.iso_offset",
    "usb.win32.iso_data_len", "usb.win32.iso_status"};

// Fields whose shown names, not numbers, are read, for the function and status name comparisons.
const std::vector<std::string> kShownFields{"usb.function", "usb.usbd_status"};

// One exported record next to what tshark made of it.
struct Pair {
    std::uint32_t row;
    std::uint32_t packetNumber;
    // The record is copied so each Pair keeps its bytes for the whole comparison.
    std::vector<std::uint8_t> record;  // a copy: the comparison outlives the mapped views
    TsharkFrame frame;
    TsharkFrame shown;
};

// Collects disagreements with the frame they were found in.
class Disagreements {
public:
    // Every call counts under its name, matches included, so Compared can show how much a capture
    // exercised. A mismatch is logged with the 1-based frame number, row + 1.
    template <typename A, typename B>
    void Expect(const Pair& p, const std::string& what, const A& tshark, const B& ours) {
        ++m_compared[what];
        if (tshark == ours) return;
        std::ostringstream s;
        s << "frame " << p.row + 1 << " (packet " << p.packetNumber << ") " << what << ": tshark " << tshark
          << ", Tenrec " << ours;
        m_lines.push_back(s.str());
    }
    void Note(const std::string& line) { m_lines.push_back(line); }
    [[nodiscard]] std::size_t Compared(const std::string& what) const {
        const auto it = m_compared.find(what);
        return it == m_compared.end() ? 0 : it->second;
    }
    // At most 40 lines are listed, followed by a count of the rest.
    [[nodiscard]] std::string Report() const {
        std::string out;
        for (std::size_t i = 0; i < m_lines.size() && i < 40; ++i) out += m_lines[i] + "\n";
        if (m_lines.size() > 40) out += "... " + std::to_string(m_lines.size() - 40) + " more\n";
        return out;
    }
    [[nodiscard]] bool Empty() const { return m_lines.empty(); }

private:
    std::vector<std::string> m_lines;
    std::map<std::string, std::size_t> m_compared;
};

class TsharkOracleTest : public document::testing::DocumentTest,
                         public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        // Without tshark the test is skipped rather than failed.
        if (!testing::TsharkAvailable())
            GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
        UsbsimCaptures& captures = UsbsimCaptures::Get();
        ASSERT_EQ(captures.Problem(), "");
        const auto& stream = captures.Stream(GetParam());
        // A stream of 10'000 bytes or less counts as a capture that did not exercise the device.
        ASSERT_GT(stream.size(), 10'000u) << GetParam() << " sent too little in its capture";

        document::CaptureInfo info;
        info.headerFlags |= document::HDR_X64;
        info.monitorStartTime = {2026, 1, 4, 1, 12, 0, 0, 0};
        // Only the msc capture carries a device identity.
        if (GetParam() == "msc") info.identity = {0x1209, 0xA0D4, 0x08, 0x06, 0x50};
        const auto capture = OpenCapture(info, stream);
        ASSERT_GT(m_doc->RowCount(), 100u);

        const auto pcap = m_files.Path() / "capture.pcap";
        std::ostringstream out, err;
        const std::vector<std::string> args{capture.string(), "-o", pcap.string(), "--utc"};
        // The export goes through the command line with --utc, the same path a user takes.
        ASSERT_EQ(cli::RunExportPcap(args, out, err), 0) << err.str();
        // TENREC_KEEP_PCAP=DIR keeps the exported files for a look with Wireshark.
        if (const char* keep = std::getenv("TENREC_KEEP_PCAP")) {
            std::filesystem::copy_file(pcap, std::filesystem::path(keep) / (GetParam() + ".pcap"),
                                       std::filesystem::copy_options::overwrite_existing);
        }

        const auto frames = testing::TsharkFields(pcap, kFields);
        ASSERT_TRUE(frames) << "tshark failed on " << pcap;
        const auto shown = testing::TsharkShownNames(pcap, kShownFields);
        ASSERT_TRUE(shown);
        // The filter-free export must give exactly one frame per listed row, so frames and rows
        // pair by index.
        ASSERT_EQ(frames->size(), m_doc->RowCount()) << "one frame per listed record";
        ASSERT_EQ(shown->size(), frames->size());
        for (std::uint32_t row = 0; row < m_doc->RowCount(); ++row) {
            // Each row is fetched in the Search slot, and the packet number stored in the Pair
            // feeds the IRP id and the list label.
            const document::Packet packet = m_doc->GetPacket(row, document::ViewSlot::Search);
            ASSERT_TRUE(packet.Found());
            m_pairs.push_back({row,
                               *packet.packetNumber,
                               {packet.record.begin(), packet.record.end()},
                               (*frames)[row],
                               (*shown)[row]});
        }
    }

    // The records come from the open document, so FromBytes is taken to succeed.
    static decode::RecordView View(const Pair& p) { return *decode::RecordView::FromBytes(p.record); }

    void CompareHeaders(Disagreements& d) {
        for (const Pair& p : m_pairs) {
            const auto record = View(p);
            const auto urb = record.Urb(UrbLayout::Bits64);
            const auto& h = record.Header();
            // tshark adds _ws.malformed only to frames it could not dissect, so the count must be
            // 0.
            d.Expect(p, "well formed", p.frame.count("_ws.malformed"), 0u);
            d.Expect(p, "irp id", TsharkNumber(p.frame, "usb.irp_id").value_or(0),
                     IrpIdOf(h.SequenceNo, p.packetNumber));
            d.Expect(p, "function", TsharkNumber(p.frame, "usb.function").value_or(0),
                     urb.Function().value_or(kNoFunction));
            d.Expect(p, "USBD status", TsharkNumber(p.frame, "usb.usbd_status").value_or(0),
                     urb.Get<UrbField::Status>().value_or(0));
            // The fallback 9 is neither 0 nor 1, so a missing direction field never matches.
            d.Expect(p, "completion", TsharkNumber(p.frame, "usb.irp_info.direction").value_or(9),
                     record.HasFlags(protocol::RECORD_COMPLETION) ? 1u : 0u);
            const bool dataTransfer = urb.Function() == decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER ||
                                      urb.Function() == decode::URB_FUNCTION_ISOCH_TRANSFER;
            // Endpoint and transfer type are compared only for bulk-or-interrupt and isochronous
            // transfers whose pipe is known.
            if (dataTransfer && record.HasFlags(protocol::RECORD_PIPE_KNOWN)) {
                d.Expect(p, "endpoint", TsharkNumber(p.frame, "usb.endpoint_address").value_or(0x100),
                         h.EndpointAddress);
                // Interrupt maps to 1, isochronous to 0, and any other pipe type reaching here to
                // 3.
                const std::uint8_t expectedType = h.PipeType == protocol::kPipeTypeInterrupt     ? 1
                                                  : h.PipeType == protocol::kPipeTypeIsochronous ? 0
                                                                                                 : 3;
                d.Expect(p, "transfer type", TsharkNumber(p.frame, "usb.transfer_type").value_or(0x100),
                         expectedType);
            }
            CompareNames(d, p, record);
        }
    }

    // The list's function and status texts, and the decoder's status name, against tshark.
    static void CompareNames(Disagreements& d, const Pair& p, const decode::RecordView& record) {
        // The default context is used, so the texts are those a fresh list shows.
        const packet_list::ListTextContext context{};
        const auto cell = [&](packet_list::ListColumn column) {
            std::string s = packet_list::RecordCellText(column, record, p.packetNumber, context);
            // Trims spaces at both ends. An all-space cell becomes empty, because erase(0, npos)
            // clears it and npos + 1 wraps to 0.
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        };
        const auto shown = [&](const std::string& field) {
            const auto it = p.shown.find(field);
            return it == p.shown.end() ? std::string() : testing::ShownValue(it->second);
        };
        const auto urb = record.Urb(UrbLayout::Bits64);
        const std::uint16_t function = urb.Function().value_or(kNoFunction);
        std::string theirs = shown("usb.function");
        // Known difference of meaning: code 0x1E is RESET_PIPE in our table; tshark gives the
        // same function its later name.
        if (function == decode::URB_FUNCTION_RESET_PIPE &&
            theirs == "URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL") {
            theirs = "URB_FUNCTION_RESET_PIPE";
        }
        // The trimmed list text, for example "GET_DESCRIPTOR_FROM_DEVICE", gets the URB_FUNCTION_
        // prefix back before comparing.
        d.Expect(p, "function name", theirs, "URB_FUNCTION_" + cell(packet_list::ListColumn::UrbFunction));

        const std::uint32_t status = urb.Get<UrbField::Status>().value_or(0);
        std::string theirStatus = shown("usb.usbd_status");
        // Known difference of meaning: tshark 4.0 has no name for USBD_STATUS_HALTED (0xC0000000),
        // the generic halted code our table lists last.
        if (status == 0xC0000000 && theirStatus == "Unknown") theirStatus = "USBD_STATUS_HALTED";
        d.Expect(p, "status name", theirStatus, std::string(decode::UsbdStatusName(status)));
        // Requests show no status text, so only completions reach the check below.
        if (!record.HasFlags(protocol::RECORD_COMPLETION)) return;
        // The list shows a completion's status as "0", or the code in hexadecimal with "H" after
        // it and "*" before a failure code.
        std::string text = cell(packet_list::ListColumn::UrbStatus);
        // "*C0000004H" becomes "C0000004" and parses as 0xC0000004; " 0" trims to "0" and parses
        // as 0.
        if (!text.empty() && text.front() == '*') text.erase(0, 1);
        if (!text.empty() && text.back() == 'H') text.pop_back();
        // The two fallbacks, 0x1'0000'0000 and 0x2'0000'0000, lie above 32 bits and differ, so a
        // missing value on either side never matches.
        d.Expect(p, "status text", TsharkNumber(p.frame, "usb.usbd_status").value_or(0x1'0000'0000),
                 text.empty() ? 0x2'0000'0000 : std::stoull(text, nullptr, 16));
    }

    // Setup packets: the bytes the list and the URB pane show against tshark's setup fields.
    void CompareSetupPackets(Disagreements& d) {
        // Returns the value of the first listed field tshark filled, since the same setup word
        // appears under different names per class.
        const auto first = [](const TsharkFrame& f, std::initializer_list<const char*> fields) {
            for (const char* field : fields) {
                if (auto v = TsharkNumber(f, field)) return v;
            }
            return std::optional<unsigned long long>{};
        };
        for (const Pair& p : m_pairs) {
            const auto stage = TsharkNumber(p.frame, "usb.control_stage");
            // Frames without a control stage are skipped. The expected stage is 0 for a request
            // and 3 for a completion, and only stage 0 frames carry the setup fields compared
            // here.
            if (!stage) continue;
            const auto record = View(p);
            d.Expect(p, "control stage", *stage, record.HasFlags(protocol::RECORD_COMPLETION) ? 3u : 0u);
            if (*stage != 0) continue;
            const decode::SetupPacket ours = decode::BuildSetupPacket(record, UrbLayout::Bits64, true).packet;
            const auto& f = p.frame;
            d.Expect(p, "bmRequestType", first(f, {"usb.bmRequestType"}).value_or(0x100),
                     unsigned{ours.bmRequestType()});
            // tshark names the fields after what the request means to it: a class request to a
            // device whose class it has not seen is read as a hub request, one to the mass-storage
            // or HID interface as a request of that class. For a HID class descriptor (GET_DESCRIPTOR
            // to an interface of class 3) it shows no bRequest at all, only the descriptor fields.
            const auto hidType = TsharkNumber(f, "usbhid.descriptor.hid.bDescriptorType");
            const auto hidIndex = TsharkNumber(f, "usbhid.descriptor.hid.bDescriptorIndex");
            auto request = first(f, {"usb.setup.bRequest", "usbms.setup.bRequest", "usbhub.setup.bRequest",
                                     "usbhid.setup.bRequest"});
            // When tshark decoded a HID descriptor but no bRequest, 0x06 is taken as its bRequest
            // whenever ours is 0x06 too.
            if (!request && hidType && ours.bRequest() == 0x06) request = 0x06;
            d.Expect(p, "bRequest", request.value_or(0x100), unsigned{ours.bRequest()});
            std::optional<unsigned long long> value = first(
                f, {"usb.setup.wValue", "usbms.setup.wValue", "usbhub.setup.wValue", "usbhid.setup.wValue",
                    "usbhub.setup.HubFeatureSelector", "usbhub.setup.PortFeatureSelector",
                    "usb.setup.wFeatureSelector", "usb.bConfigurationValue", "usb.bAlternateSetting"});
            const auto descriptorType = TsharkNumber(f, "usb.bDescriptorType");
            const auto descriptorIndex = TsharkNumber(f, "usb.DescriptorIndex");
            // The descriptor type forms the high byte and the index the low byte, so type 2 with
            // index 0 gives 0x0200.
            if (!value && descriptorType && descriptorIndex)
                value = (*descriptorType << 8) | *descriptorIndex;
            if (!value && hidType && hidIndex) value = (*hidType << 8) | *hidIndex;
            // wValue and wIndex are compared only when tshark produced them. wLength is always
            // compared, and its fallback 0x10000 lies outside 16 bits.
            if (value) d.Expect(p, "wValue", *value, ours.wValue());
            const auto index =
                first(f, {"usb.setup.wIndex", "usbms.setup.wIndex", "usbhub.setup.wIndex",
                          "usbhid.setup.wIndex", "usbhid.descriptor.hid.wInterfaceNumber", "usb.LanguageId",
                          "usb.setup.wInterface", "usb.setup.wEndpoint", "usb.bInterfaceNumber"});
            if (index) d.Expect(p, "wIndex", *index, ours.wIndex());
            d.Expect(p, "wLength",
                     first(f, {"usb.setup.wLength", "usbms.setup.wLength", "usbhub.setup.wLength",
                               "usbhid.setup.wLength", "usbhid.descriptor.hid.wDescriptorLength"})
                         .value_or(0x10000),
                     ours.wLength());
        }
    }

    // Bulk-Only wrappers, the SCSI commands inside them and the sense data after REQUEST SENSE.
    void CompareBulkOnly(Disagreements& d) {
        // The same interface codes classify every record of the capture.
        const decode::InterfaceCodes device{0x08, 0x50};
        std::optional<std::uint32_t> requestSenseRow;
        for (const Pair& p : m_pairs) {
            const auto record = View(p);
            const auto& f = p.frame;
            const decode::BulkOnlyKind kind = decode::ClassifyBulkOnly(record, device, false, 0);
            // Recognition is checked both ways, so a wrapper found by only one side is a
            // disagreement.
            d.Expect(p, "CBW recognised", f.count("usbms.dCBWSignature") == 1,
                     kind == decode::BulkOnlyKind::Cbw);
            d.Expect(p, "CSW recognised", f.count("usbms.dCSWSignature") == 1,
                     kind == decode::BulkOnlyKind::Csw);
            if (kind == decode::BulkOnlyKind::Cbw) {
                const decode::Cbw cbw = *decode::ParseCbw(record.Data());
                d.Expect(p, "dCBWTag", TsharkNumber(f, "usbms.dCBWTag").value_or(0x1'0000'0000), cbw.dCBWTag);
                // Only the low four bits of bCBWLUN are compared.
                d.Expect(p, "dCBWLUN", TsharkNumber(f, "usbms.dCBWLUN").value_or(0x100), cbw.bCBWLUN & 0x0Fu);
                d.Expect(p, "dCBWDataTransferLength",
                         TsharkNumber(f, "usbms.dCBWDataTransferLength").value_or(0x1'0000'0000),
                         cbw.dCBWDataTransferLength);
                CompareCdb(d, p, cbw);
                // Each CBW forgets the earlier one, so later sense data is tied only to a CBW with
                // opcode 0x03 that directly precedes it.
                requestSenseRow.reset();
                if (cbw.CBWCB[0] == 0x03) requestSenseRow = p.row;
            }
            if (kind == decode::BulkOnlyKind::Csw) {
                const decode::Csw csw = *decode::ParseCsw(record.Data());
                d.Expect(p, "dCSWStatus", TsharkNumber(f, "usbms.dCSWStatus").value_or(0x100),
                         csw.bCSWStatus);
                d.Expect(p, "dCSWDataResidue",
                         TsharkNumber(f, "usbms.dCSWDataResidue").value_or(0x1'0000'0000),
                         csw.dCSWDataResidue);
            }
            const auto key = TsharkNumber(f, "scsi.sns.key");
            // Sense data is looked for only in records that are neither CBW nor CSW, and ours is
            // found from the remembered CBW's row.
            if (key && kind == decode::BulkOnlyKind::Neither) {
                if (!requestSenseRow) {
                    d.Note("frame " + std::to_string(p.row + 1) +
                           ": tshark found sense data outside REQUEST SENSE");
                    continue;
                }
                const document::SenseResult ours = m_doc->FindSenseData(*requestSenseRow, 252);
                d.Expect(p, "sense found", true, ours.Found());
                d.Expect(p, "sense key", *key, ours.senseKey);
                d.Expect(p, "ASC", TsharkNumber(f, "scsi.sns.asc").value_or(0x100), ours.asc);
                d.Expect(p, "ASCQ", TsharkNumber(f, "scsi.sns.ascq").value_or(0x100), ours.ascq);
            }
        }
    }

    static void CompareCdb(Disagreements& d, const Pair& p, const decode::Cbw& cbw) {
        const auto& f = p.frame;
        const decode::DecodedCdb cdb = decode::DecodeCdb(cbw.CBWCB);
        const std::uint8_t opcode = cbw.CBWCB[0];
        // The opcode comes from the block-command field when tshark filled it, otherwise from the
        // primary-command field.
        const auto theirs = TsharkNumber(f, "scsi_sbc.opcode").has_value()
                                ? TsharkNumber(f, "scsi_sbc.opcode")
                                : TsharkNumber(f, "scsi.spc.opcode");
        d.Expect(p, "SCSI opcode", theirs.value_or(0x100), opcode);
        // Opcodes 0x08 and 0x0A read the six-byte fields, 0x28, 0x2A, 0x2E and 0x2F the ten-byte
        // ones, and any other opcode none.
        const auto pick = [&](const char* six, const char* ten) {
            if (opcode == 0x08 || opcode == 0x0A) return TsharkNumber(f, six);
            if (opcode == 0x28 || opcode == 0x2A || opcode == 0x2F || opcode == 0x2E)
                return TsharkNumber(f, ten);
            return std::optional<unsigned long long>{};
        };
        if (const auto lba = pick("scsi_sbc.rdwr6.lba", "scsi_sbc.rdwr10.lba")) {
            // Known difference: tshark 4.0 takes 20 bits for the LBA of READ(6)/WRITE(6); the
            // command has 21 (byte 1 bits 4..0), as DecodeCdb reads it. The 21st bit is left out.
            const std::uint64_t ours = cdb.lba.value_or(~0ull);
            // For the six-byte opcodes our LBA is cut to 20 bits, so 0x1ABCDE is compared as
            // 0x0ABCDE.
            d.Expect(p, "LBA", *lba, opcode == 0x08 || opcode == 0x0A ? ours & 0x0FFFFF : ours);
        }
        if (const auto length = pick("scsi_sbc.rdwr6.xferlen", "scsi_sbc.rdwr10.xferlen")) {
            // Known difference of meaning: a READ(6)/WRITE(6) length byte of 0 means 256 blocks;
            // tshark shows that meaning, DecodeCdb the raw byte.
            const std::uint32_t ours = cdb.length.value_or(~0u);
            d.Expect(p, "transfer length", *length,
                     (opcode == 0x08 || opcode == 0x0A) && ours == 0 ? 256u : ours);
        }
        // For 0xA8 and 0xAA only the transfer length is compared.
        if (opcode == 0xA8 || opcode == 0xAA) {
            if (const auto length = TsharkNumber(f, "scsi_sbc.rdwr12.xferlen")) {
                d.Expect(p, "transfer length", *length, cdb.length.value_or(~0u));
            }
        }
    }

    // Isochronous transfers: start frame, packet count, error count and the first descriptor.
    void CompareIsochronous(Disagreements& d) {
        for (const Pair& p : m_pairs) {
            const auto record = View(p);
            const auto urb = record.Urb(UrbLayout::Bits64);
            if (urb.Function() != decode::URB_FUNCTION_ISOCH_TRANSFER) continue;
            const auto& f = p.frame;
            d.Expect(p, "start frame", TsharkNumber(f, "usb.win32.iso_frame").value_or(~0ull),
                     urb.Get<UrbField::StartFrame>().value_or(0));
            d.Expect(p, "packet count", TsharkNumber(f, "usb.win32.iso_num_packets").value_or(~0ull),
                     std::min(urb.Get<UrbField::NumberOfPackets>().value_or(0), urb.IsoPacketsHeld()));
            d.Expect(p, "error count", TsharkNumber(f, "usb.win32.iso_error_count").value_or(~0ull),
                     urb.Get<UrbField::ErrorCount>().value_or(0));
            const auto packet = urb.IsoPacket(0);
            // Records holding no descriptor skip the three per-packet checks.
            if (!packet) continue;
            d.Expect(p, "packet 0 offset", TsharkNumber(f, "usb.win32.iso_offset").value_or(~0ull),
                     packet->offset);
            d.Expect(p, "packet 0 length", TsharkNumber(f, "usb.win32.iso_data_len").value_or(~0ull),
                     packet->length);
            d.Expect(p, "packet 0 status", TsharkNumber(f, "usb.win32.iso_status").value_or(~0ull),
                     packet->status);
        }
    }

    std::vector<Pair> m_pairs;
};

TEST_P(TsharkOracleTest, DecodingAgreesWithTshark) {
    Disagreements d;
    CompareHeaders(d);
    CompareSetupPackets(d);
    // Bulk-Only is compared only for the msc capture, the one opened with a device identity.
    if (GetParam() == "msc") CompareBulkOnly(d);
    CompareIsochronous(d);
    EXPECT_TRUE(d.Empty()) << d.Report();
    // Each capture must actually exercise what its device kind is there for.
    EXPECT_GT(d.Compared("function name"), 100u);
    if (GetParam() == "vendor") {
        EXPECT_GT(d.Compared("wValue"), 20u);
    }
    if (GetParam() == "msc") {
        EXPECT_GT(d.Compared("dCBWTag"), 20u);
        EXPECT_GT(d.Compared("LBA"), 5u);
        EXPECT_GT(d.Compared("dCSWStatus"), 20u);
        EXPECT_GT(d.Compared("sense key"), 0u) << "no REQUEST SENSE answered in the capture";
    }
    if (GetParam() == "iso") {
        EXPECT_GT(d.Compared("packet 0 length"), 5u);
    }
}

// Each name must match a KIND word usbsim printed. Otherwise Stream gives an empty capture and
// SetUp fails its size check.
INSTANTIATE_TEST_SUITE_P(DeviceKinds, TsharkOracleTest, ::testing::Values("msc", "hid", "iso", "vendor"));

}  // namespace
}  // namespace tenrec::pcap
