/*
 * Builds the URB Info tree from a record: a Packet group from the header, then a URB group whose
 * common fields come from a UrbView and whose sub-groups depend on the function's group mask, the
 * completion flag and the options. AddField reads each field through the view, so a field past the
 * record's URB copy becomes an empty greyed row rather than a read past the end.
 */
#include "app/detail_panes/urb_info.h"

#include <optional>
#include <string>

#include "app/common/time_text.h"
#include "app/decode/setup_packet.h"
#include "app/decode/setup_packet_text.h"
#include "app/decode/urb_function_codes.h"
#include "app/decode/urb_names.h"
#include "app/detail_panes/pane_text.h"
#include "protocol/capture_record.h"

namespace tenrec::detail_panes {

namespace {

using decode::UrbField;

std::string Decimal(std::uint64_t v) { return Format("%llu", static_cast<unsigned long long>(v)); }

// "0x%I64X" / "0x%I32X": a 32-bit layout's pointers are zero-extended, so one form serves both.
std::string Pointer(std::uint64_t v) { return Format("0x%llX", static_cast<unsigned long long>(v)); }
// Zero shows as "0" rather than "0x0", and 0x1A2B shows as "0x1A2B".
std::string PointerOrZero(std::uint64_t v) { return v == 0 ? "0" : Pointer(v); }
// For example, 512 gives "512 (0x200)" and 0 gives "0".
std::string NumberAndHexOrZero(std::uint64_t v) {
    if (v == 0) return "0";
    return Format("%llu (0x%llX)", static_cast<unsigned long long>(v), static_cast<unsigned long long>(v));
}

/// Adds a row for a URB field: its text when the copy holds it, else empty and greyed.
template <typename Fn>
PropertyRow& AddField(PropertyGroup& group, const decode::UrbView& urb, UrbField field, const char* name,
                      Fn&& text, const char* description = "", bool greyed = false) {
    const std::optional<std::uint64_t> value = urb.Field(field);
    // A missing field is always greyed with an empty value, whatever `greyed` the caller passed.
    if (!value) return group.Add(name, std::string(), description, true);
    return group.Add(name, text(*value), description, greyed);
}

void AddSetupPacket(PropertyGroup& urbGroup, const decode::BuiltSetupPacket& built,
                    decode::InterfaceCodes device) {
    // An asterisk on both sides marks an inferred setup packet; for example, inferred bytes 80 06
    // 00 01 00 00 12 00 show as "* 80 06 00 01 00 00 12 00*", and a packet read from the record
    // gets spaces instead.
    const char* marker = built.source == decode::SetupPacketSource::Inferred ? "*" : " ";
    std::string bytes = marker;
    for (std::uint8_t b : built.packet.bytes) bytes += Format(" %02X", b);
    bytes += marker;

    const decode::SetupPacketDescription text = decode::DescribeSetupPacket(built.packet, device);
    PropertyGroup& g = urbGroup.groups.emplace_back();
    g.name = "SETUP PACKET";
    g.Add("SETUP PACKET", std::move(bytes));
    g.Add("bmReqquestType", Format("%02XH", built.packet.bmRequestType()));
    // The description rows are greyed and sit below the raw field they explain; the request row
    // takes its name from the description.
    g.Add(" ", text.requestType, {}, true);
    g.Add("bRequest", Format("%02XH", built.packet.bRequest()));
    g.Add(text.requestLabel, text.requestText, {}, true);
    g.Add("wValue", Format("%04XH", built.packet.wValue()));
    g.Add("wIndex", Format("%04XH", built.packet.wIndex()));
    g.Add("wLength", Format("%04XH", built.packet.wLength()));
}

}  // namespace

const char* RequestOrCompleteText(std::uint16_t flags) noexcept {
    // Request is tested first, so a record carrying both flags reads as a request.
    if ((flags & protocol::RECORD_REQUEST) != 0) return "Request Packet";
    if ((flags & protocol::RECORD_COMPLETION) != 0) return "Complete Packet";
    return "unknown";
}

PropertyTree BuildUrbInfo(const decode::RecordView& record, std::uint32_t packetNumber,
                          const UrbInfoOptions& options) {
    const protocol::PacketHeader& h = record.Header();
    PropertyTree tree;

    PropertyGroup& packet = tree.emplace_back();
    packet.name = "Packet";
    packet.Add("Packet No", Decimal(packetNumber), "Packet No");
    packet.Add("Sequence No", Decimal(h.SequenceNo), "Sequence No");
    packet.Add("Time(sec.ms,us) ", common::UrbPaneTimeText(h.TimeStamp));
    packet.Add("Request or Complete", RequestOrCompleteText(h.Flags), "Packet");

    const decode::UrbView urb = record.Urb(options.layout);
    const bool completion = record.HasFlags(protocol::RECORD_COMPLETION);
    PropertyGroup& g = tree.emplace_back();
    g.name = "URB";
    const std::optional<std::uint16_t> function = urb.Function();
    AddField(g, urb, UrbField::Function, "URB Function", Decimal);
    // The name row is empty and greyed when the function field lies outside the copy.
    if (function) {
        g.Add("URB Function name", std::string(decode::UrbFunctionName(*function)));
    } else {
        g.Add("URB Function name", std::string(), {}, true);
    }
    // Status is shown only for completions; a request gets greyed blank status rows.
    if (completion) {
        AddField(
            g, urb, UrbField::Status, "URB Status",
            [](std::uint64_t s) {
                // Status 0 shows as "0", and 0x1234 shows as "0x00001234", padded to eight hex
                // digits.
                return s == 0 ? std::string("0") : Format("0x%08llX", static_cast<unsigned long long>(s));
            },
            "URB Status");
        AddField(
            g, urb, UrbField::Status, "URB Status name",
            [](std::uint64_t s) {
                // The status is narrowed to 32 bits before its name is looked up.
                return std::string(decode::UsbdStatusName(static_cast<std::uint32_t>(s)));
            },
            "URB Status NaMe");
    } else {
        g.Add("URB Status", " ", "URB Status", true);
        g.Add("URB Status name", " ", "URB Status NaMe", true);
    }
    AddField(g, urb, UrbField::Length, "URB length", Decimal);
    AddField(g, urb, UrbField::UsbdDeviceHandle, "USBD DeviceHandle", PointerOrZero, "PVOID", true);
    AddField(g, urb, UrbField::UsbdFlags, "USBD Flags", NumberAndHexOrZero, "", true);

    // Without a readable function no sub-group can be chosen, so the tree ends after the common
    // rows.
    if (!function) return tree;
    // The mask bits select the sub-groups, which follow in a fixed order: PipeHandle, XFER Buffer,
    // TransferFlag, then the setup packet, the isochronous fields and Other.
    const std::uint8_t mask = decode::UrbGroupMask(*function);
    if ((mask & decode::kUrbGroupPipeHandle) != 0) {
        PropertyGroup& sub = g.groups.emplace_back();
        sub.name = "PipeHandle";
        AddField(sub, urb, UrbField::PipeHandle, "PipeHandle", Pointer);
    }
    if ((mask & decode::kUrbGroupXferBuffer) != 0) {
        PropertyGroup& sub = g.groups.emplace_back();
        sub.name = "XFER Buffer";
        // A 32-bit field in both layouts: a 64-bit read would take in the pointer after it.
        AddField(sub, urb, UrbField::TransferBufferLength, "TransferBufferLength", NumberAndHexOrZero);
        AddField(sub, urb, UrbField::TransferBuffer, "TransferBuffer", PointerOrZero);
        AddField(sub, urb, UrbField::TransferBufferMdl, "TransferBufferMDL", PointerOrZero);
    }
    if ((mask & decode::kUrbGroupTransferFlags) != 0) {
        PropertyGroup& sub = g.groups.emplace_back();
        sub.name = "TransferFlag";
        AddField(sub, urb, UrbField::TransferFlags, "URB TransferFlags", NumberAndHexOrZero);
    }
    // Completions always try to build a setup packet, and requests only when setupOnRequest is on;
    // a None source adds no group.
    if (completion || (record.HasFlags(protocol::RECORD_REQUEST) && options.setupOnRequest)) {
        const decode::BuiltSetupPacket built =
            decode::BuildSetupPacket(record, options.layout, options.inferSetupPacket);
        if (built.source != decode::SetupPacketSource::None) AddSetupPacket(g, built, options.device);
    }
    // This group is chosen by the function code rather than the mask, and it starts collapsed.
    if (*function == decode::URB_FUNCTION_ISOCH_TRANSFER) {
        PropertyGroup& sub = g.groups.emplace_back();
        sub.name = "ISOCH TRANSFER";
        sub.expanded = false;
        AddField(sub, urb, UrbField::StartFrame, "Start Frame", Decimal);
        AddField(sub, urb, UrbField::NumberOfPackets, "Number of Packets", Decimal);
        AddField(sub, urb, UrbField::ErrorCount, "ErrorCount", Decimal);
    }
    // CONTROL_TRANSFER_EX adds the Other group even without the mask bit, and it shows the timeout
    // there instead of UrbLink.
    const bool controlEx = *function == decode::URB_FUNCTION_CONTROL_TRANSFER_EX;
    if ((mask & decode::kUrbGroupOther) != 0 || controlEx) {
        PropertyGroup& sub = g.groups.emplace_back();
        sub.name = "Other (option, reserved)";
        sub.expanded = false;
        if (controlEx) {
            AddField(sub, urb, UrbField::Timeout, "Timeout (msec)", Decimal);
        } else {
            AddField(sub, urb, UrbField::UrbLink, "UrbLink", PointerOrZero, "", true);
        }
    }
    return tree;
}

}  // namespace tenrec::detail_panes
