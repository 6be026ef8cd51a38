#include "app/document/packet_sweep.h"

#include <algorithm>

#include "app/document/record_mapper.h"

namespace tenrec::document {

std::span<const std::uint8_t> PacketSweep::Bytes(const RecordMapper& mapper, std::uint64_t offset,
                                                 std::size_t length) {
    const std::uint64_t streamLength = mapper.StreamLength();
    if (offset >= streamLength) return {};
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, streamLength - offset));
    if (length > kLargestBuffered) return mapper.MapRecord(offset, length, ViewSlot::Search);

    const bool backwards = offset < m_lastOffset;
    m_lastOffset = offset;
    const bool inside =
        m_generation == mapper.Generation() && offset >= m_base && offset + length <= m_base + m_filled;
    if (!inside) {
        if (m_buffer.size() < std::max(kBufferSize, length)) m_buffer.resize(std::max(kBufferSize, length));
        std::uint64_t start = offset;
        if (backwards) {
            // A backward walk reads the buffer's worth ending a little past this range, so
            // that the record whose header was asked for is inside too.
            const std::uint64_t end =
                std::min<std::uint64_t>(streamLength, offset + std::max(length, m_buffer.size() / 4));
            start = end > m_buffer.size() ? end - m_buffer.size() : 0;
        }
        if (!Fill(mapper, start) || offset + length > m_base + m_filled) return {};
    }
    return {m_buffer.data() + (offset - m_base), length};
}

bool PacketSweep::Fill(const RecordMapper& mapper, std::uint64_t start) {
    m_generation = mapper.Generation();
    m_base = start;
    m_filled = mapper.ReadStream(start, m_buffer);
    m_bytesRead += m_filled;
    // A file read after the generation was taken may hold newer bytes, never older ones.
    return m_filled != 0;
}

}  // namespace tenrec::document
