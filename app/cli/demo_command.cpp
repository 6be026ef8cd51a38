/*
 * Builds a small demo capture in memory and writes it to a file. DemoStream turns each Transfer,
 * with the URB bytes Urb built for it, into a request record and a completion record appended to
 * one byte stream, numbering each pair and advancing a shared clock. DemoStreamBytes drives five
 * such exchanges, and DemoInfo fills the header fields. DemoCaptureBytes joins header and stream
 * into one in-memory image. RunDemo parses -o, prepares a replacing output file, writes the header
 * and then the stream through CaptureFileWriter, and commits the file only when every write step
 * succeeded.
 */
#include "app/cli/demo_command.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string_view>

#include "app/cli/command.h"
#include "app/cli/command_line.h"
#include "app/cli/output_target.h"
#include "app/decode/urb_function_codes.h"
#include "app/decode/urb_layout.h"
#include "app/decode/urb_size.h"
#include "app/document/capture_file_header.h"
#include "app/document/data_file_save.h"
#include "app/document/record_builder.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::cli {
namespace {

using Bytes = std::vector<std::uint8_t>;

using decode::UrbField;

/// Offset of a URB field in the 64-bit layout, the layout of the demo's captures.
constexpr std::size_t At(UrbField field) {
    // Every URB here uses the Bits64 layout; changing the layout means changing it in At, UrbSize
    // and the SetupPacketOffset call together.
    return decode::UrbFieldPosition(decode::UrbLayout::Bits64, field).offset;
}

/// Bytes of a URB of `function` in that layout.
std::uint16_t UrbSize(std::uint16_t function) {
    // The narrowing cast relies on UrbSizeOf returning less than 65536, because the URB's Length
    // field that receives it is 16 bits.
    return static_cast<std::uint16_t>(decode::UrbSizeOf(decode::UrbLayout::Bits64, function));
}

constexpr std::uint32_t kDirectionIn = decode::USBD_TRANSFER_DIRECTION_IN;
constexpr std::uint32_t kShortTransferOk = 0x2;
constexpr std::uint32_t kDefaultPipeTransfer = 0x8;

// Every URB records the same device handle and buffer address, and each pipe keeps one handle, so
// all records of one pipe carry equal PipeHandle values.
constexpr std::uint64_t kDeviceHandle = 0xFFFFC68A1F3B2010;
constexpr std::uint64_t kDefaultPipe = 0xFFFFC68A1F3B2200;
constexpr std::uint64_t kBulkInPipe = 0xFFFFC68A1F3B2378;
constexpr std::uint64_t kBulkOutPipe = 0xFFFFC68A1F3B23B0;
constexpr std::uint64_t kBuffer = 0xFFFFC68A20C41000;

// One URB to write: its function and size, the pipe handle, the transfer flags (whose IN bit alone
// decides the direction), and the buffer length the request asks for.
struct Transfer {
    std::uint16_t function;
    std::uint16_t urbSize;
    std::uint64_t pipe;
    std::uint32_t transferFlags;
    std::uint32_t length;
};

// Builds a zero-filled URB of t.urbSize bytes and stores its header and transfer fields
// little-endian; any field not stored here stays zero. The buffer length is a separate argument
// from t.length, and each call here passes the same value as t.length.
Bytes Urb(const Transfer& t, std::uint32_t transferBufferLength) {
    Bytes urb(t.urbSize, 0);
    std::uint8_t* p = urb.data();
    protocol::StoreLe<std::uint16_t>(p + At(UrbField::Length), t.urbSize);
    protocol::StoreLe<std::uint16_t>(p + At(UrbField::Function), t.function);
    protocol::StoreLe<std::uint32_t>(p + At(UrbField::Status), 0);  // USBD_STATUS_SUCCESS
    protocol::StoreLe<std::uint64_t>(p + At(UrbField::UsbdDeviceHandle), kDeviceHandle);
    protocol::StoreLe<std::uint64_t>(p + At(UrbField::PipeHandle), t.pipe);
    protocol::StoreLe<std::uint32_t>(p + At(UrbField::TransferFlags), t.transferFlags);
    protocol::StoreLe<std::uint32_t>(p + At(UrbField::TransferBufferLength), transferBufferLength);
    protocol::StoreLe<std::uint64_t>(p + At(UrbField::TransferBuffer), kBuffer);
    return urb;
}

/// Writes the request and completion records of one URB.
class DemoStream {
public:
    /// `data` travels in the request for OUT transfers and in the completion for IN ones.
    void Exchange(const Transfer& t, const Bytes& urbRequest, const Bytes& urbCompletion, const Bytes& data,
                  std::uint8_t endpoint, std::uint8_t pipeType, std::uint16_t requestSetupFlags,
                  std::uint16_t completionSetupFlags) {
        // IN transfers put `data` in the completion record and OUT transfers put it in the
        // request, so each exchange carries the payload exactly once.
        const bool in = (t.transferFlags & kDirectionIn) != 0;
        // The request and its completion share one sequence number, pre-incremented so the first
        // exchange is numbered 1.
        const std::uint32_t sequenceNo = ++m_sequenceNo;
        const std::uint16_t pipeKnown = protocol::RECORD_PIPE_KNOWN;

        // The request always declares t.length as its buffer length, even for IN transfers where
        // it carries no data, and is stamped 40 microseconds after the previous record.
        document::RecordFields request{
            .completion = false,
            .sequenceNo = sequenceNo,
            .flags = static_cast<std::uint16_t>(protocol::kRequestBaseFlags | pipeKnown | requestSetupFlags),
            .endpointAddress = endpoint,
            .pipeType = pipeType,
            .timeStamp = Tick(40),
            .transferBufferLength = t.length};
        if (!in) request.flags |= protocol::RECORD_DIR_OUT;
        Append(request, urbRequest, in ? Bytes{} : data);

        // The completion starts as a copy of the request, so it keeps the sequence number,
        // endpoint and pipe type; only the fields set below change.
        document::RecordFields completion = request;
        completion.completion = true;
        completion.flags =
            static_cast<std::uint16_t>(protocol::kCompletionBaseFlags | pipeKnown | completionSetupFlags |
                                       (in ? protocol::RECORD_DIR_IN : protocol::RECORD_DIR_OUT));
        // Worked example: with m_time starting at 1000, the first request is stamped 1040, and its
        // IN completion is stamped 950 later, at 1990.
        completion.timeStamp = Tick(in ? 950 : 310);
        // The completion reports the bytes actually moved. For example, the configuration exchange
        // asks for 255 bytes and its completion says 32.
        completion.transferBufferLength = static_cast<std::uint32_t>(data.size());
        Append(completion, urbCompletion, in ? data : Bytes{});
    }

