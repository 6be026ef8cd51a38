/*
 * Folds capture events into ReplayTransfers and a queue of ReplaySteps. A submission takes a
 * transfer, recycled from m_spare when one is free, records it in m_pending under its key and
 * queues a submission step. The matching completion removes the key, fills in the status and data,
 * and queues a completion step. A completion without a submission gets a transfer of its own, and
 * USBPcap control stages are merged into the transfer of their setup stage. Callers read steps
 * with StepAt, drop them with PopStep and release transfers with Done, which returns their storage
 * to the spare pool.
 */
#include "usbsim/replay_script_builder.h"

#include <algorithm>

#include "platform/kernel/usbd.h"

namespace tenrec::usbsim {

using pcap_import::ControlStage;
using pcap_import::EventKind;
using pcap_import::TransferType;
using pcap_import::UsbEvent;

namespace {

// Bit 7 of an endpoint address and of bmRequestType, set for device-to-host.
constexpr std::uint8_t kDirectionIn = 0x80;
// Spare transfers kept for reuse; more come back only after a burst of URBs in flight.
constexpr std::size_t kMaxSpare = 64;

// Used when an event carries no URB function; an Unknown transfer type is treated as bulk or
// interrupt.
std::uint16_t DefaultFunction(TransferType transfer) {
    switch (transfer) {
        case TransferType::Control:
            return kernel::URB_FUNCTION_CONTROL_TRANSFER;
        case TransferType::Isochronous:
            return kernel::URB_FUNCTION_ISOCH_TRANSFER;
        case TransferType::Bulk:
        case TransferType::Interrupt:
        case TransferType::Unknown:
            return kernel::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    }
    // Reached only for a value outside the listed enumerators.
    return kernel::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
}

// Reads the little-endian wLength from setup bytes 6 and 7, so 0x12, 0x00 gives 18.
std::uint16_t WLength(const std::array<std::uint8_t, 8>& setup) {
    return static_cast<std::uint16_t>(setup[6] | (setup[7] << 8));
}

// A control transfer with a setup packet takes its direction from bmRequestType.
// Select-configuration and select-interface count as OUT. Anything else follows its endpoint, so
// 0x81 is IN and 0x02 is OUT.
bool DirectionIn(const ReplayTransfer& t) {
    if (t.setup && t.transfer == TransferType::Control) return ((*t.setup)[0] & kDirectionIn) != 0;
    if (t.function == kernel::URB_FUNCTION_SELECT_CONFIGURATION ||
        t.function == kernel::URB_FUNCTION_SELECT_INTERFACE)
        return false;
    return (t.endpoint & kDirectionIn) != 0;
}

void Append(std::vector<std::uint8_t>& to, protocol::ByteSpan data) {
    to.insert(to.end(), data.begin(), data.end());
}

// Returns a recycled transfer to a blank state; clear() keeps the vectors' capacity, which is what
// the spare pool preserves.
void Reset(ReplayTransfer& t) {
    t.function = 0;
    t.endpoint = 0;
    t.transfer = TransferType::Unknown;
    t.setup.reset();
    t.in = false;
    t.requestLength = 0;
    t.outData.clear();
    t.submitted = false;
    t.completed = false;
    t.completionFunction.reset();
    t.status = 0;
    t.actualLength = 0;
    t.inData.clear();
    t.isoStartFrame = 0;
    t.isoErrorCount = 0;
    t.isoPackets.clear();
}

}  // namespace

// Control endpoints drop the direction bit, so a submission on 0x00 and its completion on 0x80
// give the same key.
ReplayScriptBuilder::Key ReplayScriptBuilder::KeyOf(const UsbEvent& event) {
    const auto endpoint = event.transfer == TransferType::Control
                              ? static_cast<std::uint8_t>(event.endpoint & 0x7F)
                              : event.endpoint;
    return {event.id, endpoint};
}

// Indices grow with every call and are never reused, even when the storage behind them is.
std::uint64_t ReplayScriptBuilder::NewTransfer() {
    std::unique_ptr<ReplayTransfer> t;
    if (!m_spare.empty()) {
        t = std::move(m_spare.back());
        m_spare.pop_back();
        Reset(*t);
    } else {
        t = std::make_unique<ReplayTransfer>();
    }
    const std::uint64_t index = m_nextIndex++;
    m_transfers.emplace(index, std::move(t));
    return index;
}

void ReplayScriptBuilder::Done(std::uint64_t index) {
    const auto found = m_transfers.find(index);
    if (found == m_transfers.end()) return;
    // Past kMaxSpare the transfer is freed along with its map entry; an unknown index is ignored.
    if (m_spare.size() < kMaxSpare) m_spare.push_back(std::move(found->second));
    m_transfers.erase(found);
}

void ReplayScriptBuilder::Add(const UsbEvent& event) {
    if (event.kind == EventKind::Submission) {
        AddSubmission(event);
    } else {
        AddCompletion(event);
    }
}

void ReplayScriptBuilder::AddSubmission(const UsbEvent& event) {
    const Key key = KeyOf(event);
    // Later-stage submissions never start a transfer. Only a data stage adds bytes, and only while
    // its setup stage is still pending; status and complete stages are dropped.
    if (event.stage == ControlStage::Data || event.stage == ControlStage::Status ||
        event.stage == ControlStage::Complete) {
        // USBPcap shows an OUT data stage as a packet of its own after the setup stage.
        const auto found = m_pending.find(key);
        if (event.stage == ControlStage::Data && found != m_pending.end()) {
            const auto t = m_transfers.find(found->second);
            if (t != m_transfers.end()) Append(t->second->outData, event.data);
        }
        return;
    }
    const std::uint64_t index = NewTransfer();
    ReplayTransfer& t = *m_transfers[index];
    t.function = event.function.value_or(DefaultFunction(event.transfer));
    t.endpoint = event.endpoint;
    t.transfer = event.transfer;
    t.setup = event.setup;
    t.in = DirectionIn(t);
    // The request length comes from the URB when known, else from wLength for control, else from
    // the bytes an OUT claims; an IN with none of these stays 0.
    if (event.urbLength) {
        t.requestLength = *event.urbLength;
    } else if (t.setup && t.transfer == TransferType::Control) {
        t.requestLength = WLength(*t.setup);
    } else if (!t.in) {
        t.requestLength = event.dataClaimed;
    }
    if (!t.in) Append(t.outData, event.data);
    t.submitted = true;
    t.isoStartFrame = event.isoStartFrame;
    t.isoPackets = event.isoPackets;
    // false marks this as a submission step.
    m_steps.push_back({false, index, event.timeMicroseconds});
    // A later submission with the same key replaces this entry.
    m_pending[key] = index;
}

void ReplayScriptBuilder::AddCompletion(const UsbEvent& event) {
    const Key key = KeyOf(event);
    // A status-stage completion that follows a data-stage completion for the same key (marked at
    // the end of this method) is swallowed once.
    if (event.stage == ControlStage::Status && m_awaitingStatus.erase(key) != 0) return;
    std::uint64_t index = 0;
    ReplayTransfer* found = nullptr;
    if (const auto pending = m_pending.find(key); pending != m_pending.end()) {
        index = pending->second;
        // Erased so that a repeated completion cannot attach to this transfer again.
        m_pending.erase(pending);
        const auto held = m_transfers.find(index);
        if (held != m_transfers.end()) found = held->second.get();
    }
    if (found == nullptr) {
        // The capture lacks the submission: the completion is replayed with a request that
        // asks for what it got.
        index = NewTransfer();
        found = m_transfers[index].get();
        found->function = event.function.value_or(DefaultFunction(event.transfer));
        found->endpoint = event.endpoint;
        found->transfer = event.transfer;
        found->setup = event.setup;
        found->in = DirectionIn(*found);
    }
    ReplayTransfer& t = *found;
    t.completed = true;
    if (event.function && *event.function != t.function) t.completionFunction = event.function;
    t.status = event.usbdStatus;
    // The actual length is the URB's own figure, else the IN bytes claimed. For an OUT without the
    // error bit (bit 31) it is the whole request; an OUT with that bit set keeps its previous
    // value.
    if (event.urbLength) {
        t.actualLength = *event.urbLength;
    } else if (t.in) {
        t.actualLength = event.dataClaimed;
    } else if ((event.usbdStatus & 0x80000000u) == 0) {
        t.actualLength = t.requestLength;  // USBPcap does not repeat OUT data: all of it went
    }
    if (t.in) {
        t.inData.assign(event.data.begin(), event.data.end());
    } else if (t.outData.empty() && !event.data.empty()) {
        Append(t.outData, event.data);  // older USBPcap shows the OUT data stage on the way back
        t.requestLength =
            std::max<std::uint32_t>(t.requestLength, static_cast<std::uint32_t>(event.data.size()));
    }
    // An isochronous completion's packet list replaces the submitted one only when it has packets.
    if (t.transfer == TransferType::Isochronous) {
        t.isoStartFrame = event.isoStartFrame;
        t.isoErrorCount = event.isoErrorCount;
        if (!event.isoPackets.empty()) t.isoPackets = event.isoPackets;
    }
    // A completion without a submission gets a request at least as long as what came back, so a
    // 64-byte IN gives a request of 64.
    if (!t.submitted) t.requestLength = std::max(t.requestLength, t.actualLength);
    m_steps.push_back({true, index, event.timeMicroseconds});
    // Marks the key so that the status-stage completion that follows is skipped at the top.
    if (event.stage == ControlStage::Data) m_awaitingStatus.insert(key);
}

}  // namespace tenrec::usbsim
