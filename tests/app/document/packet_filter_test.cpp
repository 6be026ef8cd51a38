// The filter predicate: each condition alone and together, and the CBW/CSW condition with
// its running state.

#include "app/document/packet_filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/decode/urb_names.h"
#include "tests/app/document/capture_records.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::document::testing {
namespace {

// Each pair is the interface class and protocol, the same pair the document test below sets for a
// device. kHid gives a device where the CBW/CSW condition lists nothing.
constexpr decode::InterfaceCodes kBulkOnly{0x08, 0x50};
constexpr decode::InterfaceCodes kHid{0x03, 0x00};

/// Packet numbers of `records` that pass, in order.
std::vector<std::uint32_t> Listed(FilterSettings& settings, const std::vector<ByteVector>& records,
                                  decode::InterfaceCodes device = kBulkOnly) {
    // The filter works on `settings` by reference, so running state such as FilterCbwCswState is
    // written back to the caller's settings.
    PacketFilter filter(settings, device);
    std::vector<std::uint32_t> listed;
    for (std::uint32_t n = 0; n < records.size(); ++n) {
        const auto view = decode::RecordView::FromBytes(records[n]);
        // A record that FromBytes cannot read means the test data is wrong, so the helper throws
        // instead of skipping it.
        if (!view) throw std::logic_error("record without a header");
        // The record's index in `records` serves as its packet number, which range conditions
        // compare against.
        if (filter.Passes(*view, n)) listed.push_back(n);
    }
    return listed;
}

// FilterFunctions is indexed by position in UrbFunctionChoices, not by function code, so a code
// must be mapped to its position. A code that is not a choice throws.
std::size_t ChoiceIndex(std::uint16_t function) {
    for (std::size_t i = 0; i < decode::UrbFunctionChoices.size(); ++i) {
        if (decode::UrbFunctionChoices[i].code == function) return i;
    }
    throw std::logic_error("not a choice");
}

// 0/1: a control transfer without pipe information; 2/3: bulk OUT on 02h; 4/5: bulk IN on
// 81h; 6/7: interrupt IN on 83h; 8/9: a vendor request (function 17h) without pipe.
const std::vector<ByteVector>& MixedRecords() {
    // The vector is built once and shared by every case.
    static const std::vector<ByteVector> records = {
        Control(false, 1),           Control(true, 1, 0x0B, {1, 2, 3}),
        Bulk(false, 2, 0x02, {9}),   Bulk(true, 2, 0x02),
        Bulk(false, 3, 0x81),        Bulk(true, 3, 0x81, {7, 7}),
        Bulk(false, 4, 0x83, {}, 3), Bulk(true, 4, 0x83, {1}, 3),
        Control(false, 5, 0x17),     Control(true, 5, 0x17),
    };
    return records;
}

// `name` becomes the test's name, `set` changes settings after the filter is switched on, and
// `listed` holds the packet numbers expected to pass.
struct FilterCase {
    std::string name;
    std::function<void(FilterSettings&)> set;
    std::vector<std::uint32_t> listed;
};

class FilterTableTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTableTest, ListsExactlyThePassingRecords) {
    FilterSettings f = NewDocumentFilterSettings();
    f.FilterEnabled = 1;
    GetParam().set(f);
    EXPECT_EQ(Listed(f, MixedRecords()), GetParam().listed);
}

// The list is first filled with kNoEndpoint, then the given addresses are written from entry 0.
// `noEndpoint` chooses whether records without pipe information pass.
void Endpoints(FilterSettings& f, std::initializer_list<std::uint8_t> addresses, std::uint8_t noEndpoint) {
    f.FilterEndpointOn = 1;
    f.FilterEndpoints.fill(kNoEndpoint);
    std::size_t i = 0;
    for (const std::uint8_t a : addresses) f.FilterEndpoints[i++] = a;
    f.FilterNoEndpoint = noEndpoint;
}

