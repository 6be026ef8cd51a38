/*
 * Reads the platform's local clock and copies each field, day of week included, into the stored
 * layout.
 */
#include "app/common/local_time.h"

#include "platform/win32/system_info.h"

namespace tenrec::common {

protocol::SystemTime LocalTimeNow() noexcept {
    const auto t = win32::GetLocalTime();
    return {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace tenrec::common
