#pragma once
// The second pass of an import: the packets of one device become capture records as the
// capture filter would have written them. A submission becomes a request record with a fresh
// SequenceNo; its completion, found by URB id and endpoint, a completion record with the same
// SequenceNo. USBPcap's separate control stages are folded into these two records.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "app/document/record_builder.h"
#include "app/pcap_import/device_survey.h"
#include "app/pcap_import/urb_synthesis.h"
#include "app/pcap_import/usb_event.h"

namespace tenrec::pcap_import {

/// PipeType of a pipe the capture names by its endpoint but whose type it never shows (a pipe
/// request on a pipe without transfers). Readers show it as "unknown".
inline constexpr std::uint8_t kPipeTypeUnknown = 0xFF;

/// Receives each finished record; returns false when it cannot take it (a write failed).
using RecordSink = std::function<bool(std::span<const std::uint8_t> record)>;

struct SynthesisOptions {
    std::uint64_t startTime = 0;            // microseconds since 1970 of TimeStamp 0
    std::uint32_t dataLimit = 65536;        // most data bytes a record holds (the capture's DataLogSize)
    const DeviceSummary* device = nullptr;  // endpoint types and interfaces seen in the first pass
};

/// What the synthesis did with the packets it was given.
struct SynthesisCounts {
    std::uint64_t requests = 0;
    std::uint64_t completions = 0;
    std::uint64_t unpairedCompletions = 0;  // completions whose submission the capture lacks
    std::uint64_t mergedStages = 0;         // USBPcap stage packets folded into another record
    std::uint64_t strayStages = 0;          // USBPcap stage packets with nothing to fold into: skipped
};

class RecordSynthesizer {
public:
    RecordSynthesizer(const SynthesisOptions& options, RecordSink sink);

    /// Takes the next packet of the device. False when the sink refused a record.
    [[nodiscard]] bool Add(const UsbEvent& event);
    /// Writes what is still held back. False when the sink refused a record.
    [[nodiscard]] bool Finish();

    [[nodiscard]] const SynthesisCounts& Counts() const noexcept { return m_counts; }

private:
    // Matches a completion to its submission: URB id and endpoint (the number alone for
    // control transfers, whose completion may show the data stage's direction).
    using Key = std::tuple<std::uint64_t, std::uint8_t>;

    // What a completion needs to know of its request.
    struct Request {
        std::uint32_t sequenceNo = 0;
        std::uint16_t function = 0;
        std::optional<std::array<std::uint8_t, 8>> setup;
        std::uint32_t transferBufferLength = 0;
        std::uint32_t dataLength = 0;       // data the request record holds
        std::vector<std::uint8_t> outData;  // OUT data the completion record holds (SET_DESCRIPTOR)
    };

    // Where a URB's pipe is, when the filter would know it.
    struct Pipe {
        bool known = false;
        std::uint8_t endpoint = 0;
        std::uint8_t type = 0;
        bool defaultPipe = false;
    };

    [[nodiscard]] bool AddSubmission(const UsbEvent& event);
    [[nodiscard]] bool AddCompletion(const UsbEvent& event);
    [[nodiscard]] bool EmitRequest(const UsbEvent& event, protocol::ByteSpan data, std::uint32_t dataClaimed);
    [[nodiscard]] bool EmitHeld();
    [[nodiscard]] bool Emit(const document::RecordFields& fields, protocol::ByteSpan data);
    void Remember(const Key& key, Request request);
    [[nodiscard]] std::optional<Request> TakeRequest(const Key& key);

    [[nodiscard]] Pipe PipeOf(const UsbEvent& event, std::uint16_t function,
                              const std::optional<std::array<std::uint8_t, 8>>& setup) const noexcept;
    [[nodiscard]] UrbContent BaseContent(const UsbEvent& event, std::uint16_t function, const Pipe& pipe,
                                         bool in, std::uint32_t transferBufferLength,
                                         const std::optional<std::array<std::uint8_t, 8>>& setup) const;
    [[nodiscard]] std::uint64_t TimeStampOf(const UsbEvent& event) const noexcept;
    void LearnEndpoint(const UsbEvent& event) noexcept;

    SynthesisOptions m_options;
    RecordSink m_sink;
    SynthesisCounts m_counts;
    std::uint32_t m_sequenceNo = 0;
    std::array<std::int16_t, 256> m_endpointTypes;  // pipe type by endpoint address, -1 unknown
    std::map<Key, Request> m_pending;
    std::map<std::uint32_t, Key> m_pendingBySequence;  // oldest first, to bound m_pending
    std::set<Key> m_awaitingStatus;  // USBPcap completions whose status stage is still to come
    std::optional<UsbEvent> m_held;  // a setup stage whose OUT data stage may follow
    std::vector<std::uint8_t> m_urb;
    std::vector<std::uint8_t> m_record;
};

/// The URB function a packet of `transfer` stands for when the capture states none (usbmon):
/// CONTROL_TRANSFER, BULK_OR_INTERRUPT_TRANSFER or ISOCH_TRANSFER.
[[nodiscard]] std::uint16_t DefaultFunctionOf(TransferType transfer) noexcept;

}  // namespace tenrec::pcap_import
