/*
 * Gathers captures (generated ones, header or stream edits of them, and the pcap import seeds) and
 * writes each to the document and capture_file seed folders. The first records of every capture,
 * each behind an options byte taken from its header, go into a set that drops duplicates and then
 * out under numbered names to both decode and detail_panes.
 */
#include "fuzz/seeds/capture_seeds.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/demo_command.h"
#include "app/decode/interface_codes.h"
#include "app/document/capture_file_header.h"
#include "app/document/record_scan.h"
#include "app/pcap_import/pcap_import.h"
#include "bench/pcap/million_capture.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/seeds/seed_folder.h"
#include "tests/support/record_file_builder.h"

namespace tenrec::fuzz::seeds {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stream bytes kept of an imported capture: a few dozen records.
constexpr std::size_t kStreamKept = 24 * 1024;
// Records taken from each capture for the decoder seeds; fewer when the stream ends first.
constexpr std::size_t kRecordsPerCapture = 24;
constexpr std::uint32_t kMixedPackets = 60;

struct Named {
    std::string name;
    Bytes bytes;
};

// The capture with its header rebuilt after `change` edits what it says.
template <typename Change>
Bytes WithHeader(const Bytes& capture, Change change) {
    document::CaptureInfo info;
    // A capture whose header is not accepted comes back unchanged, so its variant duplicates it.
    if (document::ReadCaptureHeader(capture, info) != document::HeaderCheck::Accepted) return capture;
    change(info);
    // Only the header is rebuilt; the stream bytes are passed through as they are.
    const std::span<const std::uint8_t> stream = std::span(capture).subspan(document::kCaptureHeaderSize);
    return test_support::CaptureFileBytes(info, stream);
}

Bytes Filtered(const Bytes& capture) {
    return WithHeader(capture, [](document::CaptureInfo& info) {
        document::FilterSettings& f = info.settings.Filter;
        f.FilterEnabled = 1;
        f.FilterDirection = document::kFilterDirectionBoth;
        f.FilterRangeOn = 1;
        f.FilterRangeFirst = 2;
        f.FilterRangeLast = 40;
        f.FilterCbwCswOn = 1;
    });
}

Bytes Layout32(const Bytes& capture) {
    return WithHeader(capture, [](document::CaptureInfo& info) { info.x64Layout = false; });
}

// The demo's records behind foreign bytes, with the last one cut short.
Bytes Damaged(const Bytes& capture) {
    // Streams of 200 bytes or less come back unchanged, so dropping 37 bytes never eats into the
    // header.
    if (capture.size() <= document::kCaptureHeaderSize + 200) return capture;
    Bytes out(capture.begin(), capture.begin() + document::kCaptureHeaderSize);
    const std::string noise = "ZEB?ZEB!noise before the first record";
    out.insert(out.end(), noise.begin(), noise.end());
    out.insert(out.end(), capture.begin() + document::kCaptureHeaderSize, capture.end() - 37);
    return out;
}

std::vector<Named> ImportedCaptures(const std::filesystem::path& pcapSeeds,
                                    const std::filesystem::path& scratch) {
    std::vector<std::filesystem::path> inputs;
    // Sorted so the seeds come out in the same order on every run; a failed import is skipped.
    for (const auto& entry : std::filesystem::directory_iterator(pcapSeeds)) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    std::vector<Named> out;
    for (const auto& input : inputs) {
        const pcap_import::ImportResult result = pcap_import::ImportPcap(input, scratch);
        if (!result.ok) continue;
        const std::string bytes = ReadWholeFile(scratch);
        // Keeps the header and at most 24576 stream bytes, which can end inside a record.
        const std::size_t kept = std::min(bytes.size(), document::kCaptureHeaderSize + kStreamKept);
        out.push_back({input.stem().string() + ".ZBu", Bytes(bytes.data(), bytes.data() + kept)});
    }
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
    return out;
}

// The decoders' seeds: each record behind the options byte that matches its capture.
void AddRecords(const Bytes& capture, std::set<Bytes>& seeds) {
    document::CaptureInfo info;
    if (document::ReadCaptureHeader(capture, info) != document::HeaderCheck::Accepted) return;
    // A header with no stream after it yields no records.
    if (capture.size() <= document::kCaptureHeaderSize) return;
    const bool bulkOnly =
        decode::IsBulkOnlyDevice({info.identity.interfaceClass, info.identity.interfaceProtocol});
    // Bit 0 marks the 32-bit layout, bit 1 is always set and bit 6 marks a bulk-only device: a
    // 64-bit bulk-only capture gives 0x42.
    const std::uint8_t options =
        static_cast<std::uint8_t>((info.x64Layout ? 0x00 : 0x01) | 0x02 | (bulkOnly ? 0x40 : 0x00));
    document::ScanOptions scan;
    scan.maxRecordSize = info.maxRecordSize;
    const std::span<const std::uint8_t> stream = std::span(capture).subspan(document::kCaptureHeaderSize);
    document::RecordScanner scanner(stream, scan);
    for (std::size_t n = 0; n < kRecordsPerCapture; ++n) {
        const auto record = scanner.Next();
        if (!record) break;
        // demo and demo-filtered share the stream and the options byte, so their records give the
        // same seeds, which the set keeps once.
        seeds.insert(FuzzScript().U8(options).Bytes(record->bytes).Take());
    }
}

}  // namespace

void WriteCaptureSeeds(const std::filesystem::path& root, const std::filesystem::path& pcapSeeds) {
    SeedFolder documents(root, "document");
    SeedFolder files(root, "capture_file");
    SeedFolder records(root, "decode");
    SeedFolder panes(root, "detail_panes");  // the same records, the same options byte

    const Bytes demo = cli::DemoCaptureBytes();
    const Bytes mixed = bench::MixedTrafficCaptureBytes(kMixedPackets);
    std::vector<Named> captures = {
        {"demo.ZBu", demo},
        {"demo-filtered.ZBu", Filtered(demo)},
        {"demo-32bit.ZBu", Layout32(demo)},
        {"demo-damaged.ZBu", Damaged(demo)},
        {"mixed.ZBu", mixed},
        {"mixed-filtered.ZBu", Filtered(mixed)},
    };
    // The scratch file lies in the root and is removed once all imports are done.
    for (Named& imported : ImportedCaptures(pcapSeeds, root / "scratch.ZBu"))
        captures.push_back(std::move(imported));

    std::set<Bytes> recordSeeds;
    for (const Named& capture : captures) {
        documents.Write(capture.name, capture.bytes);
        files.Write(capture.name, capture.bytes);
        AddRecords(capture.bytes, recordSeeds);
    }
    // Names follow the set's byte order, and n advances only after the second write so both
    // folders share each name.
    std::size_t n = 0;
    for (const Bytes& seed : recordSeeds) {
        records.Write("record-" + std::to_string(n), seed);
        panes.Write("record-" + std::to_string(n++), seed);
    }
}

}  // namespace tenrec::fuzz::seeds
