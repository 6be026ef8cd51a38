#pragma once
// A private folder for the fuzz targets that go through files: made once per process under
// TMPDIR and removed at exit.

#include <cstddef>
#include <filesystem>

namespace tenrec::fuzz {

/// The folder; the process ends when it cannot be made.
[[nodiscard]] const std::filesystem::path& FuzzTempFolder();

/// Writes `bytes` to `path`; false when that fails.
[[nodiscard]] bool WriteFile(const std::filesystem::path& path, const void* bytes, std::size_t size);

}  // namespace tenrec::fuzz
