// Trigger evaluation: the three groups, the five combinations, the submission rules
// and the pattern scan.
#include "driver/trigger_eval.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tenrec::driver {
namespace {

using protocol::TriggerBlock;

// Starts from the default block, turns the trigger on and ORs the combination bits into
// TrgControl; for example, Base(0x10) gives TRG_CONTROL_ON | 0x10.
TriggerBlock Base(std::uint8_t combination) {
    TriggerBlock t = protocol::DefaultTriggerBlock();
    t.TrgControl = static_cast<std::uint8_t>(protocol::TRG_CONTROL_ON | combination);
    return t;
}

// Bytes not given stay zero, so Bytes16({0xAA, 0xBB}) is AA BB followed by 14 zero bytes.
std::array<std::uint8_t, 16> Bytes16(std::initializer_list<std::uint8_t> v) {
    std::array<std::uint8_t, 16> a{};
    std::copy(v.begin(), v.end(), a.begin());
    return a;
}

// --- pattern scan ---------------------------------------------------------------

struct PatternCase {
    std::string name;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> pattern;
    // Empty means every pattern byte is compared in full (0xFF).
    std::vector<std::uint8_t> mask;
    bool found;
};

class PatternScanTest : public ::testing::TestWithParam<PatternCase> {};

// Pattern is padded with zeros and mask with 0xFF to 16 bytes. The real pattern length is passed,
// so padding bytes are never compared.
TEST_P(PatternScanTest, Finds) {
    const auto& c = GetParam();
    std::array<std::uint8_t, 16> pattern{};
    std::array<std::uint8_t, 16> mask{};
    mask.fill(0xFF);
    std::copy(c.pattern.begin(), c.pattern.end(), pattern.begin());
    if (!c.mask.empty()) std::copy(c.mask.begin(), c.mask.end(), mask.begin());
    EXPECT_EQ(PatternOccurs(c.data, pattern, mask, static_cast<std::uint8_t>(c.pattern.size())), c.found);
}

// In Masked, 0x12 & 0xF0 = 0x10 and 0x3F & 0x0F = 0x0F, so both bytes match; in MaskedMismatch,
// 0x22 & 0xF0 = 0x20 fails. CutByTheEnd has 9 as the last byte, so 8 would lie past the data.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternScanTest,
    ::testing::Values(
        PatternCase{"Exact", {0x41, 0x41, 0x42}, {0x41, 0x41, 0x42}, {}, true},
        // A partial match followed by the real one: the byte that broke it starts the match.
        PatternCase{"AfterPartialMatch", {0x41, 0x41, 0x41, 0x42}, {0x41, 0x41, 0x42}, {}, true},
        PatternCase{"AtTheEnd", {0, 0, 0, 0, 9, 8}, {9, 8}, {}, true},
        PatternCase{"CutByTheEnd", {0, 0, 0, 0, 0, 9}, {9, 8}, {}, false},
        PatternCase{"Absent", {1, 2, 3, 4}, {2, 4}, {}, false},
        PatternCase{"Masked", {0x12, 0x3F}, {0x10, 0x0F}, {0xF0, 0x0F}, true},
        PatternCase{"MaskedMismatch", {0x22, 0x3F}, {0x10, 0x0F}, {0xF0, 0x0F}, false},
        PatternCase{"LongerThanData", {1, 2}, {1, 2, 3}, {}, false},
        PatternCase{"EmptyPattern", {1, 2}, {}, {}, false},
        PatternCase{
            "SixteenBytes", std::vector<std::uint8_t>(20, 7), std::vector<std::uint8_t>(16, 7), {}, true}),
    [](const auto& p) { return p.param.name; });

// All-zero data with a zero mask would match any bytes, so a false result can only come from the
// length above sixteen.
TEST(PatternScanTest, LengthAboveSixteenNeverMatches) {
    const std::vector<std::uint8_t> data(40, 0);
    std::array<std::uint8_t, 16> zero{};
    EXPECT_FALSE(PatternOccurs(data, zero, zero, 17));
}

// --- groups and combinations ----------------------------------------------------

struct GroupInput {
    bool a;  // a length condition that matches
    bool b;  // a setup condition that matches
    bool c;  // a function condition that matches
};

