// The analysis as the document runs it: which records of a stream are listed under which
// numbers, the cut of a truncated last record, the index files, progress and cancel.

#include <algorithm>
#include <array>
#include <atomic>
#include <random>
#include <string_view>

#include "app/document/capture_file_header.h"
#include "app/document/document_messages.h"
#include "app/document/record_scan.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"
#include "tests/app/document/capture_records.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::document::testing {
namespace {

using test_support::PlainUrb;
using test_support::StreamBuilder;

using AnalysisTest = DocumentTest;

// Reads the little-endian 32-bit value that starts `offset` bytes into `bytes`, such as RecordSize
// or DataLength in a record or file. The caller must make sure four bytes follow `offset`; nothing
// here checks the length.
std::uint32_t U32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return protocol::LoadLe<std::uint32_t>(bytes.data() + offset);
}

// The rows expected below follow from which records are valid. Records 0, 1, 2, 7 and 8 stay, and
// the four between them at indices 3 to 6 drop out. The numbering still runs 0 to 4 with no gaps,
// so packet numbers count accepted records, not positions in the stream.
TEST_F(AnalysisTest, DamagedStreamListsEveryValidRecordUnderConsecutiveNumbers) {
    CaptureInfo info;
    info.settings.Monitor.DataLogSize = 4096;  // RecordSize above 69684 is not acceptable
    // The flags field is overwritten with RECORD_REQUEST alone. The expected rows show that a
    // record with these flags is rejected.
    ByteVector noValidFlag = Bulk(false, 90, 0x02);
    protocol::StoreLe<std::uint16_t>(noValidFlag.data() + protocol::kFlagsOffset, protocol::RECORD_REQUEST);
    ByteVector badUrbSignature = Bulk(false, 91, 0x02);
    // Byte 43 is overwritten. The expected rows show that this record is then skipped.
    badUrbSignature[43] = '?';

    StreamBuilder s;
    const ByteVector first = Bulk(false, 1, 0x02);
    // The stream opens with the tail of a copy of the first record. The scan must not list those
    // partial bytes, so the first real record is packet 0, not a fragment.
    s.Garbage(std::span(first).subspan(10))  // the stream starts inside a record
        .Record(first)
        .Garbage("Z")
        .Record(Bulk(true, 1, 0x02))
        .Garbage("ZEB")
        .Record(Bulk(false, 2, 0x81))
        .Garbage("ZEBx")
        .Record(noValidFlag)
        .Record(Bulk(true, 2, 0x81, test_support::CountingBytes(70000)))  // above MaxRecordSize
        .Record(badUrbSignature)
        .Record(test_support::RequestRecord(92, PlainUrb(128, 9, 200)))  // URB longer than the record
        .Garbage(ByteVector(300, 0))
        .Record(Control(false, 3))
        .Record(Control(true, 3, decode::URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE,
                        test_support::CountingBytes(64)))
        .CutLast(150);
    // Holds one start offset per Record call, in order, including records the scan rejects. That
    // is why the expected rows pick indices 0, 1, 2, 7 and 8.
    const auto& at = s.RecordOffsets();
    OpenCapture(info, s.Bytes());

    // Each Row pairs a packet number with the record's offset in the stream, without the capture
    // header.
    const std::vector<Row> expected = {{0, at[0]}, {1, at[1]}, {2, at[2]}, {3, at[7]}, {4, at[8]}};
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(m_doc->Index().ValidCount(), 5u);
    // The truncated last record (CutLast keeps 150 of its bytes) is still listed, and the analysis
    // ends as done.
    EXPECT_EQ(m_doc->LastAnalysisResult(), kAnalysisDone);
}

