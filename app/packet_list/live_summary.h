#pragma once
// LiveSummary: the 77 bytes the live list keeps of each record captured while monitoring,
// enough to draw every column without the record.
#include <array>
#include <cstddef>
#include <cstdint>

#include "app/decode/record_view.h"
#include "app/packet_list/text_context.h"

namespace tenrec::packet_list {

inline constexpr std::size_t kLiveKeptDataBytes = 32;

#pragma pack(push, 1)
struct LiveSummary {
    std::uint16_t Flags;
    std::uint32_t SummaryNo;  // summaries stored before this one since monitoring started
    std::uint32_t SequenceNo;
    std::uint8_t EndpointAddress;
    std::uint8_t PipeType;
    std::uint32_t ConfigValue;
    std::uint32_t UrbFunction;  // zero-extended
    std::uint32_t UrbStatus;
    std::uint64_t TimeStamp;
    std::array<std::uint8_t, 8> SetupBytes;  // zero unless the row shows a setup packet
    std::uint32_t TransferBufferLength;
    std::uint8_t KeptDataLength;  // min(DataLength, 32)
    std::array<std::uint8_t, kLiveKeptDataBytes> KeptData;
};
#pragma pack(pop)
static_assert(sizeof(LiveSummary) == 77);
static_assert(offsetof(LiveSummary, SummaryNo) == 2);
static_assert(offsetof(LiveSummary, SequenceNo) == 6);
static_assert(offsetof(LiveSummary, EndpointAddress) == 10);
static_assert(offsetof(LiveSummary, PipeType) == 11);
static_assert(offsetof(LiveSummary, ConfigValue) == 12);
static_assert(offsetof(LiveSummary, UrbFunction) == 16);
static_assert(offsetof(LiveSummary, UrbStatus) == 20);
static_assert(offsetof(LiveSummary, TimeStamp) == 24);
static_assert(offsetof(LiveSummary, SetupBytes) == 32);
static_assert(offsetof(LiveSummary, TransferBufferLength) == 40);
static_assert(offsetof(LiveSummary, KeptDataLength) == 44);
static_assert(offsetof(LiveSummary, KeptData) == 45);

/// The summary of `record`. Fields the record's URB copy does not hold read as zero. The
/// setup bytes are those of BuildSetupPacket when the flags have RECORD_SETUP and the row
/// shows setup packets (completions always, requests with SetupOnRequest).
[[nodiscard]] LiveSummary BuildLiveSummary(const decode::RecordView& record, std::uint32_t summaryNo,
                                           const ListTextContext& context) noexcept;

}  // namespace tenrec::packet_list