// Every check box is cleared first, so only the given functions pass. An empty list passes
// nothing.
void Functions(FilterSettings& f, std::initializer_list<std::uint16_t> functions) {
    f.FilterFunctionOn = 1;
    f.FilterFunctions.fill(0);
    for (const std::uint16_t fn : functions) f.FilterFunctions[ChoiceIndex(fn)] = 1;
}

const std::vector<std::uint32_t> kAll = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

INSTANTIATE_TEST_SUITE_P(
    Conditions, FilterTableTest,
    ::testing::Values(
        FilterCase{"Off", [](FilterSettings& f) { f.FilterEnabled = 0; }, kAll},
        FilterCase{"OnlyOneMeansOn",
                   [](FilterSettings& f) {
                       // FilterEnabled 2 does not switch the filter on, so the direction condition
                       // is ignored and all records pass.
                       f.FilterEnabled = 2;
                       f.FilterDirection = 1;
                   },
                   kAll},
        FilterCase{"OnWithoutConditions", [](FilterSettings&) {}, kAll},
        FilterCase{"Requests", [](FilterSettings& f) { f.FilterDirection = 1; }, {0, 2, 4, 6, 8}},
        FilterCase{"Completions", [](FilterSettings& f) { f.FilterDirection = 2; }, {1, 3, 5, 7, 9}},
        FilterCase{"OtherSideValuesListBoth", [](FilterSettings& f) { f.FilterDirection = 0; }, kAll},
        FilterCase{"Range",
                   [](FilterSettings& f) {
                       // Both ends are inclusive: 2 to 5 lists 2, 3, 4 and 5.
                       f.FilterRangeOn = 1;
                       f.FilterRangeFirst = 2;
                       f.FilterRangeLast = 5;
                   },
                   {2, 3, 4, 5}},
        FilterCase{"RangeOfOne",
                   [](FilterSettings& f) {
                       f.FilterRangeOn = 1;
                       f.FilterRangeFirst = 9;
                       f.FilterRangeLast = 9;
                   },
                   {9}},
        FilterCase{"RangeBoxOffIgnoresTheNumbers",
                   [](FilterSettings& f) {
                       f.FilterRangeOn = 0;
                       f.FilterRangeFirst = 2;
                       f.FilterRangeLast = 3;
                   },
                   kAll},
        FilterCase{"OneEndpoint", [](FilterSettings& f) { Endpoints(f, {0x81}, 0); }, {4, 5}},
        FilterCase{
            "EndpointAndNoEndpoint", [](FilterSettings& f) { Endpoints(f, {0x81}, 1); }, {0, 1, 4, 5, 8, 9}},
        FilterCase{"OnlyNoEndpoint", [](FilterSettings& f) { Endpoints(f, {}, 1); }, {0, 1, 8, 9}},
        FilterCase{"EndpointsAfterTheFirstFreeEntryDoNotCount",
                   [](FilterSettings& f) {
                       // After Endpoints, entry 1 is kNoEndpoint. Entry 2's 02h lies past that
                       // first free entry and is ignored, so only the 83h records 6 and 7 pass.
                       Endpoints(f, {0x83}, 0);
                       f.FilterEndpoints[2] = 0x02;
                   },
                   {6, 7}},
        FilterCase{"OneFunction", [](FilterSettings& f) { Functions(f, {0x17}); }, {8, 9}},
        FilterCase{"NoFunctionChecked", [](FilterSettings& f) { Functions(f, {}); }, {}},
        FilterCase{"EveryFunctionChecked",
                   [](FilterSettings& f) {
                       f.FilterFunctionOn = 1;
                       f.FilterFunctions.fill(1);
                   },
                   kAll},
        FilterCase{"AllTogether",
                   [](FilterSettings& f) {
                       // Tracing the conditions together: completions leave 1, 3, 5, 7 and 9, and
                       // the range 0 to 6 keeps 1, 3 and 5. The endpoints 81h, 83h or none keep 1
                       // and 5, and function 09h keeps only 5, since record 1 is function 0Bh.
                       f.FilterDirection = 2;
                       f.FilterRangeOn = 1;
                       f.FilterRangeFirst = 0;
                       f.FilterRangeLast = 6;
                       Endpoints(f, {0x81, 0x83}, 1);
                       Functions(f, {0x09});
                   },
                   {5}}),
    [](const auto& param) { return param.param.name; });