    [[nodiscard]] const Bytes& Stream() const noexcept { return m_stream; }

private:
    // Advances the running clock and returns the new value, so timestamps only grow, in call
    // order.
    std::uint64_t Tick(std::uint64_t microseconds) { return m_time += microseconds; }

    void Append(const document::RecordFields& fields, const Bytes& urb, const Bytes& data) {
        // The demo's records are a few hundred bytes: they always fit.
        [[maybe_unused]] const bool ok = document::AppendRecord(m_stream, fields, urb, data);
    }

    Bytes m_stream;
    std::uint32_t m_sequenceNo = 0;
    // Clock in microseconds; each record is stamped with this value after its Tick.
    std::uint64_t m_time = 1000;
};

// Copies the characters of s as bytes, with no terminating zero; for example, "USBC" becomes four
// bytes.
Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Joins the parts in order into one vector. For example, the CBW below is 4 + 11 + 6 + 10 = 31
// bytes, the length its bulk OUT transfer asks for.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 18 bytes, the length the device GET_DESCRIPTOR exchange asks for and returns.
const Bytes kDeviceDescriptor = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x09,
                                 0x12, 0x01, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
// 9 + 9 + 7 + 7 = 32 bytes, which is the TransferBufferLength the configuration exchange's
// completion reports.
const Bytes kConfigurationDescriptor = {
    0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,  // configuration, 32 bytes in all
    0x09, 0x04, 0x00, 0x00, 0x02, 0x08, 0x06, 0x50, 0x00,  // interface: mass storage, SCSI, Bulk-Only
    0x07, 0x05, 0x81, 0x02, 0x00, 0x02, 0x00,              // bulk IN 0x81, 512 bytes
    0x07, 0x05, 0x02, 0x02, 0x00, 0x02, 0x00,              // bulk OUT 0x02, 512 bytes
};
// CBW: signature, tag 1, 36 bytes IN, LUN 0, INQUIRY with allocation length 36.
const Bytes kInquiryCbw = Concat({Text("USBC"),
                                  {0x01, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x80, 0x00, 0x06},
                                  {0x12, 0x00, 0x00, 0x00, 0x24, 0x00},
                                  Bytes(10, 0)});
// 8 + 8 + 16 + 4 = 36 bytes, the length the bulk IN data transfer asks for.
const Bytes kInquiryData = Concat({{0x00, 0x80, 0x04, 0x02, 0x1F, 0x00, 0x00, 0x00},
                                   Text("TENREC  "),
                                   Text("DEMO FLASH DRIVE"),
                                   Text("1.00")});
// 4 + 9 = 13 bytes, the length the final bulk IN transfer asks for.
const Bytes kCsw = Concat({Text("USBS"), {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}});

// Drives five exchanges in order, two on the default pipe and three on the bulk pipes. Each
// exchange appends a request and a completion, so the stream holds ten records numbered 1 to 5 in
// pairs.
Bytes DemoStreamBytes() {
    DemoStream s;
    const std::uint16_t setup = protocol::RECORD_SETUP;
    // Setup flags: the first exchange marks only its request as having a derived setup, while the
    // control transfer marks a plain setup on both records.
    const std::uint16_t derived = protocol::RECORD_SETUP | protocol::RECORD_SETUP_DERIVED;

    // GET_DESCRIPTOR (device) through the descriptor request URB.
    const Transfer getDevice{decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE,
                             UrbSize(decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE), kDefaultPipe,
                             kDirectionIn | kShortTransferOk, 18};
    // The same URB bytes serve as both request and completion, with the descriptor index and type
    // written at their byte offsets.
    Bytes urb = Urb(getDevice, 18);
    urb[At(UrbField::DescriptorIndex)] = 0;
    urb[At(UrbField::DescriptorType)] = 1;
    s.Exchange(getDevice, urb, urb, kDeviceDescriptor, 0x00, protocol::kPipeTypeControl, derived, 0);

    // GET_DESCRIPTOR (configuration) as a control transfer carrying its own setup packet.
    const Transfer getConfig{decode::URB_FUNCTION_CONTROL_TRANSFER,
                             UrbSize(decode::URB_FUNCTION_CONTROL_TRANSFER), kDefaultPipe,
                             kDirectionIn | kShortTransferOk | kDefaultPipeTransfer, 255};
    // urb is reused; each assignment replaces it with a fresh zero-filled URB for the next
    // transfer.
    urb = Urb(getConfig, 255);
    const std::array<std::uint8_t, 8> setupPacket{0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0xFF, 0x00};
    // The setup packet has no UrbField entry, so it is copied at the offset the layout gives for
    // it.
    std::memcpy(urb.data() + decode::SetupPacketOffset(decode::UrbLayout::Bits64), setupPacket.data(),
                setupPacket.size());
    // Only the completion's copy differs, in TransferBufferLength set to 32, the size of the
    // descriptor it carries.
    Bytes done = urb;
    protocol::StoreLe<std::uint32_t>(done.data() + At(UrbField::TransferBufferLength), 32);
    s.Exchange(getConfig, urb, done, kConfigurationDescriptor, 0x00, protocol::kPipeTypeControl, setup,
               setup);

    // Bulk-Only INQUIRY: CBW out, data in, CSW in.
    const Transfer cbw{decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER,
                       UrbSize(decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER), kBulkOutPipe,
                       kShortTransferOk, 31};
    urb = Urb(cbw, 31);
    // Endpoint 0x02 on the bulk OUT pipe carries the CBW in the request record.
    s.Exchange(cbw, urb, urb, kInquiryCbw, 0x02, protocol::kPipeTypeBulk, 0, 0);

    const Transfer data{decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER,
                        UrbSize(decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER), kBulkInPipe,
                        kDirectionIn | kShortTransferOk, 36};
    urb = Urb(data, 36);
    // Endpoint 0x81 on the bulk IN pipe returns the INQUIRY data in the completion record.
    s.Exchange(data, urb, urb, kInquiryData, 0x81, protocol::kPipeTypeBulk, 0, 0);

    const Transfer csw{decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER,
                       UrbSize(decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER), kBulkInPipe,
                       kDirectionIn | kShortTransferOk, 13};
    urb = Urb(csw, 13);
    // The CSW uses the same IN endpoint and pipe, which closes the Bulk-Only command.
    s.Exchange(csw, urb, urb, kCsw, 0x81, protocol::kPipeTypeBulk, 0, 0);
    return s.Stream();
}

// headerFlags is set together with the OS version and computer name fields it names.
document::CaptureInfo DemoInfo() {
    document::CaptureInfo info;
    info.identity = {0x1209, 0x0001, 0x08, 0x06, 0x50};
    info.monitorStartTime = {2024, 5, 1, 1, 10, 15, 30, 250};
    info.monitorEndTime = {2024, 5, 1, 1, 10, 15, 42, 875};
    info.texts.deviceText = u"Tenrec Demo Flash Drive";
    info.texts.deviceDesc = u"USB 大容量記憶装置";
    info.texts.mfg = u"互換 USB 記憶装置";
    info.texts.locationInfo = u"Port_#0002.Hub_#0001";
    info.texts.deviceId = u"USB\\VID_1209&PID_0001\\DEMO0001";
    info.texts.compatibleId = u"USB\\Class_08&SubClass_06&Prot_50";
    info.texts.instanceId = u"USB\\VID_1209&PID_0001\\DEMO0001";
    info.comment = u"デモ用キャプチャ: INQUIRY の一往復";
    info.headerFlags = document::HDR_OS_INFO | document::HDR_COMPUTER_NAME | document::HDR_X64;
    info.osVersion = {10, 0, 19045, 2};
    info.computerName = u"TENREC-DEMO";
    return info;
}

}  // namespace

