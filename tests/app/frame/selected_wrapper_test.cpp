/*
 * Builds request and completion records whose payloads begin with a wrapper signature. It checks
 * that WrapperOf classes them as CBW or CSW only for a capture that IsBulkOnlyCapture accepts, and
 * as None otherwise.
 */
#include "app/frame/selected_wrapper.h"

#include <gtest/gtest.h>

#include "tests/support/record_file_builder.h"

namespace tenrec::frame {
namespace {

using test_support::ByteVector;

// Zero-filled payload of the given size with the signature copied to its start; size must be at
// least the signature's length.
ByteVector Wrapper(std::string_view signature, std::size_t size) {
    ByteVector data(size, 0);
    std::copy(signature.begin(), signature.end(), data.begin());
    return data;
}

document::CaptureInfo DeviceInfo(std::uint8_t interfaceClass, std::uint8_t protocol) {
    document::CaptureInfo info;
    info.identity.interfaceClass = interfaceClass;
    info.identity.interfaceProtocol = protocol;
    return info;
}

// The other record carries the CSW signature but one byte less than csw, and it is classed None,
// so length counts as well as signature. An empty record is None too.
TEST(SelectedWrapperTest, Kinds) {
    const ByteVector urb = test_support::PlainUrb(128);
    const ByteVector cbw = test_support::RequestRecord(1, urb, Wrapper("USBC", 31));
    const ByteVector csw = test_support::CompletionRecord(1, urb, Wrapper("USBS", 13));
    const ByteVector other = test_support::CompletionRecord(2, urb, Wrapper("USBS", 12));
    const document::CaptureInfo bulkOnly = DeviceInfo(8, 0x50);
    const document::CaptureInfo hid = DeviceInfo(3, 0);

    EXPECT_TRUE(IsBulkOnlyCapture(bulkOnly));
    EXPECT_FALSE(IsBulkOnlyCapture(hid));
    EXPECT_EQ(WrapperOf(cbw, bulkOnly), SelectedWrapper::Cbw);
    EXPECT_EQ(WrapperOf(csw, bulkOnly), SelectedWrapper::Csw);
    EXPECT_EQ(WrapperOf(other, bulkOnly), SelectedWrapper::None);
    EXPECT_EQ(WrapperOf(cbw, hid), SelectedWrapper::None);
    EXPECT_EQ(WrapperOf({}, bulkOnly), SelectedWrapper::None);
}

}  // namespace
}  // namespace tenrec::frame