// The last record carries 512 data bytes and is cut to its first 300 bytes. Its RecordSize and
// DataLength must then be rewritten to match the 300 bytes that exist. The rewrite must appear in
// the working copy and in a saved file, and the original file must stay untouched.
TEST_F(AnalysisTest, CutLastRecordKeepsItsCorrectedSizesThroughASave) {
    StreamBuilder s;
    s.Record(Bulk(false, 1, 0x81)).Record(Bulk(true, 1, 0x81, test_support::CountingBytes(512))).CutLast(300);
    const std::filesystem::path original = OpenCapture(CaptureInfo{}, s.Bytes());
    // This is the stream offset of the cut record. File offsets add kCaptureHeaderSize because the
    // capture header comes before the stream.
    const std::uint64_t cutAt = s.RecordOffsets()[1];
    const std::uint32_t present = 300;
    // Data starts after the 44-byte record header and the bulk URB, so the corrected DataLength is
    // 300 minus this offset.
    const std::uint32_t dataOffset = 44 + kBulkUrbSize;

    // GetPacket returns the record as it is in the working copy, so it already has the corrected
    // sizes and only the 300 present bytes.
    const Packet last = m_doc->GetPacket(1, ViewSlot::List);
    ASSERT_TRUE(last.Found());
    EXPECT_EQ(U32At(last.record, protocol::kRecordSizeOffset), present);
    EXPECT_EQ(U32At(last.record, protocol::kDataLengthOffset), present - dataOffset);
    EXPECT_EQ(last.record.size(), present);
    // The cut is made in the working copy only.
    EXPECT_EQ(ReadFileBytes(original), test_support::CaptureFileBytes(CaptureInfo{}, s.Bytes()));
    const auto copy = ReadFileBytes(m_doc->WorkingCopyPath());
    // The working copy holds the rewritten RecordSize, while the original file above keeps the
    // uncut value.
    EXPECT_EQ(U32At(copy, kCaptureHeaderSize + cutAt + protocol::kRecordSizeOffset), present);

    const std::filesystem::path saved = m_files.Path() / "saved.ZBu";
    ASSERT_TRUE(m_doc->SaveDocument(saved));
    const auto bytes = ReadFileBytes(saved);
    // Saving writes the header plus the whole stream, with the cut record's corrected sizes in
    // place.
    ASSERT_EQ(bytes.size(), kCaptureHeaderSize + s.Bytes().size());
    EXPECT_EQ(U32At(bytes, kCaptureHeaderSize + cutAt + protocol::kRecordSizeOffset), present);
    EXPECT_EQ(U32At(bytes, kCaptureHeaderSize + cutAt + protocol::kDataLengthOffset), present - dataOffset);

    // Reopened, the record now fits and is listed the same, with nothing left to cut.
    Open(saved);
    // The reopened file has a last record that already fits. Its working copy matches the saved
    // bytes exactly, which shows no second cut is made.
    EXPECT_EQ(Rows(), (std::vector<Row>{{0, 0}, {1, cutAt}}));
    EXPECT_EQ(ReadFileBytes(m_doc->WorkingCopyPath()), bytes);
}

TEST_F(AnalysisTest, CutLeavesDataLengthWhenTheDataIsWhole) {
    // Only the trailer is missing: RecordSize shrinks, DataLength stays.
    StreamBuilder s;
    // The stream holds one record, so `whole` is that record's full length, and CutLast(whole - 5)
    // drops its last 5 bytes.
    s.Record(Bulk(true, 1, 0x81, test_support::CountingBytes(40)));
    const std::size_t whole = s.Bytes().size();
    s.CutLast(whole - 5);
    OpenCapture(CaptureInfo{}, s.Bytes());
    const Packet p = m_doc->GetPacket(0, ViewSlot::List);
    ASSERT_TRUE(p.Found());
    // RecordSize becomes whole - 5. DataLength stays 40 because the 40 data bytes still fit inside
    // the shortened record.
    EXPECT_EQ(U32At(p.record, protocol::kRecordSizeOffset), whole - 5);
    EXPECT_EQ(U32At(p.record, protocol::kDataLengthOffset), 40u);
}

// A long stream is read and scanned a piece at a time: every record, whatever piece boundary
// it straddles or stands just before, is listed exactly as one scan of the whole stream
// finds it, with the damaged bytes between records and the cut last record. The data limits
// cover the piece sizes of the buffered scan and one beyond it, scanned through the view.
class LongStreamTest : public DocumentTest, public ::testing::WithParamInterface<std::uint32_t> {};

