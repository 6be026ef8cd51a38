#pragma once
// The criteria of the last searches, one set for the whole program: every search dialog
// starts from it and writes it back, and F3 / Ctrl+F3 repeat from it. Never stored on disk.

#include <array>
#include <cstdint>

namespace tenrec::navigation {

/// What a search looks for. The numbers are the ones the last-kind field has always held.
enum class SearchKind : std::uint8_t {
    None = 0,
    SequenceNo = 2,
    Data = 3,
    UrbStatus = 4,
    UrbFunction = 5,
    Mark = 6,
    Endpoint = 7,
    TransferLength = 8,
    SetupPacket = 9,
    Cbw = 10,
    Csw = 11,
    CbwOrCsw = 12,
    CbwWithCdb = 13,
    CswWithError = 14,
};

/// The kind with number `code`, None for numbers outside 2..14.
[[nodiscard]] constexpr SearchKind SearchKindFromCode(unsigned code) noexcept {
    return code >= 2 && code <= 14 ? static_cast<SearchKind>(code) : SearchKind::None;
}

enum class Direction : std::uint8_t { Next = 0, Previous = 1 };

/// Packet side choices (request records, completion records, both).
inline constexpr std::uint8_t kSideRequest = 1;
inline constexpr std::uint8_t kSideCompletion = 2;
inline constexpr std::uint8_t kSideBoth = 3;

/// Data direction choices (IN only, OUT only, both; 0 means both too).
inline constexpr std::uint8_t kDataIn = 1;
inline constexpr std::uint8_t kDataOut = 2;
inline constexpr std::uint8_t kDataBoth = 3;

/// Transfer length relations: equal, at most, at least.
inline constexpr std::uint8_t kRelationEqual = 4;
inline constexpr std::uint8_t kRelationAtMost = 5;
inline constexpr std::uint8_t kRelationAtLeast = 6;

/// Length value that matches any length (only the direction counts).
inline constexpr std::uint32_t kAnyLength = 0xFFFFFFFF;

inline constexpr std::size_t kPatternCapacity = 16;

struct SearchState {
    SearchKind lastKind = SearchKind::None;
    Direction direction = Direction::Next;
    /// Where the last data search matched inside the selected packet; -1: nowhere yet, so the
    /// next data search starts at the packet's first (or, backwards, last) byte.
    std::int32_t dataOffset = -1;
    std::uint8_t dataLength = 1;  // 1..16
    std::array<std::uint8_t, kPatternCapacity> dataPattern{};
    std::uint8_t dataDirection = 0;
    std::uint8_t lengthRelation = kRelationEqual;
    std::uint32_t lengthValue = 31;
    std::uint32_t statusValue = 0;
    std::uint8_t allErrors = 1;
    std::uint16_t functionValue = 0;
    std::uint8_t packetSide = kSideBoth;
    std::uint8_t endpoint = 0;
    std::array<std::uint8_t, kPatternCapacity> commandBlock{};
    std::array<std::uint8_t, kPatternCapacity> commandBlockMask = MaskOnes();
    std::uint8_t commandBlockLength = 6;  // 1..16
    std::uint32_t sequenceNo = 1;
    std::array<std::uint8_t, 8> setupValue{};
    std::array<std::uint8_t, 8> setupMask{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

private:
    static constexpr std::array<std::uint8_t, kPatternCapacity> MaskOnes() noexcept {
        std::array<std::uint8_t, kPatternCapacity> ones{};
        ones.fill(0xFF);
        return ones;
    }
};

}  // namespace tenrec::navigation
