/*
 * Builds the navigation target's seed scripts from two generated captures, the demo capture and an
 * 80-packet mixed-traffic capture. For each capture, Records checks the header and scans out up to
 * 48 records whose length fits in 16 bits. StateFor then derives search criteria from those
 * records. The writer emits one script per command and direction. Each script holds a fixed
 * prefix, a selected row, a second row value, the serialised search state and then every record as
 * a row. A capture whose header is rejected or that yields no records produces no seeds.
 */
#include "fuzz/seeds/navigation_seeds.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/cli/demo_command.h"
#include "app/document/capture_file_header.h"
#include "app/document/record_scan.h"
#include "bench/pcap/million_capture.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/navigation_script.h"
#include "fuzz/seeds/seed_folder.h"
#include "protocol/little_endian.h"

namespace tenrec::fuzz::seeds {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRows = 48;
constexpr std::uint32_t kMixedPackets = 80;

/// The capture's first records, each as the rows part of a script (length, bytes, step 1).
std::vector<Bytes> Records(const Bytes& capture) {
    std::vector<Bytes> out;
    // A capture no longer than its header holds no records, so it is rejected before the header is
    // parsed.
    if (capture.size() <= document::kCaptureHeaderSize) return out;
    document::CaptureInfo info;
    if (document::ReadCaptureHeader(capture, info) != document::HeaderCheck::Accepted) return out;
    document::ScanOptions scan;
    // The scan is bounded by the maximum record size that the capture's own header declares.
    scan.maxRecordSize = info.maxRecordSize;
    const std::span<const std::uint8_t> stream = std::span(capture).subspan(document::kCaptureHeaderSize);
    document::RecordScanner scanner(stream, scan);
    while (out.size() < kRows) {
        const auto record = scanner.Next();
        if (!record) break;
        if (record->bytes.size() > 0xFFFF) continue;  // a row's length is 16 bits in the script
        out.emplace_back(record->bytes.begin(), record->bytes.end());
    }
    return out;
}

/// Criteria that find something in these records: a data pattern and a command block taken
/// from the first records that carry data.
navigation::SearchState StateFor(const std::vector<Bytes>& records) {
    navigation::SearchState state;
    // Only the first two setup bytes are compared, so any request starting 0x80 0x06 matches
    // whatever its value, index and length. This is a device-to-host GET_DESCRIPTOR.
    state.setupValue = {0x80, 0x06, 0, 0, 0, 0, 0, 0};
    state.setupMask = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    state.lengthValue = navigation::kAnyLength;
    for (const Bytes& r : records) {
        // The two little-endian words at 32 and 36 are read as the data's offset and length. A
        // record needs at least 44 bytes to be considered.
        if (r.size() < 44) continue;
        const std::uint32_t offset = protocol::LoadLe<std::uint32_t>(r.data() + 32);
        const std::uint32_t length = protocol::LoadLe<std::uint32_t>(r.data() + 36);
        // The 64-bit sum keeps a huge offset from wrapping. For example, offset 40 with length 8
        // in a 48-byte record gives 48 ≤ 48 and passes, while length 9 is skipped.
        if (offset == 0 || length < 4 || std::uint64_t{offset} + length > r.size()) continue;
        // Each qualifying record overwrites the pattern, so the last one in the list decides it. A
        // length of at least 4 keeps offset+1 and offset+2 inside the data.
        state.dataLength = 2;
        state.dataPattern[0] = r[offset + 1];
        state.dataPattern[1] = r[offset + 2];
        // Only 31-byte data blocks, the size of a Bulk-Only command wrapper, supply a command
        // block. Bytes offset+15 through offset+30 are copied, which is the last byte of the 31.
        if (length == 31 && r.size() >= offset + 31u) {
            for (std::size_t i = 0; i < 16; ++i) state.commandBlock[i] = r[offset + 15 + i];
        }
    }
    return state;
}

}  // namespace

void WriteNavigationSeeds(const std::filesystem::path& root) {
    SeedFolder folder(root, "navigation");
    const std::vector<std::pair<std::string, Bytes>> captures = {
        {"demo", cli::DemoCaptureBytes()},
        {"mixed", bench::MixedTrafficCaptureBytes(kMixedPackets)},
    };
    for (const auto& [name, capture] : captures) {
        const std::vector<Bytes> records = Records(capture);
        if (records.empty()) continue;
        const navigation::SearchState state = StateFor(records);
        // The byte written into the script is command − 2, so the first command is encoded as 0.
        for (std::uint8_t command = 2; command <= kNavStep; ++command) {
            for (const std::uint8_t direction : {std::uint8_t{0}, std::uint8_t{1}}) {
                FuzzScript script;
                // Direction 0 starts from 0xFFFFFFFF and direction 1 starts from the middle row.
                // With 48 records, that gives 24 here, and the next value is 48 / 3 = 16.
                const std::uint32_t selected =
                    direction == 0 ? 0xFFFFFFFF : static_cast<std::uint32_t>(records.size() / 2);
                script.U8(0x02).U8(static_cast<std::uint8_t>(command - 2)).U8(direction).U8(3);
                script.U32(selected).U32(static_cast<std::uint32_t>(records.size() / 3));
                WriteState(script, state);
                for (const Bytes& record : records) {
                    // Each row is its 16-bit length, its bytes and then a step of 1.
                    script.U16(static_cast<std::uint16_t>(record.size())).Bytes(record).U8(1);
                }
                // Names join the capture, the command and the direction, as in "demo-2-0" or
                // "mixed-5-1".
                folder.Write(name + "-" + std::to_string(command) + "-" + std::to_string(direction),
                             script.Take());
            }
        }
    }
}

}  // namespace tenrec::fuzz::seeds
