#pragma once
// The layout of the navigation fuzz target's input, shared with its seed writer: what to run
// and from where, the whole search state, then the list rows as records.
//
//   u8 options (bit 0: 32-bit URB layout, 1: infer setup packets, 2: setup on requests)
//   u8 command (2..14: a search of that kind, 15: jump to packet number, 16: trigger,
//      17: corresponding packet, 18: corresponding CBW/CSW, 19: CBW/CSW step; others wrap)
//   u8 direction (bit 0: previous), u8 repeats (F3 / Ctrl+F3 after the first run)
//   u32 selected row (0xFFFFFFFF: none; others are taken modulo the row count)
//   u32 jump target
//   the search state (WriteState / ReadState)
//   rows: u16 length, that many record bytes; u8 packet number step; until the input ends

#include <cstdint>

#include "app/navigation/search_state.h"
#include "fuzz/fuzz_input.h"

namespace tenrec::fuzz {

inline constexpr std::uint8_t kNavJumpNumber = 15;
inline constexpr std::uint8_t kNavTrigger = 16;
inline constexpr std::uint8_t kNavCorresponding = 17;
inline constexpr std::uint8_t kNavPair = 18;
inline constexpr std::uint8_t kNavStep = 19;

inline void WriteState(FuzzScript& script, const navigation::SearchState& s) {
    script.U32(static_cast<std::uint32_t>(s.dataOffset)).U8(s.dataLength).Bytes(s.dataPattern);
    script.U8(s.dataDirection).U8(s.lengthRelation).U32(s.lengthValue).U32(s.statusValue).U8(s.allErrors);
    script.U16(s.functionValue)
        .U8(s.packetSide)
        .U8(s.endpoint)
        .Bytes(s.commandBlock)
        .U8(s.commandBlockLength);
    script.U32(s.sequenceNo).Bytes(s.setupValue).Bytes(s.setupMask);
}

template <typename Array>
void ReadArray(FuzzInput& input, Array& out) {
    const auto bytes = input.Bytes(out.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = bytes[i];
}

inline navigation::SearchState ReadState(FuzzInput& input) {
    navigation::SearchState s;
    s.dataOffset = static_cast<std::int32_t>(input.U32());
    s.dataLength = input.U8();
    ReadArray(input, s.dataPattern);
    s.dataDirection = input.U8();
    s.lengthRelation = input.U8();
    s.lengthValue = input.U32();
    s.statusValue = input.U32();
    s.allErrors = input.U8();
    s.functionValue = input.U16();
    s.packetSide = input.U8();
    s.endpoint = input.U8();
    ReadArray(input, s.commandBlock);
    s.commandBlockLength = input.U8();
    s.sequenceNo = input.U32();
    ReadArray(input, s.setupValue);
    ReadArray(input, s.setupMask);
    return s;
}

}  // namespace tenrec::fuzz
