#pragma once
// The loopback device's driver: a fixed number of bulk transfers in flight, each step
// sending the next as soon as one comes back (IN or OUT by the configured mix).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "usbsim/class_drivers/class_driver.h"
#include "usbsim/plug_options.h"
#include "usbsim/urb_build.h"

namespace tenrec::usbsim {

class LoadClass final : public ClassDriver {
public:
    /// Options: size (bytes per transfer, default 512), in (percent IN, default 50), inflight (default 4).
    explicit LoadClass(const PlugOptions& options);
    ~LoadClass() override;
    void Start(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) override;
    void Step(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) override;
    void Shutdown(FunctionDevice& device, EnumeratedDevice& enumerated) override;

private:
    struct Slot {
        UrbBuffer urb;
        std::vector<std::uint8_t> buffer;
        std::unique_ptr<AsyncUrb> request;
    };
    static void OnComplete(void* context, AsyncUrb& request, kernel::NTSTATUS status);

    std::uint32_t m_size;
    std::uint32_t m_inPercent;
    std::size_t m_inFlight;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::mutex m_mutex;  // guards m_free
    std::condition_variable m_returned;
    std::vector<Slot*> m_free;
};

}  // namespace tenrec::usbsim