// Produces the same header and stream that RunDemo writes, but as one in-memory image instead of a
// file.
std::vector<std::uint8_t> DemoCaptureBytes() {
    document::CaptureInfo info = DemoInfo();
    return document::CaptureFileImage(info, DemoStreamBytes());
}

const Command kDemoCommand{"demo", "-o OUT.ZBu", "write a small demo capture", &RunDemo};

int RunDemo(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    std::string path;
    CommandLine cli(kDemoCommand);
    cli.Parser().add_option("-o", path, "the capture data file to write")->required()->type_name("OUT.ZBu");
    // Parse returns an exit status after --help or a refusal; nothing means path is set and the
    // command goes on.
    if (const auto exit = cli.Parse(args, out, err)) return *exit;
    const Bytes stream = DemoStreamBytes();
    document::CaptureInfo info = DemoInfo();
    // The list of protected inputs is empty because the demo reads no file; nullopt ends the
    // command with kExitFailed.
    std::optional<document::ReplacingFile> output = PrepareOutput("demo", path, {}, err);
    if (!output) return kExitFailed;
    // Prints strerror(errno) as it stands when the writer calls it; the step and the number passed
    // in are not used.
    const auto report = [&err, &path](document::WriteStep, std::uint32_t) {
        err << "tenrec-cli demo: cannot write " << path << ": " << std::strerror(errno) << '\n';
    };
    document::CaptureFileWriter writer(output->WritePath(), report);
    // Short-circuit order: create, header, stream, close. The first step that fails stops the
    // rest, and the output is then never committed.
    if (!writer.Create() || !writer.WriteHeader(info, stream.size()) || !writer.Write(stream) ||
        !writer.Close()) {
        return kExitFailed;
    }
    // The written file is committed into path only after Close has succeeded.
    if (!CommitOutput("demo", *output, err)) return kExitFailed;
    // The reported size is the header size plus the stream bytes, the same total the header was
    // written for.
    out << "wrote " << path << " (" << document::kCaptureHeaderSize + stream.size() << " bytes)\n";
    return kExitOk;
}

}  // namespace tenrec::cli
