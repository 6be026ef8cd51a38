/*
 * Checks the bytes that BuildRecord and AppendRecord lay down: a 40-byte header opening with a
 * signature, the URB behind its own four-byte signature, the data if any, then a four-byte trailer
 * signature and the record size again. BuildRecord returns a fresh record, while AppendRecord
 * writes behind whatever the vector already holds.
 */
#include "app/document/record_builder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "protocol/capture_record.h"
#include "protocol/little_endian.h"
#include "tests/support/record_file_builder.h"

namespace tenrec::document {
namespace {

using protocol::LoadLe;

TEST(RecordBuilderTest, RecordWithoutDataHasNoDataOffset) {
    // An ABORT_PIPE-like URB of 40 bytes without a transfer buffer.
    const auto urb = test_support::PlainUrb(40, 0x0002);
    const RecordFields fields{.completion = false,
                              .sequenceNo = 5,
                              .flags = protocol::kRequestBaseFlags,
                              .timeStamp = 0x0102030405060708};
    const auto r = BuildRecord(fields, urb);
    // 44 bytes up to the URB plus the 8-byte trailer give 52 fixed bytes; with the 40-byte URB
    // that is 92, the value both size fields must hold.
    ASSERT_EQ(r.size(), 52u + 40u);
    EXPECT_EQ(std::memcmp(r.data(), "ZEB?", 4), 0);
    EXPECT_EQ(LoadLe<std::uint32_t>(r.data() + 4), 92u);
    EXPECT_EQ(LoadLe<std::uint32_t>(r.data() + 8), 5u);
    EXPECT_EQ(LoadLe<std::uint16_t>(r.data() + 12), 0x0005);
    EXPECT_EQ(LoadLe<std::uint64_t>(r.data() + 20), 0x0102030405060708u);
    // Offsets 28, 32 and 36 hold transfer buffer length, data offset and data length, all zero
    // when there is no data.
    EXPECT_EQ(LoadLe<std::uint32_t>(r.data() + 28), 0u);
    EXPECT_EQ(LoadLe<std::uint32_t>(r.data() + 32), 0u);
    EXPECT_EQ(LoadLe<std::uint32_t>(r.data() + 36), 0u);
    EXPECT_EQ(std::memcmp(r.data() + 40, "URB!", 4), 0);
    EXPECT_EQ(std::memcmp(r.data() + 44, urb.data(), urb.size()), 0);
    EXPECT_EQ(std::memcmp(r.data() + 84, "PSZ=", 4), 0);
    EXPECT_EQ(LoadLe<std::uint32_t>(r.data() + 88), 92u);
}

TEST(RecordBuilderTest, RecordWithDataPlacesItAfterTheUrb) {
    const auto urb = test_support::PlainUrb(128);
    const auto data = test_support::CountingBytes(100, 1);
    const RecordFields fields{.completion = true,
                              .sequenceNo = 9,
                              .flags = protocol::kCompletionBaseFlags | protocol::RECORD_PIPE_KNOWN,
                              .endpointAddress = 0x81,
                              .pipeType = protocol::kPipeTypeBulk,
                              .configValue = 0,
                              .transferBufferLength = 12288};
    // With one byte already in the vector, every offset below is read from out.data()+1.
    std::vector<std::uint8_t> out{0xEE};  // appends after what is there
    ASSERT_TRUE(AppendRecord(out, fields, urb, data));
    const std::uint8_t* r = out.data() + 1;
    ASSERT_EQ(out.size(), 1u + 44 + 128 + 100 + 8);
    EXPECT_EQ(std::memcmp(r, "ZEB!", 4), 0);
    EXPECT_EQ(r[14], 0x81);
    EXPECT_EQ(r[15], protocol::kPipeTypeBulk);
    EXPECT_EQ(LoadLe<std::uint32_t>(r + 28), 12288u);
    // Data offset 172 is 44 + 128; the trailer size at 276 is 172 + 100 + 4 and holds 280.
    EXPECT_EQ(LoadLe<std::uint32_t>(r + 32), 172u);
    EXPECT_EQ(LoadLe<std::uint32_t>(r + 36), 100u);
    EXPECT_EQ(std::memcmp(r + 172, data.data(), data.size()), 0);
    EXPECT_EQ(LoadLe<std::uint32_t>(r + 276), 280u);
}

}  // namespace
}  // namespace tenrec::document
