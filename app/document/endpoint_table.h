#pragma once
// A table of the endpoints met in a capture, in order of first appearance: the packet
// index keeps one for every valid record and one for the listed ones, and the filter
// dialog offers the first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/document/settings_record.h"

namespace tenrec::document {

struct EndpointEntry {
    std::uint8_t address = kNoEndpoint;  // kNoEndpoint: a free entry
    std::uint8_t pipeType = kNoEndpoint;

    friend bool operator==(const EndpointEntry&, const EndpointEntry&) = default;
};

class EndpointTable {
public:
    static constexpr std::size_t kCapacity = 32;

    /// Frees every entry.
    void Clear() noexcept { m_entries.fill(EndpointEntry{}); }

    /// Looks the address up in order: the first entry that holds it takes `pipeType`, else the
    /// first free entry takes both. The entry's position, or nullopt when the table is full.
    std::optional<std::size_t> Enter(std::uint8_t address, std::uint8_t pipeType) noexcept {
        for (std::size_t i = 0; i < kCapacity; ++i) {
            EndpointEntry& entry = m_entries[i];
            if (entry.address == address || entry.address == kNoEndpoint) {
                entry = {address, pipeType};
                return i;
            }
        }
        return std::nullopt;
    }

    [[nodiscard]] const std::array<EndpointEntry, kCapacity>& Entries() const noexcept { return m_entries; }

    /// The entries in use (they come before the first free one).
    [[nodiscard]] std::size_t UsedCount() const noexcept {
        std::size_t n = 0;
        while (n < kCapacity && m_entries[n].address != kNoEndpoint) ++n;
        return n;
    }

private:
    std::array<EndpointEntry, kCapacity> m_entries{};
};

}  // namespace tenrec::document
