// The CDB log byte for byte over a mass-storage session: a read with a long data stage, a
// command without data, REQUEST SENSE with and without sense data, a CBW left without a CSW
// and a CSW without a CBW.
#include "app/export/cdb_log_csv.h"

#include <gtest/gtest.h>

#include <string>

#include "app/export/cdb_log_line.h"
#include "tests/app/document/capture_records.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::exporting {
namespace {

using document::CaptureInfo;
using document::testing::Bulk;
using document::testing::Csw;
using document::testing::DocumentTest;
using document::testing::ReadFileBytes;
using document::testing::SenseData;
using test_support::ByteVector;

// A CBW request record with its flags, transfer length and command block.
ByteVector CbwRecord(std::uint32_t tag, std::uint8_t flags, std::uint32_t length, const ByteVector& cdb,
                     std::uint64_t timeStamp) {
    // Lays out a 31-byte Bulk-Only CBW: the signature at 0, the tag at 4, the transfer length at
    // 8, the flags at 12 (0x80 asks for data in), the LUN byte at 13 left as 0, the command
    // block's length at 14 and the block itself from 15.
    ByteVector block(31, 0);
    protocol::StoreLe<std::uint32_t>(block.data(), 0x43425355);
    protocol::StoreLe<std::uint32_t>(block.data() + 4, tag);
    protocol::StoreLe<std::uint32_t>(block.data() + 8, length);
    block[12] = flags;
    block[14] = static_cast<std::uint8_t>(cdb.size());
    for (std::size_t i = 0; i < cdb.size(); ++i) block[15 + i] = cdb[i];
    // The request goes to bulk OUT endpoint 0x02; a time stamp of 1000 comes out in the TIME
    // column as 0.001.000.
    auto options = document::testing::OnEndpoint(0x02);
    options.timeStamp = timeStamp;
    return test_support::RequestRecord(tag, test_support::PlainUrb(document::testing::kBulkUrbSize, 9), block,
                                       options);
}

// Starts from the fixture's CSW for the tag and status, then writes the residue over the CSW's own
// bytes at offset 8, found through the record header's DataOffset.
ByteVector CswRecord(std::uint32_t tag, std::uint8_t status, std::uint32_t residue) {
    ByteVector record = Csw(tag, status);
    // The CSW's bytes are the record's data, at offset DataOffset.
    const auto view = decode::RecordView::FromBytes(record);
    const std::size_t at = view->Header().DataOffset;
    protocol::StoreLe<std::uint32_t>(record.data() + at + 8, residue);
    return record;
}

// Interface class 0x08 with protocol 0x50 marks the capture as a Bulk-Only mass-storage device;
// the export refuses it once the protocol is changed.
class CdbLogCsvTest : public DocumentTest {
protected:
    void SetUp() override {
        CaptureInfo info;
        info.identity.interfaceClass = 0x08;
        info.identity.interfaceProtocol = 0x50;
        info.headerFlags |= document::HDR_X64;
        test_support::StreamBuilder s;
        // Expected outcome per record: the leading CSW finds no CBW and gives no line, and the
        // control record between CBW 4 and its CSW is skipped. CSW status 1 reads Fail, and status
        // 2 with residue 8 reads PhaseError, 8. The last CBW has no CSW and still gets a line with
        // its status fields empty. That makes 14 rows and 5 CBW lines.
        s.Record(CswRecord(0, 0, 0))                                                    // 0: no CBW before it
            .Record(CbwRecord(1, 0x80, 4096, {0x28, 0, 0, 0, 1, 0, 0, 0, 8, 0}, 1000))  // 1 READ(10)
            .Record(Bulk(true, 1, 0x81, test_support::CountingBytes(512)))
            .Record(CswRecord(1, 0, 0))
            .Record(CbwRecord(2, 0x00, 0, {0, 0, 0, 0, 0, 0}, 2000))  // 4 TEST UNIT READY
            .Record(document::testing::Control(true, 2))              // not Bulk-Only traffic
            .Record(CswRecord(2, 1, 0))
            .Record(CbwRecord(3, 0x80, 18, {0x03, 0, 0, 0, 18, 0}, 3000))  // 7 REQUEST SENSE
            .Record(Bulk(true, 3, 0x81, SenseData(18, 6, 0x28, 0)))
            .Record(CswRecord(3, 0, 0))
            .Record(CbwRecord(4, 0x80, 18, {0x03, 0, 0, 0, 18, 0}, 4000))  // 10 REQUEST SENSE, too short
            .Record(Bulk(true, 4, 0x81, ByteVector(10, 0)))
            .Record(CswRecord(4, 2, 8))
            .Record(CbwRecord(5, 0x80, 36, {0x12, 0, 0, 0, 36, 0}, 5000));  // 13 INQUIRY without CSW
        OpenCapture(info, s.Bytes());
        ASSERT_EQ(m_doc->RowCount(), 14u);
    }

