#pragma once
// The two walks past a mass-storage CBW: to the sense data that answers a REQUEST SENSE,
// and to the data stage of the transaction. Both visit the listed rows after the CBW
// through the search slot and stop at the next CBW or at the status stage.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "app/document/packet_access.h"

namespace tenrec::document {

/// Most rows either walk visits after the CBW. The answer to a command follows it closely; a
/// capture where nothing ends the walk (a REQUEST SENSE whose answer never came, followed by
/// other traffic only) would otherwise walk to the end of millions of rows at every look.
inline constexpr std::uint32_t kCbwWalkRowLimit = 65536;

/// {found, sense key, ASC, ASCQ}: found is 0 when sense data was found; all four 0xFF when not.
struct SenseResult {
    std::uint8_t found = 0xFF;
    std::uint8_t senseKey = 0xFF;
    std::uint8_t asc = 0xFF;
    std::uint8_t ascq = 0xFF;

    [[nodiscard]] bool Found() const noexcept { return found == 0; }
    friend bool operator==(const SenseResult&, const SenseResult&) = default;
};

/// The fixed-format sense data after the CBW in row `cbwRow`: the first bulk completion
/// coming in with 14 <= DataLength <= `maxLength` and TransferBufferLength <= `maxLength`
/// before the next CBW or the CSW.
[[nodiscard]] SenseResult FindSenseData(PacketAccess& access, std::uint32_t cbwRow, std::uint32_t maxLength);

/// Copies the first bytes of the data stage after the CBW in row `cbwRow` (the first bulk
/// record with data before the next CBW or the CSW) into `buffer`, as many as both hold.
/// Their number, or nullopt (buffer unchanged) when there is no data stage.
[[nodiscard]] std::optional<std::size_t> GetDataStage(PacketAccess& access, std::uint32_t cbwRow,
                                                      std::span<std::uint8_t> buffer);

}  // namespace tenrec::document
