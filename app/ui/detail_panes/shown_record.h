#pragma once
// The selected record as the panes hold it: their own copy, shared by the dumps and lists.
#include <cstdint>
#include <memory>

#include "app/detail_panes/record_copy.h"

namespace tenrec::ui {

struct ShownRecord {
    std::shared_ptr<const detail_panes::RecordCopy> copy;
    std::uint32_t listIndex = 0;
    std::uint32_t packetNumber = 0;

    [[nodiscard]] const decode::RecordView* View() const noexcept {
        return copy && copy->View() ? &*copy->View() : nullptr;
    }
};

}  // namespace tenrec::ui