// One completion URB for which each group is made to match or not.
std::pair<TriggerBlock, TriggerInput> Scenario(std::uint8_t combination, GroupInput g) {
    // Each group gets one condition that matches or misses by one value: length 64 against the
    // URB's 64 (65 misses), setup byte 1 equal to 6 (7 misses), and function 8 (9 misses).
    TriggerBlock t = Base(combination);
    t.TrgLengthOn = 1;
    t.TrgLength = g.a ? 64 : 65;
    t.TrgDirection = 3;
    t.TrgSetupOn = 1;
    t.TrgSetup = {0x80, 6, 0, 1, 0, 0, 0x40, 0};
    if (!g.b) t.TrgSetup[1] = 7;
    t.TrgFunctionOn = 1;
    t.TrgFunction = g.c ? 8 : 9;

    // Completion phase with a real setup packet, so group B is judged without needing any setup
    // option.
    TriggerInput in;
    in.phase = Phase::Completion;
    in.function = 8;
    in.direction = Direction::In;
    in.transferBufferLength = 64;
    in.setup.bytes = {0x80, 6, 0, 1, 0, 0, 0x40, 0};
    in.setup.kind = SetupKind::Real;
    return {t, in};
}

struct CombinationCase {
    std::uint8_t combination;
    GroupInput groups;
    bool fires;
};

class CombinationTest : public ::testing::TestWithParam<CombinationCase> {};

TEST_P(CombinationTest, Fires) {
    const auto& c = GetParam();
    const auto [t, in] = Scenario(c.combination, c.groups);
    EXPECT_EQ(TriggerFires(t, in), c.fires)
        << "M=" << int(c.combination) << " A=" << c.groups.a << " B=" << c.groups.b << " C=" << c.groups.c;
}

