// Fuzzes the decoders on one untrusted record: the URB copy in both layouts (every field,
// the setup packet bytes, the isochronous descriptors, the size its function implies), the
// setup packet built from the record and its texts, the Bulk-Only classification with CBW and
// CSW parsing, the SCSI CDB decoding and sense texts, and every list cell text of the record.
//
// Input: one options byte (layout, setup packet switches, LUN matching, interface codes), then
// the record's bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/decode/bulk_only.h"
#include "app/decode/record_view.h"
#include "app/decode/scsi.h"
#include "app/decode/setup_packet.h"
#include "app/decode/setup_packet_text.h"
#include "app/decode/urb_names.h"
#include "app/decode/urb_size.h"
#include "app/decode/urb_view.h"
#include "app/packet_list/list_columns.h"
#include "app/packet_list/record_cells.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace tenrec;
using fuzz::Check;

// Isochronous descriptors read per URB: past the held ones, reads must fail cleanly.
constexpr std::uint32_t kMaxIsoPacketsRead = 64;

void DecodeUrb(const decode::UrbView& urb) {
    for (std::size_t f = 0; f < decode::kUrbFieldCount; ++f)
        (void)urb.Field(static_cast<decode::UrbField>(f));
    (void)urb.SetupPacketBytes();
    const std::uint32_t held = urb.IsoPacketsHeld();
    for (std::uint32_t i = 0; i <= held && i < kMaxIsoPacketsRead; ++i) {
        Check(urb.IsoPacket(i).has_value() == (i < held), "exactly the held isochronous descriptors read");
    }
    if (const auto function = urb.Function()) {
        (void)decode::UrbFunctionName(*function);
        (void)decode::UrbGroupMask(*function);
        (void)decode::UrbSizeOf(urb.Layout(), *function, held);
    }
    if (const auto status = urb.Get<decode::UrbField::Status>()) {
        (void)decode::UsbdStatusName(*status);
        (void)decode::IsNamedUsbdStatus(*status);
    }
}

void DecodeScsi(protocol::ByteSpan cdb) {
    const decode::DecodedCdb decoded = decode::DecodeCdb(cdb);
    Check(decoded.name.size() < 256, "a command name is a short text");
    if (!cdb.empty()) (void)decode::CdbSize(cdb[0]);
    if (cdb.size() >= 14) {  // fixed-format sense data: key at 2, ASC and ASCQ at 12 and 13
        (void)decode::SenseKeyName(cdb[2] & 0x0F);
        (void)decode::SenseCodeText(cdb[12], cdb[13]);
    }
}

void DecodeBulkOnly(const decode::RecordView& view, decode::InterfaceCodes device, bool matchLun,
                    std::uint8_t lun) {
    const decode::BulkOnlyKind kind = decode::ClassifyBulkOnly(view, device, matchLun, lun);
    const auto cbw = decode::ParseCbw(view.Data());
    const auto csw = decode::ParseCsw(view.Data());
    // The kind follows the header; a record cut short may lack the block it names.
    const bool whole = view.Data().size() == view.Header().DataLength;
    switch (kind) {
        case decode::BulkOnlyKind::Cbw:
        case decode::BulkOnlyKind::CbwOfOtherLun:
            Check(cbw.has_value() || !whole, "a whole record classified as a CBW parses as one");
            break;
        case decode::BulkOnlyKind::Csw:
            Check(csw.has_value() || !whole, "a whole record classified as a CSW parses as one");
            break;
        case decode::BulkOnlyKind::Neither:
            break;
    }
    if (cbw) {
        Check(cbw->DeclaredCommandBlock().size() <= cbw->CBWCB.size(),
              "the declared CDB lies inside the CBW");
        DecodeScsi(cbw->DeclaredCommandBlock());
        DecodeScsi(cbw->CBWCB);
        (void)decode::CbwDirectionText(cbw->bmCBWFlags, cbw->dCBWDataTransferLength);
    }
    if (csw) (void)decode::CswStatusText(csw->bCSWStatus);
    DecodeScsi(view.Data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input({data, size});
    const std::uint8_t options = input.U8();
    const auto layout = (options & 0x01) != 0 ? decode::UrbLayout::Bits32 : decode::UrbLayout::Bits64;
    const bool infer = (options & 0x02) != 0;
    const bool setupOnRequest = (options & 0x04) != 0;
    const bool matchLun = (options & 0x08) != 0;
    const std::uint8_t lun = static_cast<std::uint8_t>((options >> 4) & 0x03);
    const decode::InterfaceCodes device = (options & 0x40) != 0   ? decode::InterfaceCodes{0x08, 0x50}
                                          : (options & 0x80) != 0 ? decode::InterfaceCodes{0x03, 0x00}
                                                                  : decode::InterfaceCodes{0xFF, 0xFF};
    const protocol::ByteSpan bytes = input.Rest();

    // The bytes as a bare URB copy too: the views must hold whatever they are given.
    DecodeUrb(decode::UrbView(bytes, decode::UrbLayout::Bits32));
    DecodeUrb(decode::UrbView(bytes, decode::UrbLayout::Bits64));

    const auto view = decode::RecordView::FromBytes(bytes);
    if (!view) return 0;
    Check(view->UrbBytes().size() <= view->Bytes().size() && view->Data().size() <= view->Bytes().size(),
          "the URB copy and the data lie inside the record");
    DecodeUrb(view->Urb(decode::UrbLayout::Bits32));
    DecodeUrb(view->Urb(decode::UrbLayout::Bits64));
    (void)view->UrbLength();

    const decode::BuiltSetupPacket setup = decode::BuildSetupPacket(*view, layout, infer);
    const decode::SetupPacketDescription described = decode::DescribeSetupPacket(setup.packet, device);
    Check(described.requestText.empty() || !described.requestLabel.empty(), "a request text has its label");
    (void)decode::DescribeDescriptorType(setup.packet.wValue());

    DecodeBulkOnly(*view, device, matchLun, lun);

    packet_list::ListTextContext context;
    context.layout = layout;
    context.inferSetupPacket = infer;
    context.setupOnRequest = setupOnRequest;
    context.timeMode = (options & 0x10) != 0 ? packet_list::TimeMode::Clock : packet_list::TimeMode::Elapsed;
    std::string text;
    for (std::size_t c = 0; c < packet_list::kColumnCount; ++c) {
        packet_list::AppendRecordCell(text, static_cast<packet_list::ListColumn>(c), *view,
                                      view->Header().SequenceNo, context);
    }
    return 0;
}
