// What every trigger block and driver buffer size look like on their way to the driver and
// into a run's settings, whatever the file or the device held.
#include "app/engine/trigger_for_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "app/engine/monitor_run.h"

namespace tenrec::engine {
namespace {

using Bytes = std::array<std::uint8_t, protocol::kTriggerBlockSize>;

// Copies the block's raw memory, kTriggerBlockSize bytes of it, so a test can read a field at its
// byte offset and compare two blocks byte for byte, including bytes no field names.
Bytes BytesOf(const protocol::TriggerBlock& block) {
    Bytes bytes{};
    std::memcpy(bytes.data(), &block, bytes.size());
    return bytes;
}

// Every field here is set past what it may hold, and each comes back reduced: for example a
// position of 200 comes back as 100 and a length switch of 2 as 1, while a detected byte of 0xFF
// comes back as 0.
TEST(TriggerBlockForDriver, BlocksForTheDriverCarryOnlyDefinedBits) {
    protocol::TriggerBlock b{};
    b.TrgDetected = 0xFF;
    b.TrgControl = 0xFF;
    b.TrgPosition = 200;
    b.TrgLengthOn = 2;
    b.TrgPatternLength = 0;
    b.TrgDirection = 0xFF;
    b.TrgSetupOptions = 0xFF;
    b.TrgStatusMode = 0x10;
    b.TrgFunctionOn = 0x80;
    const Bytes out = BytesOf(TriggerBlockForDriver(b));
    EXPECT_EQ(int{out[0]}, 0);
    EXPECT_EQ(int{out[1]}, 0x01);  // group 0x70 is undefined
    EXPECT_EQ(int{out[2]}, 100);
    EXPECT_EQ(int{out[3]}, 1);
    EXPECT_EQ(int{out[9]}, 1);
    EXPECT_EQ(int{out[42]}, 3);
    EXPECT_EQ(int{out[62]}, 0x06);
    EXPECT_EQ(int{out[68]}, 0);  // except without every error status
    EXPECT_EQ(int{out[69]}, 1);

    // Defined bits survive the masking: control 0xC1 loses only 0x80 and keeps 0x41, and status
    // mode 0xF1 keeps 0x11, because the 0x10 bit that was cleared above stays once 0x01 is set
    // beside it.
    b.TrgControl = 0xC1;
    b.TrgStatusMode = 0xF1;
    const Bytes kept = BytesOf(TriggerBlockForDriver(b));
    EXPECT_EQ(int{kept[1]}, 0x41);
    EXPECT_EQ(int{kept[68]}, 0x11);
}

// Starts from the defaults and sets every field to a defined value, so any byte the function
// changed would show in the whole-block comparison.
TEST(TriggerBlockForDriver, AValidBlockPassesUnchanged) {
    protocol::TriggerBlock b = protocol::DefaultTriggerBlock();
    b.TrgControl = protocol::TRG_CONTROL_ON | protocol::TRG_COMBINE_BC_OR_A;
    b.TrgPosition = 40;
    b.TrgPatternOn = 1;
    b.TrgPatternLength = 16;
    b.TrgPattern.fill(0xA5);
    b.TrgDirection = protocol::TRG_DIRECTION_OUT;
    b.TrgStatusOn = 1;
    b.TrgStatus = 0xC0000004;
    b.TrgStatusMode = protocol::TRG_STATUS_MODE_ANY_ERROR | protocol::TRG_STATUS_MODE_EXCEPT;
    b.TrgFunctionOn = 1;
    b.TrgFunction = 0x0009;
    EXPECT_EQ(BytesOf(TriggerBlockForDriver(b)), BytesOf(b));
}

// Sizes are cut down to whole MiB, not rounded up (16 MiB + 1 gives 16), and raised to at least 1,
// so 0 and anything under 1 MiB give 1; the largest 32-bit count gives 4095, which is 0xFFFFFFFF
// >> 20.
TEST(DriverBufferMbOf, WholeMegabytesNeverZeroAndWithinTheDriversCounts) {
    struct Case {
        std::uint32_t bytes;
        std::uint16_t megabytes;
    };
    for (const Case c : {Case{0, 1}, Case{512u << 10, 1}, Case{(1u << 20) - 1, 1}, Case{1u << 20, 1},
                         Case{(16u << 20) + 1, 16}, Case{0xFFFFFFFF, 4095}}) {
        // Streams the byte count on failure so the failing case can be told apart.
        EXPECT_EQ(DriverBufferMbOf(c.bytes), c.megabytes) << c.bytes;
    }
}

}  // namespace
}  // namespace tenrec::engine
