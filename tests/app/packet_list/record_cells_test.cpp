/*
 * Checks the text of every list column for a record against the text drawn from its live summary.
 * RecordRow renders straight from a decoded record, while SummaryRow first condenses the record
 * with BuildLiveSummary and renders from that. Most tests build a record with the test_support
 * builders and expect both rows to agree. UrbBuilder makes the URB copy, and CompletionRecord or
 * RequestRecord with RecordOptions set the flags, pipe, transfer length and time stamp.
 * ListTextContext fields (setupOnRequest, inferSetupPacket, timeMode, monitorStart) change some
 * columns. The cases cover status markers, endpoint and direction texts, data cut limits,
 * truncated records, time formats and the summary's field layout.
 */
#include "app/packet_list/record_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/decode/urb_function_codes.h"
#include "app/packet_list/live_summary.h"
#include "app/packet_list/summary_cells.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"
#include "tests/support/record_file_builder.h"
#include "tests/support/urb_builder.h"

namespace tenrec::packet_list {
namespace {

using decode::UrbLayout;
using test_support::ByteVector;
using test_support::CompletionRecord;
using test_support::CountingBytes;
using test_support::RecordOptions;
using test_support::RequestRecord;
using test_support::UrbBuilder;

// The order here fixes the row indexes used below: 0 Packet, 1 SeqNo, 2 ReqComp, 3 Time, 4
// UrbFunction, 5 UrbStatus, 6 Endpoint, 7 SetupPkt, 8 XferInOut, 9 XferCount, 10 XferData, 11
// Comment.
constexpr ListColumn kAll[] = {ListColumn::Packet,    ListColumn::SeqNo,       ListColumn::ReqComp,
                               ListColumn::Time,      ListColumn::UrbFunction, ListColumn::UrbStatus,
                               ListColumn::Endpoint,  ListColumn::SetupPkt,    ListColumn::XferInOut,
                               ListColumn::XferCount, ListColumn::XferData,    ListColumn::Comment};

// Every column's text of a record, and of its live summary, side by side.
std::vector<std::string> RecordRow(const ByteVector& bytes, std::uint32_t label,
                                   const ListTextContext& context) {
    // The result of FromBytes is dereferenced unchecked, so the builder's bytes must always
    // decode.
    const auto record = decode::RecordView::FromBytes(bytes);
    std::vector<std::string> row;
    for (const ListColumn column : kAll) row.push_back(RecordCellText(column, *record, label, context));
    return row;
}

std::vector<std::string> SummaryRow(const ByteVector& bytes, std::uint32_t label,
                                    const ListTextContext& context) {
    const auto record = decode::RecordView::FromBytes(bytes);
    // The 7 only becomes SummaryNo. The Packet column shows the label passed to SummaryCellText,
    // so both rows read "[T][M] 1024" in the first test.
    const LiveSummary summary = BuildLiveSummary(*record, 7, context);
    std::vector<std::string> row;
    for (const ListColumn column : kAll) row.push_back(SummaryCellText(column, summary, label, context));
    return row;
}

// A 64-bit GET_DESCRIPTOR_FROM_DEVICE URB. Its transfer length of 18 is what appears as wLength
// 0x12, the "12:00" at the end of the setup texts below.
ByteVector DescriptorUrb(std::uint32_t status = 0) {
    return UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE)
        .Status(status)
        .TransferBufferLength(18)
        .DescriptorRequest(0, 1, 0)
        .Build();
}

// The flags give the "[T]" and "[M]" markers and a starred, derived setup packet. The time stamp
// 3'723'004'005 µs prints as 3723 s, 004 ms, 005 µs.
TEST(RecordCells, CompletionOfAnInferredDescriptorRequestFillsEveryColumn) {
    RecordOptions options;
    options.extraFlags = protocol::RECORD_SETUP | protocol::RECORD_SETUP_DERIVED | protocol::RECORD_TRIGGER |
                         protocol::RECORD_MARKED;
    options.pipeKnown = true;
    options.endpointAddress = 0x00;
    options.pipeType = protocol::kPipeTypeControl;
    options.timeStamp = 3'723'004'005;
    const ByteVector record = CompletionRecord(12, DescriptorUrb(), CountingBytes(18, 1), options);
    const ListTextContext context;
    // The data cell of the 18 counting bytes from 1 has a "-" after the eighth byte and a space
    // after the sixteenth, so 0x11 and 0x12 sit apart.
    const std::vector<std::string> expected{"[T][M] 1024",
                                            " 12 ",
                                            " (=>>Comp) ",
                                            "3723.004.005  ",
                                            " GET_DESCRIPTOR_FROM_DEVICE ",
                                            " 0",
                                            "Control (00H)",
                                            "* 80:06:00:01:00:00:12:00*",
                                            " * DATA IN *",
                                            " 18 ",
                                            " 01:02:03:04:05:06:07:08-09:0A:0B:0C:0D:0E:0F:10 11:12",
                                            ""};
    EXPECT_EQ(RecordRow(record, 1024, context), expected);
    // The live row reads the same, except that its status has no error marker.
    std::vector<std::string> live = expected;
    // The file row pads a zero status as " 0"; the live row drops that lead space.
    live[5] = "0";
    EXPECT_EQ(SummaryRow(record, 1024, context), live);
}

TEST(RecordCells, RequestShowsNoStatusAndSetupOnlyWithSetupOnRequest) {
    RecordOptions options;
    options.extraFlags = protocol::RECORD_SETUP | protocol::RECORD_SETUP_DERIVED | protocol::RECORD_DIR_IN;
    options.transferBufferLength = 18;  // wLength of an inferred packet comes from the header
    // The status 0xC0000004 is set, yet the request row below still shows no status: only
    // completions show one.
    const ByteVector record = RequestRecord(3, DescriptorUrb(0xC0000004), {}, options);
    ListTextContext context;
    std::vector<std::string> row = RecordRow(record, 5, context);
    // On a request, RECORD_DIR_IN gives the bracketed "(Data in request)" text, not the starred
    // one a completion gets.
    EXPECT_EQ(row[2], " (Req->>) ");
    EXPECT_EQ(row[5], "");
    EXPECT_EQ(row[6], "");
    EXPECT_EQ(row[7], "");
    EXPECT_EQ(row[8], " (Data in request)");
    EXPECT_EQ(row[10], "");
    // With setupOnRequest the request row shows the inferred packet, with the same star markers as
    // a derived completion.
    context.setupOnRequest = true;
    EXPECT_EQ(RecordRow(record, 5, context)[7], "* 80:06:00:01:00:00:12:00*");
    EXPECT_EQ(SummaryRow(record, 5, context)[7], "* 80:06:00:01:00:00:12:00*");
    // Without inference a derived packet shows nothing, in the file and in the live list.
    context.inferSetupPacket = false;
    EXPECT_EQ(RecordRow(record, 5, context)[7], "");
    EXPECT_EQ(SummaryRow(record, 5, context)[7], "");
}

// Plain RECORD_SETUP without RECORD_SETUP_DERIVED puts spaces where a derived packet has stars.
TEST(RecordCells, ControlTransferSetupPacketHasBlankMarkers) {
    const ByteVector urb = UrbBuilder(UrbLayout::Bits64, decode::URB_FUNCTION_CONTROL_TRANSFER)
                               .SetupPacket({0x21, 0x09, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00})
                               .Build();
    RecordOptions options;
    options.extraFlags = protocol::RECORD_SETUP;
    const ByteVector record = CompletionRecord(1, urb, {}, options);
    EXPECT_EQ(RecordRow(record, 0, {})[7], "  21:09:00:02:00:00:01:00 ");
    EXPECT_EQ(SummaryRow(record, 0, {})[7], "  21:09:00:02:00:00:01:00 ");
}

// The file text puts "*" before 0xC0000004 and 0x80000300 and a space before 0x40000000. The live
// text has neither, and a zero status is "0" rather than " 0".
TEST(RecordCells, StatusTexts) {
    struct Case {
        std::uint32_t status;
        const char* file;
        const char* live;
    };
    for (const Case& c :
         {Case{0, " 0", "0"}, Case{0xC0000004, "*C0000004H", "C0000004H"},
          Case{0x40000000, " 40000000H", "40000000H"}, Case{0x80000300, "*80000300H", "80000300H"}}) {
        const ByteVector record = CompletionRecord(1, DescriptorUrb(c.status));
        EXPECT_EQ(RecordRow(record, 0, {})[5], c.file) << c.status;
        EXPECT_EQ(SummaryRow(record, 0, {})[5], c.live) << c.status;
    }
}

// For bulk (2) and isochronous (1) pipes, bit 7 of the address picks IN or OUT: 0x81 gives IN,
// 0x02 gives OUT. Interrupt (3) and control (0) name no direction, type 9 reads "unknown", and an
// unknown pipe leaves the cell empty.
TEST(RecordCells, EndpointAndDirectionTexts) {
    struct Case {
        bool pipeKnown;
        std::uint8_t address;
        std::uint8_t pipeType;
        const char* text;
    };
    for (const Case& c :
         {Case{true, 0x81, 2, "Bulk IN (81H)"}, Case{true, 0x02, 2, "Bulk OUT (02H)"},
          Case{true, 0x83, 3, "Interrupt (83H)"}, Case{true, 0x02, 1, "Isochronous OUT (02H)"},
          Case{true, 0x86, 1, "Isochronous IN (86H)"}, Case{true, 0x00, 0, "Control (00H)"},
          Case{true, 0x8F, 9, "unknown (8FH)"}, Case{false, 0x81, 2, ""}}) {
        RecordOptions options;
        options.pipeKnown = c.pipeKnown;
        options.endpointAddress = c.address;
        options.pipeType = c.pipeType;
        const ByteVector record = CompletionRecord(1, test_support::PlainUrb(64), {}, options);
        EXPECT_EQ(RecordRow(record, 0, {})[6], c.text);
        EXPECT_EQ(SummaryRow(record, 0, {})[6], c.text);
    }
    struct Direction {
        bool request;
        std::uint16_t flags;
        const char* text;
    };
    // Stars go on a request with RECORD_DIR_OUT and a completion with RECORD_DIR_IN. The other two
    // pairings get bracketed text, and no direction flag leaves the cell empty.
    for (const Direction& d : {Direction{true, protocol::RECORD_DIR_IN, " (Data in request)"},
                               Direction{false, protocol::RECORD_DIR_IN, " * DATA IN *"},
                               Direction{true, protocol::RECORD_DIR_OUT, " * DATA OUT *"},
                               Direction{false, protocol::RECORD_DIR_OUT, " (Data out complete)"},
                               Direction{true, 0, ""}, Direction{false, 0, ""}}) {
        RecordOptions options;
        options.extraFlags = d.flags;
        const ByteVector urb = test_support::PlainUrb(64);
        const ByteVector record =
            d.request ? RequestRecord(1, urb, {}, options) : CompletionRecord(1, urb, {}, options);
        EXPECT_EQ(RecordRow(record, 0, {})[8], d.text);
    }
}

TEST(RecordCells, FunctionNamesAndShortRecords) {
    // PlainUrb(64, 0x35) sets function 0x35, which has no name in the table, so both rows show the
    // unknown text.
    const ByteVector unknown = CompletionRecord(1, test_support::PlainUrb(64, 0x35));
    EXPECT_EQ(RecordRow(unknown, 0, {})[4], " URB_FUNCTION ? UNKNOWN ?  ");
    EXPECT_EQ(SummaryRow(unknown, 0, {})[4], " URB_FUNCTION ? UNKNOWN ?  ");
    // A record too short to hold a usable URB copy shows neither function nor status.
    const ByteVector shortRecord = CompletionRecord(1, test_support::PlainUrb(8));
    EXPECT_EQ(RecordRow(shortRecord, 0, {})[4], "");
    EXPECT_EQ(RecordRow(shortRecord, 0, {})[5], "");
}

// The list cell keeps 32 of the 100 bytes at three characters each, 96 in all. The bytes count
// from 0, so the last two kept are 0x1E and 0x1F.
TEST(RecordCells, DataIsCutAtTheLimit) {
    const ByteVector record = CompletionRecord(1, test_support::PlainUrb(64), CountingBytes(100));
    const auto view = decode::RecordView::FromBytes(record);
    const std::string list = RecordCellText(ListColumn::XferData, *view, 0, {});
    EXPECT_EQ(list.size(), 32u * 3);
    EXPECT_EQ(list.substr(list.size() - 6), ":1E:1F");
    EXPECT_EQ(SummaryRow(record, 0, {})[10], list);
    std::string csv;
    // AppendRecordCell takes its own limit, here 100, so all 100 bytes appear as 300 characters.
    AppendRecordCell(csv, ListColumn::XferData, *view, 0, {}, 100);
    EXPECT_EQ(csv.size(), 100u * 3);
    // A summary whose transfer length is 0 shows no data even when it kept some.
    RecordOptions options;
    options.transferBufferLength = 0;
    EXPECT_EQ(
        SummaryRow(CompletionRecord(1, test_support::PlainUrb(64), CountingBytes(4), options), 0, {})[10],
        "");
}

TEST(RecordCells, DataOfARecordCutAtTheEndOfTheStreamReachesItsCutSize) {
    // The analysis cuts the last record to the bytes present: RecordSize 200, the trailer gone,
    // the data (23 bytes from 172) whole.
    ByteVector record = CompletionRecord(1, test_support::PlainUrb(128), CountingBytes(23, 2));
    // Both the vector and the RecordSize field must shrink to 200, or the view would read a size
    // the bytes do not have.
    record.resize(200);
    protocol::StoreLe<std::uint32_t>(record.data() + protocol::kRecordSizeOffset, 200);
    const auto view = decode::RecordView::FromBytes(record);
    EXPECT_EQ(view->Data().size(), 23u);
    // Each byte takes three characters with its separator first, so offset 60 starts byte 20. The
    // bytes count from 2, so bytes 20 to 22 are 0x16, 0x17 and 0x18.
    EXPECT_EQ(RecordCellText(ListColumn::XferData, *view, 0, {}).substr(60), ":16:17:18");
    // A DataOffset inside the header or past the bytes gives no data.
    protocol::StoreLe<std::uint32_t>(record.data() + 32, 10);
    EXPECT_TRUE(decode::RecordView::FromBytes(record)->Data().empty());
    protocol::StoreLe<std::uint32_t>(record.data() + 32, 400);
    EXPECT_TRUE(decode::RecordView::FromBytes(record)->Data().empty());
}

// In Clock mode the stamp is added to monitorStart, 23:59:59.900. Adding 200'000 µs passes
// midnight and wraps to 00:00:00.100.000, while 99'999 µs stays on 23:59:59.999.999.
TEST(RecordCells, TimeTexts) {
    ListTextContext context;
    context.timeMode = TimeMode::Clock;
    context.monitorStart.wHour = 23;
    context.monitorStart.wMinute = 59;
    context.monitorStart.wSecond = 59;
    context.monitorStart.wMilliseconds = 900;
    struct Case {
        TimeMode mode;
        std::uint64_t stamp;
        const char* text;
    };
    for (const Case& c :
         {Case{TimeMode::Clock, 200'000, "00:00:00.100.000  "},
          Case{TimeMode::Clock, 0, "23:59:59.900.000  "}, Case{TimeMode::Clock, 99'999, "23:59:59.999.999  "},
          Case{TimeMode::Elapsed, 3'723'004'005, "3723.004.005  "}, Case{TimeMode::Elapsed, 0, "0.000.000  "},
          // Seconds are taken as 32 bits.
          Case{TimeMode::Elapsed, 4'294'967'296ull * 1'000'000 + 1, "0.000.001  "}}) {
        context.timeMode = c.mode;
        RecordOptions options;
        options.timeStamp = c.stamp;
        EXPECT_EQ(RecordRow(CompletionRecord(1, test_support::PlainUrb(64), {}, options), 0, context)[3],
                  c.text);
    }
}

TEST(SummaryCells, SlotWithoutValidFlagHasNoText) {
    // Value-initialisation leaves the valid flag clear, and every column's text is then empty.
    LiveSummary empty{};
    for (const ListColumn column : kAll) EXPECT_EQ(SummaryCellText(column, empty, 3, {}), "");
}

TEST(LiveSummaryLayout, FieldsComeFromTheRecord) {
    RecordOptions options;
    options.pipeKnown = true;
    options.endpointAddress = 0x81;
    options.pipeType = 2;
    options.timeStamp = 0x0102030405;
    const ByteVector bytes =
        CompletionRecord(0x11223344, DescriptorUrb(0xC0000004), CountingBytes(40), options);
    const LiveSummary s = BuildLiveSummary(*decode::RecordView::FromBytes(bytes), 9, {});
    // Unary plus gives each field as a plain integer value. EXPECT_EQ then binds no reference to
    // the field itself, and byte-sized fields print as numbers.
    EXPECT_EQ(+s.SummaryNo, 9u);
    EXPECT_EQ(+s.SequenceNo, 0x11223344u);
    EXPECT_EQ(+s.EndpointAddress, 0x81);
    EXPECT_EQ(+s.UrbFunction, decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
    EXPECT_EQ(+s.UrbStatus, 0xC0000004u);
    EXPECT_EQ(+s.TimeStamp, 0x0102030405u);
    // Only 32 of the 40 data bytes are kept; CountingBytes starts at 0, so byte 31 holds 31.
    EXPECT_EQ(+s.KeptDataLength, 32);
    EXPECT_EQ(s.KeptData[31], 31);
    // No RECORD_SETUP: the setup bytes stay zero.
    EXPECT_EQ(s.SetupBytes, (std::array<std::uint8_t, 8>{}));
}

}  // namespace
}  // namespace tenrec::packet_list
