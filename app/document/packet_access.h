#pragma once
// A list row as a record: the index entry of the row, its record in the mapped data file,
// and what follows from one record (its mark, the other half of its transfer).

#include <cstdint>
#include <optional>
#include <span>

#include "app/document/application_flags.h"
#include "app/document/capture_info.h"
#include "app/document/packet_index.h"
#include "app/document/packet_sweep.h"
#include "app/document/record_mapper.h"

namespace tenrec::document {

/// A record is usable for decoding when it is valid and holds at least this much.
inline constexpr std::uint32_t kUsableRecordSize = 68;

/// The packet of a list row.
struct Packet {
    /// The record, RecordSize bytes (fewer only at the end of the stream); empty when the row
    /// has none or it is unusable. Points into the data file: changes are changes of the file.
    std::span<std::uint8_t> record;
    /// The packet number, whenever the row's index entry could be read.
    std::optional<std::uint32_t> packetNumber;

    [[nodiscard]] bool Found() const noexcept { return !record.empty(); }
};

/// The packet of a list row read by a sweep: a copy of the record, valid until the sweep's
/// next read, so that changes to it go nowhere.
struct SweptPacket {
    std::span<const std::uint8_t> record;
    std::optional<std::uint32_t> packetNumber;

    [[nodiscard]] bool Found() const noexcept { return !record.empty(); }
};

class PacketAccess {
public:
    PacketAccess(const RecordMapper& mapper, PacketIndex& index, const CaptureInfo& info,
                 const ApplicationFlags& flags) noexcept
        : m_mapper(mapper), m_index(index), m_info(info), m_flags(flags) {}

    /// Rows of the list: the listed count, 0 while an analysis runs.
    [[nodiscard]] std::uint32_t RowCount() const noexcept;

    /// The packet of row `listIndex` read through `slot`. Nothing while an analysis runs, for
    /// a row at or beyond the row count, or when the entry does not lead to a record that
    /// starts "ZEB?" or "ZEB!", is valid and has 44 <= RecordSize <= MaxRecordSize.
    [[nodiscard]] Packet GetPacket(std::uint32_t listIndex, ViewSlot slot);

    /// The packet of row `listIndex` as GetPacket finds it, read through `sweep` instead of a
    /// view: for walks through the rows in order.
    [[nodiscard]] SweptPacket ReadPacket(std::uint32_t listIndex, PacketSweep& sweep);

    /// Inverts RECORD_MARKED of the row's record when it is usable and the data file can be
    /// changed (not opened in place); whether it did.
    bool ToggleMark(std::uint32_t listIndex, ViewSlot slot = ViewSlot::Selection);

    /// The row of the other half of the row's transfer: from a request the next listed
    /// completion with its SequenceNo, from a completion the previous listed request with
    /// it. Nothing when the row's record is not usable, when a row on the way cannot be
    /// read, or at the first or last row.
    [[nodiscard]] std::optional<std::uint32_t> FindCorrespondingPacket(std::uint32_t listIndex);

private:
    /// The index entry of a row that may lead to a record; sets `packetNumber` whenever the
    /// entry could be read.
    [[nodiscard]] std::optional<IndexEntry> RecordEntry(std::uint32_t listIndex,
                                                        std::optional<std::uint32_t>& packetNumber);

    /// RecordEntry for a sweep: the entry comes from the sweep's run of entries, read anew
    /// when the row is outside it or the index has changed since.
    [[nodiscard]] std::optional<IndexEntry> SweptEntry(std::uint32_t listIndex, PacketSweep& sweep,
                                                       std::optional<std::uint32_t>& packetNumber);

    const RecordMapper& m_mapper;
    PacketIndex& m_index;
    const CaptureInfo& m_info;
    const ApplicationFlags& m_flags;
};

/// Whether `record` is valid and at least kUsableRecordSize bytes (as stored and as present).
[[nodiscard]] bool IsUsableRecord(std::span<const std::uint8_t> record) noexcept;

}  // namespace tenrec::document
