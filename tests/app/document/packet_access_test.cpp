// Rows as records: GetPacket's tests on what the index points at, records across the
// 8 MiB boundaries, independent view slots, marks, and the corresponding packet.

#include <atomic>
#include <cstring>
#include <thread>

#include "app/document/capture_file_header.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"
#include "tests/app/document/capture_records.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::document::testing {
namespace {

using test_support::StreamBuilder;

using PacketAccessTest = DocumentTest;

// 8u << 20 is 8,388,608. The large capture places records around this file offset and its double.
constexpr std::uint64_t k8MiB = 8u << 20;

// Reads the record's 16-bit little-endian flags at protocol::kFlagsOffset, where RECORD_MARKED and
// RECORD_COMPLETION are tested.
std::uint16_t FlagsOf(std::span<const std::uint8_t> record) {
    return protocol::LoadLe<std::uint16_t>(record.data() + protocol::kFlagsOffset);
}

TEST_F(PacketAccessTest, RowWhoseRecordIsNoLongerARecordYieldsItsNumberOnly) {
    StreamBuilder s;
    s.Record(Control(false, 1)).Record(Control(true, 1)).Record(Control(false, 2));
    OpenCapture(CaptureInfo{}, s.Bytes());
    ASSERT_EQ(m_doc->RowCount(), 3u);

    // A writable 44-byte span over row 1's header in the List slot. The loop damages the mapped
    // bytes in place and restores them after each case.
    const auto header = m_doc->MapRecord(s.RecordOffsets()[1], 44, ViewSlot::List);
    struct Damage {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        std::size_t width;
    };
    // The three control records are the same size, so a third of the stream is one record's
    // length.
    const auto recordSize = static_cast<std::uint32_t>(s.Bytes().size() / 3);
    for (const Damage& d :
         {Damage{"signature", 0, 0x3F42455A /* "ZEB?" */, 4}, Damage{"signature", 3, 'x', 1},
          Damage{"valid flag", protocol::kFlagsOffset, protocol::RECORD_COMPLETION, 2},
          Damage{"size below header", protocol::kRecordSizeOffset, 43, 4},
          Damage{"size above maximum", protocol::kRecordSizeOffset, m_doc->Info().maxRecordSize + 1, 4}}) {
        // A copy of the header, restored after each damage case so that only one field is wrong at
        // a time.
        std::vector<std::uint8_t> saved(header.begin(), header.end());
        std::memcpy(header.data() + d.offset, &d.value, d.width);
        // Read through another slot, so the check is made against the damaged bytes from a
        // separate view.
        const Packet p = m_doc->GetPacket(1, ViewSlot::Selection);
        // Replacing the whole four-byte signature with "ZEB?" is still accepted. Every other
        // damage, including a wrong single byte at offset 3, makes the row not found.
        const bool stillARecord = d.offset == 0 && d.width == 4;  // "ZEB?" is a record signature too
        EXPECT_EQ(p.Found(), stillARecord) << d.what;
        // Even when the bytes are no longer a record, the row's packet number, 1, is still
        // reported.
        EXPECT_EQ(p.packetNumber, 1u) << d.what;
        std::memcpy(header.data(), saved.data(), saved.size());
    }
    // Once restored, row 1 again yields a full record of recordSize bytes.
    EXPECT_EQ(m_doc->GetPacket(1, ViewSlot::Selection).record.size(), recordSize);
    // Row 3 does not exist among the three rows (0 to 2), so no packet number is given.
    EXPECT_FALSE(m_doc->GetPacket(3, ViewSlot::Selection).packetNumber.has_value());
    EXPECT_TRUE(m_doc->MapRecord(s.Bytes().size(), 1, ViewSlot::List).empty()) << "the stream's end";
    // A mapping that would run past the stream's end is clipped; one byte before the end, asking
    // for 100 bytes yields 1.
    EXPECT_EQ(m_doc->MapRecord(s.Bytes().size() - 1, 100, ViewSlot::List).size(), 1u);
}

// One capture of about 20 MiB for the suite: records just before, across and after the
// 8 MiB and 16 MiB file offsets, separated by foreign bytes.
class LargeCaptureTest : public ::testing::Test {
protected:
    // The roughly 20 MiB capture is built once for the whole suite. Its holders are heap statics
    // freed in TearDownTestSuite, and each test still opens its own document.
    static void SetUpTestSuite() {
        s_files = new TempFolder;
        StreamBuilder s;
        const ByteVector data = test_support::CountingBytes(4000, 7);
        // Pads with zero bytes so the next record starts exactly at `fileOffset`. The pad is
        // fileOffset minus the header minus the bytes so far, so calls must go in increasing
        // order, or the unsigned subtraction would wrap.
        auto recordAt = [&](std::uint64_t fileOffset, std::uint32_t seq) {
            s.Garbage(ByteVector(fileOffset - kCaptureHeaderSize - s.Bytes().size(), 0));
            s.Record(Bulk(true, seq, 0x81, data));
        };
        // The first call has an empty stream, so the pad is exactly 100 zero bytes.
        recordAt(kCaptureHeaderSize + 100, 1);
        // Starts at 8,388,607, so only its first byte lies below the 8 MiB boundary.
        recordAt(k8MiB - 1, 2);  // starts one byte before the boundary
        recordAt(k8MiB + 8192, 3);
        // Starts at 16,775,216. The record is longer than 2,000 bytes, so it crosses the 16 MiB
        // offset.
        recordAt(2 * k8MiB - 2000, 4);  // straddles 16 MiB
        recordAt(20u << 20, 5);
        s_stream = new ByteVector(s.Take());
        s_path = new std::filesystem::path(
            s_files->Write("large.ZBu", test_support::CaptureFileBytes(CaptureInfo{}, *s_stream)));
    }
    static void TearDownTestSuite() {
        delete s_path;
        delete s_stream;
        delete s_files;
    }

