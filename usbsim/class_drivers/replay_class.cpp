/*
 * Replays a captured USB conversation packet by packet. Start maps endpoint addresses to pipe
 * handles, selecting other alternate settings once where the capture uses endpoints the current
 * one lacks. Step takes the feed's front packet and waits until its paced due time. For a
 * submission, Send builds the URB in a pooled Slot, tells the model to expect it and sends it; for
 * a completion, the model releases the held URB and its slot is recycled. Slots are owned by
 * m_slots, reused through m_free, and m_inFlight maps each transfer index to the slot whose URB is
 * still out.
 */
#include "usbsim/class_drivers/replay_class.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "usbsim/descriptor_builder.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;
using Clock = std::chrono::steady_clock;

namespace {

// A step waits for its packet's time in slices of this, so that a stop is not held up by a
// long gap in the capture.
constexpr auto kLongestWait = std::chrono::milliseconds(50);

// Reads a little-endian 16-bit setup field; for example, bytes 0x09 and 0x04 at offset 4 give
// wIndex 0x0409.
std::uint16_t Word(const std::array<std::uint8_t, 8>& setup, std::size_t at) {
    return static_cast<std::uint16_t>(setup[at] | (setup[at + 1] << 8));
}

// Inclusive range test, used where the builder handles a contiguous block of URB function codes.
bool Between(std::uint16_t f, std::uint16_t low, std::uint16_t high) { return f >= low && f <= high; }

}  // namespace

ReplayClass::ReplayClass(std::shared_ptr<const ReplayScript> script, std::unique_ptr<ReplayFeed> feed,
                         std::shared_ptr<ReplayDevice> model, double speed, bool live)
    : m_script(std::move(script)),
      m_feed(std::move(feed)),
      m_model(std::move(model)),
      m_speed(speed),
      m_live(live) {}

ReplayClass::~ReplayClass() = default;

bool ReplayClass::Finished() const { return m_finished.load(std::memory_order_acquire); }

bool ReplayClass::DeviceGone() const { return m_live && Finished(); }

void ReplayClass::Start(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64&) {
    // Pipes of the current setting go in first; the emplace calls below never replace them.
    for (const auto& [address, pipe] : enumerated.pipes) m_pipes[address] = pipe.handle;
    // Endpoints of other alternate settings the capture uses: selecting each setting once
    // gives their pipes (the bus keeps a pipe's handle for the device's lifetime).
    const std::uint8_t interfaces = m_script->configuration.size() >= 9 ? m_script->configuration[4] : 0;
    for (const auto& [endpoint, type] : m_script->endpoints) {
        // Endpoint number 0, in either direction, and endpoints already mapped need no search.
        if ((endpoint & 0x0F) == 0 || m_pipes.count(endpoint) != 0) continue;
        bool found = false;
        for (std::uint8_t number = 0; number < interfaces && !found; ++number) {
            for (std::uint16_t alternate = 1; alternate < 256 && !found; ++alternate) {
                InterfaceFacts facts;
                if (!FindInterface(m_script->configuration, number, static_cast<std::uint8_t>(alternate),
                                   facts))
                    break;
                const bool has =
                    std::any_of(facts.endpoints.begin(), facts.endpoints.end(),
                                [endpoint](const EndpointSpec& e) { return e.address == endpoint; });
                if (!has) continue;
                found = true;
                if (NT_SUCCESS(
                        SelectAlternate(device, enumerated, number, static_cast<std::uint8_t>(alternate)))) {
                    // A selection adds every pipe it exposes without replacing known handles, so
                    // one selection can serve several endpoints of the capture.
                    for (const auto& [address, pipe] : enumerated.pipes)
                        m_pipes.emplace(address, pipe.handle);
                }
            }
        }
        if (!found) m_pipes.emplace(endpoint, nullptr);  // not in the configuration: sent without a pipe
    }
}

USBD_PIPE_HANDLE ReplayClass::PipeFor(std::uint8_t endpoint) const {
    const auto found = m_pipes.find(endpoint);
    return found == m_pipes.end() ? nullptr : found->second;
}

