#pragma once
// The recent-file list of the File menu: at most four captures, newest first, kept in the
// application profile.

#include <filesystem>
#include <span>
#include <vector>

namespace tenrec::frame {

class RecentFiles {
public:
    static constexpr std::size_t kMaxEntries = 4;

    /// Puts `path` first (moving it up when it is listed already), dropping the oldest beyond four.
    void Add(const std::filesystem::path& path);
    /// Takes `path` off the list (a file that no longer opens).
    void Remove(const std::filesystem::path& path);
    /// Replaces the list with `entries`, newest first, as the profile stored it: empty entries
    /// and repeats are skipped and at most four are kept.
    void Assign(std::span<const std::filesystem::path> entries);
    [[nodiscard]] const std::vector<std::filesystem::path>& Entries() const noexcept { return m_entries; }

private:
    std::vector<std::filesystem::path> m_entries;
};

}  // namespace tenrec::frame
