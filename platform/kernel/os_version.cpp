/*
 * Fills the caller's RTL_OSVERSIONINFOW with fixed values: 10.0, build 19045, on
 * VER_PLATFORM_WIN32_NT. The size field is checked first, so a wrong-sized structure is left
 * untouched. The whole structure is zeroed, so szCSDVersion comes back empty.
 */
#include "platform/kernel/os_version.h"

#include <cstring>

#include "platform/kernel/ntstatus.h"

namespace tenrec::kernel {

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW versionInformation) noexcept {
    if (versionInformation->dwOSVersionInfoSize != sizeof(RTL_OSVERSIONINFOW)) {
        return STATUS_INVALID_PARAMETER;
    }
    std::memset(versionInformation, 0, sizeof(RTL_OSVERSIONINFOW));
    versionInformation->dwOSVersionInfoSize = sizeof(RTL_OSVERSIONINFOW);
    versionInformation->dwMajorVersion = 10;
    versionInformation->dwMinorVersion = 0;
    versionInformation->dwBuildNumber = 19045;
    versionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return STATUS_SUCCESS;
}

}  // namespace tenrec::kernel
