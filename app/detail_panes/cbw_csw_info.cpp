/*
 * Builds the property grid for a Bulk-Only wrapper record. A Packet Info group always comes first,
 * then a CBW or CSW group when the transfer data has the exact wrapper size and signature and
 * parses. AddCbw adds the SCSI command decoded by DecodeCdb. For a REQUEST SENSE reading data in,
 * it asks the caller's SenseLookup for the sense data and adds a group for it.
 */
#include "app/detail_panes/cbw_csw_info.h"

#include <cstring>
#include <optional>
#include <string>

#include "app/common/hex_text.h"
#include "app/decode/bulk_only.h"
#include "app/decode/scsi.h"
#include "app/detail_panes/pane_text.h"
#include "app/detail_panes/urb_info.h"

namespace tenrec::detail_panes {

namespace {

constexpr std::uint8_t kRequestSense = 0x03;

bool StartsWith(protocol::ByteSpan data, const char* tag) {
    return data.size() >= 4 && std::memcmp(data.data(), tag, 4) == 0;
}

// Reads the first four bytes without a bounds check. Each caller has already passed StartsWith,
// which requires at least 4 bytes.
std::string Signature(protocol::ByteSpan data) {
    return Format("'%c%c%c%c'", static_cast<char>(data[0]), static_cast<char>(data[1]),
                  static_cast<char>(data[2]), static_cast<char>(data[3]));
}

// Zero is shown bare; any other value as decimal, two blanks, then hex. For example, 512 gives
// "512  (0x200)".
std::string TwoBlankNumberOrZero(std::uint64_t v) {
    if (v == 0) return "0";
    return Format("%llu  (0x%llX)", static_cast<unsigned long long>(v), static_cast<unsigned long long>(v));
}

// Code 5 with empty text gives "05H". With text, " :: " and the text follow.
std::string WithText(std::uint8_t code, std::string_view text) {
    std::string out = Format("%02XH", code);
    if (!text.empty()) {
        out += " :: ";
        out += text;
    }
    return out;
}

void AddCbw(PropertyTree& tree, const decode::Cbw& cbw, protocol::ByteSpan data, bool senseDataSearch,
            const SenseLookup& senseLookup) {
    PropertyGroup& g = tree.emplace_back();
    g.name = "CBW";
    g.Add("CBW Signature", Signature(data));
    g.Add("CBW Tag", Format("0x%08X", cbw.dCBWTag));
    g.Add("Lun", Format("%u", cbw.bCBWLUN));
    // The direction text is passed with an explicit length through %.*s because a string_view need
    // not end in a NUL.
    g.Add(
        "CBW Flags",
        Format("0x%02X  %.*s", cbw.bmCBWFlags,
               static_cast<int>(decode::CbwDirectionText(cbw.bmCBWFlags, cbw.dCBWDataTransferLength).size()),
               decode::CbwDirectionText(cbw.bmCBWFlags, cbw.dCBWDataTransferLength).data()));
    g.Add("DataTransferLength", TwoBlankNumberOrZero(cbw.dCBWDataTransferLength));
    // The declared length is shown as it stands; the bytes stop at the 16 a CBW holds.
    g.Add("CDB Length", Format("%u", cbw.bCBWCBLength));
    g.Add("CDB", common::FormatHexBytes(cbw.DeclaredCommandBlock(), ':', ':'));

    const decode::DecodedCdb cdb = decode::DecodeCdb(cbw.CBWCB);
    if ((cdb.flags & decode::kCdbKnownCommand) != 0) {
        g.Add("CDB CMD", std::string(cdb.name));
        if (cdb.lba) g.Add("Logical block address", TwoBlankNumberOrZero(*cdb.lba));
        if (cdb.length) g.Add("Blocks or Allocation length", TwoBlankNumberOrZero(*cdb.length));
    }

    // The sense search needs the option on, a lookup given, and REQUEST SENSE as the CDB's
    // operation code. The next test also needs flag bit 0x80 set, plus a nonzero allocation length
    // and a nonzero transfer length.
    if (!senseDataSearch || !senseLookup || cbw.CBWCB.empty() || cbw.CBWCB[0] != kRequestSense) return;
    if ((cbw.bmCBWFlags & 0x80) == 0 || !cdb.length || *cdb.length == 0 || cbw.dCBWDataTransferLength == 0)
        return;
    // The CDB's allocation length is handed to the lookup. If nothing is found, no sense group is
    // added.
    const document::SenseResult sense = senseLookup(*cdb.length);
    if (!sense.Found()) return;
    PropertyGroup& s = tree.emplace_back();
    s.name = "REQUEST SENSE INFO";
    s.Add("SenseKey", WithText(sense.senseKey, decode::SenseKeyName(sense.senseKey)));
    s.Add("SenseCode", WithText(sense.asc, decode::SenseCodeText(sense.asc, sense.ascq)));
    s.Add("SenseCodeQualifier", Format("%02XH", sense.ascq));
}

void AddCsw(PropertyTree& tree, const decode::Csw& csw, protocol::ByteSpan data) {
    PropertyGroup& g = tree.emplace_back();
    g.name = "CSW";
    g.Add("CSW Signature", Signature(data));
    g.Add("CSW Tag", Format("0x%08X", csw.dCSWTag));
    g.Add("Data Residue", Format("%u  (0x%X)", csw.dCSWDataResidue, csw.dCSWDataResidue));
    const std::string_view status = decode::CswStatusText(csw.bCSWStatus);
    g.Add("CSW Status", Format("%u  :%.*s", csw.bCSWStatus, static_cast<int>(status.size()), status.data()));
}

}  // namespace

PropertyTree BuildCbwCswInfo(const decode::RecordView& record, std::uint32_t packetNumber,
                             bool senseDataSearch, const SenseLookup& senseLookup) {
    const protocol::PacketHeader& h = record.Header();
    PropertyTree tree;
    PropertyGroup& info = tree.emplace_back();
    info.name = "Packet Info";
    info.Add("Packet No", Format("%u", packetNumber));
    info.Add("Sequence No", Format("%u", h.SequenceNo));
    info.Add("Request or Complete", RequestOrCompleteText(h.Flags));

    const protocol::ByteSpan data = record.Data();
    // Without transfer data, the tree holds only the Packet Info group.
    if (h.DataOffset == 0) return tree;
    if (h.DataLength == decode::kCbwSize && StartsWith(data, "USBC")) {
        if (const std::optional<decode::Cbw> cbw = decode::ParseCbw(data)) {
            AddCbw(tree, *cbw, data, senseDataSearch, senseLookup);
        }
    } else if (h.DataLength == decode::kCswSize && (StartsWith(data, "USBS") || StartsWith(data, "USBC"))) {
        if (const std::optional<decode::Csw> csw = decode::ParseCsw(data)) AddCsw(tree, *csw, data);
    }
    return tree;
}

}  // namespace tenrec::detail_panes
