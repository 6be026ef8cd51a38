#pragma once
// The mass-storage class driver: Bulk-Only transport (command, data, status) with the
// recovery a Windows storage stack does (clear a stalled pipe, read the status;
// reset recovery after a phase error; REQUEST SENSE after a failed command), the
// mount sequence, and a workload of file-copy-like reads and writes.

#include <cstdint>
#include <vector>

#include "usbsim/class_drivers/class_driver.h"

namespace tenrec::usbsim {

class MscClass final : public ClassDriver {
public:
    void Start(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) override;
    void Step(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) override;
    void Shutdown(FunctionDevice& device, EnumeratedDevice& enumerated) override;

private:
    struct Result {
        bool transported = false;  // a status wrapper came back
        std::uint8_t status = 0;   // bCSWStatus
        std::uint32_t received = 0;
    };

    Result Transport(std::uint8_t lun, std::vector<std::uint8_t> cdb, bool in,
                     std::vector<std::uint8_t>& data);
    /// A command, and REQUEST SENSE when it failed.
    Result Command(std::uint8_t lun, std::vector<std::uint8_t> cdb, bool in, std::vector<std::uint8_t>& data);
    void ResetRecovery();
    void ResetPipe(std::uint8_t endpoint);
    bool Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, std::uint32_t& actual);

    FunctionDevice* m_device = nullptr;
    EnumeratedDevice* m_enumerated = nullptr;
    std::uint32_t m_tag = 1;
    std::uint8_t m_luns = 1;
    std::uint64_t m_blocks = 0;
};

}  // namespace tenrec::usbsim
