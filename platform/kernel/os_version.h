#pragma once
// RtlGetVersion. The stand-in reports a 64-bit Windows 10 (10.0, build 19045,
// VER_PLATFORM_WIN32_NT) with no service pack text.

#include "platform/kernel/types.h"

namespace tenrec::kernel {

inline constexpr ULONG VER_PLATFORM_WIN32_NT = 2;

struct RTL_OSVERSIONINFOW {
    ULONG dwOSVersionInfoSize;  // set by the caller to sizeof the structure it passes
    ULONG dwMajorVersion;
    ULONG dwMinorVersion;
    ULONG dwBuildNumber;
    ULONG dwPlatformId;
    WCHAR szCSDVersion[128];
};
using PRTL_OSVERSIONINFOW = RTL_OSVERSIONINFOW*;

/// Fills the structure; STATUS_INVALID_PARAMETER unless dwOSVersionInfoSize is its size.
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW versionInformation) noexcept;

}  // namespace tenrec::kernel
