// Setup packets the filter derives from URB functions, and the kinds it gives them.
#include "driver/setup_packet.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "urb_builder.h"

namespace tenrec::driver {
namespace {

using namespace urb;
using test::UrbBuilder;

// A URB of `function` whose fields at 128..135 hold 0xA1 0xB2 0x34 0x12 0x78 0x56 0xBC 0x9A,
// TransferBufferLength 0x10040 (wLength takes its low 16 bits) and the given flags.
UrbBuilder FieldUrb(std::uint16_t function, std::uint32_t flags) {
    // Bytes 6..7 of the fields (0xBC 0x9A) differ from the low half of TransferBufferLength
    // (0x0040), so each expected packet shows which source its wLength came from.
    UrbBuilder b(function, 136);
    const std::uint8_t fields[8] = {0xA1, 0xB2, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
    b.Setup(fields).TransferFlags(flags).TransferBufferLength(0x10040);
    return b;
}

// One row of the table: the URB function, its transfer flags, the eight setup bytes expected and
// the kind the filter should give them. The name labels the instantiated test.
struct SubmissionCase {
    std::string name;
    std::uint16_t function;
    std::uint32_t flags;
    std::array<std::uint8_t, 8> expected;
    SetupKind kind;
};

class SubmissionSetupTest : public ::testing::TestWithParam<SubmissionCase> {};

TEST_P(SubmissionSetupTest, Derives) {
    const auto& c = GetParam();
    auto urb = FieldUrb(c.function, c.flags);
    // 0x83 is the endpoint address handed to the derivation; only the pipe-reset rows show it, as
    // the low byte of wIndex.
    const SetupPacket s = SubmissionSetupPacket(UrbView(urb.Get()), 0x83);
    EXPECT_EQ(s.kind, c.kind);
    // Rows of kind None leave expected empty, so their bytes go unchecked.
    if (c.kind != SetupKind::None) {
        EXPECT_EQ(s.bytes, c.expected);
    }
}

// Standard-request rows build bmRequestType from direction 0x80 and recipient (device 0, interface
// 1, endpoint 2, other 3) and use request codes 6, 7, 3, 1, 0, 8 and 10. Where the request has
// them, they keep wValue 0x1234 and wIndex 0x5678 from the URB fields and wLength 0x0040 from
// TransferBufferLength. Feature requests get wLength 0; status and GetInterface get wValue 0.
constexpr auto D = SetupKind::Derived;
// GetConfiguration is marked Real at submission although its bytes are built rather than copied.
constexpr auto R = SetupKind::Real;

// Class rows use type 0x20 (0x20|0x80|1 = 0xA1 for an IN interface request, 0x20|2 = 0x22 for an
// OUT endpoint one), and flags 1 is USBD_TRANSFER_DIRECTION_IN. Both pipe-reset functions become
// CLEAR_FEATURE to an endpoint: type 0x02, request 1, wValue 0, wIndex 0x83. The last argument
// names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    EveryFunctionGroup, SubmissionSetupTest,
    ::testing::Values(
        SubmissionCase{"ControlTransfer",
                       URB_FUNCTION_CONTROL_TRANSFER,
                       0,
                       {0xA1, 0xB2, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A},
                       R},
        SubmissionCase{"ControlTransferEx",
                       URB_FUNCTION_CONTROL_TRANSFER_EX,
                       0,
                       {0xA1, 0xB2, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A},
                       R},
        SubmissionCase{"GetDescriptorDevice",
                       URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE,
                       0,
                       {0x80, 6, 0x34, 0x12, 0x78, 0x56, 0x40, 0x00},
                       D},
        SubmissionCase{"GetDescriptorEndpoint",
                       URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT,
                       0,
                       {0x82, 6, 0x34, 0x12, 0x78, 0x56, 0x40, 0x00},
                       D},
        SubmissionCase{"GetDescriptorInterface",
                       URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE,
                       0,
                       {0x81, 6, 0x34, 0x12, 0x78, 0x56, 0x40, 0x00},
                       D},
        SubmissionCase{"SetDescriptorDevice",
                       URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE,
                       0,
                       {0x00, 7, 0x34, 0x12, 0x78, 0x56, 0x40, 0x00},
                       D},
        SubmissionCase{"SetDescriptorEndpoint",
                       URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT,
                       0,
                       {0x02, 7, 0x34, 0x12, 0x78, 0x56, 0x40, 0x00},
                       D},
        SubmissionCase{"SetDescriptorInterface",
                       URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE,
                       0,
                       {0x01, 7, 0x34, 0x12, 0x78, 0x56, 0x40, 0x00},
                       D},
        SubmissionCase{"SetFeatureDevice",
                       URB_FUNCTION_SET_FEATURE_TO_DEVICE,
                       0,
                       {0x00, 3, 0x34, 0x12, 0x78, 0x56, 0, 0},
                       D},
        SubmissionCase{"SetFeatureOther",
                       URB_FUNCTION_SET_FEATURE_TO_OTHER,
                       0,
                       {0x03, 3, 0x34, 0x12, 0x78, 0x56, 0, 0},
                       D},
        SubmissionCase{"ClearFeatureInterface",
                       URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE,
                       0,
                       {0x01, 1, 0x34, 0x12, 0x78, 0x56, 0, 0},
                       D},
        SubmissionCase{"ClearFeatureEndpoint",
                       URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT,
                       0,
                       {0x02, 1, 0x34, 0x12, 0x78, 0x56, 0, 0},
                       D},
        SubmissionCase{"GetStatusDevice",
                       URB_FUNCTION_GET_STATUS_FROM_DEVICE,
                       0,
                       {0x80, 0, 0, 0, 0x78, 0x56, 0x40, 0},
                       D},
        SubmissionCase{
            "GetStatusOther", URB_FUNCTION_GET_STATUS_FROM_OTHER, 0, {0x83, 0, 0, 0, 0x78, 0x56, 0x40, 0}, D},
        SubmissionCase{
            "GetConfiguration", URB_FUNCTION_GET_CONFIGURATION, 0, {0x80, 8, 0, 0, 0, 0, 0x40, 0}, R},
        SubmissionCase{
            "GetInterface", URB_FUNCTION_GET_INTERFACE, 0, {0x81, 10, 0, 0, 0x78, 0x56, 0x40, 0}, D},
        // 0x40 | (0xA1 & 0x1C) = 0x40; with the IN flag 0xC0.
        SubmissionCase{"VendorDeviceOut",
                       URB_FUNCTION_VENDOR_DEVICE,
                       0,
                       {0x40, 0xB2, 0x34, 0x12, 0x78, 0x56, 0x40, 0},
                       D},
        SubmissionCase{
            "VendorOtherIn", URB_FUNCTION_VENDOR_OTHER, 1, {0xC3, 0xB2, 0x34, 0x12, 0x78, 0x56, 0x40, 0}, D},
        SubmissionCase{"ClassInterfaceIn",
                       URB_FUNCTION_CLASS_INTERFACE,
                       1,
                       {0xA1, 0xB2, 0x34, 0x12, 0x78, 0x56, 0x40, 0},
                       D},
        SubmissionCase{"ClassEndpoint",
                       URB_FUNCTION_CLASS_ENDPOINT,
                       0,
                       {0x22, 0xB2, 0x34, 0x12, 0x78, 0x56, 0x40, 0},
                       D},
        SubmissionCase{"ResetPipe", URB_FUNCTION_SYNC_RESET_PIPE, 0, {0x02, 1, 0, 0, 0x83, 0, 0, 0}, D},
        SubmissionCase{"ResetPipeAndClearStall",
                       URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL,
                       0,
                       {0x02, 1, 0, 0, 0x83, 0, 0, 0},
                       D},
        SubmissionCase{"BulkHasNone", URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, 0, {}, SetupKind::None},
        SubmissionCase{"AbortPipeHasNone", URB_FUNCTION_ABORT_PIPE, 0, {}, SetupKind::None},
        SubmissionCase{"UnknownFunctionHasNone", 0x45, 0, {}, SetupKind::None}),
    [](const auto& p) { return p.param.name; });

// The reserved bits 0x1C of the request type survive into the derived packet. 0xFF & 0x1C = 0x1C,
// ORed with vendor 0x40 and IN 0x80, gives 0xDC; the other bits of 0xFF are dropped.
TEST(SetupPacketTest, VendorRequestReservedBitsAndInGive0xDC) {
    UrbBuilder b(URB_FUNCTION_VENDOR_DEVICE, 136);
    b.Put<std::uint8_t>(kRequestTypeReservedBits, 0xFF).TransferFlags(USBD_TRANSFER_DIRECTION_IN);
    EXPECT_EQ(SubmissionSetupPacket(UrbView(b.Get()), 0).RequestType(), 0xDC);
}

// SET_CONFIGURATION (request 9) to the device takes wValue from the selected descriptor's
// configuration value, here 3. A null descriptor, which unconfigures, gives wValue 0 and a
// selected value of 0.
TEST(SetupPacketTest, SelectConfigurationTakesTheDescriptorsValue) {
    const auto descriptor = test::ConfigurationDescriptor(1, 3);
    auto urb = test::SelectConfigurationUrb(descriptor.data(), {});
    const SetupPacket s = SubmissionSetupPacket(UrbView(urb.Get()), 0);
    EXPECT_EQ(s.bytes, (std::array<std::uint8_t, 8>{0x00, 9, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.kind, SetupKind::Derived);
    EXPECT_EQ(SelectedConfigurationValue(UrbView(urb.Get())), 3);

    auto unconfigure = test::SelectConfigurationUrb(nullptr, {});
    EXPECT_EQ(SubmissionSetupPacket(UrbView(unconfigure.Get()), 0).bytes,
              (std::array<std::uint8_t, 8>{0x00, 9, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(SelectedConfigurationValue(UrbView(unconfigure.Get())), 0);
}

// SET_INTERFACE (request 11) to an interface puts the alternate setting 5 in wValue and the
// interface number 2 in wIndex. Unlike descriptor or status requests, it stays Derived at
// completion.
TEST(SetupPacketTest, SelectInterfaceTakesNumberAndAlternateSetting) {
    test::InterfaceSetup iface;
    iface.number = 2;
    iface.alternateSetting = 5;
    auto urb = test::SelectInterfaceUrb(iface);
    EXPECT_EQ(SubmissionSetupPacket(UrbView(urb.Get()), 0).bytes,
              (std::array<std::uint8_t, 8>{0x01, 11, 5, 0, 2, 0, 0, 0}));
    EXPECT_EQ(CompletionSetupPacket(UrbView(urb.Get()), 0).kind, SetupKind::Derived);
}

TEST(SetupPacketTest, CompletionKindsDifferFromSubmission) {
    // Vendor and class requests become real at completion, with the raw request type byte;
    // descriptor, feature and status requests have none.
    auto vendor = FieldUrb(URB_FUNCTION_VENDOR_INTERFACE, 1);
    const SetupPacket v = CompletionSetupPacket(UrbView(vendor.Get()), 0);
    EXPECT_EQ(v.kind, SetupKind::Real);
    // The IN flag would make a rebuilt type 0xC1, so 0xA1 at byte 0 shows that the URB's own byte
    // is used. wLength still comes from TransferBufferLength (0x40, not 0xBC 0x9A).
    EXPECT_EQ(v.bytes, (std::array<std::uint8_t, 8>{0xA1, 0xB2, 0x34, 0x12, 0x78, 0x56, 0x40, 0}));
    // GetConfiguration, Real at submission, is among the functions that have no packet at
    // completion.
    for (std::uint16_t f :
         {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, URB_FUNCTION_SET_FEATURE_TO_DEVICE,
          URB_FUNCTION_GET_STATUS_FROM_DEVICE, URB_FUNCTION_GET_CONFIGURATION, URB_FUNCTION_GET_INTERFACE}) {
        auto u = FieldUrb(f, 0);
        EXPECT_EQ(CompletionSetupPacket(UrbView(u.Get()), 0).kind, SetupKind::None) << f;
    }
    // Sync clear stall also becomes CLEAR_FEATURE to the endpoint; kUnknownEndpoint shows as 0xFF
    // in the low byte of wIndex.
    auto reset = FieldUrb(URB_FUNCTION_SYNC_CLEAR_STALL, 0);
    EXPECT_EQ(CompletionSetupPacket(UrbView(reset.Get()), kUnknownEndpoint).bytes,
              (std::array<std::uint8_t, 8>{0x02, 1, 0, 0, 0xFF, 0, 0, 0}));
}

// A 130-byte URB holds only bytes 128 and 129 of the setup fields, so the six bytes past its end
// read as zero rather than from beyond the buffer.
TEST(SetupPacketTest, FieldsPastAShortUrbReadAsZero) {
    UrbBuilder b(URB_FUNCTION_CONTROL_TRANSFER, 130);
    b.Put<std::uint8_t>(128, 0x80).Put<std::uint8_t>(129, 6);
    const SetupPacket s = SubmissionSetupPacket(UrbView(b.Get()), 0);
    EXPECT_EQ(s.bytes, (std::array<std::uint8_t, 8>{0x80, 6, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace tenrec::driver