// Each of the 8 patterns of A, B and C meets six combination values, 48 cases in all. For bits = 5
// (A and C true, B false): 0x10 fires through C, 0x20 through A, 0x30 through A and C, and 0x40
// does not.
std::vector<CombinationCase> AllCombinations() {
    std::vector<CombinationCase> cases;
    for (int bits = 0; bits < 8; ++bits) {
        const GroupInput g{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        cases.push_back({0x00, g, g.a || g.b || g.c});
        cases.push_back({0x10, g, (g.a && g.b) || g.c});
        cases.push_back({0x20, g, (g.b && g.c) || g.a});
        cases.push_back({0x30, g, (g.a && g.c) || g.b});
        cases.push_back({0x40, g, g.a && g.b && g.c});
        // 0x50 is a value beyond the five combinations and is expected never to fire.
        cases.push_back({0x50, g, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryGroupOutcome, CombinationTest, ::testing::ValuesIn(AllCombinations()));

// Only group A has a condition. Under all-AND the unconfigured groups B and C count as not
// matching, while plain OR (no combination bits) fires on A alone.
TEST(TriggerGroupTest, AllAndWithOnlyGroupANeverFires) {
    TriggerBlock t = Base(protocol::TRG_COMBINE_A_AND_B_AND_C);
    t.TrgLengthOn = 1;
    t.TrgLength = 64;
    TriggerInput in;
    in.phase = Phase::Completion;
    in.direction = Direction::In;
    in.transferBufferLength = 64;
    EXPECT_FALSE(TriggerFires(t, in));
    t.TrgControl = protocol::TRG_CONTROL_ON;
    EXPECT_TRUE(TriggerFires(t, in));
}

// --- group C: function and status ------------------------------------------------

struct StatusCase {
    std::string name;
    std::uint8_t mode;
    std::uint32_t status;
    bool fires;
};

class StatusConditionTest : public ::testing::TestWithParam<StatusCase> {};

// The status condition compares against 0xC0000004 under the case's mode. The same input moved to
// submission must never fire.
TEST_P(StatusConditionTest, AtCompletion) {
    const auto& c = GetParam();
    TriggerBlock t = Base(0);
    t.TrgStatusOn = 1;
    t.TrgStatus = 0xC0000004;
    t.TrgStatusMode = c.mode;
    TriggerInput in;
    in.phase = Phase::Completion;
    in.usbdStatus = c.status;
    EXPECT_EQ(TriggerFires(t, in), c.fires);
    in.phase = Phase::Submission;  // the status is unknown at submission
    EXPECT_FALSE(TriggerFires(t, in));
}

// Mode 0 means equal, 0x01 means any error, and 0x11 means any error except TrgStatus; success (0)
// never matches modes 0x01 or 0x11.
INSTANTIATE_TEST_SUITE_P(Cases, StatusConditionTest,
                         ::testing::Values(StatusCase{"EqualMatches", 0, 0xC0000004, true},
                                           StatusCase{"EqualOtherError", 0, 0xC0000030, false},
                                           StatusCase{"AnyErrorMatchesError", 0x01, 0xC0000030, true},
                                           StatusCase{"AnyErrorSkipsSuccess", 0x01, 0, false},
                                           StatusCase{"ExceptSkipsTheValue", 0x11, 0xC0000004, false},
                                           StatusCase{"ExceptTakesOtherErrors", 0x11, 0xC0000030, true},
                                           StatusCase{"ExceptSkipsSuccess", 0x11, 0x00000000, false}),
                         [](const auto& p) { return p.param.name; });

// Within group C the function and status conditions are ANDed: function 9 matches, but status 0 is
// no error; 0xC0000011 is, so both hold.
TEST(TriggerGroupTest, FunctionAndStatusBothOnNeedBoth) {
    TriggerBlock t = Base(0);
    t.TrgFunctionOn = 1;
    t.TrgFunction = 9;
    t.TrgStatusOn = 1;
    t.TrgStatusMode = 1;
    TriggerInput in;
    in.phase = Phase::Completion;
    in.function = 9;
    in.usbdStatus = 0;
    EXPECT_FALSE(TriggerFires(t, in));
    in.usbdStatus = 0xC0000011;
    EXPECT_TRUE(TriggerFires(t, in));
    // At submission the status part is false, so both-on can never hold there.
    in.phase = Phase::Submission;
    EXPECT_FALSE(TriggerFires(t, in));
    // With status off, only the function remains, and it can match at submission.
    t.TrgStatusOn = 0;
    EXPECT_TRUE(TriggerFires(t, in));
}

// --- group B: setup packet ------------------------------------------------------

struct SetupCase {
    std::string name;
    SetupKind kind;
    Phase phase;
    std::uint8_t options;
    bool fires;
};

class SetupConditionTest : public ::testing::TestWithParam<SetupCase> {};

// The mask compares only the first two setup bytes, so the value and length bytes may differ
// freely; changing byte 1 to 2 must miss under every option.
TEST_P(SetupConditionTest, KindPhaseAndOptions) {
    const auto& c = GetParam();
    TriggerBlock t = Base(0);
    t.TrgSetupOn = 1;
    t.TrgSetup = {0x40, 0x01, 0, 0, 0, 0, 0, 0};
    t.TrgSetupMask = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    t.TrgSetupOptions = c.options;
    TriggerInput in;
    in.phase = c.phase;
    in.setup.bytes = {0x40, 0x01, 0x34, 0x12, 0, 0, 8, 0};
    in.setup.kind = c.kind;
    EXPECT_EQ(TriggerFires(t, in), c.fires);
    in.setup.bytes[1] = 2;
    EXPECT_FALSE(TriggerFires(t, in));
}

// Option 2 admits derived setup packets, 4 admits submission and 6 both; a URB with no setup
// packet never matches, even with 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupConditionTest,
    ::testing::Values(SetupCase{"RealAtCompletion", SetupKind::Real, Phase::Completion, 0, true},
                      SetupCase{"DerivedNeedsOption", SetupKind::Derived, Phase::Completion, 0, false},
                      SetupCase{"DerivedWithOption", SetupKind::Derived, Phase::Completion, 2, true},
                      SetupCase{"SubmissionNeedsOption", SetupKind::Real, Phase::Submission, 0, false},
                      SetupCase{"SubmissionWithOption", SetupKind::Real, Phase::Submission, 4, true},
                      SetupCase{"DerivedAtSubmission", SetupKind::Derived, Phase::Submission, 6, true},
                      SetupCase{"NoSetupPacket", SetupKind::None, Phase::Completion, 6, false}),
    [](const auto& p) { return p.param.name; });

// --- group A: transfer ----------------------------------------------------------

TEST(TriggerGroupATest, SubmissionOnlySeesOutData) {
    // The pattern AA BB sits at offset 1 of the 4-byte data. At submission only OUT data is
    // scanned, so both IN forms miss until the phase becomes completion.
    TriggerBlock t = Base(0);
    t.TrgPatternOn = 1;
    t.TrgPatternLength = 2;
    t.TrgPattern = Bytes16({0xAA, 0xBB});
    t.TrgDirection = 3;
    const std::vector<std::uint8_t> data{1, 0xAA, 0xBB, 2};
    TriggerInput in;
    in.phase = Phase::Submission;
    in.direction = Direction::Out;
    in.transferBufferLength = 4;
    in.data = data;
    EXPECT_TRUE(TriggerFires(t, in));
    in.direction = Direction::InByEndpoint;
    EXPECT_FALSE(TriggerFires(t, in));
    in.direction = Direction::In;
    EXPECT_FALSE(TriggerFires(t, in));
    in.phase = Phase::Completion;  // IN data is scanned at completion
    EXPECT_TRUE(TriggerFires(t, in));
    in.data = {};  // data recorded at submission is not in the completion record
    EXPECT_FALSE(TriggerFires(t, in));
}

// TRG_DIRECTION_OUT rejects an IN transfer of the matching length; direction 0 lets either
// through.
TEST(TriggerGroupATest, DirectionFilterOnLengthAndPattern) {
    TriggerBlock t = Base(0);
    t.TrgLengthOn = 1;
    t.TrgLength = 31;
    t.TrgDirection = protocol::TRG_DIRECTION_OUT;
    TriggerInput in;
    in.phase = Phase::Completion;
    in.direction = Direction::In;
    in.transferBufferLength = 31;
    EXPECT_FALSE(TriggerFires(t, in));
    in.direction = Direction::Out;
    EXPECT_TRUE(TriggerFires(t, in));
    t.TrgDirection = 0;  // no direction filter
    in.direction = Direction::In;
    EXPECT_TRUE(TriggerFires(t, in));
}

// The endpoint must equal the URB's endpoint address, 0x81 here; when the pipe is unknown the
// endpoint condition cannot hold.
TEST(TriggerGroupATest, EndpointConditionReplacesDirection) {
    TriggerBlock t = Base(0);
    t.TrgLengthOn = 1;
    t.TrgLength = 512;
    t.TrgEndpointOn = 1;
    t.TrgEndpoint = 0x81;
    t.TrgDirection = protocol::TRG_DIRECTION_OUT;  // ignored once the endpoint is on
    TriggerInput in;
    in.phase = Phase::Completion;
    in.direction = Direction::In;
    in.transferBufferLength = 512;
    in.pipeKnown = true;
    in.endpointAddress = 0x81;
    EXPECT_TRUE(TriggerFires(t, in));
    in.pipeKnown = false;
    EXPECT_FALSE(TriggerFires(t, in));
}

// With no length or pattern, direction alone decides but needs a nonzero transfer length. The
// endpoint alone then matches too, except at submission unless the transfer is OUT.
TEST(TriggerGroupATest, DirectionAndEndpointAloneWhenNoLengthOrPattern) {
    TriggerBlock t = Base(0);
    t.TrgDirection = protocol::TRG_DIRECTION_IN;
    TriggerInput in;
    in.phase = Phase::Completion;
    in.direction = Direction::In;
    in.transferBufferLength = 8;
    EXPECT_TRUE(TriggerFires(t, in));
    in.transferBufferLength = 0;
    EXPECT_FALSE(TriggerFires(t, in));

    t.TrgDirection = 0;
    t.TrgEndpointOn = 1;
    t.TrgEndpoint = 0x02;
    in.pipeKnown = true;
    in.endpointAddress = 0x02;
    EXPECT_TRUE(TriggerFires(t, in));
    in.phase = Phase::Submission;  // at submission the endpoint needs an OUT transfer
    in.direction = Direction::None;
    EXPECT_FALSE(TriggerFires(t, in));
    in.direction = Direction::Out;
    EXPECT_TRUE(TriggerFires(t, in));
}

// Turning the trigger on with no condition enabled fires on nothing, even under plain OR.
TEST(TriggerGroupATest, DefaultBlockWithTriggerOnMatchesNothing) {
    const TriggerBlock t = Base(0);
    TriggerInput in;
    in.phase = Phase::Completion;
    in.direction = Direction::Out;
    in.transferBufferLength = 64;
    in.function = 9;
    EXPECT_FALSE(TriggerFires(t, in));
}

}  // namespace
}  // namespace tenrec::driver