// The parameter serves three roles: the DataLogSize, the source of maxRecordSize, and the RNG
// seed. Each instantiation therefore builds a different stream that is the same on every run.
TEST_P(LongStreamTest, ListsWhatOneWholeScanFinds) {
    CaptureInfo info;
    info.settings.Monitor.DataLogSize = GetParam();
    info.maxRecordSize = MaxRecordSizeFor(GetParam());
    std::mt19937 rng(GetParam());
    StreamBuilder s;
    std::uint32_t seq = 0;
    // The stream is built to at least 9 << 20 = 9437184 bytes so the piecewise scan crosses many
    // piece boundaries.
    while (s.Bytes().size() < (std::size_t{9} << 20)) {
        const auto pick = static_cast<std::uint32_t>(rng() % 100);
        // About 80 of 100 picks give fewer than 600 data bytes and 17 give fewer than 20000. The
        // other 3 give 60000 to 71999 bytes, which may exceed the record size limit. The expected
        // list comes from the same scanner with the same limit, so either outcome is checked.
        const std::size_t data = pick < 80 ? rng() % 600 : pick < 97 ? rng() % 20000 : 60000 + rng() % 12000;
        // Records alternate request and completion: seq 0 is request 1, seq 1 is completion 1, seq
        // 2 is request 2, and so on.
        s.Record(Bulk(seq % 2 == 1, seq / 2 + 1, 0x81, test_support::CountingBytes(data)));
        ++seq;
        // About one record in eight is followed by one of the noise strings, so damaged bytes
        // appear between records throughout the stream.
        if (rng() % 8 == 0) {
            static constexpr std::array<std::string_view, 4> kNoise{"Z", "ZEB", "ZEB?", "xxZEB!yy"};
            s.Garbage(kNoise[rng() % kNoise.size()]);
        }
    }
    s.Record(Bulk(true, seq / 2 + 1, 0x81, test_support::CountingBytes(100)));
    // RecordOffsets().back() is where the final record starts. Keeping size - start - 7 bytes
    // drops exactly its last 7 bytes.
    s.CutLast(s.Bytes().size() - s.RecordOffsets().back() - 7);
    OpenCapture(info, s.Bytes());

    ScanOptions options;
    options.maxRecordSize = info.maxRecordSize;
    // The reference result is one RecordScanner run over the whole stream in memory with the same
    // maxRecordSize. Its records are numbered consecutively to give the expected rows.
    RecordScanner whole(s.Bytes(), options);
    std::vector<Row> expected;
    while (const auto record = whole.Next()) {
        expected.push_back({static_cast<std::uint32_t>(expected.size()), record->offset});
    }
    // Guards against a stream too short to exercise the piece boundaries.
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_EQ(Rows(), expected);
    // Only the last record is cut in the working copy; nothing before it changes.
    const std::vector<std::uint8_t> copy = ReadFileBytes(m_doc->WorkingCopyPath());
    ASSERT_EQ(copy.size(), kCaptureHeaderSize + s.Bytes().size());
    // Every byte before the last listed record's offset equals the input, so only the cut record's
    // bytes differ.
    EXPECT_TRUE(std::equal(s.Bytes().begin(),
                           s.Bytes().begin() + static_cast<std::ptrdiff_t>(expected.back().offset),
                           copy.begin() + kCaptureHeaderSize));
    const Packet last = m_doc->GetPacket(m_doc->RowCount() - 1, ViewSlot::List);
    ASSERT_TRUE(last.Found());
    // The cut record's RecordSize equals the bytes from its offset to the end of the stream.
    EXPECT_EQ(U32At(last.record, protocol::kRecordSizeOffset), s.Bytes().size() - expected.back().offset);
}

// The limits are 4 KiB, 64 KiB, 1 MiB and 256 MiB.
INSTANTIATE_TEST_SUITE_P(DataLimits, LongStreamTest, ::testing::Values(4096u, 65536u, 1048576u, 0x10000000u));

class IndexBlockTest : public DocumentTest, public ::testing::WithParamInterface<std::uint32_t> {};

