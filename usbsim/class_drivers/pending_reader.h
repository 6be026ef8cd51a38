#pragma once
// Transfers a class driver keeps pending on one pipe: each is sent again as soon as it
// completes successfully, until the reader stops or the pipe fails (aborted, device gone).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "usbsim/function_device.h"
#include "usbsim/urb_build.h"

namespace tenrec::usbsim {

class PendingReader {
public:
    /// `count` transfers of `length` bytes on `pipe` (IN); isochronous when `isoPackets` > 0.
    PendingReader(FunctionDevice& device, kernel::USBD_PIPE_HANDLE pipe, std::uint32_t length, int count,
                  std::uint32_t isoPackets = 0);
    ~PendingReader();
    PendingReader(const PendingReader&) = delete;
    PendingReader& operator=(const PendingReader&) = delete;

    void Start();
    /// Stops resubmitting, aborts the pipe and waits (bounded) for every transfer to come back.
    void Stop();
    [[nodiscard]] std::uint64_t Completed() const;

private:
    struct Slot {
        std::unique_ptr<UrbBuffer> urb;
        std::vector<std::uint8_t> buffer;
        std::unique_ptr<AsyncUrb> request;
    };

    static void OnComplete(void* context, AsyncUrb& request, kernel::NTSTATUS status);
    void Submit(Slot& slot);

    FunctionDevice& m_device;
    kernel::USBD_PIPE_HANDLE m_pipe;
    std::uint32_t m_length;
    std::uint32_t m_isoPackets;
    std::vector<Slot> m_slots;
    mutable std::mutex m_mutex;  // guards the three fields below
    std::condition_variable m_idle;
    int m_inFlight = 0;
    bool m_stopping = false;
    std::uint64_t m_completed = 0;
};

}  // namespace tenrec::usbsim
