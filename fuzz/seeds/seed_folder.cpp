/*
 * Creates a fuzz target's seed folder, erasing whatever was there, and writes each seed as a
 * binary file while counting the files written.
 */
#include "fuzz/seeds/seed_folder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tenrec::fuzz::seeds {

SeedFolder::SeedFolder(const std::filesystem::path& root, std::string_view target) : m_path(root / target) {
    // Removing first keeps seeds from an earlier run out of the new corpus.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

void SeedFolder::Write(std::string_view name, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path path = m_path / std::string(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The check comes after close so a failed flush is also caught. m_count rises only for seeds
    // that were written.
    if (!out) throw std::runtime_error("cannot write " + path.string());
    ++m_count;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An unopenable file leaves the stream failed, so the range is empty and an empty string is
    // returned.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tenrec::fuzz::seeds