    // The count of 6 lines includes the header line.
    std::string Export(bool sense) {
        const auto out = m_files.Path() / "cdb.csv";
        const ExportResult result = ExportCdbLogCsv(*m_doc, out, packet_list::TimeMode::Elapsed, sense);
        EXPECT_EQ(result.status, ExportResult::Status::Written);
        EXPECT_EQ(result.lines, 6u);
        const auto bytes = ReadFileBytes(out);
        return {bytes.begin(), bytes.end()};
    }
};

// The header must match to the byte, with its odd spaces, its quotes and its CRLF ending.
constexpr const char* kHeader =
    "Packet No, TIME, LUN, CDB, CDB Name, CBW XferLength, XferDirection, LBA , Blocks or Allocation length , "
    "SKey : ASC : ASCQ , Xfer Data ,\"Pass/Fail\" ,\"CSW Residue\" \r\n";

std::string Lines(const std::string& senseText) {
    return std::string(kHeader) +
           "1, 0.001.000  ,0,\" 28:00:00:00:01:00:00:00:08:00\",\"READ\",4096,\"Data In\",\"00000100h\",8,,"
           "\" 00:01:02:03:04:05:06:07-08:09:0A:0B:0C:0D:0E:0F...\", \"Pass\", 0\r\n"
           "4, 0.002.000  ,0,\" 00:00:00:00:00:00\",\"Test Unit Ready\",0,\"No Data Xfer\",,,,, \"Fail\", "
           "0\r\n"
           "7, 0.003.000  ,0,\" 03:00:00:00:12:00\",\"REQUEST SENSE\",18,\"Data In\",,18," +
           senseText +
           ",\" 70:00:F6:00:00:00:00:00-00:00:00:00:28:00:00:00...\", \"Pass\", 0\r\n"
           "10, 0.004.000  ,0,\" 03:00:00:00:12:00\",\"REQUEST SENSE\",18,\"Data In\",,18,,"
           "\" 00:00:00:00:00:00:00:00-00:00...\", \"PhaseError\", 8\r\n"
           "13, 0.005.000  ,0,\" 12:00:00:00:24:00\",\"INQUIRY\",36,\"Data In\",,36,,\r\n";
}

// With the option on, the sense data from the data stage is decoded into key, ASC and ASCQ with
// their names.
TEST_F(CdbLogCsvTest, OneLinePerCbwClosedByItsCsw) {
    EXPECT_EQ(Export(true), Lines("\"06h : 28h : 00h (UNIT ATTENTION - MEDIA CHANGE)\""));
}

// Every other field is the same as with the option on; only the SKey : ASC : ASCQ column turns
// empty.
TEST_F(CdbLogCsvTest, WithoutTheSenseOptionTheSenseFieldStaysEmpty) { EXPECT_EQ(Export(false), Lines("")); }

// The protocol is changed after the capture is open, and the refusal comes before any file is
// created.
TEST_F(CdbLogCsvTest, RefusesADeviceThatIsNotBulkOnly) {
    m_doc->MutableInfo().identity.interfaceProtocol = 0x62;
    const auto out = m_files.Path() / "cdb.csv";
    EXPECT_EQ(ExportCdbLogCsv(*m_doc, out, packet_list::TimeMode::Elapsed, true).status,
              ExportResult::Status::NotBulkOnly);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Empty input gives empty text, and a key with no name shows only its three codes.
TEST(CdbLogLine, SenseTextsAndLba) {
    EXPECT_EQ(SenseText({}), "");
    EXPECT_EQ(SenseText({0, 0x0C, 0x00, 0x00}), "0Ch : 00h : 00h");  // a key without a name
    EXPECT_EQ(SenseText({0, 0x02, 0x3A, 0x01}),
              "02h : 3Ah : 01h (NOT READY - medium not present - tray closed)");
    ByteVector block(31, 0);
    block[14] = 16;
    // READ(16) takes its LBA from bytes 2..9 (00 00 00 01 23 45 67 89, shown as 123456789h) and
    // its block count from bytes 10..13, which is 1. Transfer length 0 gives No Data Xfer.
    const ByteVector read16{0x88, 0, 0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0, 0, 0, 1, 0, 0};
    std::copy(read16.begin(), read16.end(), block.begin() + 15);
    std::string fields;
    AppendCbwFields(fields, 9, 0, *decode::ParseCbw(block), {});
    EXPECT_EQ(fields,
              "9, 0.000.000  ,0,\" 88:00:00:00:00:01:23:45:67:89:00:00:00:01:00:00\",\"READ(16)\",0,"
              "\"No Data Xfer\",\"123456789h\",1");
}

}  // namespace
}  // namespace tenrec::exporting
