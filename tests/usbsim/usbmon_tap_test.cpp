// The parts of the usbmon tap and the replay feed that need neither hardware nor the filter:
// finding a device in a sysfs tree, the messages of a usbmon that cannot be opened, and the
// feed's reading as the replay consumes (bounded memory, a live source never read ahead).

#include "usbsim/usbmon_tap.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "usbsim/replay_feed.h"
#include "usbsim/usbmon_sysfs.h"

namespace tenrec::usbsim {
namespace {

namespace fs = std::filesystem;
using pcap_import::EventKind;
using pcap_import::TransferType;
using pcap_import::UsbEvent;

class TempDir {
public:
    // The name includes the process id; any leftover directory of that name is removed first, so
    // files from an earlier run cannot show up in this test.
    TempDir() : m_path(fs::temp_directory_path() / ("tenrec-usbmon-test-" + std::to_string(::getpid()))) {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    [[nodiscard]] const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// Opened in binary mode so descriptor bytes such as zero or 0x0A are written unchanged.
void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Builds a configuration descriptor of 9 bytes followed by one 9-byte interface and one 7-byte
// endpoint, so the total is 25 and fits the one-byte length field. `value` lands at offset 5 of
// the result and `interfaceClass` at 9 + 5 = 14, the offsets the lookup test reads back.
std::string Configuration(std::uint8_t value, std::uint8_t interfaceClass) {
    const std::string interface { 9, 4, 0, 0, 1, static_cast<char>(interfaceClass), 0, 0, 0 };
    const std::string endpoint{7, 5, static_cast<char>(0x81), 2, 0, 2, 0};
    const auto total = static_cast<char>(9 + interface.size() + endpoint.size());
    return std::string{9, 2, total, 0, 1, static_cast<char>(value), 0, static_cast<char>(0x80), 50} +
           interface + endpoint;
}

std::string DeviceDescriptor() {
    return std::string{18, 1, 0, 2, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0, 1, 1, 2, 3, 2};
}

// Lays out a device directory the way the lookup reads sysfs: numbers followed by a newline, the
// raw descriptors, and the active configuration value in `active` (empty means unconfigured).
fs::path AddDevice(const fs::path& root, const std::string& name, int bus, int address,
                   const std::string& descriptors, const std::string& active) {
    const fs::path node = root / "bus" / "usb" / "devices" / name;
    fs::create_directories(node);
    Write(node / "busnum", std::to_string(bus) + "\n");
    Write(node / "devnum", std::to_string(address) + "\n");
    Write(node / "descriptors", descriptors);
    Write(node / "bConfigurationValue", active);
    Write(node / "product", "Disk\n");
    Write(node / "speed", "480\n");
    return node;
}

TEST(UsbmonSysfs, FindsTheDeviceByBusAndAddressWithItsActiveConfiguration) {
    TempDir dir;
    const fs::path root = dir.Path();
    // A directory with no busnum or devnum file must be skipped, not treated as an error.
    fs::create_directories(root / "bus" / "usb" / "devices" / "2-1:1.0");  // an interface: no numbers
    // Same bus but address 1, so it must not match the search for address 4.
    AddDevice(root, "usb2", 2, 1, DeviceDescriptor() + Configuration(1, 9), "1\n");
    // Two configurations with configuration 2 active; the lookup has to walk past the first one by
    // its total length.
    const fs::path node = AddDevice(root, "2-1", 2, 4,
                                    DeviceDescriptor() + Configuration(1, 0xFF) + Configuration(2, 8), "2\n");
    std::string error;
    // Bus 2, address 4: only "2-1" has these numbers.
    const auto found = FindSysfsUsbDevice(root, 2, 4, error);
    ASSERT_TRUE(found) << error;
    EXPECT_EQ(found->directory, node);
    EXPECT_EQ(found->deviceDescriptor.size(), 18u);
    ASSERT_GE(found->configuration.size(), 9u);
    EXPECT_EQ(found->configuration[5], 2);   // the active one, not the first
    EXPECT_EQ(found->configuration[14], 8);  // its interface class
    EXPECT_EQ(found->product, "Disk");
    EXPECT_EQ(found->speed, "480");
    // StillThere reads the directory again, so the changed devnum and the removed directory below
    // both count as the device being gone.
    EXPECT_TRUE(found->StillThere());

    // Unplugged, or the address taken by another device: gone.
    Write(node / "devnum", "5\n");
    EXPECT_FALSE(found->StillThere());
    fs::remove_all(node);
    EXPECT_FALSE(found->StillThere());
}

TEST(UsbmonSysfs, RefusesWhatCannotBeTapped) {
    TempDir dir;
    const fs::path root = dir.Path();
    // An empty bConfigurationValue: the device has descriptors but no active configuration to
    // take.
    AddDevice(root, "1-1", 1, 3, DeviceDescriptor(), "");                   // unconfigured
    // Ten bytes of an 18-byte device descriptor.
    AddDevice(root, "1-2", 1, 5, DeviceDescriptor().substr(0, 10), "1\n");  // cut short
    // The configuration is cut to 12 bytes while its length field still claims 25.
    AddDevice(root, "1-3", 1, 6, DeviceDescriptor() + Configuration(1, 3).substr(0, 12),
              "1\n");  // bad length
    const struct {
        const char* name;
        fs::path root;
        std::uint16_t address;
        const char* message;
    } cases[] = {
        {"no such device", root, 9, "no USB device 1.9"},
        {"no sysfs", root / "none", 3, "cannot list the USB devices"},
        {"no configuration", root, 3, "no configuration descriptor"},
        {"device descriptor cut", root, 5, "no readable device descriptor"},
        {"configuration cut", root, 6, "no configuration descriptor"},
    };
    // Each case checks only that the message contains the expected part, so the error may carry
    // extra detail.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(FindSysfsUsbDevice(c.root, 1, c.address, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(UsbmonTap, OpeningFailuresSayWhatToDo) {
    TempDir dir;
    const fs::path dev = dir.Path();
    std::string error;
    SysfsUsbDevice device;
    // No usbmon node: the module is not loaded.
    EXPECT_EQ(UsbmonTap::Open(3, device, std::nullopt, dev, error), nullptr);
    EXPECT_NE(error.find("modprobe usbmon"), std::string::npos) << error;
    EXPECT_NE(error.find((dev / "usbmon3").string()), std::string::npos) << error;
    // The node is there but may not be read.
    Write(dev / "usbmon3", "");
    // The permission message is built directly from the pcap error code rather than from an actual
    // failed open of the empty node.
    const std::string denied = UsbmonOpenFailureText(3, PCAP_ERROR_PERM_DENIED, "Permission denied", dev);
    EXPECT_NE(denied.find("run usbsim as root"), std::string::npos) << denied;
    EXPECT_NE(denied.find("read access"), std::string::npos) << denied;
    EXPECT_NE(denied.find((dev / "usbmon3").string()), std::string::npos) << denied;
    const std::string other = UsbmonOpenFailureText(3, PCAP_ERROR, "something else", dev);
    EXPECT_NE(other.find("something else"), std::string::npos) << other;
}

// Events from a list; when it runs dry, a live source is idle until more are pushed.
class ListedEvents final : public UsbEventSource {
public:
    explicit ListedEvents(bool live) : m_live(live) {}
    std::deque<UsbEvent> events;
    bool ended = false;
    std::size_t reads = 0;

    // Counts every call in `reads`, including idle and end answers, so a test can tell whether the
    // feed touched the source at all.
    EventRead Next(UsbEvent& event) override {
        ++reads;
        // An empty live source reports Idle until `ended` is set; an empty recorded source ends at
        // once.
        if (events.empty()) return m_live && !ended ? EventRead::Idle : EventRead::End;
        event = events.front();
        events.pop_front();
        return EventRead::Event;
    }
    bool Live() const noexcept override { return m_live; }
    std::string ErrorText() const override { return {}; }

private:
    bool m_live;
};

// A bulk IN event on endpoint 0x81 of bus 1, 512 bytes long; `device` defaults to 2, the device
// the feeds below follow.
UsbEvent Bulk(EventKind kind, std::uint64_t id, std::uint16_t device = 2) {
    UsbEvent e;
    e.kind = kind;
    e.id = id;
    e.bus = 1;
    e.device = device;
    e.endpoint = 0x81;
    e.transfer = TransferType::Bulk;
    e.urbLength = 512;
    return e;
}

// Transfer 1 is submitted but never completed, and each later id is followed by an event for
// device 3 that the feed built for bus 1 device 2 must drop.
TEST(ReplayFeed, HoldsOnlyWhatIsInFlightWhateverTheCaptureLength) {
    auto source = std::make_unique<ListedEvents>(false);
    constexpr std::uint64_t kTransfers = 20000;
    source->events.push_back(Bulk(EventKind::Submission, 1));  // never completed
    for (std::uint64_t id = 2; id < kTransfers; ++id) {
        source->events.push_back(Bulk(EventKind::Submission, id));
        source->events.push_back(Bulk(EventKind::Submission, id, 3));  // another device
        source->events.push_back(Bulk(EventKind::Completion, id));
    }
    ListedEvents& events = *source;
    ReplayFeed feed(std::move(source), {1, 2});
    std::size_t steps = 0;
    std::size_t mostHeld = 0;
    std::size_t mostUnread = 0;
    while (const ReplayStep* step = feed.Front()) {
        mostHeld = std::max(mostHeld, feed.Held());
        mostUnread = std::max(mostUnread, events.events.size());
        const ReplayStep s = *step;
        feed.Pop();
        // Completions are reported back with Done, as the replay does when it finishes a transfer.
        if (s.completion) feed.Done(s.transfer);
        ++steps;
    }
    EXPECT_TRUE(feed.Ended());
    // One lone submission plus a submission and a completion for each of ids 2 to 19999: 1 + 2 *
    // 19998 = 39997. The device-3 events never become steps.
    EXPECT_EQ(steps, 1 + 2 * (kTransfers - 2));
    // The uncompleted URB, one in flight, and the read-ahead waiting for its completion.
    EXPECT_LE(mostHeld, 1100u);
    // The source is empty at the end, so a larger count seen earlier shows that events stayed
    // unread while the replay was running.
    EXPECT_GT(mostUnread, events.events.size());
}

TEST(ReplayFeed, ALiveSourceIsReadOnlyWhenTheReplayWaitsForIt) {
    auto source = std::make_unique<ListedEvents>(true);
    ListedEvents& events = *source;
    ReplayFeed feed(std::move(source), {1, 2});
    // Idle is neither a step nor the end: Front returns null while Ended stays false.
    EXPECT_EQ(feed.Front(), nullptr);  // idle: nothing yet, not the end
    EXPECT_FALSE(feed.Ended());

    events.events.push_back(Bulk(EventKind::Submission, 7));
    events.events.push_back(Bulk(EventKind::Completion, 7));
    const ReplayStep* first = feed.Front();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->completion);
    feed.Pop();
    const std::size_t reads = events.reads;
    // Front(false) returns null here without calling the source, as the unchanged read count
    // proves, even though the completion is already waiting in the list.
    EXPECT_EQ(feed.Front(false), nullptr);  // the completion is not waited for
    EXPECT_EQ(events.reads, reads);
    const ReplayStep* second = feed.Front();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->completion);
    feed.Pop();

    // Next now returns End for the empty source, so the feed ends instead of idling.
    events.ended = true;  // the device went away
    EXPECT_EQ(feed.Front(), nullptr);
    EXPECT_TRUE(feed.Ended());
}

}  // namespace
}  // namespace tenrec::usbsim
