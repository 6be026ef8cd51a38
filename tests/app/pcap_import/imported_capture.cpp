/*
 * Reads an imported capture data file back into plain values the tests can compare.
 * ReadImportedCapture checks the header, scans the record stream after it using the header's
 * maximum record size, and decodes each record's URB fields and setup packet with the
 * application's decoders. Record::View goes the other way: it rebuilds a record's bytes in a
 * buffer owned by the Record, so the decoders can run on a record that a test built or changed.
 * HexText formats bytes for failure messages.
 */
#include "tests/app/pcap_import/imported_capture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/document/record_scan.h"

namespace tenrec::pcap_import::test {

// The returned view points into m_bytes, so it lasts only as long as this Record and until View is
// called again; the trailer bytes are left as zeros.
decode::RecordView Record::View() const {
    m_bytes.assign(sizeof header + urb.size() + data.size() + protocol::kRecordTrailerSize, 0);
    std::memcpy(m_bytes.data(), &header, sizeof header);
    std::copy(urb.begin(), urb.end(), m_bytes.begin() + sizeof header);
    std::copy(data.begin(), data.end(),
              m_bytes.begin() + static_cast<std::ptrdiff_t>(sizeof header + urb.size()));
    return *decode::RecordView::FromBytes(m_bytes);
}

ImportedCapture ReadImportedCapture(const std::filesystem::path& path) {
    ImportedCapture capture;
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    // ReadCaptureHeader fills capture.info; for any result but Accepted the capture comes back
    // with that check value and no records.
    capture.check = document::ReadCaptureHeader(bytes, capture.info);
    // The size check keeps the subspan below within the bytes read.
    if (capture.check != document::HeaderCheck::Accepted || bytes.size() < document::kCaptureHeaderSize) {
        return capture;
    }
    const std::span<const std::uint8_t> stream = std::span(bytes).subspan(document::kCaptureHeaderSize);
    capture.streamLength = stream.size();
    document::ScanOptions options;
    options.maxRecordSize = capture.info.maxRecordSize;
    document::RecordScanner scanner(stream, options);
    while (const auto scanned = scanner.Next()) {
        const auto view = decode::RecordView::FromBytes(scanned->bytes);
        // Records that the scanner returns but RecordView cannot parse are skipped silently.
        if (!view) continue;
        Record r;
        r.header = view->Header();
        r.timeStamp = r.header.TimeStamp;
        r.urb.assign(view->UrbBytes().begin(), view->UrbBytes().end());
        r.data.assign(view->Data().begin(), view->Data().end());
        const decode::UrbView urb = view->Urb(decode::UrbLayout::Bits64);
        // Fields the URB lacks fall back to 0xFFFF for the function and to 0 for the others.
        r.function = urb.Function().value_or(0xFFFF);
        r.status = urb.Get<decode::UrbField::Status>().value_or(0);
        r.transferFlags = urb.Get<decode::UrbField::TransferFlags>().value_or(0);
        r.urbTransferBufferLength = urb.Get<decode::UrbField::TransferBufferLength>().value_or(0);
        r.setup = decode::BuildSetupPacket(*view, decode::UrbLayout::Bits64, true);
        capture.records.push_back(std::move(r));
    }
    return capture;
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char piece[4];
    for (const std::uint8_t b : bytes) {
        // There is no space before the first byte because text is still empty, so {0x0A, 0xFF}
        // gives "0A FF"; piece holds at most three characters plus the terminator.
        std::snprintf(piece, sizeof piece, text.empty() ? "%02X" : " %02X", b);
        text += piece;
    }
    return text;
}

}  // namespace tenrec::pcap_import::test
