/*
 * Binds PacketRows to the document. Records come from a sweep through the one buffer held in
 * m_sweep, packet numbers come from list entries, and ContextOf copies the capture's layout and
 * setup settings.
 */
#include "app/navigation/packet_rows.h"

#include "app/document/tenrec_doc.h"

namespace tenrec::navigation {

std::uint32_t DocumentRows::RowCount() const { return m_doc.RowCount(); }

std::span<const std::uint8_t> DocumentRows::Record(std::uint32_t row) {
    // The span points into m_sweep, so it lasts only until the next Record call.
    return m_doc.SweepPacket(row, m_sweep).record;
}

std::optional<std::uint32_t> DocumentRows::PacketNumber(std::uint32_t row) {
    const auto entry = m_doc.ListEntry(row);
    if (!entry) return std::nullopt;
    return entry->packetNumber;
}

SearchContext ContextOf(const document::CTenrecDoc& doc, bool monitoringLive) noexcept {
    const auto& info = doc.Info();
    return SearchContext{
        .monitoringLive = monitoringLive,
        .layout = info.x64Layout ? decode::UrbLayout::Bits64 : decode::UrbLayout::Bits32,
        .inferSetupPacket = info.settings.Monitor.InferSetupPacket != 0,
        .setupOnRequest = info.settings.Monitor.SetupOnRequest != 0,
    };
}

}  // namespace tenrec::navigation
