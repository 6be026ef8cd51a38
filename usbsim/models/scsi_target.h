#pragma once
// A SCSI direct-access target (a flash drive's logical units) over block stores:
// the commands a host uses to mount and use a drive, fixed-format sense data, and a
// unit attention after power-on.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "usbsim/models/block_store.h"

namespace tenrec::usbsim {

inline constexpr std::uint8_t kScsiGood = 0x00;
inline constexpr std::uint8_t kScsiCheckCondition = 0x02;

struct ScsiOutcome {
    std::uint8_t status = kScsiGood;
    std::vector<std::uint8_t> dataIn;
};

class ScsiTarget {
public:
    /// `luns` units of `blocks` blocks of 512 bytes; unit n backed by "<backing>.<n>" when a
    /// backing path is given.
    ScsiTarget(std::uint8_t luns, std::uint64_t blocks, const std::filesystem::path& backing);

    [[nodiscard]] std::uint8_t MaxLun() const noexcept {
        return static_cast<std::uint8_t>(m_units.size() - 1);
    }
    /// Bytes of data-out the command carries (from its transfer length), 0 for others.
    [[nodiscard]] std::uint32_t DataOutLength(std::span<const std::uint8_t> cdb) const;
    /// Executes a command. `dataOut` is the data-out stage; `allocation` the most data-in the
    /// host takes.
    ScsiOutcome Execute(std::uint8_t lun, std::span<const std::uint8_t> cdb,
                        std::span<const std::uint8_t> dataOut, std::uint32_t allocation);

private:
    struct Unit {
        std::unique_ptr<BlockStore> store;
        std::uint8_t senseKey = 0x06;  // UNIT ATTENTION: power on, reset
        std::uint8_t asc = 0x29;
        std::uint8_t ascq = 0x00;
        bool unitAttention = true;
    };

    ScsiOutcome Fail(Unit& unit, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);
    ScsiOutcome ReadWrite(Unit& unit, std::span<const std::uint8_t> cdb,
                          std::span<const std::uint8_t> dataOut);

    std::mutex m_mutex;  // commands run one at a time, as on one transport
    std::vector<Unit> m_units;
};

}  // namespace tenrec::usbsim
