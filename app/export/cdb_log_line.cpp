/*
 * Formats the fields of one CDB log line. The CBW gives its number, time, LUN, CDB bytes, command
 * name, transfer length, direction, LBA and length. These are followed by the optional sense and
 * data texts and the CSW's status and residue. A text field is quoted only when it is non-empty,
 * so an empty field shows as nothing between its commas.
 */
#include "app/export/cdb_log_line.h"

#include "app/decode/scsi.h"
#include "app/packet_list/cell_pieces.h"

namespace tenrec::exporting {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::uint8_t kRequestSenseOpcode = 0x03;
constexpr std::uint8_t kDataInFlag = 0x80;

void AppendHexByte(std::string& out, std::uint8_t value) {
    out.push_back(kHexDigits[value >> 4]);
    out.push_back(kHexDigits[value & 0xF]);
}

// Example: the bytes 28 00 01 give " 28:00:01", where the first byte takes a leading space and
// each later byte a colon.
std::string CdbBytesText(std::span<const std::uint8_t> cdb) {
    std::string text;
    for (std::size_t i = 0; i < cdb.size(); ++i) {
        text.push_back(i == 0 ? ' ' : ':');
        AppendHexByte(text, cdb[i]);
    }
    return text;
}

// "%08I64Xh": at least eight upper-case digits.
std::string LbaText(std::uint64_t lba) {
    // Leading zero nibbles are dropped only in the upper 32 bits, so the low eight digits always
    // appear: 0x1234 gives 00001234h and 0x123456789 gives 123456789h.
    std::string digits;
    for (int shift = 60; shift >= 0; shift -= 4) {
        const auto nibble = static_cast<std::size_t>((lba >> shift) & 0xF);
        if (digits.empty() && nibble == 0 && shift >= 32) continue;
        digits.push_back(kHexDigits[nibble]);
    }
    digits.push_back('h');
    return digits;
}

std::string_view CswStatusWord(std::uint8_t status) noexcept {
    switch (status) {
        case 0:
            return "Pass";
        case 1:
            return "Fail";
        case 2:
            return "PhaseError";
        default:
            return "unknown status";
    }
}

}  // namespace

// An empty text adds nothing to the line, not even a pair of empty quotes.
void AppendQuoted(std::string& out, std::string_view text) {
    if (text.empty()) return;
    out.push_back('"');
    out += text;
    out.push_back('"');
}

void AppendCbwFields(std::string& out, std::uint32_t packetNumber, std::uint64_t timeStamp,
                     const decode::Cbw& cbw, const packet_list::ListTextContext& context) {
    const decode::DecodedCdb cdb = decode::DecodeCdb(cbw.CBWCB);
    packet_list::AppendDecimal(out, packetNumber);
    out += ", ";
    packet_list::AppendTimeText(out, timeStamp, context);
    out += ',';
    packet_list::AppendDecimal(out, cbw.bCBWLUN);
    out += ',';
    AppendQuoted(out, CdbBytesText(cbw.DeclaredCommandBlock()));
    out += ',';
    // When the decoder sets no flags for the CDB, the name field is left empty.
    if (cdb.flags != 0) AppendQuoted(out, cdb.name);
    out += ',';
    packet_list::AppendDecimal(out, cbw.dCBWDataTransferLength);
    out += ',';
    AppendQuoted(out, decode::CbwDirectionText(cbw.bmCBWFlags, cbw.dCBWDataTransferLength));
    out += ',';
    // The LBA and the length appear only when the decoder marks them valid and also holds a value.
    if ((cdb.flags & decode::kCdbLbaValid) != 0 && cdb.lba) AppendQuoted(out, LbaText(*cdb.lba));
    out += ',';
    if ((cdb.flags & decode::kCdbLengthValid) != 0 && cdb.length)
        packet_list::AppendDecimal(out, *cdb.length);
}

// True only for a REQUEST SENSE with the data-in flag and a non-zero transfer length whose decoded
// CDB also gives a valid, non-zero allocation length.
bool WantsSenseData(const decode::Cbw& cbw) noexcept {
    if (cbw.CBWCB.empty() || cbw.CBWCB[0] != kRequestSenseOpcode) return false;
    if ((cbw.bmCBWFlags & kDataInFlag) == 0 || cbw.dCBWDataTransferLength == 0) return false;
    const decode::DecodedCdb cdb = decode::DecodeCdb(cbw.CBWCB);
    return (cdb.flags & decode::kCdbLengthValid) != 0 && cdb.length.value_or(0) != 0;
}

// Example: key 5, ASC 24h and ASCQ 0 give "05h : 24h : 00h", followed by the key name and the code
// text in parentheses when they are known.
std::string SenseText(const document::SenseResult& sense) {
    if (!sense.Found()) return {};
    std::string text;
    AppendHexByte(text, sense.senseKey);
    text += "h : ";
    AppendHexByte(text, sense.asc);
    text += "h : ";
    AppendHexByte(text, sense.ascq);
    text += 'h';
    const std::string_view keyName = decode::SenseKeyName(sense.senseKey);
    // Without a key name, the code text is left out as well.
    if (keyName.empty()) return text;
    text += " (";
    text += keyName;
    const std::string_view codeText = decode::SenseCodeText(sense.asc, sense.ascq);
    if (!codeText.empty()) {
        text += " - ";
        text += codeText;
    }
    text += ')';
    return text;
}

std::string DataStageText(std::span<const std::uint8_t> bytes, std::uint32_t transferLength) {
    if (bytes.empty()) return {};
    std::string text;
    packet_list::AppendListHex(text, bytes);
    // The ellipsis marks a preview shorter than the declared transfer length, such as 16 bytes
    // shown out of 512.
    if (bytes.size() < transferLength) text += "...";
    return text;
}

void AppendCswFields(std::string& out, const decode::Csw& csw) {
    out += ", ";
    // Status values above 2 show as "unknown status".
    AppendQuoted(out, CswStatusWord(csw.bCSWStatus));
    out += ", ";
    packet_list::AppendDecimal(out, csw.dCSWDataResidue);
}

}  // namespace tenrec::exporting
