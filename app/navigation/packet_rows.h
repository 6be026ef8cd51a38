#pragma once
// The list rows a search walks, as records. The document gives them through its search view;
// tests give them from memory.

#include <cstdint>
#include <optional>
#include <span>

#include "app/decode/urb_layout.h"
#include "app/document/packet_sweep.h"

namespace tenrec::document {
class CTenrecDoc;
}

namespace tenrec::navigation {

class PacketRows {
public:
    virtual ~PacketRows() = default;
    [[nodiscard]] virtual std::uint32_t RowCount() const = 0;
    /// The record of `row`, empty when there is none (beyond the rows, or unreadable). Valid
    /// until the next call.
    [[nodiscard]] virtual std::span<const std::uint8_t> Record(std::uint32_t row) = 0;
    /// The packet number of `row`, when its index entry can be read.
    [[nodiscard]] virtual std::optional<std::uint32_t> PacketNumber(std::uint32_t row) = 0;
};

/// The rows of the document's list, read as a sweep: in row order through one buffer.
class DocumentRows final : public PacketRows {
public:
    explicit DocumentRows(document::CTenrecDoc& doc) noexcept : m_doc(doc) {}
    [[nodiscard]] std::uint32_t RowCount() const override;
    [[nodiscard]] std::span<const std::uint8_t> Record(std::uint32_t row) override;
    [[nodiscard]] std::optional<std::uint32_t> PacketNumber(std::uint32_t row) override;

private:
    document::CTenrecDoc& m_doc;
    document::PacketSweep m_sweep;
};

/// What of the capture's settings and the window's state the searches need.
struct SearchContext {
    bool monitoringLive = false;
    decode::UrbLayout layout = decode::UrbLayout::Bits64;
    bool inferSetupPacket = false;
    bool setupOnRequest = false;
};

/// The context of the document's open capture.
[[nodiscard]] SearchContext ContextOf(const document::CTenrecDoc& doc, bool monitoringLive) noexcept;

}  // namespace tenrec::navigation
