// The index read back without the mapped files: the one-block cache over file reads gives
// the same entries as the mapped files.

#include "app/document/packet_index.h"

#include <gtest/gtest.h>

#include "tests/app/document/document_fixture.h"

namespace tenrec::document::testing {
namespace {

TEST(PacketIndexTest, BlockReadsAndMappedFilesAgree) {
    TempFolder folder;
    PacketIndex index(folder.Path());
    // Begin, Append and Flush report success with an empty result, so each call is asserted to
    // return no value.
    ASSERT_FALSE(index.Begin().has_value());
    // Two full blocks and 7 more entries, so block 2 holds rows 2*kIndexBlockEntries to
    // 2*kIndexBlockEntries+6 and its remaining slots stay unfilled.
    constexpr std::uint32_t kCount = 2 * kIndexBlockEntries + 7;
    // Row i is stored as offset i*100 and number i+5, e.g. row 3 as (300, 8), which the Entry
    // check below rebuilds from the row alone.
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_FALSE(index.Append(i * 100, i + 5).has_value());
    ASSERT_FALSE(index.Flush().has_value());
    ASSERT_EQ(index.ListedCount(), kCount);

    std::array<std::uint32_t, kIndexBlockEntries> offsets{};
    std::array<std::uint32_t, kIndexBlockEntries> numbers{};
    // Blocks are read as 2, 0, 1, so each read after the first asks for a different block than the
    // one before it.
    for (const std::uint32_t k : {2u, 0u, 1u}) {
        ASSERT_TRUE(index.Files().ReadBlocks(k, offsets, numbers)) << k;
        for (std::uint32_t at = 0; at < kIndexBlockEntries; ++at) {
            const std::uint32_t row = k * kIndexBlockEntries + at;
            const auto mapped = index.Files().MappedEntry(row);
            if (row >= kCount) {
                ASSERT_EQ(offsets[at], kNoIndexEntry) << row;
                ASSERT_EQ(numbers[at], kNoIndexEntry) << row;
                continue;
            }
            ASSERT_TRUE(mapped.has_value()) << row;
            ASSERT_EQ(offsets[at], mapped->first) << row;
            ASSERT_EQ(numbers[at], mapped->second) << row;
            ASSERT_EQ(index.Entry(row), (IndexEntry{row * 100, row + 5})) << row;
        }
    }
    // Block 3 would begin at row 3*kIndexBlockEntries, past every listed row, so the read fails.
    EXPECT_FALSE(index.Files().ReadBlocks(3, offsets, numbers));
    EXPECT_FALSE(index.Entry(kCount).has_value());

    // A new analysis starts from empty files and forgets the old entries.
    ASSERT_FALSE(index.Begin().has_value());
    EXPECT_EQ(index.ListedCount(), 0u);
    EXPECT_FALSE(index.Entry(0).has_value());
    EXPECT_EQ(std::filesystem::file_size(index.Files().OffsetFilePath()), 0u);
    index.Close();
    EXPECT_FALSE(std::filesystem::exists(index.Files().OffsetFilePath()));
    EXPECT_FALSE(std::filesystem::exists(index.Files().NumberFilePath()));
}

}  // namespace
}  // namespace tenrec::document::testing
