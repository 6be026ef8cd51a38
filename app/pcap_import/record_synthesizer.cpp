#include "app/pcap_import/record_synthesizer.h"

#include <algorithm>

#include "app/decode/urb_function_codes.h"
#include "app/pcap_import/record_rules.h"
#include "protocol/capture_record.h"

namespace tenrec::pcap_import {
namespace {

using decode::URB_FUNCTION_SELECT_CONFIGURATION;
using decode::URB_FUNCTION_SELECT_INTERFACE;

constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::size_t kMaxPending = 65536;  // URBs that never complete must not grow memory
constexpr std::size_t kMaxAwaitingStatus = 1024;

// Handles and buffer addresses are never dereferenced by a reader; they only have to look
// like the kernel addresses a real URB holds, and differ where real ones would.
constexpr std::uint64_t kDeviceHandleBase = 0xFFFFE00000D00000;
constexpr std::uint64_t kPipeHandleBase = 0xFFFFE00000E00000;
constexpr std::uint64_t kPipeHandleStep = 0x20;
constexpr std::uint64_t kTransferBufferAddress = 0xFFFFE00001000000;

bool IsControlTransferFunction(std::uint16_t f) noexcept {
    return f == decode::URB_FUNCTION_CONTROL_TRANSFER || f == decode::URB_FUNCTION_CONTROL_TRANSFER_EX;
}

bool HasSetupDirection(std::uint16_t f) noexcept {
    return IsControlRequestFunction(f) || f == URB_FUNCTION_SELECT_CONFIGURATION ||
           f == URB_FUNCTION_SELECT_INTERFACE;
}

bool IsUsbdSuccess(std::uint32_t status) noexcept { return (status & 0x80000000u) == 0; }

std::uint16_t WLength(const std::array<std::uint8_t, 8>& setup) noexcept {
    return static_cast<std::uint16_t>(setup[6] | (setup[7] << 8));
}

// The data stage direction of the URB the packet belongs to.
bool IsIn(std::uint16_t function, const std::optional<std::array<std::uint8_t, 8>>& setup,
          std::uint8_t endpoint) noexcept {
    const FunctionProperties props = PropertiesOf(function);
    if (props.alwaysIn) return true;
    if (props.alwaysOut) return false;
    if (setup && HasSetupDirection(function)) return ((*setup)[0] & kDirectionIn) != 0;
    return (endpoint & kDirectionIn) != 0;
}

std::uint8_t EndpointKey(const UsbEvent& event) noexcept {
    return event.transfer == TransferType::Control ? static_cast<std::uint8_t>(event.endpoint & 0x7F)
                                                   : event.endpoint;
}

}  // namespace

std::uint16_t DefaultFunctionOf(TransferType transfer) noexcept {
    switch (transfer) {
        case TransferType::Control:
            return decode::URB_FUNCTION_CONTROL_TRANSFER;
        case TransferType::Isochronous:
            return decode::URB_FUNCTION_ISOCH_TRANSFER;
        case TransferType::Bulk:
        case TransferType::Interrupt:
        case TransferType::Unknown:
            return decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    }
    return decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
}

RecordSynthesizer::RecordSynthesizer(const SynthesisOptions& options, RecordSink sink)
    : m_options(options), m_sink(std::move(sink)) {
    m_endpointTypes.fill(-1);
    m_endpointTypes[0x00] = protocol::kPipeTypeControl;
    m_endpointTypes[kDirectionIn] = protocol::kPipeTypeControl;
    if (m_options.device == nullptr) return;
    // The filter learns the pipes when the configuration is selected, before any transfer on
    // them: the configuration descriptor, or any packet of the capture on a pipe, tells the same.
    for (const EndpointInfo& e : m_options.device->endpoints) m_endpointTypes[e.address] = e.pipeType;
    for (const auto& [address, type] : m_options.device->pipeTypes) m_endpointTypes[address] = type;
}

void RecordSynthesizer::LearnEndpoint(const UsbEvent& event) noexcept {
    if (event.transfer == TransferType::Unknown) return;
    const auto type = static_cast<std::int16_t>(event.transfer);
    if (event.transfer == TransferType::Control) {
        m_endpointTypes[event.endpoint & 0x7F] = type;
        m_endpointTypes[event.endpoint | kDirectionIn] = type;
        return;
    }
    m_endpointTypes[event.endpoint] = type;
}

std::uint64_t RecordSynthesizer::TimeStampOf(const UsbEvent& event) const noexcept {
    // Packets a tool wrote slightly out of order do not go below the start.
    return event.timeMicroseconds > m_options.startTime ? event.timeMicroseconds - m_options.startTime : 0;
}

RecordSynthesizer::Pipe RecordSynthesizer::PipeOf(
    const UsbEvent& event, std::uint16_t function,
    const std::optional<std::array<std::uint8_t, 8>>& setup) const noexcept {
    const FunctionProperties props = PropertiesOf(function);
    if (!props.namesPipe) return {};
    // A pipe reset shown as CLEAR_FEATURE(ENDPOINT_HALT) names its endpoint in wIndex.
    const bool resetPipe = function == decode::URB_FUNCTION_RESET_PIPE ||
                           function == decode::URB_FUNCTION_SYNC_RESET_PIPE ||
                           function == decode::URB_FUNCTION_SYNC_CLEAR_STALL;
    const std::uint8_t endpoint = resetPipe && setup ? (*setup)[4] : event.endpoint;
    const auto number = static_cast<std::uint8_t>(endpoint & 0x0F);
    if (IsControlTransferFunction(function)) {
        // A function driver sends control transfers on the default pipe with
        // USBD_DEFAULT_PIPE_TRANSFER, which tells the filter the pipe without its table.
        if (number == 0) return {true, 0, protocol::kPipeTypeControl, true};
        return {true, number, protocol::kPipeTypeControl, false};
    }
    // A pipe request names its endpoint even when no packet of the capture shows the pipe's
    // type: the endpoint is kept, the type is not made up.
    const std::int16_t type = m_endpointTypes[endpoint];
    return {true, endpoint, type < 0 ? kPipeTypeUnknown : static_cast<std::uint8_t>(type), false};
}

UrbContent RecordSynthesizer::BaseContent(const UsbEvent& event, std::uint16_t function, const Pipe& pipe,
                                          bool in, std::uint32_t transferBufferLength,
                                          const std::optional<std::array<std::uint8_t, 8>>& setup) const {
    UrbContent c;
    c.function = function;
    c.status = event.usbdStatus;
    c.deviceHandle = kDeviceHandleBase | event.device;
    c.pipeHandle = pipe.defaultPipe
                       ? 0
                       : kPipeHandleBase + (pipe.known ? pipe.endpoint : event.endpoint) * kPipeHandleStep;
    c.transferFlags =
        (in ? decode::USBD_TRANSFER_DIRECTION_IN : 0) | (pipe.defaultPipe ? USBD_DEFAULT_PIPE_TRANSFER : 0);
    c.transferBufferLength = transferBufferLength;
    c.transferBuffer = kTransferBufferAddress;
    c.setup = setup;
    if (function == URB_FUNCTION_SELECT_INTERFACE && setup && m_options.device != nullptr) {
        const std::uint8_t number = (*setup)[4];
        const std::uint8_t alternate = (*setup)[2];
        for (const InterfaceInfo& i : m_options.device->interfaces) {
            if (i.number != number || i.alternateSetting != alternate) continue;
            c.interfaceClass = i.interfaceClass;
            c.interfaceSubClass = i.interfaceSubClass;
            c.interfaceProtocol = i.interfaceProtocol;
            break;
        }
    }
    c.isoStartFrame = event.isoStartFrame;
    c.isoErrorCount = event.isoErrorCount;
    c.isoPackets = event.isoPackets;
    return c;
}

bool RecordSynthesizer::Emit(const document::RecordFields& fields, protocol::ByteSpan data) {
    m_record.clear();
    if (!document::AppendRecord(m_record, fields, m_urb, data))
        return true;  // cannot happen below the data limit
    return m_sink(m_record);
}

void RecordSynthesizer::Remember(const Key& key, Request request) {
    if (const auto old = m_pending.find(key); old != m_pending.end()) {
        // The URB was sent again before its completion showed: the earlier one never completes.
        m_pendingBySequence.erase(old->second.sequenceNo);
        m_pending.erase(old);
    }
    if (m_pending.size() >= kMaxPending) {
        const auto oldest = m_pendingBySequence.begin();
        m_pending.erase(oldest->second);
        m_pendingBySequence.erase(oldest);
    }
    m_pendingBySequence[request.sequenceNo] = key;
    m_pending.emplace(key, std::move(request));
}

std::optional<RecordSynthesizer::Request> RecordSynthesizer::TakeRequest(const Key& key) {
    const auto it = m_pending.find(key);
    if (it == m_pending.end()) return std::nullopt;
    Request request = std::move(it->second);
    m_pendingBySequence.erase(request.sequenceNo);
    m_pending.erase(it);
    return request;
}

bool RecordSynthesizer::Add(const UsbEvent& event) {
    if (m_held) {
        const bool dataStage = event.kind == EventKind::Submission && event.stage == ControlStage::Data &&
                               event.id == m_held->id && EndpointKey(event) == EndpointKey(*m_held);
        if (dataStage) {
            ++m_counts.mergedStages;
            const UsbEvent held = std::move(*m_held);
            m_held.reset();
            return EmitRequest(held, event.data, event.dataClaimed);
        }
        if (!EmitHeld()) return false;
    }
    LearnEndpoint(event);
    return event.kind == EventKind::Submission ? AddSubmission(event) : AddCompletion(event);
}

bool RecordSynthesizer::Finish() { return !m_held || EmitHeld(); }

bool RecordSynthesizer::EmitHeld() {
    const UsbEvent held = std::move(*m_held);
    m_held.reset();
    return EmitRequest(held, {}, 0);
}

bool RecordSynthesizer::AddSubmission(const UsbEvent& event) {
    switch (event.stage) {
        case ControlStage::Data:
        case ControlStage::Status:
        case ControlStage::Complete:
            // A stage without the setup stage it belongs to.
            ++m_counts.strayStages;
            return true;
        case ControlStage::Setup: {
            const bool out = event.setup && ((*event.setup)[0] & kDirectionIn) == 0;
            // Older USBPcap sends an OUT data stage as a packet of its own right after the setup.
            if (out && WLength(*event.setup) != 0 && event.dataClaimed == 0) {
                m_held = event;
                return true;
            }
            break;
        }
        case ControlStage::None:
            break;
    }
    return EmitRequest(event, event.data, event.dataClaimed);
}

bool RecordSynthesizer::EmitRequest(const UsbEvent& event, protocol::ByteSpan data,
                                    std::uint32_t dataClaimed) {
    const std::uint16_t function = event.function.value_or(DefaultFunctionOf(event.transfer));
    const FunctionProperties props = PropertiesOf(function);
    const bool in = IsIn(function, event.setup, event.endpoint);
    const Pipe pipe = PipeOf(event, function, event.setup);

    std::uint32_t length = 0;
    if (props.hasBuffer) {
        if (event.urbLength)
            length = *event.urbLength;
        else if (event.setup && IsControlRequestFunction(function))
            length = WLength(*event.setup);
        else if (!in)
            length = dataClaimed;
        // else: USBPcap does not say how much an IN transfer asks for.
    }
    // The filter's direction at submission: the IN flag, else the endpoint's direction.
    const bool outAtSubmission = !in && !(pipe.known && (pipe.endpoint & kDirectionIn) != 0);
    const bool dataHere = props.directionByFlags && length != 0 && outAtSubmission;
    const std::size_t dataBytes =
        dataHere ? std::min<std::size_t>({data.size(), length, m_options.dataLimit}) : 0;

    document::RecordFields fields;
    fields.completion = false;
    fields.sequenceNo = ++m_sequenceNo;
    fields.flags = static_cast<std::uint16_t>(protocol::kRequestBaseFlags | RequestSetupFlags(function) |
                                              (pipe.known ? protocol::RECORD_PIPE_KNOWN : 0) |
                                              (dataHere ? protocol::RECORD_DIR_OUT : 0));
    if (pipe.known) {
        fields.endpointAddress = pipe.endpoint;
        fields.pipeType = pipe.type;
    }
    if (function == URB_FUNCTION_SELECT_CONFIGURATION && event.setup) fields.configValue = (*event.setup)[2];
    fields.timeStamp = TimeStampOf(event);
    fields.transferBufferLength = props.hasBuffer ? length : 0;

    SynthesizeUrb(BaseContent(event, function, pipe, in, fields.transferBufferLength, event.setup), m_urb);
    if (!Emit(fields, data.first(dataBytes))) return false;
    ++m_counts.requests;

    Request request;
    request.sequenceNo = fields.sequenceNo;
    request.function = function;
    request.setup = event.setup;
    request.transferBufferLength = fields.transferBufferLength;
    request.dataLength = static_cast<std::uint32_t>(dataBytes);
    if (props.alwaysOut) {
        const std::size_t keep = std::min<std::size_t>({data.size(), length, m_options.dataLimit});
        request.outData.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(keep));
    }
    Remember({event.id, EndpointKey(event)}, std::move(request));
    return true;
}

