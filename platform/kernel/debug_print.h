#pragma once
// DbgPrint: diagnostic traces of the driver, at most 512 characters each. They
// go to a sink set by the host, else to stderr when TENREC_KERNEL_DEBUG is set,
// else nowhere. Wide-string conversions are not supported: trace narrow text.

#include <functional>
#include <string_view>

#include "platform/kernel/types.h"

namespace tenrec::kernel {

inline constexpr std::size_t kMaxDebugPrintChars = 512;

ULONG DbgPrint(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

/// Receives every trace (from any thread); an empty function restores the default.
void SetDebugPrintSink(std::function<void(std::string_view)> sink);

}  // namespace tenrec::kernel
