/*
 * Tests RecordScanner, which walks a byte stream and yields each valid record with its offset and
 * sizes. A table of streams mixing records with garbage, damaged headers and signature fragments
 * names which of the builder's records must be found. Other tests cover tiny inputs, the size
 * limit from ScanOptions, a cut last record and ApplyCut, cancelling, progress and a long random
 * stream. Results are compared with the offsets StreamBuilder keeps for each record it adds.
 */
#include "app/document/record_scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "protocol/capture_record.h"
#include "protocol/little_endian.h"
#include "tests/support/record_file_builder.h"

namespace tenrec::document {
namespace {

using test_support::ByteVector;
using test_support::CountingBytes;
using test_support::PlainUrb;
using test_support::StreamBuilder;

// Calls Next until it returns nothing, copying each record; the scanner is built over a span,
// which owns no bytes, so the stream must outlive the loop.
std::vector<ScannedRecord> ScanAll(std::span<const std::uint8_t> stream, ScanOptions options = {}) {
    RecordScanner scanner(stream, std::move(options));
    std::vector<ScannedRecord> records;
    while (auto r = scanner.Next()) records.push_back(*r);
    return records;
}

std::vector<std::uint64_t> Offsets(std::span<const std::uint8_t> stream, ScanOptions options = {}) {
    std::vector<std::uint64_t> offsets;
    for (const auto& r : ScanAll(stream, std::move(options))) offsets.push_back(r.offset);
    return offsets;
}

// A request of 44 + urbSize + data + 8 bytes; the defaults give 44 + 128 + 8 = 180.
ByteVector Request(std::uint32_t seq = 1, std::uint16_t urbSize = 128, std::size_t data = 0) {
    return test_support::RequestRecord(seq, PlainUrb(urbSize), CountingBytes(data));
}

/// A valid request record with one header field changed.
ByteVector RequestWith(std::size_t offset, std::uint32_t value) {
    // The field is overwritten after the record is built, so everything else, the trailer
    // included, stays valid and only that field can make the scanner reject the record.
    ByteVector r = Request();
    protocol::StoreLe<std::uint32_t>(r.data() + offset, value);
    return r;
}

struct ScanCase {
    const char* name;
    std::function<StreamBuilder()> build;
    std::vector<std::size_t> foundRecords;  // indexes into the builder's records
};

class RecordScanTableTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(RecordScanTableTest, FindsExactlyTheValidRecords) {
    const StreamBuilder builder = GetParam().build();
    std::vector<std::uint64_t> expected;
    for (std::size_t i : GetParam().foundRecords) expected.push_back(builder.RecordOffsets().at(i));
    EXPECT_EQ(Offsets(builder.Bytes()), expected);
}

ByteVector GarbageWithoutZ(std::size_t n) {
    ByteVector g(n);
    // Only lowercase letters, so no byte can begin a signature, which starts with 'Z'.
    for (std::size_t i = 0; i < n; ++i) g[i] = static_cast<std::uint8_t>('a' + i % 25);  // 'a'..'y'
    return g;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RecordScanTableTest,
    ::testing::Values(
        ScanCase{"BackToBack",
                 [] { return StreamBuilder().Record(Request(1)).Record(Request(2, 24, 10)); },
                 {0, 1}},
        ScanCase{"GarbageBeforeAndBetween",
                 [] {
                     return StreamBuilder()
                         .Garbage(GarbageWithoutZ(101))
                         .Record(Request(1))
                         .Garbage(GarbageWithoutZ(7))
                         .Record(Request(2, 72, 300));
                 },
                 {0, 1}},
        // Resynchronisation: each step must not skip the start of the record that follows.
        ScanCase{"StrayZCostsOneByte", [] { return StreamBuilder().Garbage("Z").Record(Request()); }, {0}},
        ScanCase{"ZEBWithWrongKindCostsThree",
                 [] { return StreamBuilder().Garbage("ZEB").Record(Request()); },
                 {0}},
        ScanCase{"ZEWithoutB", [] { return StreamBuilder().Garbage("ZE").Record(Request()); }, {0}},
        ScanCase{"ZAtTheEndOfAProbe",
                 [] { return StreamBuilder().Garbage(std::string(43, '.') + "Z").Record(Request()); },
                 {0}},
        ScanCase{"StreamStartsInsideARecord",
                 [] {
                     // Dropping the first 17 bytes of a 220-byte record (44 + 128 + 40 + 8) makes
                     // the stream start inside that record's header.
                     const ByteVector r = Request(9, 128, 40);
                     return StreamBuilder().Garbage(std::span(r).subspan(17)).Record(Request(10));
                 },
                 {0}},
        // Invalid candidates are skipped and the next record is still found.
        ScanCase{"FlagsWithoutValid",
                 [] {
                     ByteVector r = Request();
                     // The flags are replaced by 0x0004, which the scanner rejects, so record 0 is
                     // skipped and only record 1 is found.
                     protocol::StoreLe<std::uint16_t>(r.data() + protocol::kFlagsOffset, 0x0004);
                     return StreamBuilder().Record(r).Record(Request(2));
                 },
                 {1}},
        ScanCase{"RecordSizeBelow44",
                 [] {
                     // A size of 43, one under the 44 bytes that come before the URB, is rejected.
                     return StreamBuilder()
                         .Record(RequestWith(protocol::kRecordSizeOffset, 43))
                         .Record(Request(2));
                 },
                 {1}},
        ScanCase{"RecordSizeAboveMax",
                 [] {
                     // 65589 is one more than 65588, the size the next case shows is still
                     // accepted.
                     return StreamBuilder()
                         .Record(RequestWith(protocol::kRecordSizeOffset, 65589))
                         .Record(Request(2));
                 },
                 {1}},
        ScanCase{"RecordSizeAtMaxIsAccepted",
                 [] {
                     // 152 is 44 + 100 + 8, so the record's size comes to exactly 65588.
                     return StreamBuilder().Record(
                         test_support::RequestRecord(1, PlainUrb(100), CountingBytes(65588 - 152)));
                 },
                 {0}},
        ScanCase{"NoUrbSignature",
                 [] { return StreamBuilder().Record(RequestWith(40, 0x21425255 ^ 1)).Record(Request(2)); },
                 {1}},
        ScanCase{"UrbLongerThanTheRecord",
                 [] {
                     // The URB claims 137 bytes: 44 + 137 = 181 is more than the record's 44 + 128
                     // + 8 = 180, so the record is rejected.
                     return StreamBuilder()
                         .Record(test_support::RequestRecord(1, PlainUrb(128, 9, 137)))
                         .Record(Request(2));
                 },
                 {1}},
        ScanCase{"UrbFillingTheRecordExactly",
                 [] {
                     // RecordSize 44 + 128 + 8 >= 44 + UrbLength when the URB claims 136.
                     return StreamBuilder().Record(test_support::RequestRecord(1, PlainUrb(128, 9, 136)));
                 },
                 {0}},
        ScanCase{"RecordInsideAnotherRecordsDataIsNotFound",
                 [] {
                     // The inner record lies inside record 0's data; after a valid record the
                     // scanner goes on past all of it, so no third record is reported.
                     const ByteVector inner = Request(7);
                     return StreamBuilder()
                         .Record(test_support::RequestRecord(1, PlainUrb(24), inner))
                         .Record(Request(2));
                 },
                 {0, 1}},
        ScanCase{"CompletionRecordsToo",
                 [] {
                     return StreamBuilder()
                         .Completion(1, PlainUrb(128), CountingBytes(18))
                         .Completion(0, PlainUrb(128));
                 },
                 {0, 1}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RecordScanTest, EmptyAndTinyStreamsHoldNoRecord) {
    EXPECT_TRUE(Offsets({}).empty());
    const ByteVector r = Request(1, 0);  // 52 bytes: the smallest record
    // Prefixes of 1, 43, 44 and 45 bytes, up to one byte past the 44 bytes before the URB, are all
    // too short to give a record.
    for (std::size_t n : {1u, 43u, 44u, 45u}) {
        EXPECT_TRUE(Offsets(std::span(r).first(n)).empty()) << n;
    }
}

TEST(RecordScanTest, MaxRecordSizeComesFromTheOptions) {
    const ByteVector r = Request(1, 128, 1000);  // 1180 bytes
    ScanOptions options;
    // The limit is inclusive: 1179 rejects the 1180-byte record and 1180 accepts it.
    options.maxRecordSize = 1179;
    EXPECT_TRUE(Offsets(r, options).empty());
    options.maxRecordSize = 1180;
    EXPECT_EQ(Offsets(r, options), std::vector<std::uint64_t>{0});
}

// --- the truncated last record ------------------------------------------------------------

struct CutCase {
    const char* name;
    std::size_t keep;  // bytes of the last record present
    bool found;
    // Data length the cut record must report: the data bytes present between offset 172 and keep,
    // at most 100.
    std::uint32_t cutDataLength;
};

class CutLastRecordTest : public ::testing::TestWithParam<CutCase> {};

// Last record: 44 header + 128 URB + 100 data + 8 trailer = 280 bytes, DataOffset 172.
TEST_P(CutLastRecordTest, IsBoundedByTheBytesPresent) {
    const CutCase& c = GetParam();
    StreamBuilder builder;
    builder.Record(Request(1)).Record(Request(2, 128, 100)).CutLast(c.keep);
    const std::vector<ScannedRecord> records = ScanAll(builder.Bytes());
    ASSERT_EQ(records.size(), c.found ? 2u : 1u);
    EXPECT_FALSE(records[0].reachesEnd);
    if (!c.found) return;

    const ScannedRecord& last = records[1];
    EXPECT_TRUE(last.reachesEnd);
    EXPECT_EQ(last.recordSize, 280u);
    EXPECT_EQ(last.cutRecordSize, c.keep);
    EXPECT_EQ(last.dataLength, 100u);
    EXPECT_EQ(last.cutDataLength, c.cutDataLength);
    EXPECT_EQ(last.bytes.size(), c.keep);
    EXPECT_EQ(last.NeedsCut(), c.keep != 280);

    ByteVector copy = builder.Bytes();
    ASSERT_TRUE(ApplyCut(copy, last));
    const std::uint8_t* header = copy.data() + last.offset;
    EXPECT_EQ(protocol::LoadLe<std::uint32_t>(header + protocol::kRecordSizeOffset), c.keep);
    EXPECT_EQ(protocol::LoadLe<std::uint32_t>(header + protocol::kDataLengthOffset), c.cutDataLength);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutLastRecordTest,
    ::testing::Values(CutCase{"Whole", 280, true, 100}, CutCase{"InTrailer", 276, true, 100},
                      CutCase{"AfterData", 272, true, 100}, CutCase{"InData", 200, true, 28},
                      CutCase{"AtDataOffset", 172, true, 0}, CutCase{"InUrb", 100, true, 0},
                      CutCase{"UrbLengthPresent", 46, true, 0}, CutCase{"UrbLengthHalfPresent", 45, false, 0},
                      CutCase{"InHeader", 30, false, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RecordScanTest, CutRecordWithoutDataChangesOnlyItsSize) {
    StreamBuilder builder;
    // 44 + 128 + 8 = 180 bytes cut to 100, inside the URB; with no data there is no data length to
    // shorten.
    builder.Record(Request(1, 128, 0)).CutLast(100);
    const auto records = ScanAll(builder.Bytes());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].cutRecordSize, 100u);
    EXPECT_EQ(records[0].cutDataLength, 0u);
}

TEST(RecordScanTest, ApplyCutRefusesARecordOutsideTheBuffer) {
    ByteVector small(10);
    ScannedRecord record;
    record.offset = 0;
    record.reachesEnd = true;
    record.recordSize = 100;
    record.cutRecordSize = 10;
    // The record's 100 bytes run past the 10-byte buffer, so ApplyCut returns false and leaves
    // every byte as it was.
    EXPECT_FALSE(ApplyCut(small, record));
    EXPECT_EQ(small, ByteVector(10));
}

// --- cancel and progress ------------------------------------------------------------------

TEST(RecordScanTest, CancelStopsBeforeTheNextStepAndKeepsWhatWasFound) {
    const ByteVector stream = StreamBuilder().Record(Request(1)).Record(Request(2)).Take();
    std::atomic<bool> cancel{false};
    ScanOptions options;
    options.cancel = &cancel;
    RecordScanner scanner(stream, options);
    ASSERT_TRUE(scanner.Next().has_value());
    // Set between two calls: the next call sees it before scanning on and returns nothing, and the
    // one record already found still counts.
    cancel = true;
    EXPECT_FALSE(scanner.Next().has_value());
    EXPECT_TRUE(scanner.Cancelled());
    EXPECT_EQ(scanner.RecordCount(), 1u);
}

TEST(RecordScanTest, ProgressIsReportedOncePerPercentInOrder) {
    // 44,000 bytes without a 'Z', so one Next call scans to the end and finds nothing.
    const ByteVector stream = GarbageWithoutZ(44 * 1000);
    std::vector<unsigned> reported;
    ScanOptions options;
    options.progress = [&](unsigned p) { reported.push_back(p); };
    RecordScanner scanner(stream, options);
    EXPECT_FALSE(scanner.Next().has_value());
    ASSERT_FALSE(reported.empty());
    for (std::size_t i = 1; i < reported.size(); ++i) EXPECT_LT(reported[i - 1], reported[i]);
    // Reports run from 1 to 99, one per percent, so neither 0 nor 100 is reported.
    EXPECT_EQ(reported.front(), 1u);
    EXPECT_EQ(reported.back(), 99u);
    EXPECT_EQ(reported.size(), 99u);
}

// --- many records in noise ----------------------------------------------------------------

TEST(RecordScanTest, FindsEveryRecordAmongRandomNoise) {
    std::mt19937 rng(20240501);
    StreamBuilder builder;
    std::vector<std::size_t> expected;
    for (std::uint32_t i = 0; i < 500; ++i) {
        ByteVector noise(rng() % 90);
        // Noise with 'Z', "ZE" and "ZEB" fragments, but never a whole signature.
        for (auto& b : noise) b = static_cast<std::uint8_t>("ZEB?!xyz"[rng() % 8]);
        // Any "ZEB" with a fourth byte after it has that byte made 'x', so the noise never holds a
        // whole four-byte signature.
        for (std::size_t k = 0; k + 3 < noise.size(); ++k) {
            if (noise[k] == 'Z' && noise[k + 1] == 'E' && noise[k + 2] == 'B') noise[k + 3] = 'x';
        }
        builder.Garbage(noise);
        const auto urb = PlainUrb(static_cast<std::uint16_t>(24 + rng() % 200));
        // Even i gives a request and odd i a completion, with a URB of 24 to 223 bytes and 0 to
        // 599 data bytes.
        builder.Record(i % 2 == 0 ? test_support::RequestRecord(i, urb, CountingBytes(rng() % 600))
                                  : test_support::CompletionRecord(i, urb, CountingBytes(rng() % 600)));
    }
    EXPECT_EQ(Offsets(builder.Bytes()), builder.RecordOffsets());
    EXPECT_EQ(CountValidRecords(builder.Bytes()), 500u);
}

}  // namespace
}  // namespace tenrec::document