bool RecordSynthesizer::AddCompletion(const UsbEvent& event) {
    const Key key{event.id, EndpointKey(event)};
    if (event.stage == ControlStage::Status && m_awaitingStatus.erase(key) != 0) {
        ++m_counts.mergedStages;
        return true;
    }
    const std::optional<Request> request = TakeRequest(key);
    const std::uint16_t function =
        event.function.value_or(request ? request->function : DefaultFunctionOf(event.transfer));
    const std::optional<std::array<std::uint8_t, 8>> setup = request ? request->setup : event.setup;
    const FunctionProperties props = PropertiesOf(function);
    const bool in = IsIn(function, setup, event.endpoint);
    const Pipe pipe = PipeOf(event, function, setup);

    std::uint32_t length = 0;
    if (props.hasBuffer) {
        if (event.urbLength)
            length = *event.urbLength;
        else if (in)
            length = event.dataClaimed;
        else if (request && IsUsbdSuccess(event.usbdStatus))
            length = request->transferBufferLength;  // USBPcap does not repeat OUT data: all of it went
    }

    // Data the request record did not hold: what the completion packet carries (IN data, or
    // the OUT data stage that older USBPcap shows on the way back), else OUT data kept from the
    // request. A completion whose submission is missing from the capture keeps its data too
    // (the filter would have had no request context; the data is in the capture, so it is not
    // thrown away).
    protocol::ByteSpan data;
    if (length != 0 && (!request || request->dataLength == 0)) {
        if (!event.data.empty())
            data = event.data;
        else if (request)
            data = request->outData;
    }
    data = data.first(std::min<std::size_t>({data.size(), length, m_options.dataLimit}));

    const bool directed = props.directionByFlags || props.alwaysIn || props.alwaysOut;
    const std::uint16_t direction =
        length != 0 && directed ? (in ? protocol::RECORD_DIR_IN : protocol::RECORD_DIR_OUT) : 0;

    document::RecordFields fields;
    fields.completion = true;
    fields.sequenceNo = request ? request->sequenceNo : 0;
    fields.flags =
        static_cast<std::uint16_t>(protocol::kCompletionBaseFlags | CompletionSetupFlags(function) |
                                   (pipe.known ? protocol::RECORD_PIPE_KNOWN : 0) | direction);
    if (pipe.known) {
        fields.endpointAddress = pipe.endpoint;
        fields.pipeType = pipe.type;
    }
    if (function == URB_FUNCTION_SELECT_CONFIGURATION && setup) fields.configValue = (*setup)[2];
    fields.timeStamp = TimeStampOf(event);
    fields.transferBufferLength = length;

    SynthesizeUrb(BaseContent(event, function, pipe, in, length, setup), m_urb);
    if (!Emit(fields, data)) return false;
    ++m_counts.completions;
    if (!request) ++m_counts.unpairedCompletions;

    if (event.stage == ControlStage::Data) {
        if (m_awaitingStatus.size() >= kMaxAwaitingStatus) m_awaitingStatus.clear();
        m_awaitingStatus.insert(key);
    }
    return true;
}

}  // namespace tenrec::pcap_import