Clock::time_point ReplayClass::DueOf(const ReplayStep& step) const {
    // With speed 0, or before the first step, the epoch time point lies in the past, so every step
    // is due at once.
    if (m_speed <= 0 || !m_startedAt) return Clock::time_point{};
    // Example: first step at 1,000,000 µs of capture time, this step at 1,500,000 µs, speed 2. The
    // gap is 250,000 µs, so the step is due 250 ms after m_startedAt. Steps timed before the first
    // one get a gap of 0.
    const double gap = step.timeMicroseconds > m_startedCaptureTime
                           ? static_cast<double>(step.timeMicroseconds - m_startedCaptureTime) / m_speed
                           : 0.0;
    return *m_startedAt +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(gap));
}

void ReplayClass::OnComplete(void* context, AsyncUrb&, NTSTATUS) {
    auto* slot = static_cast<Slot*>(context);
    // The release store pairs with the acquire wait in Recycle, so whatever the completion wrote
    // into the slot is visible there.
    slot->done.store(true, std::memory_order_release);
    slot->done.notify_all();
}

ReplayClass::Slot* ReplayClass::TakeSlot(FunctionDevice& device) {
    if (!m_free.empty()) {
        Slot* slot = m_free.back();
        m_free.pop_back();
        return slot;
    }
    auto slot = std::make_unique<Slot>();
    slot->request = std::make_unique<AsyncUrb>(device, OnComplete, slot.get());
    // A slot whose request is not valid is dropped here, and Send reports the transfer as not
    // sent.
    if (!slot->request->Valid()) return nullptr;
    m_slots.push_back(std::move(slot));
    return m_slots.back().get();
}

void ReplayClass::Recycle(std::uint64_t index) {
    const auto found = m_inFlight.find(index);
    if (found == m_inFlight.end()) return;
    Slot* slot = found->second;
    // Blocks until OnComplete has marked the slot, so a slot goes back to m_free only after its
    // URB has come back.
    slot->done.wait(false, std::memory_order_acquire);
    m_model->Forget(slot->urb.Urb());  // a URB the bus ended itself (an aborted pipe) was never asked for
    m_inFlight.erase(found);
    m_free.push_back(slot);
}

