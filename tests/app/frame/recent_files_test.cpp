/*
 * Adds paths to a RecentFiles list, then removes some, and compares Entries newest first. The
 * cases cover the cap of four, moving a reopened file to the top, two spellings of one path, and
 * ignoring an empty path. Assign is checked on its own for loading a stored list.
 */
#include "app/frame/recent_files.h"

#include <gtest/gtest.h>

namespace tenrec::frame {
namespace {

using Paths = std::vector<std::filesystem::path>;

// The name becomes the parameterised test's suffix.
struct RecentCase {
    const char* name;
    Paths added;     // in the order opened
    Paths removed;   // then taken off
    Paths expected;  // newest first
};

class RecentList : public testing::TestWithParam<RecentCase> {};

// Adds always run before removals, so a case cannot re-add a removed path.
TEST_P(RecentList, KeepsTheNewestFourOnce) {
    RecentFiles list;
    for (const auto& p : GetParam().added) list.Add(p);
    for (const auto& p : GetParam().removed) list.Remove(p);
    EXPECT_EQ(list.Entries(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecentList,
    testing::Values(
        RecentCase{"NewestFirst", {"/a.ZBu", "/b.ZBu"}, {}, {"/b.ZBu", "/a.ZBu"}},
        RecentCase{"FiveKeepFour",
                   {"/1.ZBu", "/2.ZBu", "/3.ZBu", "/4.ZBu", "/5.ZBu"},
                   {},
                   {"/5.ZBu", "/4.ZBu", "/3.ZBu", "/2.ZBu"}},
        RecentCase{
            "ReopenedMovesUp", {"/1.ZBu", "/2.ZBu", "/3.ZBu", "/1.ZBu"}, {}, {"/1.ZBu", "/3.ZBu", "/2.ZBu"}},
        RecentCase{"ReopenedInAnotherSpelling",
                   {"/d/x.ZBu", "/d/y.ZBu", "/d/./x.ZBu"},
                   {},
                   {"/d/./x.ZBu", "/d/y.ZBu"}},
        RecentCase{"ReopenedFullListLosesNothing",
                   {"/1.ZBu", "/2.ZBu", "/3.ZBu", "/4.ZBu", "/2.ZBu"},
                   {},
                   {"/2.ZBu", "/4.ZBu", "/3.ZBu", "/1.ZBu"}},
        RecentCase{"RemovedGone", {"/1.ZBu", "/2.ZBu", "/3.ZBu"}, {"/2.ZBu"}, {"/3.ZBu", "/1.ZBu"}},
        RecentCase{"RemovingUnlistedKeeps", {"/1.ZBu"}, {"/9.ZBu"}, {"/1.ZBu"}},
        RecentCase{"EmptyIgnored", {"/1.ZBu", ""}, {}, {"/1.ZBu"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Assign discards what was there (/old.ZBu), keeps the stored order, and skips the empty path and
// the second /1.ZBu. It stops after four, so /5.ZBu is dropped.
TEST(RecentListAssign, SkipsEmptyAndRepeatedAndKeepsFour) {
    RecentFiles list;
    list.Add("/old.ZBu");
    const Paths stored{"/1.ZBu", "", "/2.ZBu", "/1.ZBu", "/3.ZBu", "/4.ZBu", "/5.ZBu"};
    list.Assign(stored);
    EXPECT_EQ(list.Entries(), (Paths{"/1.ZBu", "/2.ZBu", "/3.ZBu", "/4.ZBu"}));
}

}  // namespace
}  // namespace tenrec::frame
