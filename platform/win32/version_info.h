#pragma once
// File version information. A program or driver file carries its "ProductVersion"
// as an embedded marker instead of a version resource: the bytes
// "TenrecVersionInfo:ProductVersion=" followed by the version text and a NUL
// (TENREC_EMBED_PRODUCT_VERSION puts one into a binary).

#include <filesystem>
#include <optional>
#include <string>

namespace tenrec::win32 {

/// Puts `text` (a string literal) into the binary as its product version.
#define TENREC_EMBED_PRODUCT_VERSION(text)                               \
    extern "C" [[gnu::used]] const char tenrecEmbeddedProductVersion[] = \
        "TenrecVersionInfo:ProductVersion=" text

/// The running program's "ProductVersion" (compiled in).
[[nodiscard]] std::string GetModuleProductVersion();

/// The "ProductVersion" embedded in the file at `path`: nullopt with ERROR_FILE_NOT_FOUND
/// (or the open error) when the file cannot be read, with ERROR_RESOURCE_TYPE_NOT_FOUND
/// when it carries no version. Only the first 64 MiB are searched.
[[nodiscard]] std::optional<std::string> GetFileProductVersion(const std::filesystem::path& path);

}  // namespace tenrec::win32
