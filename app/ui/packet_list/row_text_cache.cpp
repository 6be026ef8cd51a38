/*
 * Looks up and claims slots of the direct-mapped row text cache; a slot answers only when its
 * generation, row and flags all match.
 */
#include "app/ui/packet_list/row_text_cache.h"

namespace tenrec::ui {

const RowTexts* RowTextCache::Find(std::uint32_t row, std::uint64_t generation,
                                   std::uint16_t flags) const noexcept {
    const Slot& slot = m_slots[row % kSlots];
    // Rows 44 and 300 share slot 44, so the row check tells them apart.
    if (slot.generation != generation || slot.row != row || slot.flags != flags) return nullptr;
    return &slot.texts;
}

RowTexts& RowTextCache::Claim(std::uint32_t row, std::uint64_t generation, std::uint16_t flags) noexcept {
    // Overwrites whatever row held the slot.
    Slot& slot = m_slots[row % kSlots];
    slot.generation = generation;
    slot.row = row;
    slot.flags = flags;
    return slot.texts;
}

}  // namespace tenrec::ui
