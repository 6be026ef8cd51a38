#pragma once
// The panes' own copy of the selected record, so that nothing they show points into a view
// of the data file that a later mapping, a failed mapping or a close can take away.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/decode/record_view.h"

namespace tenrec::detail_panes {

class RecordCopy {
public:
    RecordCopy() = default;
    /// Copies at most `maxBytes` of `record` (the record is then seen as cut there).
    RecordCopy(std::span<const std::uint8_t> record, std::size_t maxBytes);

    [[nodiscard]] bool Empty() const noexcept { return !m_view; }
    /// The view of the copy; nothing when it is empty or shorter than a record header.
    [[nodiscard]] const std::optional<decode::RecordView>& View() const noexcept { return m_view; }

    RecordCopy(const RecordCopy&) = delete;
    RecordCopy& operator=(const RecordCopy&) = delete;
    RecordCopy(RecordCopy&& other) noexcept;
    RecordCopy& operator=(RecordCopy&& other) noexcept;

private:
    std::vector<std::uint8_t> m_bytes;
    std::optional<decode::RecordView> m_view;
};

/// Most bytes the panes copy of a record: the data limit of the capture plus room for the
/// header, the URB copy and the trailer.
[[nodiscard]] std::size_t RecordCopyLimit(std::uint32_t dataLogSize) noexcept;

}  // namespace tenrec::detail_panes