// The count parameter sits just below, at and above block boundaries. This checks that both index
// files always have a whole number of blocks and that entries past the last record hold
// kNoIndexEntry.
TEST_P(IndexBlockTest, FilesHoldWholeBlocksPaddedWithOnes) {
    const std::uint32_t count = GetParam();
    StreamBuilder s;
    // All records are identical, so record i starts at i * record.size(). Unfiltered, its packet
    // number is i.
    const ByteVector record = Control(false, 1, 0x0B);
    for (std::uint32_t i = 0; i < count; ++i) s.Record(record);
    OpenCapture(CaptureInfo{}, s.Bytes());

    // Rounding up means a count one past a multiple of kIndexBlockEntries takes one more block.
    const std::uint32_t blocks = (count + kIndexBlockEntries - 1) / kIndexBlockEntries;
    const auto offsets = ReadFileBytes(m_doc->Index().Files().OffsetFilePath());
    const auto numbers = ReadFileBytes(m_doc->Index().Files().NumberFilePath());
    ASSERT_EQ(offsets.size(), blocks * kIndexBlockBytes);
    ASSERT_EQ(numbers.size(), blocks * kIndexBlockBytes);
    for (std::uint32_t i = 0; i < blocks * kIndexBlockEntries; ++i) {
        const bool listed = i < count;
        // Each entry is a 4-byte little-endian value. The offset file stores the record's stream
        // offset and the number file stores its packet number.
        ASSERT_EQ(U32At(offsets, i * 4u), listed ? i * record.size() : kNoIndexEntry) << i;
        ASSERT_EQ(U32At(numbers, i * 4u), listed ? i : kNoIndexEntry) << i;
    }
    EXPECT_EQ(m_doc->RowCount(), count);
    // BlockFill is expected to equal the count capped at kIndexBlockEntries.
    EXPECT_EQ(m_doc->Index().BlockFill(), std::min(count, kIndexBlockEntries));

    // Rows on both sides of the block boundary, alternately.
    for (const std::uint32_t row : {count - 1, 0u, count - 1, count / 2}) {
        const Packet p = m_doc->GetPacket(row, ViewSlot::Search);
        ASSERT_TRUE(p.Found()) << row;
        EXPECT_EQ(p.packetNumber, row);
    }
    // A row one past the end gives no packet number.
    EXPECT_FALSE(m_doc->GetPacket(count, ViewSlot::Search).packetNumber.has_value());
}

INSTANTIATE_TEST_SUITE_P(AroundOneBlock, IndexBlockTest, ::testing::Values(1999u, 2000u, 2001u, 4001u));

TEST_F(AnalysisTest, EmptyStreamListsNothingAndLeavesEmptyIndexFiles) {
    OpenCapture(CaptureInfo{}, {});
    EXPECT_EQ(m_doc->RowCount(), 0u);
    EXPECT_EQ(m_doc->Index().BlockFill(), 0u);
    // An empty stream leaves the offset file at zero bytes, so no padding block is written.
    EXPECT_EQ(std::filesystem::file_size(m_doc->Index().Files().OffsetFilePath()), 0u);
    EXPECT_EQ(m_doc->LastAnalysisResult(), kAnalysisDone);
    EXPECT_TRUE(m_sink.Messages().empty());
}

// 5000 control records alternate request and completion, which gives enough steps to move the
// percentage through most values.
TEST_F(AnalysisTest, ProgressIsPostedOnlyWhenThePercentageChanges) {
    StreamBuilder s;
    for (std::uint32_t i = 0; i < 5000; ++i) s.Record(Control(i % 2 == 1, i / 2 + 1));
    OpenCapture(CaptureInfo{}, s.Bytes());

    const auto posted = m_sink.PostedMessages();
    std::vector<std::intptr_t> positions;
    bool resetFirst = false;
    for (const auto& p : posted) {
        if (p.message != AppMessage::WM_APP_PROGRESS) continue;
        // `resetFirst` ends true only if every reset came before the first position. A reset after
        // any position sets it false.
        if (p.wParam == kProgressReset) resetFirst = positions.empty();
        if (p.wParam == kProgressSetPosition) positions.push_back(p.lParam);
    }
    EXPECT_TRUE(resetFirst);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), 100);
    // The positions must be non-decreasing and have no adjacent repeats, so together they strictly
    // increase. That allows at most 101 values, 0 to 100.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(std::adjacent_find(positions.begin(), positions.end()), positions.end())
        << "a repeated position";
    EXPECT_LE(positions.size(), 101u);
    EXPECT_GE(positions.size(), 50u);

    ASSERT_EQ(posted.back().message, AppMessage::WM_APP_ANALYSIS_DONE);
    // The done message is posted last, and its lParam carries the result code, 0 here.
    EXPECT_EQ(posted.back().lParam, 0);
    const auto status = m_sink.StatusTexts();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].first, kAnalysingStatusText);
    // The status text is set once for the whole analysis, with this second value.
    EXPECT_EQ(status[0].second, 0x00534D94u);
}

