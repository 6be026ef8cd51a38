// The packet CSV byte for byte: every column rule, both time modes, the data limits, the
// filter, and the failures a user can meet.
#include "app/export/packet_csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/decode/urb_function_codes.h"
#include "app/decode/urb_names.h"
#include "app/document/document_messages.h"
#include "tests/app/document/document_fixture.h"
#include "tests/support/urb_builder.h"

namespace tenrec::exporting {
namespace {

using document::CaptureInfo;
using document::testing::DocumentTest;
using document::testing::ReadFileBytes;
using test_support::ByteVector;
using test_support::CountingBytes;
using test_support::RecordOptions;
using test_support::UrbBuilder;

// Fills a RecordOptions. Unless asked otherwise, the pipe is unknown, on endpoint 0 with pipe type
// 0.
RecordOptions Options(std::uint64_t timeStamp, std::uint16_t extraFlags, bool pipeKnown = false,
                      std::uint8_t endpoint = 0, std::uint8_t pipeType = 0) {
    RecordOptions o;
    o.timeStamp = timeStamp;
    o.extraFlags = extraFlags;
    o.pipeKnown = pipeKnown;
    o.endpointAddress = endpoint;
    o.pipeType = pipeType;
    return o;
}

// Builds a 64-bit-layout URB with the given status. A descriptor request also gets an 18-byte
// buffer and descriptor arguments, which show below as the setup packet 80:06:00:01:00:00:12:00
// (wLength 12h for 18).
ByteVector UrbOf(std::uint16_t function, std::uint32_t status = 0) {
    auto builder = UrbBuilder(decode::UrbLayout::Bits64, function).Status(status);
    if (function == decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE) {
        builder.TransferBufferLength(18).DescriptorRequest(0, 1, 0);
    }
    return builder.Build();
}

class PacketCsvTest : public DocumentTest {
protected:
    // Six valid records: a control request and its completion with an inferred setup packet,
    // a bulk OUT transfer whose completion failed, a record too short to decode, and an
    // isochronous completion.
    void OpenSample(CaptureInfo info, std::uint32_t listed = 6) {
        using namespace protocol;
        const auto descriptor = UrbOf(decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
        const auto bulk = UrbOf(decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
        // A setup packet flagged as derived is shown between asterisks, "* ... *".
        const std::uint16_t setup = RECORD_SETUP | RECORD_SETUP_DERIVED;
        RecordOptions request = Options(1000, setup | RECORD_DIR_IN, true, 0x00, kPipeTypeControl);
        request.transferBufferLength = 18;
        RecordOptions failed = Options(2'000'250, RECORD_DIR_OUT, true, 0x02, kPipeTypeBulk);
        failed.transferBufferLength = 40;
        test_support::StreamBuilder s;
        // Time stamps are in microseconds and print as seconds.milliseconds.microseconds:
        // 2'000'250 gives 2.000.250 and 3'723'004'005 gives 3723.004.005. The record that is too
        // short to decode still counts as a row, row 4, but gets no line in the CSV.
        s.Request(1, descriptor, {}, request)
            .Completion(1, descriptor, CountingBytes(18, 1),
                        Options(200'000, setup | RECORD_TRIGGER, true, 0x00, kPipeTypeControl))
            .Request(2, bulk, CountingBytes(40), Options(2'000'000, RECORD_MARKED, true, 0x02, kPipeTypeBulk))
            .Completion(2, UrbOf(decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, 0xC0000004), {}, failed)
            .Completion(9, test_support::PlainUrb(8))
            .Completion(3, UrbOf(decode::URB_FUNCTION_ISOCH_TRANSFER), CountingBytes(4),
                        Options(3'723'004'005, 0, true, 0x86, kPipeTypeIsochronous));
        // With SetupOnRequest at 0, only the completion shows the setup packet;
        // ClockModeAndSetupOnRequest turns it on after opening.
        info.settings.Monitor.SetupOnRequest = 0;
        info.headerFlags |= document::HDR_X64;
        OpenCapture(info, s.Bytes());
        ASSERT_EQ(m_doc->RowCount(), listed);
    }

    std::string Export(packet_list::TimeMode mode = packet_list::TimeMode::Elapsed) {
        const auto out = m_files.Path() / "out.csv";
        const ExportResult result = ExportPacketCsv(*m_doc, out, mode);
        EXPECT_EQ(result.status, ExportResult::Status::Written);
        EXPECT_FALSE(result.message);
        const auto bytes = ReadFileBytes(out);
        return {bytes.begin(), bytes.end()};
    }
};

// Default-mode data is cut to 31 bytes, printed in groups of eight joined by "-" and groups of
// sixteen split by a space.
constexpr const char* kThirtyOneBytes =
    " 00:01:02:03:04:05:06:07-08:09:0A:0B:0C:0D:0E:0F 10:11:12:13:14:15:16:17-18:19:1A:1B:1C:1D:1E";

// Request rows leave the status column empty and describe the transfer without data. [T] and [M]
// prefix the packet number for the trigger and marked flags. The failed status prints as
// *C0000004H, and endpoint 0x86 reads Isochronous IN.
TEST_F(PacketCsvTest, WritesEveryListedPacketWithTheListTexts) {
    OpenSample({});
    const std::string expected =
        std::string(
            "\" 0\",  1 , \" (Req->>) \", 0.001.000  ,\" GET_DESCRIPTOR_FROM_DEVICE \",,"
            "\"Control (00H)\",, 18 , \" (Data in request)\",\r\n") +
        "\"[T] 1\",  1 , \" (=>>Comp) \", 0.200.000  ,\" GET_DESCRIPTOR_FROM_DEVICE \",\" 0\","
        "\"Control (00H)\",\"* 80:06:00:01:00:00:12:00*\", 18 , \" * DATA IN *\","
        "\" 01:02:03:04:05:06:07:08-09:0A:0B:0C:0D:0E:0F:10 11:12\"\r\n" +
        "\"[M] 2\",  2 , \" (Req->>) \", 2.000.000  ,\" BULK_OR_INTERRUPT_TRANSFER \",,\"Bulk OUT (02H)\",,"
        " 40 , \" * DATA OUT *\",\"" +
        kThirtyOneBytes + "\"\r\n" +
        "\" 3\",  2 , \" (=>>Comp) \", 2.000.250  ,\" BULK_OR_INTERRUPT_TRANSFER \",\"*C0000004H\","
        "\"Bulk OUT (02H)\",, 40 , \" (Data out complete)\",\r\n" +
        "\" 5\",  3 , \" (=>>Comp) \", 3723.004.005  ,\" ISOCH_TRANSFER \",\" 0\",\"Isochronous IN (86H)\",,"
        " 4 , \" * DATA IN *\",\" 00:01:02:03\"\r\n";
    EXPECT_EQ(Export(), expected);
}

TEST_F(PacketCsvTest, ClockModeAndSetupOnRequest) {
    CaptureInfo info;
    // The capture starts at 23:59:59.900, so the request 1000 µs later reads 23:59:59.901.000 and
    // the completion 200'000 µs in reads 00:00:00.100.000.
    info.monitorStartTime = {2026, 12, 0, 12, 23, 59, 59, 900};
    OpenSample(info);
    // Changed after opening, the setting still takes effect at export time.
    m_doc->MutableInfo().settings.Monitor.SetupOnRequest = 1;
    const std::string csv = Export(packet_list::TimeMode::Clock);
    // The request now shows its setup packet; the completion's time wraps past midnight.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "\" 0\",  1 , \" (Req->>) \", 23:59:59.901.000  ,\" GET_DESCRIPTOR_FROM_DEVICE \",,"
              "\"Control (00H)\",\"* 80:06:00:01:00:00:12:00*\", 18 , \" (Data in request)\",");
    EXPECT_NE(csv.find("\"[T] 1\",  1 , \" (=>>Comp) \", 00:00:00.100.000  ,"), std::string::npos);
}

TEST_F(PacketCsvTest, DataLimitFollowsTheCsvMode) {
    struct Case {
        std::uint8_t mode;
        std::uint32_t limit;
        std::uint32_t dataLogSize;
        std::size_t bytes;
    };
    // The limit comes from the CSV mode. The default mode gives 31 bytes whatever DataLogSize
    // says. DataLogSize mode takes DataLogSize (32) and ignores the limit. User mode takes its own
    // limit, 100, capped by the 40 bytes the record holds.
    for (const Case& c :
         {Case{document::kCsvModeDefault, 31, 65536, 31}, Case{document::kCsvModeDataLogSize, 31, 32, 32},
          Case{document::kCsvModeUser, 100, 65536, 40}}) {
        CaptureInfo info;
        info.csv = {c.mode, c.limit};
        info.settings.Monitor.DataLogSize = c.dataLogSize;
        OpenSample(info);
        const std::string csv = Export();
        // Measures the marked row's data field from just after its opening quote to its closing
        // quote.
        const std::size_t line = csv.find("\"[M] 2\"");
        const std::size_t data = csv.find(",\" 00:", line) + 2;
        const std::size_t end = csv.find('"', data);
        // Each byte takes three characters, a separator and two hex digits, so the field's length
        // over 3 is its byte count.
        EXPECT_EQ((end - data) / 3, c.bytes) << int{c.mode};
    }
}

TEST_F(PacketCsvTest, DataLongerThanTheFirstLineBufferIsWrittenWhole) {
    // The export's line buffer starts small and must grow for a long data field.
    CaptureInfo info;
    // A user limit of 1000 lets all 300 bytes through.
    info.csv = {document::kCsvModeUser, 1000};
    info.headerFlags |= document::HDR_X64;
    test_support::StreamBuilder s;
    s.Completion(1, UrbOf(decode::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER), CountingBytes(300),
                 Options(0, 0, true, 0x81, protocol::kPipeTypeBulk));
    OpenCapture(info, s.Bytes());
    const std::string csv = Export();
    const std::size_t data = csv.find(",\" 00:") + 2;
    // Had find failed, npos + 2 would wrap to 1, so comparing with npos + 2 checks that the field
    // was found.
    ASSERT_NE(data, std::string::npos + 2);
    EXPECT_EQ(csv.substr(data, 9), " 00:01:02");
    EXPECT_EQ(csv.find('"', data) - data, 3u * 300);
    // Byte 299 of the counting bytes wraps at 256 to 43, shown as 2B.
    EXPECT_EQ(csv.substr(csv.size() - 6), ":2B\"\r\n");  // byte 299
}

// The line writer's promise: no line, however long each of its texts, passes the room it
// asks for (the export writes into a buffer of exactly that size).
TEST(PacketCsvLineTest, TheLongestLineFitsItsCapacity) {
    using namespace protocol;
    // Every field is pushed to its widest: the longest URB function name (the first one on ties),
    // a time of 0xFFFFFFFF seconds plus 999'999 µs, both flags, and all-ones lengths, status and
    // packet number. The data is twice the limit, so the limit itself cuts it.
    std::size_t longest = 0;
    for (std::size_t code = 0; code < decode::UrbFunctionNames.size(); ++code) {
        if (decode::UrbFunctionNames[code].size() > decode::UrbFunctionNames[longest].size()) longest = code;
    }
    constexpr std::size_t kDataLimit = 40;
    RecordOptions options =
        Options(std::uint64_t{0xFFFFFFFF} * 1'000'000 + 999'999,
                RECORD_TRIGGER | RECORD_MARKED | RECORD_DIR_OUT, true, 0x0F, kPipeTypeIsochronous);
    options.transferBufferLength = 0xFFFFFFFF;
    const auto urb =
        UrbBuilder(decode::UrbLayout::Bits64, static_cast<std::uint16_t>(longest)).Status(0xC0000004).Build();
    const auto bytes =
        test_support::CompletionRecord(0xFFFFFFFF, urb, CountingBytes(2 * kDataLimit), options);
    const auto record = decode::RecordView::FromBytes(bytes);
    ASSERT_TRUE(record);
    packet_list::ListTextContext context;
    for (const auto mode : {packet_list::TimeMode::Elapsed, packet_list::TimeMode::Clock}) {
        context.timeMode = mode;
        const std::size_t capacity = PacketCsvLineCapacity(kDataLimit);
        // The 64 '#' bytes past the capacity act as a guard; any write beyond the promised room
        // would overwrite them.
        std::string buffer(capacity + 64, '#');
        const char* end = WritePacketCsvLine(buffer.data(), *record, 0xFFFFFFFF, context, kDataLimit);
        const auto length = static_cast<std::size_t>(end - buffer.data());
        EXPECT_LE(length, capacity);
        EXPECT_EQ(buffer.substr(capacity), std::string(64, '#'));
        // The same line through the string form.
        std::string line = "kept";
        // The string form appends to whatever the string already holds, so "kept" must stay in
        // front of the same line.
        AppendPacketCsvLine(line, *record, 0xFFFFFFFF, context, kDataLimit);
        EXPECT_EQ(line, "kept" + buffer.substr(0, length));
        // The widest packet number, with both markers, fills the first 33 characters.
        EXPECT_EQ(buffer.substr(0, 33), "\"[T][M] 4294967295\",  4294967295 ");
    }
}

TEST_F(PacketCsvTest, FilterLeavesOnlyTheListedPacketsWithTheirOwnNumbers) {
    CaptureInfo info;
    // A range of 2..3 keeps two rows. Each keeps its own packet number (2 and 3), not a renumbered
    // one, and the second still shows its transfer number 2.
    info.settings.Filter.FilterEnabled = 1;
    info.settings.Filter.FilterRangeOn = 1;
    info.settings.Filter.FilterRangeFirst = 2;
    info.settings.Filter.FilterRangeLast = 3;
    OpenSample(info, 2);
    const std::string csv = Export();
    EXPECT_EQ(csv.substr(0, 7), "\"[M] 2\"");
    EXPECT_NE(csv.find("\r\n\" 3\",  2 , "), std::string::npos);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2);
}

// A missing folder fails at create time with the file-not-found message. After NewDocument the
// list is empty, so the export stops before it creates any file.
TEST_F(PacketCsvTest, MissingFolderGivesMessage120AndAnEmptyListDoesNothing) {
    OpenSample({});
    const auto path = m_files.Path() / "no such folder" / "out.csv";
    const ExportResult missing = ExportPacketCsv(*m_doc, path, packet_list::TimeMode::Elapsed);
    EXPECT_EQ(missing.status, ExportResult::Status::CreateFailed);
    EXPECT_EQ(missing.message, document::FileNotFoundMessage(path.string(), document::MessageIcon::None));

    m_doc->NewDocument();
    const auto out = m_files.Path() / "empty.csv";
    EXPECT_EQ(ExportPacketCsv(*m_doc, out, packet_list::TimeMode::Elapsed).status,
              ExportResult::Status::NothingToList);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(PacketCsvTest, WriteFailureShowsTheErrorBoxAndKeepsWhatWasWritten) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    OpenSample({});
    // Every write to /dev/full is refused, so the export ends as WriteFailed with a message that
    // carries the error code.
    const ExportResult result = ExportPacketCsv(*m_doc, "/dev/full", packet_list::TimeMode::Elapsed);
    EXPECT_EQ(result.status, ExportResult::Status::WriteFailed);
    ASSERT_TRUE(result.message);
    EXPECT_NE(result.message->text.find("ErrorCode"), std::string::npos);
}

}  // namespace
}  // namespace tenrec::exporting
