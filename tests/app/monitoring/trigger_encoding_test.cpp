// The trigger part of the monitor start dialog: opening on a stored block, the exclusive item
// rules, and the block "START" writes, as a table of cases over the 72 bytes.
#include "app/monitoring/trigger_encoding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace tenrec::monitoring {
namespace {

using Bytes = std::array<std::uint8_t, protocol::kTriggerBlockSize>;

Bytes BytesOf(const protocol::TriggerBlock& block) {
    Bytes bytes{};
    std::memcpy(bytes.data(), &block, bytes.size());
    return bytes;
}

std::uint32_t U32At(const Bytes& b, std::size_t offset) {
    return std::uint32_t{b[offset]} | (std::uint32_t{b[offset + 1]} << 8) |
           (std::uint32_t{b[offset + 2]} << 16) | (std::uint32_t{b[offset + 3]} << 24);
}

struct EncodeCase {
    const char* name;
    std::function<void(protocol::TriggerBlock&)> base;  // the stored block
    std::function<void(TriggerControls&)> edit;         // what the user did (trigger on first)
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
};

void NoBase(protocol::TriggerBlock&) {}

TEST(TriggerEncoding, StartWritesEveryControlIntoItsBytes) {
    const std::vector<EncodeCase> cases{
        {"trigger off: byte 1 is 0, the check-box bytes follow the boxes, the rest stays",
         [](protocol::TriggerBlock& b) {
             b.TrgControl = 0x41;
             b.TrgPattern[0] = 0x77;
             b.TrgPosition = 30;
         },
         [](TriggerControls& c) {
             c.triggerOn = false;
             c.Set(TriggerItem::DataPattern, true);
             c.Set(TriggerItem::DataLength, true);
             c.Set(TriggerItem::Direction, true);
             c.pattern[0] = 0x11;
             c.position = 90;
         },
         {{1, 0}, {3, 1}, {8, 1}, {42, 1}, {10, 0x77}, {2, 30}}},
        {"data length, read with automatic base",
         NoBase,
         [](TriggerControls& c) {
             c.Set(TriggerItem::DataLength, true);
             c.lengthText = "0x200";
         },
         {{1, 1}, {3, 1}, {4, 0x00}, {5, 0x02}, {8, 0}}},
        {"data pattern: length, pattern and mask",
         NoBase,
         [](TriggerControls& c) {
             c.Set(TriggerItem::DataPattern, true);
             c.patternLengthIndex = 3;
             c.pattern[0] = 0x55;
             c.pattern[15] = 0xAA;
             c.patternMask[1] = 0x0F;
         },
         {{8, 1}, {9, 4}, {10, 0x55}, {25, 0xAA}, {26, 0xFF}, {27, 0x0F}}},
        {"data direction: list position + 1",
         NoBase,
         [](TriggerControls& c) {
             c.Set(TriggerItem::Direction, true);
             c.directionIndex = 1;
         },
         {{42, 2}, {43, 0}}},
        {"endpoint",
         NoBase,
         [](TriggerControls& c) {
             c.Set(TriggerItem::Endpoint, true);
             c.endpoint = 0x81;
         },
         {{42, 0}, {43, 1}, {44, 0x81}}},
        {"setup packet and mask",
         NoBase,
         [](TriggerControls& c) {
             c.Set(TriggerItem::Setup, true);
             c.setup = {0x80, 0x06, 0x00, 0x01, 0, 0, 0x12, 0};
             c.setupMask[7] = 0x00;
         },
         {{45, 1}, {46, 0x80}, {47, 0x06}, {52, 0x12}, {54, 0xFF}, {61, 0x00}}},
        {"URB status typed under \"other status...\"",
         NoBase,
         [](TriggerControls& c) {
             c.Set(TriggerItem::Status, true);
             c.statusEditable = true;
             c.statusText = "0xC0000004";
         },
         {{63, 1}, {64, 0x04}, {67, 0xC0}, {68, 0}}},
        {"URB status not editable keeps the stored code",
         [](protocol::TriggerBlock& b) { b.TrgStatus = 0xC0000030; },
         [](TriggerControls& c) {
             c.Set(TriggerItem::Status, true);
             c.statusText = "0x1";
         },
         {{63, 1}, {64, 0x30}, {67, 0xC0}}},
        {"URB function typed in octal",
         NoBase,
         [](TriggerControls& c) {
             c.Set(TriggerItem::Function, true);
             c.functionEditable = true;
             c.functionText = "011";
         },
         {{69, 1}, {70, 9}, {71, 0}}},
        {"every error status",
         NoBase,
         [](TriggerControls& c) {
             c.Set(TriggerItem::Status, true);
             c.allErrors = true;
         },
         {{68, 0x01}}},
        {"every error status except the value",
         NoBase,
         [](TriggerControls& c) {
             c.Set(TriggerItem::Status, true);
             c.allErrors = true;
             c.exceptErrors = true;
         },
         {{68, 0x11}}},
        {"byte 68 is 0 without the status condition",
         [](protocol::TriggerBlock& b) { b.TrgStatusMode = 0x11; },
         [](TriggerControls& c) {
             c.allErrors = true;
             c.exceptErrors = true;
         },
         {{63, 0}, {68, 0}}},
        {"except is not written while hidden",
         NoBase,
         [](TriggerControls& c) {
             c.Set(TriggerItem::Status, true);
             c.exceptErrors = true;
         },
         {{68, 0}}},
        {"byte 1 is rebuilt, not OR-ed onto an old group code",
         [](protocol::TriggerBlock& b) { b.TrgControl = 0x71; },
         [](TriggerControls& c) { c.groupIndex = 1; },
         {{1, 0x11}}},
        {"a detected state and undefined bits never reach the driver",
         [](protocol::TriggerBlock& b) {
             b.TrgDetected = 1;
             b.TrgSetupOptions = 0xFF;
         },
         [](TriggerControls&) {},
         {{0, 0}, {62, 0x06}}},
        {"trigger position", NoBase, [](TriggerControls& c) { c.position = 75; }, {{2, 75}}},
    };
    for (const EncodeCase& test : cases) {
        SCOPED_TRACE(test.name);
        protocol::TriggerBlock base = protocol::DefaultTriggerBlock();
        test.base(base);
        TriggerControls controls = DecodeTrigger(base);
        controls.triggerOn = true;
        test.edit(controls);
        const TriggerEncoding encoding = EncodeTrigger(controls, base);
        ASSERT_TRUE(encoding.block.has_value());
        EXPECT_FALSE(encoding.message.has_value());
        const Bytes bytes = BytesOf(*encoding.block);
        for (const auto& [offset, value] : test.bytes) {
            EXPECT_EQ(int{bytes[offset]}, int{value}) << "byte " << offset;
        }
    }
}

TEST(TriggerEncoding, EachGroupRelationGoesIntoBitsFourToSix) {
    for (std::size_t i = 0; i < protocol::kTriggerCombinations.size(); ++i) {
        TriggerControls controls = DecodeTrigger(protocol::DefaultTriggerBlock());
        controls.triggerOn = true;
        controls.groupIndex = i;
        const auto encoding = EncodeTrigger(controls, protocol::DefaultTriggerBlock());
        ASSERT_TRUE(encoding.block);
        EXPECT_EQ(int{BytesOf(*encoding.block)[1]}, 1 | protocol::kTriggerCombinations[i].bits);
        // Opened again, the same entry is selected.
        EXPECT_EQ(DecodeTrigger(*encoding.block).groupIndex, i);
    }
}

TEST(TriggerEncoding, RefusedValuesWriteNothing) {
    struct Case {
        const char* text;
        bool lengthRefused;
    };
    for (const Case& test : {Case{"0", true}, Case{"0xFFFFFFFF", true}, Case{"-1", true}, Case{"abc", true},
                             Case{"99999999999", true}, Case{"1", false}}) {
        SCOPED_TRACE(test.text);
        TriggerControls controls = DecodeTrigger(protocol::DefaultTriggerBlock());
        controls.triggerOn = true;
        controls.Set(TriggerItem::DataLength, true);
        controls.lengthText = test.text;
        const auto encoding = EncodeTrigger(controls, protocol::DefaultTriggerBlock());
        EXPECT_EQ(encoding.block.has_value(), !test.lengthRefused);
        if (test.lengthRefused) {
            ASSERT_TRUE(encoding.message);
            EXPECT_EQ(encoding.message->text, "指定のトリガデータ長は不正です。");
            EXPECT_EQ(encoding.field, TriggerField::DataLength);
        }
    }
    // With the trigger off the length is not read.
    TriggerControls off = DecodeTrigger(protocol::DefaultTriggerBlock());
    off.Set(TriggerItem::DataLength, true);
    off.lengthText = "0";
    EXPECT_TRUE(EncodeTrigger(off, protocol::DefaultTriggerBlock()).block);

    TriggerControls function = DecodeTrigger(protocol::DefaultTriggerBlock());
    function.triggerOn = true;
    function.Set(TriggerItem::Function, true);
    function.functionEditable = true;
    function.functionText = "0x10009";
    const auto refused = EncodeTrigger(function, protocol::DefaultTriggerBlock());
    EXPECT_FALSE(refused.block);
    ASSERT_TRUE(refused.message);
    EXPECT_EQ(refused.message->text, "指定した値は範囲外です！ : 65545");
    EXPECT_EQ(refused.field, TriggerField::FunctionValue);
}

TEST(TriggerEncoding, OpeningReadsTheStoredBlock) {
    protocol::TriggerBlock b = protocol::DefaultTriggerBlock();
    b.TrgDirection = 7;  // above 3 reads as both
    b.TrgStatus = 0xC0000004;
    b.TrgFunction = 0x0999;
    b.TrgStatusMode = 0x11;
    b.TrgPatternLength = 40;
    b.TrgControl = 0x50;  // undefined group code: the first entry
    b.TrgLength = 512;
    TriggerControls c = DecodeTrigger(b);
    EXPECT_EQ(c.directionIndex, 2u);
    EXPECT_TRUE(c.On(TriggerItem::Direction));
    EXPECT_EQ(StatusChoiceText(c.statusIndex), "USBD_STATUS_STALL_PID (0xC0000004)");
    EXPECT_EQ(c.statusText, "0xC0000004");
    EXPECT_FALSE(c.statusEditable);
    EXPECT_EQ(c.functionIndex, kOtherFunctionIndex);
    EXPECT_EQ(c.functionText, "0x999");
    EXPECT_FALSE(c.functionEditable);
    EXPECT_TRUE(c.allErrors && c.exceptErrors);
    EXPECT_EQ(c.patternLengthIndex, 15u);
    EXPECT_EQ(c.groupIndex, 0u);
    EXPECT_EQ(c.lengthText, "512");
    EXPECT_FALSE(c.triggerOn);

    b.TrgDirection = 0;
    b.TrgPatternLength = 0;
    c = DecodeTrigger(b);
    EXPECT_EQ(c.directionIndex, 2u);
    EXPECT_FALSE(c.On(TriggerItem::Direction));
    EXPECT_EQ(c.patternLengthIndex, 0u);
}

TEST(TriggerEncoding, StoredConflictsAreSettledWhenTheTriggerIsOn) {
    protocol::TriggerBlock b = protocol::DefaultTriggerBlock();
    b.TrgLengthOn = 1;
    b.TrgPatternOn = 1;
    b.TrgDirection = 1;
    b.TrgEndpointOn = 1;
    b.TrgSetupOn = 1;
    b.TrgFunctionOn = 1;

    // Trigger off: only the endpoint-over-direction rule runs on opening.
    TriggerControls off = DecodeTrigger(b);
    EXPECT_TRUE(off.On(TriggerItem::DataLength) && off.On(TriggerItem::DataPattern));
    EXPECT_FALSE(off.On(TriggerItem::Direction));
    EXPECT_TRUE(off.On(TriggerItem::Setup) && off.On(TriggerItem::Function));

    b.TrgControl = 1;
    const TriggerControls on = DecodeTrigger(b);
    EXPECT_TRUE(on.On(TriggerItem::DataLength));
    EXPECT_FALSE(on.On(TriggerItem::DataPattern));
    EXPECT_TRUE(on.On(TriggerItem::Endpoint));
    EXPECT_FALSE(on.On(TriggerItem::Setup));
    EXPECT_TRUE(on.On(TriggerItem::Function));

    // Switching the trigger on later settles them the same way.
    SettleTriggerItems(off);
    EXPECT_EQ(off.items, on.items);

    // Without the endpoint, SETUP packet wins over the URB function.
    b.TrgEndpointOn = 0;
    const TriggerControls setup = DecodeTrigger(b);
    EXPECT_TRUE(setup.On(TriggerItem::Setup));
    EXPECT_FALSE(setup.On(TriggerItem::Function));
}

TEST(TriggerEncoding, CheckingAnItemUnchecksItsPartners) {
    struct Case {
        TriggerItem checked;
        std::vector<TriggerItem> unchecked;
    };
    const std::vector<Case> cases{
        {TriggerItem::DataLength, {TriggerItem::DataPattern}},
        {TriggerItem::DataPattern, {TriggerItem::DataLength}},
        {TriggerItem::Direction, {TriggerItem::Endpoint}},
        {TriggerItem::Endpoint, {TriggerItem::Direction, TriggerItem::Setup}},
        {TriggerItem::Setup, {TriggerItem::Endpoint, TriggerItem::Function}},
        {TriggerItem::Function, {TriggerItem::Setup}},
        {TriggerItem::Status, {}},
    };
    for (const Case& test : cases) {
        TriggerControls c;
        c.items.fill(true);
        CheckTriggerItem(c, test.checked, true);
        std::size_t off = 0;
        for (bool item : c.items) off += item ? 0 : 1;
        EXPECT_EQ(off, test.unchecked.size()) << static_cast<int>(test.checked);
        for (TriggerItem item : test.unchecked) EXPECT_FALSE(c.On(item));
        EXPECT_TRUE(c.On(test.checked));
    }
}

TEST(TriggerEncoding, ListTexts) {
    EXPECT_EQ(FunctionChoiceText(0), "SELECT_CONFIGURATION (0x0)");
    EXPECT_EQ(FunctionChoiceText(kOtherFunctionIndex), "other FuncCode...");
    EXPECT_EQ(StatusChoiceText(kOtherStatusIndex), "other status...");
    EXPECT_EQ(U32At(BytesOf(protocol::DefaultTriggerBlock()), 4), 1u);
}

}  // namespace
}  // namespace tenrec::monitoring