// A Bulk-Only stream: data before any CBW, a LUN 0 transaction, data after its CSW, a LUN 1
// transaction, and a LUN 0 CBW whose transaction the stream does not finish.
const std::vector<ByteVector>& BulkOnlyRecords() {
    // Indices as in the trailing comments. Records 0 and 5 fall outside any transaction, and the
    // CBW at 9 never gets its CSW.
    static const std::vector<ByteVector> records = {
        Bulk(true, 1, 0x81, {1, 2}),  // 0 stray data
        Cbw(2, 0),
        Bulk(false, 2, 0x02),                            // 1 CBW lun 0, 2 its CBW's completion side
        Bulk(true, 3, 0x81, SenseData(18, 5, 0x24, 0)),  // 3 data in
        Csw(4),                                          // 4 CSW
        Bulk(true, 5, 0x81, {3}),                        // 5 data without a CBW
        Cbw(6, 1),
        Bulk(true, 7, 0x81, {4, 4}),  // 6 CBW lun 1, 7 data
        Csw(8, 1),                    // 8 CSW
        Cbw(9, 0),
        Bulk(true, 10, 0x81, {5}),  // 9 CBW lun 0, 10 data, unfinished
    };
    return records;
}

// `lunOnly` and `lun` choose the LUN condition, `initialState` is the FilterCbwCswState before
// filtering, and `finalState` is its expected value after the last record.
struct CbwCswCase {
    std::string name;
    std::uint8_t lunOnly;
    std::uint8_t lun;
    std::uint8_t initialState;
    decode::InterfaceCodes device;
    std::vector<std::uint32_t> listed;
    std::uint8_t finalState;
};

class CbwCswFilterTest : public ::testing::TestWithParam<CbwCswCase> {};

TEST_P(CbwCswFilterTest, ListsTheWantedTransactionsAndKeepsItsState) {
    const CbwCswCase& c = GetParam();
    FilterSettings f = NewDocumentFilterSettings();
    f.FilterEnabled = 1;
    f.FilterCbwCswOn = 1;
    f.FilterLunOnly = c.lunOnly;
    f.FilterLun = c.lun;
    f.FilterCbwCswState = c.initialState;
    EXPECT_EQ(Listed(f, BulkOnlyRecords(), c.device), c.listed);
    // The state is read back from the same settings the filter used.
    EXPECT_EQ(f.FilterCbwCswState, c.finalState);
}

// With any LUN, 0 and 5 are dropped and 9 and 10 are listed, leaving the state at 1. With LUN 1
// only, 6 to 8 pass and the state ends at 0. Starting at 1 with LUN 1 also lists stray record 0. A
// device that is not kBulkOnly lists nothing and leaves the state at 0.
INSTANTIATE_TEST_SUITE_P(
    Transactions, CbwCswFilterTest,
    ::testing::Values(CbwCswCase{"AnyLun", 0, 0, 0, kBulkOnly, {1, 2, 3, 4, 6, 7, 8, 9, 10}, 1},
                      CbwCswCase{"LunByteWithoutTheBox", 0, 1, 0, kBulkOnly, {1, 2, 3, 4, 6, 7, 8, 9, 10}, 1},
                      CbwCswCase{"LunOne", 1, 1, 0, kBulkOnly, {6, 7, 8}, 0},
                      CbwCswCase{"LunZero", 1, 0, 0, kBulkOnly, {1, 2, 3, 4, 9, 10}, 1},
                      CbwCswCase{"StateCarriedIn", 1, 1, 1, kBulkOnly, {0, 6, 7, 8}, 0},
                      CbwCswCase{"NotBulkOnly", 0, 0, 0, kHid, {}, 0}),
    [](const auto& param) { return param.param.name; });

