// File name, path and header written by connection-time logging.
#include "driver/log_file_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tenrec::driver {
namespace {

// Reads a T from the fixed-size header at a byte offset through memcpy, so the value is filled
// whatever the alignment.
template <typename T>
T At(const std::array<std::uint8_t, kLogFileHeaderSize>& h, std::size_t offset) {
    T v;
    std::memcpy(&v, h.data() + offset, sizeof v);
    return v;
}

// Narrows each char16_t to char by plain conversion, which keeps the expected file names
// comparable as ASCII strings.
std::string Narrow(const std::u16string& s) { return {s.begin(), s.end()}; }

// With the first argument true, the time is appended. From t, 2024, 3, 5, 7, 8, 9 and 45 appear as
// "_20240305_0708,09_045", and the third field (2) is not used. IDs are printed as four upper-case
// hex digits with zero padding, so 0xabc becomes 0ABC.
TEST(LogFileFormatTest, FileNames) {
    const protocol::SystemTime t{2024, 3, 2, 5, 7, 8, 9, 45};
    EXPECT_EQ(Narrow(LogFileName(true, 0x5678, 0x1234, t)),
              "TENREC(PID_5678)(VID_1234)_20240305_0708,09_045.ZBu");
    EXPECT_EQ(Narrow(LogFileName(false, 0xFFFF, 0xFFFF, t)), "TENREC(PID_FFFF)(VID_FFFF).ZBu");
    EXPECT_EQ(Narrow(LogFileName(false, 0xabc, 0x1, t)), "TENREC(PID_0ABC)(VID_0001).ZBu");
}

TEST(LogFileFormatTest, LogPathRules) {
    EXPECT_EQ(NormalizeLogPath(u"D:\\logs\\"), u"D:\\logs");
    // Only one trailing backslash is dropped.
    EXPECT_EQ(NormalizeLogPath(u"D:\\logs\\\\"), u"D:\\logs\\") << "only one backslash is removed";
    EXPECT_EQ(NormalizeLogPath(u"C:\\"), u"C:");
    EXPECT_EQ(NormalizeLogPath(u"C:"), u"C:");
    EXPECT_EQ(NormalizeLogPath(u"\\\\"), u"\\\\") << "two characters are kept as they are";
    // The view holds an embedded NUL, and the path ends at it, so the junk after it is gone.
    EXPECT_EQ(NormalizeLogPath(std::u16string_view(u"C:\\x\0junk", 9)), u"C:\\x");
    const std::u16string longPath(300, u'a');
    // A 300-character path is cut to 255 characters.
    EXPECT_EQ(NormalizeLogPath(longPath).size(), 255u);
    EXPECT_EQ(LogFilePath(u"D:\\logs", u"f.ZBu"), u"\\??\\D:\\logs\\f.ZBu");
}

TEST(LogFileFormatTest, HeaderFields) {
    LogFileHeaderFields f;
    f.storedBytes = 123456;
    f.idVendor = 0x1234;
    f.idProduct = 0x5678;
    f.interfaceClass = 8;
    f.interfaceSubClass = 6;
    f.interfaceProtocol = 0x50;
    f.startTime = {2024, 1, 1, 1, 10, 0, 0, 0};
    f.endTime = {2024, 1, 1, 1, 10, 5, 0, 0};
    f.osMajor = 10;
    f.osMinor = 0;
    f.osBuild = 19045;
    f.osPlatform = 2;
    f.defaultMonitorSize = 16777216;
    f.logMaxXferSize = 65536;
    const std::u16string description = u"USB Mass Storage Device";
    f.description = description;
    const std::u16string location(200, u'L');  // longer than a slot
    f.location = location;
    // The header fields checked below sit at fixed offsets. storedBytes lands at 0x1C, vendor and
    // product at 0x3C and 0x3E, class, subclass and protocol at 0x40 to 0x42, and the two times 16
    // bytes apart at 0x44 and 0x54.
    const auto h = BuildLogFileHeader(f);

    EXPECT_EQ(std::memcmp(h.data(), "TENREC  ZEB!.zb\0", 16), 0);
    EXPECT_EQ(At<std::uint32_t>(h, 0x10), 0u);
    EXPECT_EQ(At<std::uint32_t>(h, 0x14), 1404u);
    EXPECT_EQ(At<std::uint32_t>(h, 0x18), 4096u);
    EXPECT_EQ(At<std::uint32_t>(h, 0x1C), 123456u);
    EXPECT_EQ(At<std::uint32_t>(h, 0x20), 1u);
    EXPECT_EQ(At<std::uint16_t>(h, 0x24), 0x9000);
    EXPECT_EQ(At<std::uint32_t>(h, 0x28), 31u);
    EXPECT_EQ(h[0x30], 1);
    EXPECT_EQ(h[0x31], 1);
    EXPECT_EQ(At<std::uint16_t>(h, 0x32), 1);
    EXPECT_EQ(At<std::uint16_t>(h, 0x36), 1);
    EXPECT_EQ(At<std::uint16_t>(h, 0x3C), 0x1234);
    EXPECT_EQ(At<std::uint16_t>(h, 0x3E), 0x5678);
    EXPECT_EQ(h[0x40], 8);
    EXPECT_EQ(h[0x41], 6);
    EXPECT_EQ(h[0x42], 0x50);
    EXPECT_EQ(At<protocol::SystemTime>(h, 0x44), f.startTime);
    EXPECT_EQ(At<protocol::SystemTime>(h, 0x54), f.endTime);
    EXPECT_EQ(At<std::uint32_t>(h, 0x36C), 10u);
    EXPECT_EQ(At<std::uint32_t>(h, 0x374), 19045u);
    EXPECT_EQ(At<std::uint32_t>(h, 0x378), 2u);
    EXPECT_EQ(h[0x57E], 37);
    EXPECT_EQ(h[0x580], 3);
    EXPECT_EQ(At<std::uint16_t>(h, 0x584), 16);
    EXPECT_EQ(At<std::uint32_t>(h, 0x588), 65536u);
    // The description starts at 0x648 as UTF-16 and ends with a NUL right after its characters.
    EXPECT_EQ(At<char16_t>(h, 0x648), u'U');
    EXPECT_EQ(At<char16_t>(h, 0x648 + 2 * description.size()), 0);
    // The location slot runs from 0xA48 to 0xB48, which is 256 bytes or 128 char16_t. The
    // 200-character input keeps 127 characters, and index 127 is the terminator.
    EXPECT_EQ(At<char16_t>(h, 0xA48 + 2 * 126), u'L');
    EXPECT_EQ(At<char16_t>(h, 0xA48 + 2 * 127), 0) << "at most 127 characters";

    // Everything the driver does not own stays zero.
    std::size_t nonZero = 0;
    // Bytes 0x600 to 0x647 and everything from 0xB48 to the end of the 4096-byte header must be
    // zero.
    for (std::size_t i = 0x600; i < 0x648; ++i) nonZero += h[i] != 0 ? 1u : 0u;
    for (std::size_t i = 0xB48; i < 4096; ++i) nonZero += h[i] != 0 ? 1u : 0u;
    EXPECT_EQ(nonZero, 0u);
}

}  // namespace
}  // namespace tenrec::driver
