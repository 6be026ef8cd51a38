#include "platform/win32/memory_advice.h"

#include <sys/mman.h>
#include <unistd.h>

namespace tenrec::win32 {

bool DiscardVirtualMemory(std::span<const std::uint8_t> range) noexcept {
    if (range.empty()) return true;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Only pages wholly inside the range: a neighbour's bytes on a shared page stay mapped.
    const auto first = reinterpret_cast<std::uintptr_t>(range.data());
    const std::uintptr_t start = (first + page - 1) / page * page;
    const std::uintptr_t end = (first + range.size()) / page * page;
    if (end <= start) return true;
    return ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0;
}

}  // namespace tenrec::win32
