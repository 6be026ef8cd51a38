/*
 * Keeps a fixed set of IN transfers outstanding on one pipe. Each slot owns its URB storage, its
 * data buffer and its asynchronous request. Start sends every slot whose request is valid, and the
 * completion callback sends that same slot again while the reader runs and the transfer succeeded.
 * m_inFlight, guarded by m_mutex, counts the slots still out and falls only for failed, stopped or
 * unsendable transfers; Stop waits on m_idle for it to reach zero. m_completed counts every
 * completion, successful or not.
 */
#include "usbsim/class_drivers/pending_reader.h"

#include <chrono>

namespace tenrec::usbsim {

using namespace tenrec::kernel;

PendingReader::PendingReader(FunctionDevice& device, USBD_PIPE_HANDLE pipe, std::uint32_t length, int count,
                             std::uint32_t isoPackets)
    : m_device(device), m_pipe(pipe), m_length(length), m_isoPackets(isoPackets) {
    m_slots.resize(static_cast<std::size_t>(count));
    for (Slot& slot : m_slots) {
        // An isochronous URB needs room for its packet array; for example, 8 packets of 256 bytes
        // also give a 2048-byte buffer.
        slot.urb = std::make_unique<UrbBuffer>(isoPackets > 0 ? GET_ISO_URB_SIZE(isoPackets) : sizeof(URB));
        slot.buffer.assign(isoPackets > 0 ? static_cast<std::size_t>(length) * isoPackets : length, 0);
        slot.request = std::make_unique<AsyncUrb>(device, OnComplete, this);
    }
}

PendingReader::~PendingReader() { Stop(); }

void PendingReader::Submit(Slot& slot) {
    if (m_isoPackets > 0) {
        BuildIsochronous(slot.urb->Urb(), m_pipe, slot.buffer, true, m_isoPackets, m_length);
    } else {
        BuildBulkOrInterrupt(slot.urb->Urb(), m_pipe, slot.buffer, true);
    }
    slot.request->Send(slot.urb->Urb());
}

void PendingReader::Start() {
    {
        std::lock_guard lock(m_mutex);
        // A second Start while transfers are out, or a reader without a pipe, does nothing. The
        // count is set to every slot before any is sent, so an early failed completion cannot take
        // it to zero while others are still being sent.
        if (m_inFlight != 0 || m_pipe == nullptr) return;
        m_stopping = false;
        m_inFlight = static_cast<int>(m_slots.size());
    }
    for (Slot& slot : m_slots) {
        if (slot.request->Valid()) {
            Submit(slot);
        } else {
            std::lock_guard lock(m_mutex);
            --m_inFlight;
        }
    }
}

void PendingReader::OnComplete(void* context, AsyncUrb& request, NTSTATUS status) {
    auto* self = static_cast<PendingReader*>(context);
    Slot* slot = nullptr;
    for (Slot& s : self->m_slots) {
        // A request that matches no slot is treated like a failure below: counted, then not sent
        // again.
        if (s.request.get() == &request) slot = &s;
    }
    {
        std::lock_guard lock(self->m_mutex);
        ++self->m_completed;
        // A failed transfer (aborted pipe, device gone) is not sent again: that would spin.
        if (self->m_stopping || !NT_SUCCESS(status) || slot == nullptr) {
            if (--self->m_inFlight == 0) self->m_idle.notify_all();
            return;
        }
    }
    // Sent outside the lock, so a completion that runs during Send can take m_mutex without
    // waiting on this thread.
    self->Submit(*slot);
}

void PendingReader::Stop() {
    {
        std::lock_guard lock(m_mutex);
        // Nothing outstanding: no abort is sent and nothing is waited for.
        if (m_inFlight == 0) return;
        m_stopping = true;
    }
    UrbBuffer abort;
    BuildPipeRequest(abort.Urb(), URB_FUNCTION_ABORT_PIPE, m_pipe);
    (void)m_device.Submit(abort.Urb());
    std::unique_lock lock(m_mutex);
    // The wait is bounded at five seconds; after that Stop returns even with transfers still out.
    // The destructor relies on this too.
    m_idle.wait_for(lock, std::chrono::seconds(5), [this] { return m_inFlight == 0; });
}

std::uint64_t PendingReader::Completed() const {
    std::lock_guard lock(m_mutex);
    return m_completed;
}

}  // namespace tenrec::usbsim