TEST_F(AnalysisTest, CancelPartWayListsThePacketsFoundSoFar) {
    StreamBuilder s;
    constexpr std::uint32_t kRecords = 20000;
    for (std::uint32_t i = 0; i < kRecords; ++i) s.Record(Control(false, i + 1));
    const std::filesystem::path path =
        m_files.Write("big.ZBu", test_support::CaptureFileBytes(CaptureInfo{}, s.Bytes()));
    // The callback runs as progress is reported. Once the reported percentage reaches 40, it asks
    // the document to cancel.
    m_sink.OnProgress([this](std::intptr_t percent) {
        if (percent >= 40) m_doc->RequestCancel();
    });
    Open(path);

    const std::uint32_t rows = m_doc->RowCount();
    // With 20000 records, the listed rows must number between 8000 and just under 9000. This shows
    // the analysis stops soon after the request.
    EXPECT_GE(rows, kRecords * 40 / 100);
    EXPECT_LT(rows, kRecords * 45 / 100);
    const std::vector<Row> listed = Rows();
    // The rows are an exact prefix of the stream: row r is packet r at record r's offset.
    for (std::uint32_t r = 0; r < listed.size(); ++r) ASSERT_EQ(listed[r], (Row{r, s.RecordOffsets()[r]}));
    // Cancelling still ends with kAnalysisDone and a done message, not an error.
    EXPECT_EQ(m_doc->LastAnalysisResult(), kAnalysisDone);
    EXPECT_EQ(m_sink.PostedMessages().back().message, AppMessage::WM_APP_ANALYSIS_DONE);

    // The next analysis starts afresh and lists everything.
    m_sink.OnProgress({});
    ASSERT_TRUE(m_doc->ApplyFilter());
    // RowCount is read only after StopWorkerThreads returns.
    m_doc->StopWorkerThreads();
    EXPECT_EQ(m_doc->RowCount(), kRecords);
}

TEST_F(AnalysisTest, EndpointTablesAndTheFilterEndpointListFollowFirstAppearance) {
    CaptureInfo info;
    StreamBuilder s;
    // The first record is a control record with no endpoint, so it adds no table entry. Entries
    // appear in first-appearance order: 02h, 81h, then the 40 new endpoints.
    s.Record(Control(false, 1))
        .Record(Bulk(false, 2, 0x02))
        .Record(Bulk(true, 2, 0x02))
        .Record(Bulk(false, 3, 0x81, {}, 3))
        .Record(Bulk(true, 3, 0x81, {}, 2));  // a later record's pipe type wins
    for (std::uint8_t ep = 0; ep < 40; ++ep)
        s.Record(Bulk(false, 10 + ep, static_cast<std::uint8_t>(0x40 + ep)));
    OpenCapture(info, s.Bytes());

    const auto& a = m_doc->Index().AllEndpoints().Entries();
    EXPECT_EQ(a[0], (EndpointEntry{0x02, 2}));
    // The second value is 2, taken from the later 81h record, not the 3 from the earlier one.
    EXPECT_EQ(a[1], (EndpointEntry{0x81, 2}));
    EXPECT_EQ(a[2], (EndpointEntry{0x40, 2}));
    // The table holds 32 entries: 02h, 81h, then 40h through 40h + 29. The last 10 endpoints are
    // not recorded.
    EXPECT_EQ(a[31], (EndpointEntry{0x40 + 29, 2}));
    // Rows total 5 + 40 = 45, so records on endpoints left out of the full table are still listed.
    EXPECT_EQ(m_doc->RowCount(), 45u) << "a full table does not stop the listing";
    const auto& endpoints = m_doc->Info().settings.Filter.FilterEndpoints;
    // The filter's endpoint list is filled in the same first-appearance order as table A.
    for (std::size_t i = 0; i < endpoints.size(); ++i) EXPECT_EQ(endpoints[i], a[i].address) << i;

    // With the filter on, table B holds only the listed endpoints and the list is kept.
    FilterSettings& f = m_doc->MutableInfo().settings.Filter;
    f.FilterEnabled = 1;
    f.FilterEndpointOn = 1;
    f.FilterEndpoints.fill(kNoEndpoint);
    // Only 81h is wanted and records without an endpoint are excluded, which leaves the two 81h
    // records.
    f.FilterEndpoints[0] = 0x81;
    f.FilterNoEndpoint = 0;
    ASSERT_TRUE(m_doc->ApplyFilter());
    m_doc->StopWorkerThreads();
    EXPECT_EQ(m_doc->RowCount(), 2u);
    EXPECT_EQ(m_doc->Index().ListedEndpoints().UsedCount(), 1u);
    EXPECT_EQ(m_doc->Index().ListedEndpoints().Entries()[0], (EndpointEntry{0x81, 2}));
    // Table A still holds the 32 entries from the first analysis.
    EXPECT_EQ(m_doc->Index().AllEndpoints().UsedCount(), 32u);
    // The user's list is kept as set. Entry 1 stays kNoEndpoint and is not refilled from table A.
    EXPECT_EQ(m_doc->Info().settings.Filter.FilterEndpoints[1], kNoEndpoint);
}

