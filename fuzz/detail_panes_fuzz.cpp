// Fuzzes what the detail panes make of one untrusted record: the record copied as the panes
// hold it (cut at a limit taken from the input), the tab routing, the URB and CBW/CSW grids
// (with a sense lookup that answers from the input), the isochronous cells, every dump row with
// a highlight, and both text dumps.
//
// Input: one options byte (as the decode target: layout, setup packet switches, interface
// codes), then the record's bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/detail_panes/cbw_csw_info.h"
#include "app/detail_panes/hex_dump.h"
#include "app/detail_panes/iso_packet_list.h"
#include "app/detail_panes/pane_routing.h"
#include "app/detail_panes/record_copy.h"
#include "app/detail_panes/urb_info.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace tenrec;
using fuzz::Check;

// Isochronous rows formatted per record: enough to reach past the descriptors held.
constexpr std::uint32_t kMaxIsoRows = 64;
// Dump rows formatted per dump (a visible page and the last row).
constexpr std::size_t kMaxDumpRows = 64;

void Dump(const decode::RecordView& view, detail_panes::DumpKind kind, std::uint32_t start,
          std::uint32_t length) {
    const protocol::ByteSpan bytes = detail_panes::DumpBytes(view, kind);
    Check(bytes.size() <= view.Bytes().size(), "a dump lies inside the record");
    const std::size_t rows = detail_panes::DumpRowCount(bytes.size());
    for (std::size_t r = 0; r < rows; ++r) {
        if (r == kMaxDumpRows && rows > kMaxDumpRows) r = rows - 1;
        const protocol::ByteSpan row = detail_panes::DumpRowBytes(bytes, r);
        const std::string hex = detail_panes::DumpHexText(row);
        Check(hex.size() == row.size() * 3, "three hex characters a byte");
        (void)detail_panes::DumpAddressText(kind, r);
        (void)detail_panes::DumpAsciiText(row);
        const detail_panes::HighlightPieces p = detail_panes::RowHighlight(r, row.size(), start, length);
        Check(p.before <= p.end && p.end <= hex.size(), "the highlight lies inside the row's text");
    }
    const std::string text = detail_panes::TextDump(view, kind, start);
    Check(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0,
          "a text dump ends its last line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input({data, size});
    const std::uint8_t options = input.U8();
    const auto layout = (options & 0x01) != 0 ? decode::UrbLayout::Bits32 : decode::UrbLayout::Bits64;
    const decode::InterfaceCodes device = (options & 0x40) != 0   ? decode::InterfaceCodes{0x08, 0x50}
                                          : (options & 0x80) != 0 ? decode::InterfaceCodes{0x03, 0x00}
                                                                  : decode::InterfaceCodes{0xFF, 0xFF};
    const detail_panes::UrbInfoOptions urbOptions{layout, (options & 0x02) != 0, (options & 0x04) != 0,
                                                  device};
    const protocol::ByteSpan bytes = input.Rest();

    // The copy limit comes from the record's own last bytes, so some copies are cut.
    const std::size_t limit =
        (options & 0x08) != 0 && bytes.size() > 0 ? bytes.size() - bytes.back() % bytes.size() : bytes.size();
    const detail_panes::RecordCopy copy(bytes, limit);
    if (!copy.View()) return 0;
    const decode::RecordView& view = *copy.View();

    const detail_panes::PaneRoute route = detail_panes::RoutePacket(view, device, layout);
    (void)detail_panes::BuildUrbInfo(view, 7, urbOptions);
    int lookups = 0;
    const detail_panes::SenseLookup lookup = [&](std::uint32_t) {
        ++lookups;
        return document::SenseResult{0, static_cast<std::uint8_t>(options & 0x0F), options, options};
    };
    (void)detail_panes::BuildCbwCswInfo(view, 7, (options & 0x10) != 0, lookup);
    Check(lookups <= 1, "the sense data is looked up at most once");
    if (route.isoTab) {
        const std::uint32_t rows = detail_panes::IsoRowCount(view, layout);
        for (std::uint32_t r = 0; r < rows && r < kMaxIsoRows; ++r) {
            for (std::size_t c = 0; c < detail_panes::kIsoColumnCount; ++c) {
                Check(!detail_panes::IsoCellText(view, layout, r, c).empty(),
                      "every held descriptor has its cells");
            }
        }
    }
    const std::uint32_t start = view.Header().SequenceNo % 4096;
    const std::uint32_t length = view.Header().ConfigValue;
    Dump(view, detail_panes::DumpKind::Urb, start, length);
    Dump(view, detail_panes::DumpKind::Data, start, length);
    return 0;
}
