/*
 * Holds a private byte copy of a record and a RecordView over those bytes. Because the view is
 * built from the copied vector, the moves hand the vector's heap block over intact rather than
 * rebuilding the view.
 */
#include "app/detail_panes/record_copy.h"

#include <algorithm>
#include <utility>

#include "app/document/capture_info.h"

namespace tenrec::detail_panes {

RecordCopy::RecordCopy(std::span<const std::uint8_t> record, std::size_t maxBytes)
    : m_bytes(record.begin(),
              record.begin() + static_cast<std::ptrdiff_t>(std::min(record.size(), maxBytes))),
      m_view(decode::RecordView::FromBytes(m_bytes)) {}

// The view points into the vector's heap block, which a move hands over unchanged.
RecordCopy::RecordCopy(RecordCopy&& other) noexcept
    : m_bytes(std::move(other.m_bytes)), m_view(std::exchange(other.m_view, std::nullopt)) {}

RecordCopy& RecordCopy::operator=(RecordCopy&& other) noexcept {
    m_bytes = std::move(other.m_bytes);
    // The moved-from object is left with no view, so it reads as Empty.
    m_view = std::exchange(other.m_view, std::nullopt);
    return *this;
}

std::size_t RecordCopyLimit(std::uint32_t dataLogSize) noexcept {
    // The 32-bit limit is widened to size_t before the allowance is added.
    return static_cast<std::size_t>(dataLogSize) + document::kRecordSizeAllowance;
}

}  // namespace tenrec::detail_panes