TEST_F(AnalysisTest, IndexFileThatCannotBeCreatedEndsTheAnalysisWithItsCode) {
    // A directory with the index file's name sits where the file must go, so creating that file
    // fails.
    std::filesystem::create_directory(m_temp.Path() / "PktINDEX.PIX");
    StreamBuilder s;
    s.Record(Control(false, 1));
    OpenCapture(CaptureInfo{}, s.Bytes());

    EXPECT_EQ(m_doc->LastAnalysisResult(), kIndexFileError);
    // The done message carries the error code in lParam, and no rows are listed.
    EXPECT_EQ(m_sink.PostedMessages().back().lParam, static_cast<std::intptr_t>(kIndexFileError));
    EXPECT_EQ(m_doc->RowCount(), 0u);
    const auto messages = m_sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The error message names the path that failed and the lastError value.
    EXPECT_EQ(messages[0].text, "ファイルを開くことができません！\n\n" +
                                    (m_temp.Path() / "PktINDEX.PIX").string() + " \n  (lastError=5)");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
}

TEST_F(AnalysisTest, OnlyRecordsStartingWithinTheIndexableLengthAreListed) {
    StreamBuilder s;
    for (std::uint32_t i = 0; i < 6; ++i) s.Record(Bulk(false, i + 1, 0x02));
    // The six records are identical, so each is one sixth of the stream.
    const std::uint64_t size = s.Bytes().size() / 6;
    // For example, with 100-byte records the limit is 310. Records at 0, 100, 200 and 300 are
    // listed, and the one at 400 is not, though record 3 runs to 400.
    const std::uint64_t limit = 3 * size + 10;  // record 3 starts below, ends beyond the limit
    m_doc->SetListLimit(limit);
    const std::filesystem::path path = OpenCapture(CaptureInfo{}, s.Bytes());

    EXPECT_EQ(Rows(), (std::vector<Row>{{0, 0}, {1, size}, {2, 2 * size}, {3, 3 * size}}));
    const Packet straddling = m_doc->GetPacket(3, ViewSlot::List);
    // The straddling record is read whole, up to size bytes, not cut at the limit.
    EXPECT_EQ(straddling.record.size(), size) << "not cut: its bytes are all there";
    const auto messages = m_sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    // The warning names the file, its full byte count and the listed byte count.
    EXPECT_NE(messages[0].text.find(path.string()), std::string::npos);
    EXPECT_NE(messages[0].text.find(std::to_string(s.Bytes().size()) + " bytes"), std::string::npos);
    EXPECT_NE(messages[0].text.find("first " + std::to_string(limit) + " bytes are listed"),
              std::string::npos);
}

}  // namespace
}  // namespace tenrec::document::testing
