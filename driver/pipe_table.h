#pragma once
// The driver-wide pipe table: pipe handle -> endpoint address and pipe type, learned
// from completed select-configuration and select-interface URBs. Shared by every
// attached device, read on every URB without a lock, never shrinks.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace tenrec::driver {

struct PipeInfo {
    std::uint8_t endpointAddress = 0;
    std::uint8_t pipeType = 0;
};

class PipeTable {
public:
    /// 32 entries: enough for every pipe of the devices one host usually attaches; the
    /// 33rd distinct handle is not entered and its URBs carry no endpoint information.
    static constexpr std::uint32_t kEntries = 32;

    /// The first entry whose handle equals `handle`. A null handle is never found.
    [[nodiscard]] std::optional<PipeInfo> Find(std::uint64_t handle) const noexcept;

    /// Refreshes the entry of `handle` or adds one while the table has room. Null handles
    /// (pipes the bus driver did not open) are not entered. Safe against concurrent
    /// Find and Enter calls.
    void Enter(std::uint64_t handle, PipeInfo info) noexcept;

    /// Forgets every entry (driver load).
    void Clear() noexcept;

    [[nodiscard]] std::uint32_t Used() const noexcept;

private:
    static std::uint16_t Pack(PipeInfo info) noexcept {
        return static_cast<std::uint16_t>(info.endpointAddress | (info.pipeType << 8));
    }

    struct Entry {
        std::atomic<std::uint64_t> handle{0};  // published after info, with release
        std::atomic<std::uint16_t> info{0};    // endpoint address | pipe type << 8, read as one
    };
    std::array<Entry, kEntries> m_entries{};
    std::atomic<std::uint32_t> m_claimed{0};  // slots handed out, at most kEntries
};

}  // namespace tenrec::driver
