#pragma once
// The filter predicate of the packet index: which valid records get a list row. The
// conditions come from FilterSettings; the CBW/CSW condition carries its running state in
// the same settings, from record to record and from one analysis to the next.

#include <array>
#include <cstdint>

#include "app/decode/interface_codes.h"
#include "app/decode/record_view.h"
#include "app/document/settings_record.h"

namespace tenrec::document {

class PacketFilter {
public:
    /// Reads the conditions from `settings`, which must outlive the filter: the CBW/CSW state
    /// is read from and written back to it as records pass. `device` tells whether the
    /// capture is Bulk-Only mass storage.
    PacketFilter(FilterSettings& settings, decode::InterfaceCodes device) noexcept;

    /// Whether FilterEnabled is 1; when it is not, every record is listed.
    [[nodiscard]] bool Enabled() const noexcept { return m_enabled; }

    /// Whether the record with `packetNumber` is listed, testing the conditions that are on in
    /// their order (range, side, endpoint, URB function, CBW/CSW); the first that fails drops
    /// it, and the CBW/CSW state changes only for records that reach that condition.
    [[nodiscard]] bool Passes(const decode::RecordView& record, std::uint32_t packetNumber) noexcept;

private:
    [[nodiscard]] bool PassesEndpoint(const protocol::PacketHeader& header) const noexcept;
    [[nodiscard]] bool PassesFunction(const decode::RecordView& record) const noexcept;
    [[nodiscard]] bool PassesCbwCsw(const decode::RecordView& record) noexcept;

    FilterSettings& m_settings;
    decode::InterfaceCodes m_device;
    bool m_enabled;
    std::array<bool, 256> m_endpointListed{};  // by address: in FilterEndpoints before the first 0xFF
    std::array<bool, 256> m_functionListed{};  // by URB function code below 256
};

}  // namespace tenrec::document