bool ReplayClass::Build(Slot& slot, const ReplayTransfer& t) {
    const std::uint16_t f = t.function;
    const std::span<std::uint8_t> buffer(slot.buffer);
    URB& urb = slot.urb.Urb();
    const auto& s = t.setup;
    if (f == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER) {
        BuildBulkOrInterrupt(urb, PipeFor(t.endpoint), buffer, t.in);
        return true;
    }
    if (f == URB_FUNCTION_ISOCH_TRANSFER) {
        // A transfer with no packet list is still built with room for one packet.
        const auto packets = static_cast<std::uint32_t>(std::max<std::size_t>(t.isoPackets.size(), 1));
        // Replaces the slot's storage with one sized for the packet array; later URBs in this slot
        // reuse it.
        slot.urb = UrbBuffer(GET_ISO_URB_SIZE(packets));
        URB& iso = slot.urb.Urb();
        BuildIsochronous(iso, PipeFor(t.endpoint), buffer, t.in, packets, 0);
        for (std::size_t i = 0; i < t.isoPackets.size(); ++i) {
            iso.UrbIsochronousTransfer.IsoPacket[i].Offset = t.isoPackets[i].offset;
            // IN packets go out with length 0 for the device to fill; OUT packets keep their
            // captured lengths.
            iso.UrbIsochronousTransfer.IsoPacket[i].Length = t.in ? 0 : t.isoPackets[i].length;
        }
        iso.UrbIsochronousTransfer.StartFrame = t.isoStartFrame;
        return true;
    }
    if (f == URB_FUNCTION_ABORT_PIPE || f == URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL ||
        f == URB_FUNCTION_SYNC_RESET_PIPE || f == URB_FUNCTION_SYNC_CLEAR_STALL) {
        // A pipe reset shown as CLEAR_FEATURE(ENDPOINT_HALT) names its endpoint in wIndex.
        const std::uint8_t endpoint = f != URB_FUNCTION_ABORT_PIPE && s ? (*s)[4] : t.endpoint;
        BuildPipeRequest(urb, f, PipeFor(endpoint));
        return true;
    }
    if (f == URB_FUNCTION_GET_CURRENT_FRAME_NUMBER) {
        BuildCurrentFrameNumber(urb);
        return true;
    }
    if (!s && (f == URB_FUNCTION_CONTROL_TRANSFER || f == URB_FUNCTION_CONTROL_TRANSFER_EX)) {
        // A completion whose submission the capture lacks shows no setup packet: the control
        // transfer goes without one (zeros), in the direction the completion shows.
        BuildControlTransfer(urb, SetupPacket{}, buffer);
        if (t.in) urb.UrbControlTransfer.TransferFlags |= USBD_TRANSFER_DIRECTION_IN;
        return true;
    }
    // Every function below needs the setup packet. Without one the URB keeps the marker Function
    // value, and Send counts it as skipped.
    if (!s) return false;
    const std::uint16_t value = Word(*s, 2);
    const std::uint16_t index = Word(*s, 4);
    if (f == URB_FUNCTION_CONTROL_TRANSFER || f == URB_FUNCTION_CONTROL_TRANSFER_EX) {
        const SetupPacket setup{(*s)[0], (*s)[1], value, index, Word(*s, 6)};
        BuildControlTransfer(urb, setup, buffer, f == URB_FUNCTION_CONTROL_TRANSFER_EX ? 0 : -1);
        if (f == URB_FUNCTION_CONTROL_TRANSFER_EX) urb.UrbControlTransferEx.Timeout = 0;
        return true;
    }
    if (f == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE || f == URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE ||
        Between(f, URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT, URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT) ||
        Between(f, URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE, URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE)) {
        // wValue carries the descriptor type in its high byte and the index in its low byte; for
        // example, 0x0302 gives type 3, index 2.
        BuildDescriptorRequest(urb, f, static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value), index, buffer);
        return true;
    }
    if (Between(f, URB_FUNCTION_SET_FEATURE_TO_DEVICE, URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT) ||
        f == URB_FUNCTION_CLEAR_FEATURE_TO_OTHER || f == URB_FUNCTION_SET_FEATURE_TO_OTHER) {
        BuildFeature(urb, f, value, index);
        return true;
    }
    if (Between(f, URB_FUNCTION_GET_STATUS_FROM_DEVICE, URB_FUNCTION_GET_STATUS_FROM_ENDPOINT) ||
        f == URB_FUNCTION_GET_STATUS_FROM_OTHER) {
        BuildGetStatus(urb, f, index, buffer);
        return true;
    }
    if (Between(f, URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_CLASS_ENDPOINT) ||
        f == URB_FUNCTION_CLASS_OTHER || f == URB_FUNCTION_VENDOR_OTHER) {
        // The direction comes from the transfer and bRequest from setup byte 1; bmRequestType is
        // not used.
        BuildVendorOrClass(urb, f, t.in, 0, (*s)[1], value, index, buffer);
        return true;
    }
    if (f == URB_FUNCTION_GET_CONFIGURATION) {
        BuildGetConfiguration(urb, buffer);
        return true;
    }
    if (f == URB_FUNCTION_GET_INTERFACE) {
        BuildGetInterface(urb, index, buffer);
        return true;
    }
    if (f == URB_FUNCTION_GET_MS_FEATURE_DESCRIPTOR) {
        // The recipient is the low five bits of bmRequestType.
        BuildMsFeatureDescriptor(urb, static_cast<std::uint8_t>((*s)[0] & 0x1F),
                                 static_cast<std::uint8_t>(value), index, buffer);
        return true;
    }
    return false;
}

