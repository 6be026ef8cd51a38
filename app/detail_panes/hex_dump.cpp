/*
 * Turns a record's URB copy or transfer data into dump rows of kDumpBytesPerRow bytes. DumpBytes
 * picks the bytes and DumpRowBytes cuts out one row. The address, hex and ASCII texts are
 * formatted per row as it is drawn. RowHighlight maps a byte range onto character positions in one
 * row's hex text. TextDump writes the whole dump, with headings and CR LF line ends, for saving.
 */
#include "app/detail_panes/hex_dump.h"

#include <algorithm>

#include "app/common/hex_text.h"
#include "app/detail_panes/pane_text.h"
#include "protocol/capture_record.h"

namespace tenrec::detail_panes {

namespace {

// Each byte takes a separator and two digits.
constexpr std::size_t kCharsPerByte = 3;

void AppendLine(std::string& out, std::string_view line) {
    out += line;
    out += "\r\n";
}

}  // namespace

protocol::ByteSpan DumpBytes(const decode::RecordView& record, DumpKind kind) noexcept {
    switch (kind) {
        case DumpKind::Urb:
            return record.UrbBytes();
        case DumpKind::Data:
            return record.Data();
    }
    // Reached only for a DumpKind value outside the enumerators, and gives an empty span.
    return {};
}

protocol::ByteSpan DumpRowBytes(protocol::ByteSpan bytes, std::size_t row) noexcept {
    const std::size_t offset = row * kDumpBytesPerRow;
    // An offset at or past the end gives an empty row. The last row may be shorter than
    // kDumpBytesPerRow.
    if (offset >= bytes.size()) return {};
    return bytes.subspan(offset, std::min(kDumpBytesPerRow, bytes.size() - offset));
}

std::string DumpAddressText(DumpKind kind, std::size_t row) {
    const auto offset = static_cast<unsigned long>(row * kDumpBytesPerRow);
    switch (kind) {
        case DumpKind::Urb:
            return Format("  %04lX", offset);
        case DumpKind::Data:
            return Format("  %06lX", offset);
    }
    return {};
}

std::string DumpHexText(protocol::ByteSpan rowBytes) { return common::FormatHexBytes(rowBytes, ' ', '-'); }

std::string DumpAsciiText(protocol::ByteSpan rowBytes) { return common::PrintableText(rowBytes); }

bool DumpCanSave(const decode::RecordView& record, DumpKind kind) noexcept {
    switch (kind) {
        case DumpKind::Urb:
            return true;
        case DumpKind::Data:
            // A URB dump can always be saved. Transfer data can be saved only when both the
            // header's DataLength and DataOffset are nonzero.
            return record.Header().DataLength != 0 && record.Header().DataOffset != 0;
    }
    return false;
}

HighlightPieces RowHighlight(std::size_t row, std::size_t rowSize, std::uint32_t start,
                             std::uint32_t length) noexcept {
    if (length == 0 || rowSize == 0) return {};
    // Row and range ends are computed in 64 bits so that start + length cannot wrap.
    const std::uint64_t rowFirst = static_cast<std::uint64_t>(row) * kDumpBytesPerRow;
    const std::uint64_t rowEnd = rowFirst + rowSize;
    const std::uint64_t first = start;
    const std::uint64_t end = first + length;
    if (end <= rowFirst || first >= rowEnd) return {};
    // Example: row 1 with 16 bytes, start 20 and length 8 gives a = 4 and b = 12. So before = 13
    // and end = 36, which spans the digits of bytes 4 through 11.
    const auto a = static_cast<std::size_t>(std::max(first, rowFirst) - rowFirst);
    const auto b = static_cast<std::size_t>(std::min(end, rowEnd) - rowFirst);  // one past the last
    // The separator of the first highlighted byte stays in the normal piece.
    return {a * kCharsPerByte + 1, b * kCharsPerByte};
}

std::string TextDump(const decode::RecordView& record, DumpKind kind, std::uint32_t packetNumber) {
    const protocol::ByteSpan bytes = DumpBytes(record, kind);
    std::string out;
    // The reserve is only an estimate: an allowance for the headings plus about one line per row.
    out.reserve(128 + DumpRowCount(bytes.size()) * 90);
    AppendLine(out, Format("PacketNo.:%u,  SequenceNo.:%u", packetNumber, record.Header().SequenceNo));
    switch (kind) {
        case DumpKind::Urb:
            AppendLine(out, "URB Data...");
            AppendLine(out, Format(" address ::  %s ", std::string(kDumpHexTitle).c_str()));
            break;
        case DumpKind::Data: {
            std::string heading = "Transfer Data   ";
            // The heading takes its direction from the record flags. With neither flag set, it has
            // no marker.
            if (record.HasFlags(protocol::RECORD_DIR_IN)) {
                heading += "* DATA IN *";
            } else if (record.HasFlags(protocol::RECORD_DIR_OUT)) {
                heading += "* DATA OUT *";
            }
            AppendLine(out, heading);
            AppendLine(out, "");
            AppendLine(out, Format(" address ::  %s ;%s", std::string(kDumpHexTitle).c_str(),
                                   std::string(kDumpAsciiTitle).c_str()));
            break;
        }
    }
    const std::size_t rows = DumpRowCount(bytes.size());
    for (std::size_t r = 0; r < rows; ++r) {
        const protocol::ByteSpan row = DumpRowBytes(bytes, r);
        const std::string hex = DumpHexText(row);
        const auto offset = static_cast<unsigned long>(r * kDumpBytesPerRow);
        switch (kind) {
            case DumpKind::Urb:
                // The hex text is padded to 48 characters, three per byte of a full row, so a
                // short last row keeps the line width.
                AppendLine(out, Format("   %05lX :: %-48s  ", offset, hex.c_str()));
                break;
            case DumpKind::Data:
                AppendLine(out,
                           Format("%08lX :: %-48s  :  %s", offset, hex.c_str(), DumpAsciiText(row).c_str()));
                break;
        }
    }
    return out;
}

}  // namespace tenrec::detail_panes
