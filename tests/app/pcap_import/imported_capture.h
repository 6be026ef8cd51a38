#pragma once
// A capture data file read back for the import tests: the header as the document reads it
// and every record with the fields the tests compare.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/decode/record_view.h"
#include "app/decode/setup_packet.h"
#include "app/document/capture_file_header.h"

namespace tenrec::pcap_import::test {

/// One record, decoded.
struct Record {
    protocol::PacketHeader header{};
    std::uint64_t timeStamp = 0;  // header.TimeStamp, copied out: the packed field is not aligned
    std::vector<std::uint8_t> urb;
    std::vector<std::uint8_t> data;
    std::uint16_t function = 0;
    std::uint32_t status = 0;
    std::uint32_t transferFlags = 0;
    std::uint32_t urbTransferBufferLength = 0;
    decode::BuiltSetupPacket setup;  // as the application derives it

    [[nodiscard]] bool IsRequest() const noexcept { return (header.Flags & protocol::RECORD_REQUEST) != 0; }
    [[nodiscard]] decode::RecordView View() const;

private:
    mutable std::vector<std::uint8_t> m_bytes;
};

struct ImportedCapture {
    document::HeaderCheck check = document::HeaderCheck::Truncated;
    document::CaptureInfo info;
    std::vector<Record> records;
    std::uint64_t streamLength = 0;
};

/// Reads `path` as a capture data file.
[[nodiscard]] ImportedCapture ReadImportedCapture(const std::filesystem::path& path);

/// "%02X %02X ..." of the bytes, for readable failures.
[[nodiscard]] std::string HexText(const std::vector<std::uint8_t>& bytes);

}  // namespace tenrec::pcap_import::test
