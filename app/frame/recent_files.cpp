/*
 * Keeps the File menu's recent paths in one vector, newest at index 0. Add and Assign both keep it
 * free of repeats, compared through SamePath, and no longer than kMaxEntries.
 */
#include "app/frame/recent_files.h"

#include <algorithm>

namespace tenrec::frame {
namespace {

// "/a/./b" and "/a/b" are one file on the list.
bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

void RecentFiles::Add(const std::filesystem::path& path) {
    if (path.empty()) return;
    // Removing first turns a re-add into a move. With A B C D listed, adding C gives C A B D, and
    // adding E to A B C D gives E A B C after the resize.
    Remove(path);
    m_entries.insert(m_entries.begin(), path);
    if (m_entries.size() > kMaxEntries) m_entries.resize(kMaxEntries);
}

void RecentFiles::Remove(const std::filesystem::path& path) {
    std::erase_if(m_entries, [&](const std::filesystem::path& entry) { return SamePath(entry, path); });
}

void RecentFiles::Assign(std::span<const std::filesystem::path> entries) {
    m_entries.clear();
    for (const auto& entry : entries) {
        if (m_entries.size() == kMaxEntries) break;
        if (entry.empty()) continue;
        const bool listed = std::any_of(m_entries.begin(), m_entries.end(),
                                        [&](const std::filesystem::path& e) { return SamePath(e, entry); });
        if (!listed) m_entries.push_back(entry);
    }
}

}  // namespace tenrec::frame