TEST(CbwCswFilterTest, ConditionsBeforeItKeepItsStateUnchanged) {
    // With requests only, the CSW (a completion) never reaches the CBW/CSW test, so the
    // transaction stays open and the next request is listed.
    FilterSettings f = NewDocumentFilterSettings();
    f.FilterEnabled = 1;
    f.FilterDirection = 1;
    f.FilterCbwCswOn = 1;
    const std::vector<ByteVector> records = {Cbw(1, 0), Csw(2), Bulk(false, 3, 0x02, {1})};
    // Record 0, a CBW request, is listed and sets the state to 1. The CSW is dropped by direction,
    // so record 2 passes, and the state ends at 1.
    EXPECT_EQ(Listed(f, records), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(f.FilterCbwCswState, 1);
}

// The state lives in the settings record, so an analysis starts where the last one ended.
using FilterDocumentTest = DocumentTest;

// The class and protocol below match kBulkOnly, and the state starts from the default settings.
TEST_F(FilterDocumentTest, CbwCswStateCarriesFromOneAnalysisToTheNext) {
    CaptureInfo info;
    info.identity.interfaceClass = 0x08;
    info.identity.interfaceProtocol = 0x50;
    info.settings.Filter.FilterEnabled = 1;
    info.settings.Filter.FilterCbwCswOn = 1;
    test_support::StreamBuilder s;
    for (const ByteVector& r : BulkOnlyRecords()) s.Record(r);
    OpenCapture(info, s.Bytes());

    const auto numbers = [this] {
        std::vector<std::uint32_t> n;
        for (const Row& row : Rows()) n.push_back(row.packetNumber);
        return n;
    };
    // This is the same list as the AnyLun case: 0 and 5 are dropped, and the unfinished CBW at 9
    // leaves the state at 1.
    EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
    EXPECT_EQ(m_doc->Info().settings.Filter.FilterCbwCswState, 1);

    ASSERT_TRUE(m_doc->ApplyFilter());
    m_doc->StopWorkerThreads();
    // The second analysis starts with the state at 1, so stray record 0 is now listed too, while 5
    // is still dropped.
    EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10}));

    // The saved header carries the state too.
    const std::filesystem::path saved = m_files.Path() / "saved.ZBu";
    ASSERT_TRUE(m_doc->SaveDocument(saved));
    // The test reads the state as one byte at this fixed offset in the saved file.
    EXPECT_EQ(ReadFileBytes(saved)[1404 + 203], 1);
}

TEST_F(FilterDocumentTest, RangeShowsPacketNumbersNotRows) {
    CaptureInfo info;
    info.settings.Filter.FilterEnabled = 1;
    info.settings.Filter.FilterRangeOn = 1;
    info.settings.Filter.FilterRangeFirst = 10;
    info.settings.Filter.FilterRangeLast = 20;
    test_support::StreamBuilder s;
    // Thirty records alternate request and completion, so packet numbers run 0 to 29.
    for (std::uint32_t i = 0; i < 30; ++i) s.Record(Control(i % 2 == 1, i / 2 + 1));
    OpenCapture(info, s.Bytes());

    // The range 10 to 20 is inclusive, so 11 rows remain.
    ASSERT_EQ(m_doc->RowCount(), 11u);
    EXPECT_EQ(m_doc->GetPacket(0, ViewSlot::List).packetNumber, 10u);
    EXPECT_EQ(m_doc->GetPacket(10, ViewSlot::List).packetNumber, 20u);
    // ValidCount counts all 30 valid records whatever the filter leaves listed.
    EXPECT_EQ(m_doc->Index().ValidCount(), 30u);
}

}  // namespace
}  // namespace tenrec::document::testing
