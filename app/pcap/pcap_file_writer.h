#pragma once
// A classic pcap file (microsecond time stamps, little-endian) written packet by packet
// through the exports' buffered output file, beside its target: Close puts it in the target's
// place, and a failure leaves the target as it was.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "app/export_common/export_file.h"
#include "app/pcap/capture_clock.h"

namespace tenrec::pcap {

class PcapFileWriter {
public:
    /// Creates the file that is to replace `path` and writes the file header; the failure when it cannot.
    /// A create that succeeds but whose header cannot be written reports through Write's error.
    [[nodiscard]] std::optional<exporting::CreateFailure> Create(const std::filesystem::path& path,
                                                                 std::uint32_t linkType,
                                                                 std::uint32_t snapLen);
    /// Writes one packet: its record header and `bytes`; `originalLength` is the length on the
    /// wire (at least bytes.size()). False when the system refuses.
    [[nodiscard]] bool WritePacket(PcapTimeStamp time, std::span<const std::uint8_t> bytes,
                                   std::uint32_t originalLength);
    /// Flushes, closes and puts the file in place; false (the target as it was) when that fails
    /// or the file header could not be written.
    [[nodiscard]] bool Close() { return m_file.Close() && m_headerWritten; }
    /// The output file, for the export's error messages.
    [[nodiscard]] const exporting::ExportFile& File() const noexcept { return m_file; }

private:
    exporting::ExportFile m_file;
    bool m_headerWritten = false;
};

}  // namespace tenrec::pcap
