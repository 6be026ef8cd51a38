#pragma once
// The medium behind a SCSI logical unit: fixed-size blocks kept sparse, in memory
// (only written blocks take room) or in a sparse backing file.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace tenrec::usbsim {

class BlockStore {
public:
    /// A store of `blocks` blocks of `blockSize` bytes; in memory when `backing` is empty.
    BlockStore(std::uint64_t blocks, std::uint32_t blockSize, const std::filesystem::path& backing);
    ~BlockStore();
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;

    [[nodiscard]] std::uint64_t Blocks() const noexcept { return m_blocks; }
    [[nodiscard]] std::uint32_t BlockSize() const noexcept { return m_blockSize; }
    /// Reads or writes whole blocks; false on an I/O error of the backing file. The caller
    /// checks the range.
    bool Read(std::uint64_t lba, std::span<std::uint8_t> out);
    bool Write(std::uint64_t lba, std::span<const std::uint8_t> in);
    bool Flush();

private:
    std::uint64_t m_blocks;
    std::uint32_t m_blockSize;
    int m_fd = -1;
    std::mutex m_mutex;  // guards m_memory
    std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> m_memory;
};

}  // namespace tenrec::usbsim
