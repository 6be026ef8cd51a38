#pragma once
// The product version of the driver module, readable from the installed file without
// loading it. The module carries one ELF note in the section ".note.tenrec.version":
//
//   u32 namesz = 7, u32 descsz, u32 type = 1, "Tenrec\0" padded to 8 bytes,
//   desc: "TenrecVersionInfo:ProductVersion=" + the version + NUL, padded to 4 bytes.
//
// The description is the marker the application's file version reader looks for in any
// file (platform/win32 GetFileProductVersion), so the same bytes serve a reader that
// walks the ELF sections and one that only scans the file.

#include <cstdint>

namespace tenrec::driver {

inline constexpr const char* kVersionNoteSection = ".note.tenrec.version";
inline constexpr const char* kVersionNoteName = "Tenrec";
inline constexpr std::uint32_t kVersionNoteType = 1;
inline constexpr const char* kVersionMarker = "TenrecVersionInfo:ProductVersion=";

/// The version the module declares; the same four numbers IOCTL_ZEB_GET_DRIVER_VERSION answers.
inline constexpr const char* kDriverProductVersion = "0.5.1.1";

}  // namespace tenrec::driver
