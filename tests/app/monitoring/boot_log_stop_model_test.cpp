// The end-of-connection-logging dialog: the list of logging devices, what a selection shows,
// and OK only for a device that still logs.
#include "app/monitoring/boot_log_stop_model.h"

#include <gtest/gtest.h>

#include <map>

#include "app/engine/device_scan.h"

namespace tenrec::monitoring {
namespace {

// The scan lists only the numbers whose reading logs, while ReadDevice returns a default reading
// for unknown numbers, which the model treats as a device it could not open.
class FakeScanner final : public BootLogDeviceScanner {
public:
    std::vector<int> ScanLoggingDevices() override {
        std::vector<int> numbers;
        for (const auto& [n, reading] : devices) {
            if (reading.logging) numbers.push_back(n);
        }
        return numbers;
    }
    BootLogDeviceReading ReadDevice(int number) override {
        ++reads;
        const auto it = devices.find(number);
        if (it == devices.end()) return {};
        return it->second;
    }

    // Registers a device that opens and logs, with its buffer size in bytes.
    void Add(int number, std::uint32_t bufferBytes, bool removed = false, std::u16string desc = u"Flash") {
        BootLogDeviceReading reading;
        reading.opened = true;
        reading.logging = true;
        reading.removed = removed;
        reading.bufferBytes = bufferBytes;
        reading.info.texts.deviceDesc = std::move(desc);
        devices[number] = reading;
    }

    std::map<int, BootLogDeviceReading> devices;
    int reads = 0;
};

// With no entries, nothing is selected and OK stays off, yet the info line still carries a
// message.
TEST(BootLogStopModel, EmptyListDisablesOk) {
    FakeScanner scanner;
    BootLogStopModel model(scanner);
    model.Rescan();
    EXPECT_TRUE(model.Entries().empty());
    EXPECT_FALSE(model.Selected());
    EXPECT_FALSE(model.OkEnabled());
    EXPECT_FALSE(model.Accept());
    EXPECT_FALSE(model.BufferMb());
    EXPECT_FALSE(model.InfoLine().empty());  // says that no device logs
}

TEST(BootLogStopModel, ListsLoggingDevicesAndSelectsTheFirst) {
    FakeScanner scanner;
    scanner.Add(3, 32u << 20);
    scanner.Add(7, 8u << 20, true, u"Keyboard");
    BootLogStopModel model(scanner);
    model.Rescan();
    ASSERT_EQ(model.Entries().size(), 2u);
    // The entry text ends with the device number.
    EXPECT_EQ(model.Entries()[0].text, "\\\\.\\VAVARUZOD3");
    EXPECT_EQ(model.Entries()[1].number, 7);
    EXPECT_EQ(model.Selected(), 0u);
    EXPECT_TRUE(model.OkEnabled());
    EXPECT_EQ(model.BufferMb(), 32);
    EXPECT_EQ(model.InfoLine(), engine::kBootLogRunningText);
    EXPECT_EQ(model.Info().texts.deviceDesc, u"Flash");

    // The removed flag picks the other info line. Accept returns the number, the text, the size in
    // bytes and the size in MB.
    model.Select(1);
    EXPECT_EQ(model.BufferMb(), 8);
    EXPECT_EQ(model.InfoLine(), engine::kBootLogMaybeRemovedText);  // message 1003
    EXPECT_EQ(model.Info().texts.deviceDesc, u"Keyboard");
    const auto choice = model.Accept();
    ASSERT_TRUE(choice);
    EXPECT_EQ(*choice, (BootLogStopChoice{7, "\\\\.\\VAVARUZOD7", 8u << 20, 8}));
}

// 512 KiB rounds up to 1 MB, and so does 0. 0xFFFFFFFF is 4095.99 MB and gives 4095.
TEST(BootLogStopModel, SizeBelowOneMegabyteIsNeverZero) {
    FakeScanner scanner;
    scanner.Add(0, 512 * 1024);
    BootLogStopModel model(scanner);
    model.Rescan();
    EXPECT_EQ(model.BufferMb(), 1);
    EXPECT_EQ(model.Accept()->driverBufferMb, 1);
    EXPECT_EQ(model.Accept()->driverBufferBytes, 512u * 1024);
    EXPECT_EQ(DriverBufferMbOf(0), 1);
    EXPECT_EQ(DriverBufferMbOf(0xFFFFFFFF), 4095);
}

// Select reads the device again rather than trusting the scan, so a change since Rescan shows at
// once and the earlier selection's size and OK are not kept.
TEST(BootLogStopModel, DeviceThatStoppedLoggingKeepsNothingOfThePreviousSelection) {
    FakeScanner scanner;
    scanner.Add(1, 64u << 20);
    scanner.Add(2, 16u << 20);
    BootLogStopModel model(scanner);
    model.Rescan();
    ASSERT_EQ(model.BufferMb(), 64);

    scanner.devices[2].logging = false;  // ended by someone else since the scan
    model.Select(1);
    EXPECT_FALSE(model.OkEnabled());
    EXPECT_FALSE(model.BufferMb());
    EXPECT_FALSE(model.Accept());
    EXPECT_NE(model.InfoLine(), engine::kBootLogRunningText);

    // After the erase, ReadDevice returns the default reading, so the description shows the
    // unreadable text.
    scanner.devices.erase(1);  // unplugged: cannot be opened
    model.Select(0);
    EXPECT_FALSE(model.OkEnabled());
    EXPECT_EQ(model.Info().texts.deviceDesc, std::u16string(engine::kUnreadableText));
    EXPECT_NE(model.InfoLine().find("選択したデバイスは"), std::string::npos);  // message 1002
}

TEST(BootLogStopModel, RescanAfterTheDevicesWentEmptiesTheList) {
    FakeScanner scanner;
    scanner.Add(4, 4u << 20);
    BootLogStopModel model(scanner);
    model.Rescan();
    ASSERT_TRUE(model.OkEnabled());
    scanner.devices.clear();
    model.Rescan();
    EXPECT_TRUE(model.Entries().empty());
    EXPECT_FALSE(model.OkEnabled());
    // An index past the now empty list clears the selection instead of keeping one.
    model.Select(0);  // a stale index from the widget selects nothing
    EXPECT_FALSE(model.Selected());
}

}  // namespace
}  // namespace tenrec::monitoring
