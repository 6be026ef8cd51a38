#include "app/document/view_residency.h"

#include "platform/win32/memory_advice.h"

namespace tenrec::document {

void ReleaseResidentPages(std::span<const std::uint8_t> range) noexcept {
    // On the shared file mapping this only unmaps: modified pages stay in the file cache and
    // are written back as usual.
    static_cast<void>(win32::DiscardVirtualMemory(range));
}

}  // namespace tenrec::document
