#pragma once
// One fuzz target's seed folder: emptied when made, then filled file by file.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tenrec::fuzz::seeds {

class SeedFolder {
public:
    /// `root`/`target`, emptied. Throws std::filesystem::filesystem_error when it cannot be made.
    SeedFolder(const std::filesystem::path& root, std::string_view target);

    /// Writes one seed; throws std::runtime_error when it cannot.
    void Write(std::string_view name, std::span<const std::uint8_t> bytes);

    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return m_path; }
    [[nodiscard]] std::size_t Count() const noexcept { return m_count; }

private:
    std::filesystem::path m_path;
    std::size_t m_count = 0;
};

/// The bytes of a file; empty when it cannot be read.
[[nodiscard]] std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace tenrec::fuzz::seeds
