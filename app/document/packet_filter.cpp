/*
 * Decides which records get a list row. The constructor turns the endpoint and function choices of
 * FilterSettings into lookup tables by address and by code. Passes then tests the conditions that
 * are on, in a fixed order, with the CBW/CSW test keeping its transaction state inside the
 * settings.
 */
#include "app/document/packet_filter.h"

#include "app/decode/bulk_only.h"
#include "app/decode/urb_names.h"

namespace tenrec::document {

PacketFilter::PacketFilter(FilterSettings& settings, decode::InterfaceCodes device) noexcept
    : m_settings(settings), m_device(device), m_enabled(settings.FilterEnabled == 1) {
    for (const std::uint8_t address : settings.FilterEndpoints) {
        // Endpoint entries after the first kNoEndpoint are ignored.
        if (address == kNoEndpoint) break;
        m_endpointListed[address] = true;
    }
    for (std::size_t i = 0; i < decode::UrbFunctionChoices.size(); ++i) {
        // A nonzero FilterFunctions flag at position i marks the code of choice i.
        if (settings.FilterFunctions[i] != 0) m_functionListed[decode::UrbFunctionChoices[i].code] = true;
    }
}

bool PacketFilter::Passes(const decode::RecordView& record, std::uint32_t packetNumber) noexcept {
    if (!m_enabled) return true;
    const FilterSettings& f = m_settings;
    const protocol::PacketHeader& header = record.Header();
    // The range is inclusive at both ends: with first 5 and last 7, packets 5, 6 and 7 pass.
    if (f.FilterRangeOn == 1 && (packetNumber < f.FilterRangeFirst || packetNumber > f.FilterRangeLast)) {
        return false;
    }
    if (f.FilterDirection == kFilterDirectionRequests && (header.Flags & protocol::RECORD_REQUEST) == 0) {
        return false;
    }
    if (f.FilterDirection == kFilterDirectionCompletions &&
        (header.Flags & protocol::RECORD_COMPLETION) == 0) {
        return false;
    }
    if (f.FilterEndpointOn == 1 && !PassesEndpoint(header)) return false;
    if (f.FilterFunctionOn == 1 && !PassesFunction(record)) return false;
    // The CBW/CSW test runs last and gives the answer, so its state changes only for records that
    // passed everything else.
    if (f.FilterCbwCswOn == 1) return PassesCbwCsw(record);
    return true;
}

bool PacketFilter::PassesEndpoint(const protocol::PacketHeader& header) const noexcept {
    // A record whose pipe is unknown passes only when FilterNoEndpoint is set.
    if ((header.Flags & protocol::RECORD_PIPE_KNOWN) == 0) return m_settings.FilterNoEndpoint != 0;
    return m_endpointListed[header.EndpointAddress];
}

bool PacketFilter::PassesFunction(const decode::RecordView& record) const noexcept {
    // Function sits at the same offset in both URB layouts.
    const auto function = record.Urb(decode::UrbLayout::Bits64).Function();
    // A record without a function, or with a code of 256 or above, fails.
    return function && *function < m_functionListed.size() && m_functionListed[*function];
}

bool PacketFilter::PassesCbwCsw(const decode::RecordView& record) noexcept {
    // State 1 means inside a transaction begun by a CBW of the wanted LUN. For example, CBW, data
    // and CSW all pass and the CSW resets the state to 0, so data after it is dropped until the
    // next CBW.
    std::uint8_t& state = m_settings.FilterCbwCswState;
    switch (decode::ClassifyBulkOnly(record, m_device, m_settings.FilterLunOnly == 1, m_settings.FilterLun)) {
        case decode::BulkOnlyKind::Cbw:
            state = 1;
            return true;
        case decode::BulkOnlyKind::CbwOfOtherLun:
            state = 0;
            return false;
        case decode::BulkOnlyKind::Csw: {
            const bool inTransaction = state == 1;
            state = 0;
            return inTransaction;
        }
        case decode::BulkOnlyKind::Neither:
            return state == 1;
    }
    return false;
}

}  // namespace tenrec::document
