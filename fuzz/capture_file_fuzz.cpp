// Fuzzes what opening an untrusted capture file runs: the header read (with the comment's
// code page conversion), a rebuild of the header from what was read, and the record scan
// with the cut of a last record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "app/document/capture_file_header.h"
#include "app/document/record_scan.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tenrec::document;
    const std::span<const std::uint8_t> bytes(data, size);

    CaptureInfo info;
    if (ReadCaptureHeader(bytes, info) == HeaderCheck::Accepted) {
        const auto rebuilt = BuildCaptureHeader(info, 0);
        CaptureInfo reread;
        Check(ReadCaptureHeader(rebuilt, reread) == HeaderCheck::Accepted);
        Check(reread.identity == info.identity && reread.texts.deviceText.size() <= kTextSlotMaxUnits);
    }

    const auto stream = bytes.size() > kCaptureHeaderSize ? bytes.subspan(kCaptureHeaderSize) : bytes;
    std::vector<std::uint8_t> copy(stream.begin(), stream.end());
    ScanOptions options;
    options.maxRecordSize = info.maxRecordSize;
    RecordScanner scanner(stream, options);
    std::uint64_t previousEnd = 0;
    while (const auto record = scanner.Next()) {
        Check(record->offset >= previousEnd);
        Check(record->offset + record->bytes.size() <= stream.size());
        Check(record->cutRecordSize <= record->recordSize && record->cutDataLength <= record->dataLength);
        Check(ApplyCut(copy, *record));
        previousEnd = record->offset + record->recordSize;
    }
    return 0;
}
