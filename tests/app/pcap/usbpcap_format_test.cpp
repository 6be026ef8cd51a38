// The pseudo-header codec: exact offsets, and reads that stop at the bytes at hand.
#include "app/pcap/usbpcap_format.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tenrec::pcap {
namespace {

// The 27-byte fixed part is little-endian, in this order: headerLen 2, irpId 8, status 4, function
// 2, info 1, bus 2, device 2, endpoint 1, transfer 1, dataLength 4. The expected array shows each
// multi-byte value with its bytes reversed.
TEST(UsbPcapFormatTest, HeaderEncodesEveryFieldAtItsOffsetAndDecodesBack) {
    const UsbPcapHeader header{28, 0x0102030405060708, 0xC0000004, 0x0009, 1, 0x0A0B, 0x0C0D, 0x81,
                               3,  0x11223344};
    std::array<std::uint8_t, kUsbPcapHeaderSize> bytes{};
    ASSERT_TRUE(EncodeUsbPcapHeader(header, bytes));
    const std::array<std::uint8_t, kUsbPcapHeaderSize> expected{
        28,   0,    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x04, 0x00, 0x00, 0xC0,
        0x09, 0x00, 0x01, 0x0B, 0x0A, 0x0D, 0x0C, 0x81, 0x03, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(bytes, expected);

    const auto decoded = DecodeUsbPcapHeader(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::uint64_t{decoded->irpId}, std::uint64_t{header.irpId});
    EXPECT_EQ(std::uint32_t{decoded->dataLength}, std::uint32_t{header.dataLength});
    EXPECT_EQ(std::uint8_t{decoded->endpoint}, 0x81);
}

TEST(UsbPcapFormatTest, ShortBuffersAndImpossibleLengthsAreRefused) {
    std::array<std::uint8_t, kUsbPcapHeaderSize - 1> small{};
    EXPECT_FALSE(EncodeUsbPcapHeader(UsbPcapHeader{}, small));
    EXPECT_FALSE(DecodeUsbPcapHeader(small));

    std::array<std::uint8_t, kUsbPcapHeaderSize> bytes{};
    bytes[0] = 26;  // headerLen shorter than the fixed part
    EXPECT_FALSE(DecodeUsbPcapHeader(bytes));
    // 27 is exactly the fixed part, so it decodes as a header. It still leaves no byte for a
    // control stage or an isochronous header within the 27 bytes at hand.
    bytes[0] = 27;
    const auto header = DecodeUsbPcapHeader(bytes);
    ASSERT_TRUE(header);
    EXPECT_FALSE(DecodeUsbPcapControlStage(bytes, *header)) << "no room for the stage byte";
    EXPECT_FALSE(DecodeUsbPcapIsoHeader(bytes));
}

TEST(UsbPcapFormatTest, IsoDescriptorsAreReadOnlyInsideHeaderLenAndTheBytes) {
    // Sized for the header, the isochronous header and two packet descriptors, while the headerLen
    // set below admits only the first descriptor.
    std::vector<std::uint8_t> bytes(kUsbPcapHeaderSize + kUsbPcapIsoHeaderSize + 2 * kUsbPcapIsoPacketSize);
    UsbPcapHeader header{};
    header.headerLen = static_cast<std::uint16_t>(bytes.size() - kUsbPcapIsoPacketSize);  // claims one packet
    ASSERT_TRUE(EncodeUsbPcapHeader(header, bytes));
    ASSERT_TRUE(EncodeUsbPcapIsoHeader({100, 2, 1}, bytes, kUsbPcapHeaderSize));
    ASSERT_TRUE(EncodeUsbPcapIsoPacket({0, 8, 0}, bytes, kUsbPcapHeaderSize + kUsbPcapIsoHeaderSize));
    ASSERT_TRUE(EncodeUsbPcapIsoPacket({8, 8, 0xC0000B00}, bytes, bytes.size() - kUsbPcapIsoPacketSize));
    // A descriptor that starts one byte before the end cannot fit, so the encoder refuses it
    // rather than writing past the buffer.
    EXPECT_FALSE(EncodeUsbPcapIsoPacket({}, bytes, bytes.size() - 1));

    const auto iso = DecodeUsbPcapIsoHeader(bytes);
    ASSERT_TRUE(iso);
    EXPECT_EQ(std::uint32_t{iso->startFrame}, 100u);
    EXPECT_EQ(std::uint32_t{iso->numberOfPackets}, 2u);
    const auto first = DecodeUsbPcapIsoPacket(bytes, header, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(std::uint32_t{first->length}, 8u);
    EXPECT_FALSE(DecodeUsbPcapIsoPacket(bytes, header, 1)) << "beyond headerLen";
    // With headerLen at its maximum, only the buffer bounds the read: descriptor 1 fits, while
    // descriptor 2 would start past the end.
    header.headerLen = 0xFFFF;
    EXPECT_TRUE(DecodeUsbPcapIsoPacket(bytes, header, 1));
    EXPECT_FALSE(DecodeUsbPcapIsoPacket(bytes, header, 2)) << "beyond the bytes";
}

}  // namespace
}  // namespace tenrec::pcap
