#include "app/document/view_residency.h"

#include <sys/mman.h>
#include <unistd.h>

namespace tenrec::document {

void ReleaseResidentPages(std::span<const std::uint8_t> range) noexcept {
    if (range.empty()) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Only pages wholly inside the range: a neighbour's bytes on a shared page stay mapped.
    const auto first = reinterpret_cast<std::uintptr_t>(range.data());
    const std::uintptr_t start = (first + page - 1) / page * page;
    const std::uintptr_t end = (first + range.size()) / page * page;
    if (end <= start) return;
    // On a shared file mapping this only unmaps: modified pages stay in the file cache and
    // are written back as usual.
    static_cast<void>(::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED));
}

}  // namespace tenrec::document
