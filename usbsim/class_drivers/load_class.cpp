/*
 * Keeps a pool of slots, each owning its buffer, URB and AsyncUrb, with idle slots listed in
 * m_free under m_mutex. Step takes a free slot and sends it. OnComplete runs when a transfer ends,
 * returns the slot to m_free and wakes the waiters. Shutdown waits for every slot to come back, so
 * slots must outlive their transfers.
 */
#include "usbsim/class_drivers/load_class.h"

#include <algorithm>
#include <chrono>

#include "usbsim/models/loopback_device.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

LoadClass::LoadClass(const PlugOptions& options)
    : m_size(static_cast<std::uint32_t>(std::clamp<std::uint64_t>(options.Number("size", 512), 1, 4u << 20))),
      m_inPercent(static_cast<std::uint32_t>(std::min<std::uint64_t>(options.Number("in", 50), 100))),
      m_inFlight(static_cast<std::size_t>(std::clamp<std::uint64_t>(options.Number("inflight", 4), 1, 64))) {}

LoadClass::~LoadClass() = default;

void LoadClass::Start(FunctionDevice& device, EnumeratedDevice&, std::mt19937_64&) {
    for (std::size_t i = 0; i < m_inFlight; ++i) {
        auto slot = std::make_unique<Slot>();
        slot->buffer.assign(m_size, 0x5A);
        slot->request = std::make_unique<AsyncUrb>(device, OnComplete, this);
        // A slot whose request is not valid is discarded, so fewer slots than m_inFlight can
        // exist. With none, Step only times out.
        if (!slot->request->Valid()) continue;
        m_free.push_back(slot.get());
        m_slots.push_back(std::move(slot));
    }
}

void LoadClass::OnComplete(void* context, AsyncUrb& request, NTSTATUS) {
    auto* self = static_cast<LoadClass*>(context);
    // The finished slot is found by matching the AsyncUrb's address.
    for (auto& slot : self->m_slots) {
        if (slot->request.get() != &request) continue;
        bool wake = false;
        {
            // The workload thread waits only for the first free slot, shutdown for the last.
            std::lock_guard lock(self->m_mutex);
            // With 4 slots, the listeners are woken when free was empty (Step may be waiting) or
            // when it held 3 before this push (all slots are back).
            wake = self->m_free.empty() || self->m_free.size() + 1 == self->m_slots.size();
            self->m_free.push_back(slot.get());
        }
        if (wake) self->m_returned.notify_all();
        return;
    }
}

void LoadClass::Step(FunctionDevice&, EnumeratedDevice& enumerated, std::mt19937_64& random) {
    Slot* slot = nullptr;
    {
        std::unique_lock lock(m_mutex);
        // After one second with no free slot, the step ends without sending anything.
        if (!m_returned.wait_for(lock, std::chrono::seconds(1), [this] { return !m_free.empty(); })) return;
        slot = m_free.back();
        m_free.pop_back();
    }
    // With m_inPercent at 50, the values 0 to 49 choose IN and 50 to 99 choose OUT.
    const bool in = random() % 100 < m_inPercent;
    BuildBulkOrInterrupt(slot->urb.Urb(), enumerated.Pipe(in ? kLoopIn : kLoopOut), slot->buffer, in);
    slot->request->Send(slot->urb.Urb());
}

void LoadClass::Shutdown(FunctionDevice&, EnumeratedDevice&) {
    std::unique_lock lock(m_mutex);
    // The wait gives up after five seconds whether or not all slots have returned.
    m_returned.wait_for(lock, std::chrono::seconds(5), [this] { return m_free.size() == m_slots.size(); });
}

}  // namespace tenrec::usbsim
