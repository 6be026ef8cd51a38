/*
 * Formats into a 128-byte stack buffer first and, when the text is longer, formats again into a
 * string of exactly that length with a fresh va_list.
 */
#include "app/detail_panes/pane_text.h"

#include <cstdarg>
#include <cstdio>

namespace tenrec::detail_panes {

std::string Format(const char* format, ...) {
    char small[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n), '\0');
    va_start(args, format);
    // The size plus one lets vsnprintf write its terminating NUL into the string's own terminator
    // slot.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

}  // namespace tenrec::detail_panes
