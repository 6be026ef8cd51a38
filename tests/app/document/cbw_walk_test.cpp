// The walks past a CBW: sense data after REQUEST SENSE and the data stage, with the stops
// at the next CBW and at the status stage.

#include "app/document/cbw_walk.h"

#include "tests/app/document/capture_records.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::document::testing {
namespace {

using test_support::StreamBuilder;

constexpr SenseResult kNotFound{};

class CbwWalkTest : public DocumentTest {
protected:
    void SetUp() override {
        CaptureInfo info;
        info.identity.interfaceClass = 0x08;
        info.identity.interfaceProtocol = 0x50;
        ByteVector notCbw(31, 0xAB);  // 31 bytes that do not begin "USBC"
        ByteVector cswAsCbw(13, 0);
        protocol::StoreLe<std::uint32_t>(cswAsCbw.data(), 0x43425355);
        test_support::RecordOptions longTransfer = OnEndpoint(0x81);
        longTransfer.transferBufferLength = 64;

        StreamBuilder s;
        s.Record(Cbw(1, 0))                                             // 0
            .Record(Csw(1))                                             // 1
            .Record(Cbw(2, 0))                                          // 2
            .Record(Bulk(false, 2, 0x81))                               // 3 no data
            .Record(Bulk(true, 2, 0x81, SenseData(18, 5, 0x24, 0x01)))  // 4
            .Record(Csw(2))                                             // 5
            .Record(Cbw(3, 0))                                          // 6
            .Record(Bulk(false, 3, 0x02, notCbw))                       // 7
            .Record(Control(true, 3, 0x0B, SenseData(18, 1, 1, 1)))     // 8 not bulk
            .Record(Bulk(true, 3, 0x81, SenseData(14, 6, 0x29, 0)))     // 9
            .Record(Cbw(4, 0))                                          // 10
            .Record(Cbw(5, 0))                                          // 11
            .Record(test_support::CompletionRecord(5, test_support::PlainUrb(kBulkUrbSize, 9),
                                                   SenseData(18, 2, 3, 4), longTransfer))  // 12
            .Record(Bulk(true, 5, 0x81, cswAsCbw))                // 13 a status stage
            .Record(Bulk(true, 5, 0x81, SenseData(18, 7, 7, 7)))  // 14 after it
            .Record(Cbw(6, 0));                                   // 15 the last row
        OpenCapture(info, s.Bytes());
        ASSERT_EQ(m_doc->RowCount(), 16u);
    }
};

TEST_F(CbwWalkTest, SenseDataIsTheFirstFittingBulkCompletionBeforeTheStatusStage) {
    struct Case {
        std::uint32_t cbwRow;
        std::uint32_t maxLength;
        SenseResult expected;
    };
    for (const Case& c : {
             Case{0, 18, kNotFound},           // the CSW follows directly
             Case{2, 18, {0, 5, 0x24, 0x01}},  // 18 bytes, key without the upper bits
             Case{2, 17, kNotFound},           // too long for 17: the walk reaches the CSW
             Case{6, 18, {0, 6, 0x29, 0}},     // past a 31-byte non-CBW and a control transfer
             Case{10, 18, kNotFound},          // a new CBW comes first
             Case{11, 18, kNotFound},          // TransferBufferLength above the maximum, then a status stage
             Case{11, 64, {0, 2, 3, 4}}, Case{15, 18, kNotFound},  // nothing after the last row
         }) {
        EXPECT_EQ(m_doc->FindSenseData(c.cbwRow, c.maxLength), c.expected)
            << "CBW row " << c.cbwRow << " max " << c.maxLength;
    }
}

TEST_F(CbwWalkTest, DataStageIsTheFirstBulkRecordWithData) {
    std::vector<std::uint8_t> buffer(10, 0xEE);
    ASSERT_EQ(m_doc->GetDataStage(2, buffer), 10u);
    const ByteVector sense = SenseData(18, 5, 0x24, 0x01);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), sense.begin()));

    buffer.assign(100, 0xEE);
    ASSERT_EQ(m_doc->GetDataStage(2, buffer), 18u);
    EXPECT_EQ(buffer[18], 0xEE);
    EXPECT_EQ(m_doc->GetDataStage(6, buffer), 31u);
    EXPECT_EQ(buffer[0], 0xAB);

    buffer.assign(100, 0xEE);
    EXPECT_EQ(m_doc->GetDataStage(0, buffer), std::nullopt) << "CBW directly followed by its CSW";
    EXPECT_EQ(m_doc->GetDataStage(10, buffer), std::nullopt);
    EXPECT_EQ(m_doc->GetDataStage(15, buffer), std::nullopt);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(100, 0xEE));
}

}  // namespace
}  // namespace tenrec::document::testing

namespace tenrec::document::testing {
namespace {

// Interrupt reports too short to be sense data never end the walk: it gives up after its limit.
class CbwWalkLimitTest : public DocumentTest {
protected:
    void Open(std::uint32_t reportsBeforeSense) {
        CaptureInfo info;
        info.identity.interfaceClass = 0x08;
        info.identity.interfaceProtocol = 0x50;
        test_support::StreamBuilder s;
        s.Record(Cbw(1, 0));
        for (std::uint32_t i = 0; i < reportsBeforeSense; ++i)
            s.Record(Bulk(true, 2, 0x83, ByteVector(4, 1), 3));
        s.Record(Bulk(true, 3, 0x81, SenseData(18, 5, 0x24, 0)));
        OpenCapture(info, s.Bytes());
        ASSERT_EQ(m_doc->RowCount(), reportsBeforeSense + 2);
    }
};

TEST_F(CbwWalkLimitTest, SenseDataWithinTheLimitIsFound) {
    Open(kCbwWalkRowLimit - 1);
    EXPECT_TRUE(m_doc->FindSenseData(0, 18).Found());
}

TEST_F(CbwWalkLimitTest, SenseDataBeyondTheLimitIsNotLookedFor) {
    Open(kCbwWalkRowLimit);
    EXPECT_FALSE(m_doc->FindSenseData(0, 18).Found());
}

}  // namespace
}  // namespace tenrec::document::testing
