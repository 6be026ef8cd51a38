// URB sizes by function: the structure sizes of both layouts, and every field a function's
// rows show lies inside its URB.
#include "app/decode/urb_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/decode/urb_function_codes.h"
#include "app/decode/urb_names.h"

namespace tenrec::decode {
namespace {

// One expected size per row: the function code, the isochronous packet count passed to UrbSizeOf,
// and the URB byte size in the 32-bit and 64-bit layouts. The name becomes the gtest case name, so
// it must be unique and contain only letters, digits and underscores.
struct SizeCase {
    std::string_view name;
    std::uint16_t function;
    std::size_t isoPackets;
    std::size_t size32;
    std::size_t size64;
};

// Bulk ends at 72/128, which is where the setup packet begins, and the control rows add its 8
// bytes to reach 80/136. Isoch grows by 12 bytes per packet in both layouts: (120 - 84) / 3 = (176
// - 140) / 3 = 12. The last row shows that a packet count changes nothing outside isoch.
constexpr SizeCase kSizeCases[] = {
    {"BulkEndsWithHostControllerArea", URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, 0, 72, 128},
    {"ControlTransferEndsWithSetupPacket", URB_FUNCTION_CONTROL_TRANSFER, 0, 80, 136},
    {"ControlTransferExEndsWithSetupPacket", URB_FUNCTION_CONTROL_TRANSFER_EX, 0, 80, 136},
    {"DescriptorRequestHasSetupArea", URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, 0, 80, 136},
    {"VendorRequestHasSetupArea", URB_FUNCTION_VENDOR_INTERFACE, 0, 80, 136},
    {"PipeRequest", URB_FUNCTION_ABORT_PIPE, 0, 24, 40},
    {"SyncResetPipe", URB_FUNCTION_SYNC_RESET_PIPE, 0, 24, 40},
    {"SelectConfiguration", URB_FUNCTION_SELECT_CONFIGURATION, 0, 24, 40},
    {"SelectInterfaceWithOneInterfaceWithoutPipes", URB_FUNCTION_SELECT_INTERFACE, 0, 36, 56},
    {"IsochWithoutPackets", URB_FUNCTION_ISOCH_TRANSFER, 0, 84, 140},
    {"IsochWithThreePackets", URB_FUNCTION_ISOCH_TRANSFER, 3, 120, 176},
    {"PacketCountIgnoredOutsideIsoch", URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, 3, 72, 128},
};

class UrbSizeCases : public ::testing::TestWithParam<SizeCase> {};

TEST_P(UrbSizeCases, MatchesTheStructureOfBothLayouts) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(UrbSizeOf(UrbLayout::Bits32, c.function, c.isoPackets), c.size32);
    EXPECT_EQ(UrbSizeOf(UrbLayout::Bits64, c.function, c.isoPackets), c.size64);
}

// Turns each row's name into the test name, so a failure names the case instead of an index.
INSTANTIATE_TEST_SUITE_P(Functions, UrbSizeCases, ::testing::ValuesIn(kSizeCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A builder that writes a URB of this size must have room for every field the URB pane reads.
TEST(UrbSize, HoldsEveryFieldTheFunctionsRowsRead) {
    for (const UrbLayout layout : {UrbLayout::Bits32, UrbLayout::Bits64}) {
        // Walks every code from 0 up to the highest one, URB_FUNCTION_CONTROL_TRANSFER_EX
        // inclusive, so codes without a row above are checked too.
        for (std::uint16_t function = 0; function <= URB_FUNCTION_CONTROL_TRANSFER_EX; ++function) {
            const std::size_t size = UrbSizeOf(layout, function);
            const std::uint8_t groups = UrbGroupMask(function);
            const auto fits = [&](UrbField field) {
                const FieldPosition pos = UrbFieldPosition(layout, field);
                // A field fits only when its last byte lies inside the size. For example, the
                // 64-bit UrbLink at 56 with width 8 needs a size of at least 64.
                return pos.offset + pos.width <= size;
            };
            SCOPED_TRACE(testing::Message() << "function 0x" << std::hex << function << " layout "
                                            << (layout == UrbLayout::Bits64 ? 64 : 32));
            // Every function needs UsbdFlags. It ends at 16 in the 32-bit layout, which is the
            // header size, and at 20 in the 64-bit layout.
            EXPECT_TRUE(fits(UrbField::UsbdFlags));
            // Each group bit is checked through one field of that group. When the bit is clear,
            // the check passes whatever the size.
            EXPECT_TRUE((groups & kUrbGroupPipeHandle) == 0 || fits(UrbField::PipeHandle));
            EXPECT_TRUE((groups & kUrbGroupTransferFlags) == 0 || fits(UrbField::TransferFlags));
            EXPECT_TRUE((groups & kUrbGroupXferBuffer) == 0 || fits(UrbField::TransferBufferMdl));
            EXPECT_TRUE((groups & kUrbGroupOther) == 0 || fits(UrbField::UrbLink));
        }
    }
}

}  // namespace
}  // namespace tenrec::decode
