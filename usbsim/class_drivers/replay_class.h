#pragma once
// The function driver of a replayed device: sends the URBs of a capture in the order the
// capture shows them, each with its data, and lets the model complete each one when the
// capture shows its completion, so that the filter sees both sides in the capture's order.
// One step is one packet of the capture (a submission whose completion follows at once is
// sent and completed in one step). The pace keeps the captured gaps divided by `speed`
// (0: no gaps). The steps come from a feed that reads the capture, or a live tap, as they are
// needed; a live tap's end is the real device's removal.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "usbsim/class_drivers/class_driver.h"
#include "usbsim/models/replay_device.h"
#include "usbsim/replay_capture.h"
#include "usbsim/replay_feed.h"
#include "usbsim/urb_build.h"

namespace tenrec::usbsim {

class ReplayClass final : public ClassDriver {
public:
    /// `live`: the feed taps a real device, whose end is its removal (DeviceGone).
    ReplayClass(std::shared_ptr<const ReplayScript> script, std::unique_ptr<ReplayFeed> feed,
                std::shared_ptr<ReplayDevice> model, double speed, bool live = false);
    ~ReplayClass() override;
    void Start(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) override;
    void Step(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) override;
    void Shutdown(FunctionDevice& device, EnumeratedDevice& enumerated) override;
    [[nodiscard]] bool Finished() const override;
    [[nodiscard]] bool DeviceGone() const override;

    /// URBs sent so far, and transfers of the capture that could not be sent (functions with
    /// nothing to send them as).
    [[nodiscard]] std::uint64_t Sent() const noexcept { return m_sent; }
    [[nodiscard]] std::uint64_t Skipped() const noexcept { return m_skipped; }

private:
    struct Slot {
        UrbBuffer urb;
        std::vector<std::uint8_t> buffer;
        std::unique_ptr<AsyncUrb> request;
        std::atomic<bool> done{false};
    };
    static void OnComplete(void* context, AsyncUrb& request, kernel::NTSTATUS status);

    /// Sends transfer `index`; the model completes it at once when `released`. False when it
    /// could not be sent.
    bool Send(FunctionDevice& device, EnumeratedDevice& enumerated, std::uint64_t index, bool released);
    /// Builds the URB of `t` in `slot`; false for a function with no form to send it in.
    bool Build(Slot& slot, const ReplayTransfer& t);
    Slot* TakeSlot(FunctionDevice& device);
    void Recycle(std::uint64_t index);
    [[nodiscard]] kernel::USBD_PIPE_HANDLE PipeFor(std::uint8_t endpoint) const;
    [[nodiscard]] std::chrono::steady_clock::time_point DueOf(const ReplayStep& step) const;

    std::shared_ptr<const ReplayScript> m_script;
    std::unique_ptr<ReplayFeed> m_feed;
    std::shared_ptr<ReplayDevice> m_model;
    double m_speed;
    bool m_live;
    std::optional<std::chrono::steady_clock::time_point> m_startedAt;
    std::uint64_t m_startedCaptureTime = 0;
    std::unordered_map<std::uint8_t, kernel::USBD_PIPE_HANDLE> m_pipes;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<Slot*> m_free;
    std::unordered_map<std::uint64_t, Slot*> m_inFlight;  // by transfer
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<std::uint64_t> m_skipped{0};
    std::atomic<bool> m_finished{false};
};

}  // namespace tenrec::usbsim