bool ReplayClass::Send(FunctionDevice& device, EnumeratedDevice& enumerated, std::uint64_t index,
                       bool released) {
    const ReplayTransfer& t = m_feed->Transfer(index);
    Slot* slot = TakeSlot(device);
    if (slot == nullptr) return false;
    // The buffer is sized to what the transfer carries. OUT data is copied in, truncated to that
    // size.
    slot->buffer.assign(t.BufferLength(), 0);
    if (!t.in && !t.outData.empty())
        std::memcpy(slot->buffer.data(), t.outData.data(), std::min(t.outData.size(), slot->buffer.size()));
    // The builders clear the URB; a slot keeps its storage from one URB to the next.
    slot->urb.Urb().UrbHeader.Function = 0xFFFF;  // none: 0 would be a selection
    if (t.function == URB_FUNCTION_SELECT_CONFIGURATION || t.function == URB_FUNCTION_SELECT_INTERFACE) {
        // The bus selects, as it did when the capture was made, once the completion is due.
        std::optional<UrbBuffer> select;
        if (t.function == URB_FUNCTION_SELECT_CONFIGURATION) {
            select = BuildSelectConfiguration(enumerated);
        } else if (t.setup) {
            // The interface number comes from wIndex's low byte and the alternate setting from
            // wValue's low byte.
            select = BuildSelectInterface(enumerated, (*t.setup)[4], (*t.setup)[2]);
        }
        // When no select URB was built, for example SELECT_INTERFACE without a setup packet, the
        // marker stays and the check below skips the transfer.
        if (select) slot->urb = std::move(*select);
    } else {
        (void)Build(*slot, t);
    }
    // Any build that did not produce the captured function (an unknown function, a missing setup
    // packet or a failed select) returns the slot to the pool and counts a skip.
    if (slot->urb.Urb().UrbHeader.Function != t.function) {
        m_free.push_back(slot);
        m_skipped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Requests the bus answers itself (pipe requests, the frame number) are not scripted.
    const bool scripted =
        t.function != URB_FUNCTION_ABORT_PIPE && t.function != URB_FUNCTION_SYNC_RESET_PIPE &&
        t.function != URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL &&
        t.function != URB_FUNCTION_SYNC_CLEAR_STALL && t.function != URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
    // The model learns of the URB before it is sent; when released, it completes it at once
    // instead of holding it.
    if (scripted) m_model->Expect(slot->urb.Urb(), t, released);
    // Cleared before sending, since the completion may set it at any moment after Send.
    slot->done.store(false, std::memory_order_relaxed);
    m_inFlight[index] = slot;
    slot->request->Send(slot->urb.Urb());
    m_sent.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void ReplayClass::Step(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64&) {
    const ReplayStep* front = m_feed->Front();
    if (front == nullptr) {
        if (m_feed->Ended()) m_finished.store(true, std::memory_order_release);
        return;  // a live device had nothing within the source's wait
    }
    // Copied, since it is still used after Pop removes it from the feed.
    const ReplayStep step = *front;
    if (!m_startedAt) {
        m_startedAt = Clock::now();
        // The first step anchors capture time to now; all later due times are measured from this
        // pair.
        m_startedCaptureTime = step.timeMicroseconds;
    }
    const Clock::time_point due = DueOf(step);
    if (const auto now = Clock::now(); due > now) {
        // Sleeps at most 50 ms and returns if the step is still not due. The step stays at the
        // front, so the next call resumes the wait.
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, kLongestWait));
        if (due > Clock::now()) return;
    }
    m_feed->Pop();
    const ReplayTransfer& t = m_feed->Transfer(step.transfer);
    if (!step.completion) {
        // A completion that follows at once (and is due) is handed to the device with the URB.
        const ReplayStep* next = m_feed->Front(false);
        // The pair counts as together only when the very next packet is this transfer's completion
        // and is already due (always, at speed 0).
        const bool together = next != nullptr && next->completion && next->transfer == step.transfer &&
                              (m_speed <= 0 || DueOf(*next) <= Clock::now());
        const bool sent = Send(device, enumerated, step.transfer, together);
        if (together) {
            m_feed->Pop();
            // Recycle waits for the completion the model gave at once. Done is called even when
            // the send failed.
            if (sent) Recycle(step.transfer);
            m_feed->Done(step.transfer);
        }
        // Otherwise the device holds it until its completion's step (or, for a URB the capture
        // never completes, until the device goes away).
    } else if (const auto found = m_inFlight.find(step.transfer); found != m_inFlight.end()) {
        // A held URB: the model completes it now, and Recycle waits for that completion before
        // freeing the slot.
        m_model->Release(found->second->urb.Urb());
        Recycle(step.transfer);
        m_feed->Done(step.transfer);
    } else {
        // A completion with no URB out. If the capture never showed its submission, it is sent and
        // completed in one go; otherwise, for a skipped or failed send, it is only marked done.
        if (!t.submitted && Send(device, enumerated, step.transfer, true)) Recycle(step.transfer);
        m_feed->Done(step.transfer);
    }
    // Checked again after the step, so Finished turns true without one more call.
    if (m_feed->Front(false) == nullptr && m_feed->Ended()) m_finished.store(true, std::memory_order_release);
}

void ReplayClass::Shutdown(FunctionDevice&, EnumeratedDevice&) {
    // URBs the capture never completes stay with the device; its removal cancels them, and the
    // slots outlive the port.
}

}  // namespace tenrec::usbsim
