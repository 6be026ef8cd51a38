#include "app/export/packet_csv_line.h"

#include <algorithm>

#include "app/packet_list/cell_pieces.h"
#include "app/packet_list/list_columns.h"
#include "app/packet_list/record_cells.h"

namespace tenrec::exporting {
namespace {

using packet_list::CharSink;

// The eleven fields with their quotes and separators, besides the fields' own texts.
constexpr std::size_t kLinePunctuation = 64;
constexpr std::size_t kTextFields = 10;

// A field between double quotes, or nothing when its text is empty: the opening quote goes in
// first and is taken back when the piece put nothing after it.
template <typename Piece>
void Quoted(CharSink& line, Piece piece) {
    char* const open = line.at;
    line.Put('"');
    piece(line);
    if (line.at == open + 1) {
        line.at = open;
        return;
    }
    line.Put('"');
}

void Separator(CharSink& line, bool space) noexcept {
    line.Put(',');
    if (space) line.Put(' ');
}

}  // namespace

std::size_t PacketCsvLineCapacity(std::size_t dataLimit) noexcept {
    return kLinePunctuation + kTextFields * packet_list::kMaxPieceChars +
           packet_list::RecordCellCapacity(dataLimit);
}

char* WritePacketCsvLine(char* at, const decode::RecordView& record, std::uint32_t packetNumber,
                         const packet_list::ListTextContext& context, std::size_t dataLimit) noexcept {
    // The list's cell texts column by column, straight into the line: this runs for every
    // packet of an export, and a call into the string library per piece cost more than the
    // text itself.
    namespace pl = packet_list;
    const protocol::PacketHeader& header = record.Header();
    const std::uint16_t flags = header.Flags;
    CharSink line{at};
    Quoted(line, [&](CharSink& s) { pl::PutPacketLabel(s, flags, packetNumber); });  // never empty
    Separator(line, true);
    pl::PutPaddedNumber(line, header.SequenceNo);
    Separator(line, true);
    Quoted(line, [&](CharSink& s) { pl::PutRequestCompletion(s, flags); });
    Separator(line, true);
    pl::PutTimeText(line, header.TimeStamp, context);
    Separator(line, false);
    Quoted(line, [&](CharSink& s) { pl::PutRecordFunction(s, record, context); });
    Separator(line, false);
    Quoted(line, [&](CharSink& s) { pl::PutRecordStatus(s, record, context); });
    Separator(line, false);
    Quoted(line, [&](CharSink& s) { pl::PutEndpoint(s, flags, header.EndpointAddress, header.PipeType); });
    Separator(line, false);
    Quoted(line, [&](CharSink& s) { pl::PutRecordSetup(s, record, context); });
    Separator(line, false);
    pl::PutPaddedNumber(line, header.TransferBufferLength);
    Separator(line, true);
    Quoted(line, [&](CharSink& s) { pl::PutDirection(s, flags); });
    Separator(line, false);
    Quoted(line, [&](CharSink& s) { pl::PutRecordData(s, record, dataLimit); });
    line.Put('\r');
    line.Put('\n');
    return line.at;
}

void AppendPacketCsvLine(std::string& out, const decode::RecordView& record, std::uint32_t packetNumber,
                         const packet_list::ListTextContext& context, std::size_t dataLimit) {
    const std::size_t start = out.size();
    out.resize(start + PacketCsvLineCapacity(std::min(dataLimit, record.Data().size())));
    char* const end = WritePacketCsvLine(out.data() + start, record, packetNumber, context, dataLimit);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace tenrec::exporting
