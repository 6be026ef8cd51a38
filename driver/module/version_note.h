#pragma once
// The product version of the driver module, readable from the installed file without
// loading it. The module carries one ELF note in the section ".note.tenrec.version":
//
//   u32 namesz = 7, u32 descsz, u32 type = 1, "Tenrec\0" padded to 8 bytes,
//   desc: NUL-terminated UTF-8 strings "Key=Value", padded with NULs to 4 bytes.
//
// The keys stand for the fields of a version resource: "Translation" (language and
// code page as eight hex digits, "040904b0"), then "ProductVersion", "FileVersion",
// "ProductName" and "FileDescription". A reader takes the section by name, checks
// the note's name and type, and splits the strings at the first '='.

#include <cstdint>

namespace tenrec::driver {

inline constexpr const char* kVersionNoteSection = ".note.tenrec.version";
inline constexpr const char* kVersionNoteName = "Tenrec";
inline constexpr std::uint32_t kVersionNoteType = 1;

/// The version the module declares; the same four numbers IOCTL_ZEB_GET_DRIVER_VERSION answers.
inline constexpr const char* kDriverProductVersion = "0.5.1.1";

}  // namespace tenrec::driver
