#include "app/document/packet_access.h"

#include <cstring>

#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::document {
namespace {

using protocol::LoadLe;

std::uint16_t FlagsOf(std::span<const std::uint8_t> record) noexcept {
    return LoadLe<std::uint16_t>(record.data() + protocol::kFlagsOffset);
}

std::uint32_t SequenceNoOf(std::span<const std::uint8_t> record) noexcept {
    return LoadLe<std::uint32_t>(record.data() + offsetof(protocol::PacketHeader, SequenceNo));
}

bool HasRecordSignature(const std::uint8_t* at) noexcept {
    return std::memcmp(at, protocol::kRequestSignature.data(), 4) == 0 ||
           std::memcmp(at, protocol::kCompletionSignature.data(), 4) == 0;
}

}  // namespace

bool IsUsableRecord(std::span<const std::uint8_t> record) noexcept {
    if (record.size() < kUsableRecordSize) return false;
    return (FlagsOf(record) & protocol::RECORD_VALID) != 0 &&
           LoadLe<std::uint32_t>(record.data() + protocol::kRecordSizeOffset) >= kUsableRecordSize;
}

std::uint32_t PacketAccess::RowCount() const noexcept {
    if (m_flags.analysisRunning.load(std::memory_order_acquire)) return 0;
    return m_index.ListedCount();
}

Packet PacketAccess::GetPacket(std::uint32_t listIndex, ViewSlot slot) {
    Packet packet;
    if (listIndex >= RowCount()) return packet;
    const std::optional<IndexEntry> entry = m_index.Entry(listIndex);
    if (!entry) return packet;
    packet.packetNumber = entry->packetNumber;
    if (entry->offset == kNoIndexEntry || entry->offset > m_mapper.StreamLength()) return packet;

    const std::span<std::uint8_t> header =
        m_mapper.MapRecord(entry->offset, protocol::kPacketHeaderSize, slot);
    if (header.size() < protocol::kPacketHeaderSize || !HasRecordSignature(header.data()) ||
        (FlagsOf(header) & protocol::RECORD_VALID) == 0) {
        return packet;
    }
    const auto recordSize = LoadLe<std::uint32_t>(header.data() + protocol::kRecordSizeOffset);
    if (recordSize < protocol::kPacketHeaderSize || recordSize > m_info.maxRecordSize) return packet;
    packet.record = m_mapper.MapRecord(entry->offset, recordSize, slot);
    return packet;
}

bool PacketAccess::ToggleMark(std::uint32_t listIndex, ViewSlot slot) {
    const Packet packet = GetPacket(listIndex, slot);
    if (!IsUsableRecord(packet.record)) return false;
    const auto flags = static_cast<std::uint16_t>(FlagsOf(packet.record) ^ protocol::RECORD_MARKED);
    protocol::StoreLe<std::uint16_t>(packet.record.data() + protocol::kFlagsOffset, flags);
    return true;
}

std::optional<std::uint32_t> PacketAccess::FindCorrespondingPacket(std::uint32_t listIndex) {
    const Packet selected = GetPacket(listIndex, ViewSlot::Search);
    if (!IsUsableRecord(selected.record)) return std::nullopt;
    const std::uint32_t sequenceNo = SequenceNoOf(selected.record);
    const std::uint16_t flags = FlagsOf(selected.record);
    const bool fromRequest = (flags & protocol::RECORD_REQUEST) != 0;
    if (!fromRequest && (flags & protocol::RECORD_COMPLETION) == 0) return std::nullopt;
    const std::uint16_t wantedSide = fromRequest ? protocol::RECORD_COMPLETION : protocol::RECORD_REQUEST;

    const std::uint32_t rows = RowCount();
    std::uint32_t row = listIndex;
    while (fromRequest ? row + 1 < rows : row > 0) {
        row = fromRequest ? row + 1 : row - 1;
        const Packet candidate = GetPacket(row, ViewSlot::Search);
        if (!candidate.Found()) return std::nullopt;
        if (!IsUsableRecord(candidate.record)) continue;
        if ((FlagsOf(candidate.record) & wantedSide) != 0 && SequenceNoOf(candidate.record) == sequenceNo) {
            return row;
        }
    }
    return std::nullopt;
}

}  // namespace tenrec::document
