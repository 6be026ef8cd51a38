// Every search kind, jump and step over records of arbitrary bytes: whatever a damaged file
// claims in its headers, the searches stay inside the records (checked by the sanitizer
// builds) and end.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/navigation/jump_commands.h"
#include "app/navigation/search_engine.h"
#include "protocol/little_endian.h"
#include "tests/app/navigation/memory_rows.h"

namespace tenrec::navigation {
namespace {

using test_rows::MemoryRows;

MemoryRows RandomRows(std::mt19937& random) {
    MemoryRows rows;
    std::uniform_int_distribution<int> size(0, 160);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 200; ++i) {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(size(random)));
        for (auto& b : record) b = static_cast<std::uint8_t>(byte(random));
        if (record.size() >= 44 && (i % 2) == 0) {
            // Half the records look valid and usable, with data claims of every kind.
            protocol::StoreLe<std::uint16_t>(record.data() + 12, static_cast<std::uint16_t>(record[12] | 1));
            protocol::StoreLe<std::uint32_t>(record.data() + 4, static_cast<std::uint32_t>(record.size()));
            if (record.size() >= 48) protocol::StoreLe<std::uint16_t>(record.data() + 46, 9);
        }
        rows.Add(std::move(record));
    }
    return rows;
}

TEST(ArbitraryRecords, EverySearchEnds) {
    std::mt19937 random(20261213);
    for (int round = 0; round < 20; ++round) {
        MemoryRows rows = RandomRows(random);
        const SearchContext context{};
        for (unsigned code = 2; code <= 14; ++code) {
            for (const Direction direction : {Direction::Next, Direction::Previous}) {
                for (const std::int64_t from :
                     {std::int64_t{-1}, std::int64_t{0}, std::int64_t{100}, std::int64_t{199}}) {
                    SearchState state;
                    state.dataLength = static_cast<std::uint8_t>(1 + round % 16);
                    state.dataOffset = round * 7 - 1;
                    state.commandBlockLength = static_cast<std::uint8_t>(round);  // 0 and above 16 too
                    state.direction = direction;
                    const SearchOutcome outcome =
                        Search(rows, state, SearchKindFromCode(code), from, context);
                    if (outcome.row) {
                        EXPECT_LT(*outcome.row, rows.RowCount());
                    }
                }
            }
        }
        SearchState state;
        static_cast<void>(JumpToTrigger(rows, 5, context));
        static_cast<void>(JumpToCorrespondingPacket(rows, state, 6, context));
        static_cast<void>(JumpToCorrespondingWrapper(rows, state, 8, context));
        static_cast<void>(JumpToPacketNumber(rows, 77, 8, context));
        for (std::uint32_t row = 0; row < rows.RowCount(); ++row)
            static_cast<void>(IsCbwOrCsw(rows.Record(row)));
    }
}

}  // namespace
}  // namespace tenrec::navigation
