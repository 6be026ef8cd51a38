/*
 * Holds a logical unit's blocks either in a file opened and sized to the medium at construction,
 * or, when no path is given or the file cannot be opened or sized, in a map from block number to
 * block that holds only blocks ever written. Read, Write and Flush choose their path by whether
 * m_fd is open; only the map path takes m_mutex, while the file path uses pread and pwrite at
 * offsets of lba times block size.
 */
#include "usbsim/models/block_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tenrec::usbsim {

BlockStore::BlockStore(std::uint64_t blocks, std::uint32_t blockSize, const std::filesystem::path& backing)
    : m_blocks(blocks), m_blockSize(blockSize) {
    if (backing.empty()) return;
    m_fd = ::open(backing.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A file of the medium's size that holds only what was written.
    if (m_fd >= 0 && ::ftruncate(m_fd, static_cast<off_t>(blocks * blockSize)) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

BlockStore::~BlockStore() {
    if (m_fd >= 0) ::close(m_fd);
}

bool BlockStore::Read(std::uint64_t lba, std::span<std::uint8_t> out) {
    if (m_fd >= 0) {
        // A short read counts as failure; e.g. lba 8 with 512-byte blocks starts at byte 4096.
        return ::pread(m_fd, out.data(), out.size(), static_cast<off_t>(lba * m_blockSize)) ==
               static_cast<ssize_t>(out.size());
    }
    std::lock_guard lock(m_mutex);
    // Walks a block at a time; unwritten blocks read as zeros and a partial last block copies only
    // n bytes. Example: 1024 bytes at lba 10, 512-byte blocks, reads blocks 10 and 11.
    for (std::size_t at = 0; at < out.size(); at += m_blockSize) {
        const auto found = m_memory.find(lba + at / m_blockSize);
        const std::size_t n = std::min<std::size_t>(m_blockSize, out.size() - at);
        if (found == m_memory.end()) {
            std::memset(out.data() + at, 0, n);
        } else {
            std::memcpy(out.data() + at, found->second.data(), n);
        }
    }
    return true;
}

bool BlockStore::Write(std::uint64_t lba, std::span<const std::uint8_t> in) {
    if (m_fd >= 0) {
        return ::pwrite(m_fd, in.data(), in.size(), static_cast<off_t>(lba * m_blockSize)) ==
               static_cast<ssize_t>(in.size());
    }
    std::lock_guard lock(m_mutex);
    for (std::size_t at = 0; at < in.size(); at += m_blockSize) {
        // operator[] creates a missing block and resize zero-fills it to full size, so a short
        // last write leaves a new block's tail zero and an existing block's tail unchanged.
        auto& block = m_memory[lba + at / m_blockSize];
        block.resize(m_blockSize);
        std::memcpy(block.data(), in.data() + at, std::min<std::size_t>(m_blockSize, in.size() - at));
    }
    return true;
}

// A memory-backed store has nothing to flush and reports success.
bool BlockStore::Flush() { return m_fd < 0 || ::fdatasync(m_fd) == 0; }

}  // namespace tenrec::usbsim