    // Each test opens the shared file into its own document and temporary folder, then waits for
    // the analysis.
    void SetUp() override {
        ASSERT_TRUE(m_doc.OpenDocument(*s_path));
        m_doc.StopWorkerThreads();
        ASSERT_EQ(m_doc.RowCount(), 5u);
    }

    static TempFolder* s_files;
    static ByteVector* s_stream;
    static std::filesystem::path* s_path;

    TempFolder m_temp;
    RecordingSink m_sink;
    // Declared after m_temp and m_sink. Members are built in declaration order, so the document
    // gets a constructed sink and folder.
    CTenrecDoc m_doc{m_sink, m_temp.Path()};
};

TempFolder* LargeCaptureTest::s_files = nullptr;
ByteVector* LargeCaptureTest::s_stream = nullptr;
std::filesystem::path* LargeCaptureTest::s_path = nullptr;

TEST_F(LargeCaptureTest, RecordsAcrossViewBoundariesAreWholeAndContiguous) {
    // The address of stream offset 0. Record offsets are taken as pointer differences from it,
    // which holds only if the record spans point into one contiguous mapping.
    const auto base = m_doc.MapRecord(0, 1, ViewSlot::List).data();
    for (std::uint32_t row = 0; row < 5; ++row) {
        const Packet p = m_doc.GetPacket(row, ViewSlot::Search);
        ASSERT_TRUE(p.Found()) << row;
        const auto offset = static_cast<std::size_t>(p.record.data() - base);
        // Each record is 44 header bytes, the bulk URB, the 4,000 data bytes and 8 more.
        ASSERT_EQ(p.record.size(), 44u + kBulkUrbSize + 4000u + 8u);
        EXPECT_TRUE(std::equal(p.record.begin(), p.record.end(),
                               s_stream->begin() + static_cast<std::ptrdiff_t>(offset)))
            << "row " << row << " at file offset " << offset + kCaptureHeaderSize;
    }
    // Row 1's stream offset plus the header size gives its file offset, k8MiB - 1.
    const Packet second = m_doc.GetPacket(1, ViewSlot::List);
    EXPECT_EQ(second.record.data() - base + static_cast<std::ptrdiff_t>(kCaptureHeaderSize),
              static_cast<std::ptrdiff_t>(k8MiB - 1));
}

TEST_F(LargeCaptureTest, ARecordFromOneSlotStaysValidWhileTheOthersMoveAway) {
    const Packet first = m_doc.GetPacket(0, ViewSlot::List);
    const Packet nearBoundary = m_doc.GetPacket(1, ViewSlot::Selection);
    const std::vector<std::uint8_t> firstBytes(first.record.begin(), first.record.end());
    const std::vector<std::uint8_t> nearBytes(nearBoundary.record.begin(), nearBoundary.record.end());
    // Remaps rows far from rows 0 and 1 in all three slots, so the regions that produced `first`
    // and `nearBoundary` are no longer the current ones.
    for (const std::uint32_t row : {4u, 2u, 3u, 4u}) {
        ASSERT_TRUE(m_doc.GetPacket(row, ViewSlot::Search).Found());
        ASSERT_TRUE(m_doc.GetPacket(row, row == 4 ? ViewSlot::Selection : ViewSlot::List).Found());
    }
    // Reading through the old spans must still give the records (sanitizers watch the reads).
    EXPECT_TRUE(std::equal(first.record.begin(), first.record.end(), firstBytes.begin()));
    EXPECT_TRUE(std::equal(nearBoundary.record.begin(), nearBoundary.record.end(), nearBytes.begin()));
}

/// Reads `rows` in the given order through one sweep and compares each with GetPacket.
void ExpectSweepMatchesViews(CTenrecDoc& doc, const std::vector<std::uint32_t>& rows, const char* order) {
    // One sweep object is carried across every row in the given order, so its cached state is
    // tested against each jump.
    PacketSweep sweep;
    for (const std::uint32_t row : rows) {
        const Packet viewed = doc.GetPacket(row, ViewSlot::Selection);
        const SweptPacket swept = doc.SweepPacket(row, sweep);
        EXPECT_EQ(swept.packetNumber, viewed.packetNumber) << order << " row " << row;
        EXPECT_TRUE(
            std::equal(swept.record.begin(), swept.record.end(), viewed.record.begin(), viewed.record.end()))
            << order << " row " << row;
    }
}

// Row 5 lies past the five rows. Both the sweep and GetPacket must report it the same way.
TEST_F(LargeCaptureTest, ASweepReadsEveryRecordAsTheViewsShowItInEitherDirection) {
    ExpectSweepMatchesViews(m_doc, {0, 1, 2, 3, 4, 5}, "forwards");
    ExpectSweepMatchesViews(m_doc, {5, 4, 3, 2, 1, 0}, "backwards");
    ExpectSweepMatchesViews(m_doc, {2, 3, 1, 4, 0, 3, 3}, "jumping");
}

TEST_F(PacketAccessTest, ASweepSeesMarksTheCutAndTheFileClosing) {
    StreamBuilder s;
    for (std::uint32_t seq = 0; seq < 50; ++seq) s.Record(Bulk(seq % 2 == 1, seq, 0x81));
    // The last record is cut by 300 bytes, yet it still counts as row 50 (51 rows in all). The
    // sweep must agree with the views on it.
    s.Record(Bulk(true, 50, 0x81, test_support::CountingBytes(512))).CutLast(300);
    OpenCapture(CaptureInfo{}, s.Bytes());
    ASSERT_EQ(m_doc->RowCount(), 51u);
    std::vector<std::uint32_t> all(51);
    for (std::uint32_t row = 0; row < 51; ++row) all[row] = row;
    ExpectSweepMatchesViews(*m_doc, all, "with the cut last record");
    ExpectSweepMatchesViews(*m_doc, {51, 50, 49}, "from beyond the rows");

    PacketSweep sweep;
    ASSERT_EQ(FlagsOf(m_doc->SweepPacket(7, sweep).record) & protocol::RECORD_MARKED, 0);
    ASSERT_TRUE(m_doc->ToggleMark(7));
    // The sweep already read row 7 before the mark, so it must not serve stale flags.
    EXPECT_NE(FlagsOf(m_doc->SweepPacket(7, sweep).record) & protocol::RECORD_MARKED, 0)
        << "a mark made after the sweep read the record";
    m_doc->NewDocument();
    // After NewDocument the file is closed, and a sweep made earlier must find nothing.
    EXPECT_FALSE(m_doc->SweepPacket(7, sweep).Found()) << "the file closed";
}

TEST_F(PacketAccessTest, ASweepLooksRowsUpInRunsAcrossIndexBlocksAndAnotherAnalysis) {
    // More rows than an index block and a sweep's run hold, walked every way a search walks.
    StreamBuilder s;
    for (std::uint32_t seq = 0; seq < 4500; ++seq) s.Record(Bulk(seq % 2 == 1, seq, 0x81));
    OpenCapture(CaptureInfo{}, s.Bytes());
    ASSERT_EQ(m_doc->RowCount(), 4500u);
    // The list includes 4,500, one past the last row, which must be not found in both readers.
    std::vector<std::uint32_t> forwards(4501);
    for (std::uint32_t row = 0; row < forwards.size(); ++row) forwards[row] = row;
    ExpectSweepMatchesViews(*m_doc, forwards, "forwards");
    const std::vector<std::uint32_t> backwards(forwards.rbegin(), forwards.rend());
    ExpectSweepMatchesViews(*m_doc, backwards, "backwards");
    // The jumps step across the 511/512, 1999/2000, 2047/2048 and 3999/4000 edges and between the
    // two ends, so cached runs are left and re-entered.
    ExpectSweepMatchesViews(*m_doc, {1999, 2000, 1999, 511, 512, 0, 4499, 3999, 4000, 2047, 2048, 10},
                            "jumping");

    // The same sweep after another capture is analysed: its run of entries is stale.
    PacketSweep sweep;
    // Primes the sweep on the first capture so that it holds entries from the old analysis.
    ASSERT_TRUE(m_doc->SweepPacket(100, sweep).Found());
    StreamBuilder other;
    for (std::uint32_t seq = 0; seq < 300; ++seq) other.Record(Control(seq % 2 == 1, 7000 + seq));
    // Given a different name so that capture.ZBu is not overwritten. The 300 control records carry
    // other sequence numbers (7000 upwards).
    OpenCapture(CaptureInfo{}, other.Bytes(), "other.ZBu");
    ASSERT_EQ(m_doc->RowCount(), 300u);
    for (const std::uint32_t row : {101u, 100u, 299u}) {
        const Packet viewed = m_doc->GetPacket(row, ViewSlot::Selection);
        const SweptPacket swept = m_doc->SweepPacket(row, sweep);
        EXPECT_EQ(swept.packetNumber, viewed.packetNumber) << row;
        EXPECT_TRUE(
            std::equal(swept.record.begin(), swept.record.end(), viewed.record.begin(), viewed.record.end()))
            << row;
    }
    // Row 300 is past the new row count, even though the old capture had that row.
    EXPECT_FALSE(m_doc->SweepPacket(300, sweep).Found());
}

TEST_F(PacketAccessTest, MarkingTwiceUnmarksAndMarksTravelWithTheSave) {
    StreamBuilder s;
    // The second record's request uses PlainUrb(12), which makes it too short to be usable for
    // marking.
    s.Record(Control(false, 1)).Record(test_support::RequestRecord(2, test_support::PlainUrb(12)));
    const std::filesystem::path original = OpenCapture(CaptureInfo{}, s.Bytes());

    ASSERT_TRUE(m_doc->ToggleMark(0));
    EXPECT_NE(FlagsOf(m_doc->GetPacket(0, ViewSlot::List).record) & protocol::RECORD_MARKED, 0);
    // Row 1 is below 68 bytes and cannot be marked; row 2 does not exist among the two rows.
    EXPECT_FALSE(m_doc->ToggleMark(1)) << "a record below 68 bytes is not usable";
    EXPECT_FALSE(m_doc->ToggleMark(2)) << "no such row";

    const std::filesystem::path saved = m_files.Path() / "marked.ZBu";
    ASSERT_TRUE(m_doc->SaveDocument(saved));
    const auto savedBytes = ReadFileBytes(saved);
    const auto originalBytes = ReadFileBytes(original);
    // The first record in the saved file follows the header and carries the mark.
    EXPECT_NE(FlagsOf(std::span(savedBytes).subspan(kCaptureHeaderSize)) & protocol::RECORD_MARKED, 0);
    EXPECT_EQ(FlagsOf(std::span(originalBytes).subspan(kCaptureHeaderSize)) & protocol::RECORD_MARKED, 0)
        << "the opened file is not touched";

    // A second toggle clears the mark, which can be seen through the List slot.
    ASSERT_TRUE(m_doc->ToggleMark(0));
    EXPECT_EQ(FlagsOf(m_doc->GetPacket(0, ViewSlot::List).record) & protocol::RECORD_MARKED, 0);

    // Opening another file loses unsaved marks.
    ASSERT_TRUE(m_doc->ToggleMark(0));
    // Reopening reads the unchanged original, so the unsaved mark on row 0 is gone.
    Open(original);
    EXPECT_EQ(FlagsOf(m_doc->GetPacket(0, ViewSlot::List).record) & protocol::RECORD_MARKED, 0);
}

TEST_F(PacketAccessTest, CorrespondingPacketPairsRequestsAndCompletionsBySequenceNumber) {
    StreamBuilder s;
    s.Record(Control(false, 7))                                             // 0
        .Record(Bulk(false, 8, 0x81))                                       // 1
        .Record(Control(false, 7))                                          // 2 same number, a request
        .Record(Bulk(true, 8, 0x81))                                        // 3
        .Record(Control(true, 7))                                           // 4
        .Record(Control(true, 0))                                           // 5 its request was not recorded
        .Record(test_support::RequestRecord(9, test_support::PlainUrb(8)))  // 6 not usable
        .Record(Control(true, 9));                                          // 7
    OpenCapture(CaptureInfo{}, s.Bytes());

    // Request 7 in row 0 pairs forwards with completion 7 in row 4. Row 2 is a request, not a
    // completion, so it is skipped.
    EXPECT_EQ(m_doc->FindCorrespondingPacket(0), 4u);
    EXPECT_EQ(m_doc->FindCorrespondingPacket(1), 3u);
    EXPECT_EQ(m_doc->FindCorrespondingPacket(3), 1u);
    // From a completion the search goes backwards and takes the nearest earlier request: row 2,
    // not row 0.
    EXPECT_EQ(m_doc->FindCorrespondingPacket(4), 2u) << "backwards: the previous request";
    EXPECT_EQ(m_doc->FindCorrespondingPacket(5), std::nullopt);
    EXPECT_EQ(m_doc->FindCorrespondingPacket(6), std::nullopt) << "not usable";
    EXPECT_EQ(m_doc->FindCorrespondingPacket(7), std::nullopt) << "only an unusable request before it";
    EXPECT_EQ(m_doc->FindCorrespondingPacket(8), std::nullopt);

    // A completion hidden by the filter is not found.
    m_doc->MutableInfo().settings.Filter.FilterEnabled = 1;
    m_doc->MutableInfo().settings.Filter.FilterDirection = 1;
    // ApplyFilter starts a new analysis, and StopWorkerThreads waits for it before the rows are
    // queried.
    ASSERT_TRUE(m_doc->ApplyFilter());
    m_doc->StopWorkerThreads();
    // With the completion in row 4 hidden by the filter, row 0 has no pair among the visible rows.
    EXPECT_EQ(m_doc->FindCorrespondingPacket(0), std::nullopt);
}

TEST_F(PacketAccessTest, NoRowsWhileTheAnalysisRuns) {
    StreamBuilder s;
    s.Record(Control(false, 1));
    const std::filesystem::path path =
        m_files.Write("a.ZBu", test_support::CaptureFileBytes(CaptureInfo{}, s.Bytes()));
    std::atomic<bool> release{false};
    std::atomic<bool> sawNoRows{false};
    // On the first progress post the hook spins on the analysis thread until `release`, holding
    // the analysis in mid-run.
    m_sink.OnProgress([&](std::intptr_t) {
        while (!release.load()) std::this_thread::yield();
    });
    // OpenDocument returns while the analysis is held, so the rows can be queried during it.
    ASSERT_TRUE(m_doc->OpenDocument(path));
    // While analysing, the document shows no rows and row 0 yields no packet.
    sawNoRows = m_doc->RowCount() == 0 && !m_doc->GetPacket(0, ViewSlot::List).Found();
    // Set before stopping the workers so the spinning hook can return and the analysis can finish.
    release = true;
    m_doc->StopWorkerThreads();
    EXPECT_TRUE(sawNoRows);
    // Once the analysis finishes, the single record appears as one row.
    EXPECT_EQ(m_doc->RowCount(), 1u);
}

}  // namespace
}  // namespace tenrec::document::testing
