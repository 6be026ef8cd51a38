// usbsim as a real process: devices plugged from the command line and through
// "usbsim ctl", their traffic captured through the filter's real control devices.

#include "usbsim_process.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/registry/registry.h"
#include "protocol/capture_record.h"
#include "protocol/control_codes.h"
#include "protocol/registry_values.h"
#include "protocol/trigger_block.h"

namespace tenrec::usbsim::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Collects the distinct URB function codes seen across all records, requests and completions
// alike; being a std::set, the result is sorted, which the std::includes check in the vendor test
// relies on.
std::set<std::uint16_t> FunctionsOf(const std::vector<Record>& records) {
    std::set<std::uint16_t> functions;
    for (const Record& r : records) functions.insert(r.function);
    return functions;
}

// Collects distinct USBD status codes, but only from completion records, since request records
// carry no result yet.
std::set<std::uint32_t> StatusesOf(const std::vector<Record>& records) {
    std::set<std::uint32_t> statuses;
    for (const Record& r : records) {
        // Success (0) is inserted like any other code, so it counts toward the eight distinct
        // statuses the vendor test requires.
        if (r.completion) statuses.insert(r.usbdStatus);
    }
    return statuses;
}

// Captures device 0's workload until `enough` holds for what was captured.
std::vector<Record> CaptureWorkload(UsbsimProcess& usbsim,
                                    const std::function<bool(const std::vector<Record>&)>& enough) {
    // The handle is opened on control device 0, the first plugged device; a failed open is only an
    // EXPECT, so capture still runs and the test fails later on its content.
    ControlHandle handle(usbsim.ControlPath(0));
    EXPECT_TRUE(handle.Open());
    return CaptureUntil(handle, enough);
}

template <typename Set>
bool Contains(const Set& set, std::initializer_list<typename Set::key_type> keys) {
    // True when every listed key is in the set; an empty key list yields true.
    return std::all_of(keys.begin(), keys.end(), [&](const auto& k) { return set.count(k) != 0; });
}

TEST(UsbsimProcess, VendorWorkloadUsesEveryUrbFunctionAWindowsStackSends) {
    UsbsimProcess usbsim;
    // rate=50 sets the vendor workload's pace; Start is expected to print exactly one status line
    // per device plugged on the command line.
    ASSERT_TRUE(usbsim.Start({"--plug", "vendor:rate=50"}));
    ASSERT_EQ(usbsim.Lines().size(), 1u);
    EXPECT_EQ(usbsim.Lines()[0], "device 1 vendor VAVARUZOD0 running");
    std::set<std::uint16_t> expected;
    // The loop covers 0x00 through 0x32 inclusive, 51 codes; skipping 0x16, 0x1D and 0x2B to 0x2F
    // leaves 44 functions that must all appear in the capture.
    for (std::uint16_t f = 0x00; f <= 0x32; ++f) {
        if (f == 0x16 || f == 0x1D || (f >= 0x2B && f <= 0x2F)) continue;  // reserved codes
        expected.insert(f);
    }
    const std::initializer_list<std::uint32_t> required = {
        0x00000000u, 0xC0000004u /*STALL_PID*/, 0xC0000030u /*ENDPOINT_HALTED*/, 0xC0006000u /*TIMEOUT*/,
        0xC0000E00u /*NOT_SUPPORTED*/};
    // Capture stops only once all 44 functions, the five required statuses and at least eight
    // distinct statuses have been seen, so a workload missing any of them keeps capturing until
    // CaptureUntil gives up.
    const auto records = CaptureWorkload(usbsim, [&](const std::vector<Record>& sofar) {
        const std::set<std::uint16_t> functions = FunctionsOf(sofar);
        const std::set<std::uint32_t> statuses = StatusesOf(sofar);
        return std::includes(functions.begin(), functions.end(), expected.begin(), expected.end()) &&
               Contains(statuses, required) && statuses.size() >= 8;
    });
    // The conditions are checked again one by one on the final capture, so a failure names the
    // missing function or status in hex instead of only reporting a timeout.
    const std::set<std::uint16_t> functions = FunctionsOf(records);
    for (const std::uint16_t f : expected) EXPECT_TRUE(functions.count(f)) << "function 0x" << std::hex << f;

    const std::set<std::uint32_t> statuses = StatusesOf(records);
    for (const std::uint32_t s : required) EXPECT_TRUE(statuses.count(s)) << "status 0x" << std::hex << s;
    EXPECT_GE(statuses.size(), 8u) << "a spread of USBD errors";
    // Every request record has its completion.
    std::size_t requests = 0;
    std::size_t completions = 0;
    // The conditional expression picks which counter to increment: completions for completion
    // records, requests otherwise.
    for (const Record& r : records) (r.completion ? completions : requests)++;
    // A tolerance of 4 allows for transfers still in flight when capture stopped, whose requests
    // were recorded but whose completions were not.
    EXPECT_NEAR(static_cast<double>(requests), static_cast<double>(completions), 4.0);
}

TEST(UsbsimProcess, MassStorageWorkloadCarriesBulkOnlyWrappersAndScsiCommands) {
    UsbsimProcess usbsim;
    // seed=7 fixes the workload's pseudo-random choices and rate=400 paces it, so a run of the
    // mass-storage workload is repeatable.
    ASSERT_TRUE(usbsim.Start({"--plug", "msc:rate=400,seed=7"}));
    struct Seen {
        std::set<std::uint8_t> opcodes;
        std::size_t statusWrappers = 0;
        bool wrongEndpoint = false;
    };
    // Only records of function 0x09 are examined; a 31-byte request starting "USBC" is counted as
    // a command wrapper, and a 13-byte completion starting "USBS" as a status wrapper.
    const auto summarise = [](const std::vector<Record>& records) {
        Seen seen;
        for (const Record& r : records) {
            if (r.function != 0x09) continue;
            if (!r.completion && r.data.size() == 31 && std::memcmp(r.data.data(), "USBC", 4) == 0) {
                // The opcode is the byte at offset 15 of the 31-byte wrapper; for example, a
                // wrapper whose byte 15 is 0x28 adds READ(10).
                seen.opcodes.insert(r.data[15]);
                // The flag is sticky, so one command wrapper on any endpoint other than 0x02 makes
                // the whole capture fail the endpoint check.
                seen.wrongEndpoint = seen.wrongEndpoint || r.endpoint != 0x02;
            }
            if (r.completion && r.data.size() == 13 && std::memcmp(r.data.data(), "USBS", 4) == 0)
                ++seen.statusWrappers;
        }
        return seen;
    };
    const auto enough = [&](const std::vector<Record>& records) {
        const Seen seen = summarise(records);
        // The predicate re-summarises the whole capture on each call, so it stops once both
        // opcodes appear and more than 20 status wrappers have completed.
        return Contains(seen.opcodes, {0x28, 0x2A}) && seen.statusWrappers > 20;
    };
    const Seen seen = summarise(CaptureWorkload(usbsim, enough));
    EXPECT_TRUE(seen.opcodes.count(0x28)) << "READ(10)";
    EXPECT_TRUE(seen.opcodes.count(0x2A)) << "WRITE(10)";
    EXPECT_GT(seen.statusWrappers, 20u);
    EXPECT_FALSE(seen.wrongEndpoint) << "every command wrapper goes to the bulk OUT endpoint 02";
}

TEST(UsbsimProcess, DriverAnswersTheIdentityTheBusReports) {
    UsbsimProcess usbsim;
    // workload=off keeps the device idle, so the queries below meet no traffic.
    ASSERT_TRUE(usbsim.Start({"--plug", "msc:workload=off"}));
    ControlHandle handle(usbsim.ControlPath(0));
    ASSERT_TRUE(handle.Open());
    // A 15-byte buffer whose first byte holds 15 is sent, and 15 bytes of output are allowed.
    std::vector<std::uint8_t> info(15, 0);
    info[0] = 15;
    const devio::Reply identity = handle.Call(protocol::IOCTL_ZEB_GET_USB_DEVICE_INFO, info, 15);
    ASSERT_EQ(identity.status, 0u);
    ASSERT_GE(identity.output.size(), 12u);
    // Bytes 8–9 and 10–11 are read little-endian; 0x1209 and 0xA0D4 are the same VID and PID that
    // appear in the log file name in the logging test.
    EXPECT_EQ(identity.output[8] | (identity.output[9] << 8), 0x1209);
    EXPECT_EQ(identity.output[10] | (identity.output[11] << 8), 0xA0D4);

    // The request buffer is 512 zeroed bytes with bytes 0 and 1 set to 0x00 and 0x02, and the
    // 32-bit value 2, in host byte order, copied to offset 6.
    std::vector<std::uint8_t> ids(512, 0);
    ids[0] = 0x00;
    ids[1] = 0x02;
    const std::uint32_t compatible = 2;
    std::memcpy(ids.data() + 6, &compatible, 4);
    const devio::Reply reply = handle.Call(protocol::IOCTL_ZEB_GET_DEVICE_ID, ids, 512);
    ASSERT_EQ(reply.status, 0u);
    std::u16string text;
    // The answer is read as UTF-16LE starting at byte 12, two bytes per character; a trailing odd
    // byte is ignored because of the i + 1 bound.
    for (std::size_t i = 12; i + 1 < reply.output.size(); i += 2) {
        text.push_back(static_cast<char16_t>(reply.output[i] | (reply.output[i + 1] << 8)));
    }
    // The first 33 characters must be the 32-character compatible ID followed by its NUL
    // terminator, so a longer ID with the same prefix fails.
    EXPECT_EQ(text.substr(0, 33), std::u16string(u"USB\\Class_08&SubClass_06&Prot_50") + u'\0');
}

TEST(UsbsimProcess, UnplugWaitsForTheApplicationsHandle) {
    UsbsimProcess usbsim;
    ASSERT_TRUE(usbsim.Start({"--plug", "vendor:workload=off"}));
    auto handle = std::make_unique<ControlHandle>(usbsim.ControlPath(0));
    ASSERT_TRUE(handle->Open());
    int code = 0;
    // The ctl output is ignored; only the exit code is checked here.
    usbsim.Ctl({"unplug", "1"}, code);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(WaitFor(
        [&] { return (handle->MonitorFlags() & protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE) != 0; }, 5s));
    // The pause gives the removal time to finish if it did not wait for the handle, so the
    // following list must still show "removing".
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(usbsim.Ctl({"list"}, code), "device 1 vendor VAVARUZOD0 removing\n");
    // Destroying the ControlHandle closes the application's handle, which is what lets the removal
    // finish.
    handle.reset();
    EXPECT_TRUE(WaitFor([&] { return usbsim.Ctl({"list"}, code).empty(); }, 5s));
    // Once the device is gone, its control socket file is also removed.
    EXPECT_FALSE(fs::exists(usbsim.ControlPath(0)));

    // The next device gets the first number again, from a freshly loaded filter.
    EXPECT_EQ(usbsim.Ctl({"plug", "vendor:workload=off"}, code), "device 2 vendor VAVARUZOD0 idle\n");
    EXPECT_EQ(code, 0);
}

TEST(UsbsimProcess, ShutdownDoesNotHangOnAnOpenHandle) {
    UsbsimProcess usbsim;
    ASSERT_TRUE(usbsim.Start({"--plug", "vendor:workload=off", "--plug", "msc:workload=off"}));
    // Control path 1 belongs to the second plugged device, the msc one; its handle stays open
    // across Terminate.
    ControlHandle handle(usbsim.ControlPath(1));
    ASSERT_TRUE(handle.Open());
    // Terminate returns the exit status, or nothing if the process has not exited within 10 s.
    const auto status = usbsim.Terminate(10s);
    ASSERT_TRUE(status.has_value()) << "usbsim hung on shutdown";
    EXPECT_EQ(*status, 0);
}

TEST(UsbsimProcess, ClearsStaleSocketsAndKeepsTheDirectoryPrivate) {
    UsbsimProcess usbsim;
    // The directory is created in advance with 0755, so the 0700 check below proves that Start
    // tightens permissions itself.
    fs::create_directories(usbsim.DeviceDirectory());
    ::chmod(usbsim.DeviceDirectory().c_str(), 0755);
    // What a crashed run leaves: a socket nobody serves.
    const fs::path stale = usbsim.ControlPath(7);
    // Binding a Unix socket creates its file; closing the descriptor without unlinking leaves a
    // file with no listener, as a crash would.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // strncpy is bounded to one byte short of sun_path, so the zero-initialised address stays
    // NUL-terminated even for a long path.
    std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(stale));

    // Starting with no devices still has to sweep the directory, removing the unserved socket for
    // control index 7.
    ASSERT_TRUE(usbsim.Start({}));
    EXPECT_FALSE(fs::exists(stale));
    struct stat info {};
    ASSERT_EQ(::stat(usbsim.DeviceDirectory().c_str(), &info), 0);
    // Only the permission bits are compared, so file-type bits in st_mode do not affect the check.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A second instance on the same directory refuses to start.
    UsbsimProcess second;
    // The second instance is pointed at the first one's directory and is given 5 s to fail to
    // start.
    EXPECT_FALSE(second.Start({"--device-dir", usbsim.DeviceDirectory().string()}, 5s));
}

TEST(UsbsimProcess, CtlReportsErrors) {
    UsbsimProcess usbsim;
    ASSERT_TRUE(usbsim.Start({}));
    int code = 0;
    // Device 9 was never plugged, the kind "toaster" is unknown, and "faster" is not a workload
    // command; each ctl call must exit with 1.
    usbsim.Ctl({"unplug", "9"}, code);
    EXPECT_EQ(code, 1);
    usbsim.Ctl({"plug", "toaster"}, code);
    EXPECT_EQ(code, 1);
    usbsim.Ctl({"workload", "1", "faster"}, code);
    EXPECT_EQ(code, 1);

    UsbsimProcess refused;
    EXPECT_FALSE(refused.Start({"--plug", "toaster"}, 5s));
    // An unknown kind on the command line is fatal at startup and ends the process with exit code
    // 2, unlike ctl errors, which return 1.
    EXPECT_EQ(refused.Terminate(5s), std::optional<int>(2));
}

}  // namespace
}  // namespace tenrec::usbsim::test

namespace tenrec::usbsim::test {
namespace {

using namespace std::chrono_literals;

TEST(UsbsimProcess, MouseReportsCompleteTheInterruptReadsThatWaitForThem) {
    UsbsimProcess usbsim;
    ASSERT_TRUE(usbsim.Start({"--plug", "hid:rate=200"}));
    const auto reports = [](const std::vector<Record>& records) {
        // A report is counted only when it is a successful completion of function 0x09 on endpoint
        // 0x81 carrying exactly 4 bytes.
        return std::count_if(records.begin(), records.end(), [](const Record& r) {
            return r.completion && r.function == 0x09 && r.endpoint == 0x81 && r.usbdStatus == 0 &&
                   r.data.size() == 4;
        });
    };
    const auto records = CaptureWorkload(usbsim, [&](const auto& sofar) { return reports(sofar) > 20; });
    EXPECT_GT(reports(records), 20);
}

TEST(UsbsimProcess, SurpriseRemovalCancelsThePendingInterruptReads) {
    UsbsimProcess usbsim;
    ASSERT_TRUE(usbsim.Start({"--plug", "hid:workload=off"}));
    ControlHandle handle(usbsim.ControlPath(0));
    ASSERT_TRUE(handle.Open());
    // Monitoring starts before the removal, so the cancellations it causes are recorded.
    ASSERT_TRUE(handle.StartMonitor());
    int code = 0;
    usbsim.Ctl({"surprise-remove", "1"}, code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(
        WaitFor([&] { return (handle.MonitorFlags() & protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE) != 0; }, 5s));
    // The capture is stopped only once the removal flag is seen, so the completions that removal
    // produces are already in it.
    const auto records = ParseRecords(handle.StopAndRead());
    std::size_t cancelled = 0;
    for (const Record& r : records) {
        // Completions of function 0x09 with status 0xC0010000 are counted as the cancelled reads.
        if (r.completion && r.function == 0x09 && r.usbdStatus == 0xC0010000u) ++cancelled;
    }
    EXPECT_EQ(cancelled, 2u) << "both reads the mouse driver keeps pending";
}

TEST(UsbsimProcess, IsochronousStreamCarriesPacketsWithTheirOwnStatus) {
    UsbsimProcess usbsim;
    // errors=100 configures the iso model's error injection; the test only requires that at least
    // one packet failed.
    ASSERT_TRUE(usbsim.Start({"--plug", "iso:errors=100"}));
    struct Packets {
        std::size_t good = 0;
        std::size_t failed = 0;
        bool wrongCount = false;
    };
    const auto count = [](const std::vector<Record>& records) {
        Packets p;
        for (const Record& r : records) {
            // Skipping records shorter than 140 bytes guarantees that the packet count at offset
            // 132 and the packet array starting at 140 can be read.
            if (!r.completion || r.function != 0x0A || r.urb.size() < 140) continue;
            std::uint32_t packets = 0;
            std::memcpy(&packets, r.urb.data() + 132, 4);
            p.wrongCount = p.wrongCount || packets != 8;
            // Each packet entry is 12 bytes, with its status in the last 4 bytes; for example,
            // packet 1's status is at 140 + 12 + 8 = 160, and the loop stops early if the URB copy
            // is too short for an entry.
            for (std::uint32_t i = 0; i < packets && 140 + 12 * (i + 1) <= r.urb.size(); ++i) {
                std::uint32_t status = 0;
                std::memcpy(&status, r.urb.data() + 140 + 12 * i + 8, 4);
                (status == 0 ? p.good : p.failed)++;
            }
        }
        return p;
    };
    const Packets p = count(CaptureWorkload(usbsim, [&](const auto& sofar) {
        const Packets now = count(sofar);
        return now.good > 100 && now.failed > 0;
    }));
    EXPECT_FALSE(p.wrongCount) << "every isochronous read has 8 packets";
    EXPECT_GT(p.good, 100u);
    EXPECT_GT(p.failed, 0u);
}

TEST(UsbsimProcess, LoopbackLoadMixesDirections) {
    UsbsimProcess usbsim;
    // Options: 4096-byte transfers, in=50, four transfers in flight, rate 2000; the test checks
    // that both directions appear, each more than 50 times.
    ASSERT_TRUE(usbsim.Start({"--plug", "load:size=4096,in=50,inflight=4,rate=2000"}));
    struct Directions {
        std::size_t in = 0;
        std::size_t out = 0;
        bool wrongLength = false;
    };
    const auto count = [](const std::vector<Record>& records) {
        Directions d;
        for (const Record& r : records) {
            if (!r.completion || r.function != 0x09) continue;
            // Completions on endpoint 0x81 count as IN and all others as OUT; any completion whose
            // transfer length differs from 4096 sets the sticky flag.
            d.wrongLength = d.wrongLength || r.transferLength != 4096;
            (r.endpoint == 0x81 ? d.in : d.out)++;
        }
        return d;
    };
    const Directions d = count(CaptureWorkload(usbsim, [&](const auto& sofar) {
        const Directions now = count(sofar);
        return now.in > 50 && now.out > 50;
    }));
    EXPECT_FALSE(d.wrongLength) << "every transfer moves 4096 bytes";
    EXPECT_GT(d.in, 50u);
    EXPECT_GT(d.out, 50u);
}

}  // namespace
}  // namespace tenrec::usbsim::test

namespace tenrec::usbsim::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void SetServiceValue(const fs::path& root, std::string_view name, registry::Value value) {
    // The registry opened at `root` is the one whose directory the usbsim process reads; values
    // written to the driver service key must be in place before Start.
    registry::Registry r(root);
    const std::string key =
        std::string(protocol::kServicesKey) + "\\" + std::string(protocol::kDriverServiceName);
    // ASSERT inside a void helper only returns from the helper, so callers continue even if a
    // write failed.
    ASSERT_EQ(r.Set(registry::Hive::LocalMachine, key, name, std::move(value)), registry::Status::Success);
}

TEST(UsbsimProcess, LoggingFromConnectionWritesTheEnumerationRightAfterItHappened) {
    UsbsimProcess usbsim;
    protocol::TriggerBlock trigger = protocol::DefaultTriggerBlock();
    // The trigger fires at position 0 on function 0x0000, so the triggering record is the last one
    // kept, which the checks at the end rely on.
    trigger.TrgControl = protocol::TRG_CONTROL_ON;
    trigger.TrgPosition = 0;
    trigger.TrgFunctionOn = 1;
    trigger.TrgFunction = 0x0000;  // SELECT_CONFIGURATION
    std::vector<std::uint8_t> triggerBytes(sizeof trigger);
    std::memcpy(triggerBytes.data(), &trigger, sizeof trigger);
    // Every setting is written before Start so that the driver finds it when it loads;
    // DriverStartRun is given 0x0F.
    SetServiceValue(usbsim.RegistryDirectory(), "DriverStartRun", registry::Value::Dword(0x0F));
    SetServiceValue(usbsim.RegistryDirectory(), "DefaultMonitorSize", registry::Value::Dword(3 * 1048576));
    SetServiceValue(usbsim.RegistryDirectory(), "LogPath", registry::Value::String(u"C:\\logs\\"));
    SetServiceValue(usbsim.RegistryDirectory(), "TriggerSetting", registry::Value::Binary(triggerBytes));
    const fs::path logs = usbsim.DriveRoot() / "c" / "logs";
    fs::create_directories(logs);

    ASSERT_TRUE(usbsim.Start({"--plug", "msc:workload=off"}));
    std::vector<fs::path> files;
    // The directory is re-listed until a file appears or 10 s pass; files found on the final pass
    // remain in `files` for the checks that follow.
    ASSERT_TRUE(WaitFor(
        [&] {
            files.clear();
            for (const auto& e : fs::directory_iterator(logs)) files.push_back(e.path());
            return !files.empty();
        },
        10s));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("TENREC(PID_A0D4)(VID_1209)_", 0), 0u) << files[0];
    std::vector<std::uint8_t> bytes(fs::file_size(files[0]));
    {
        std::FILE* f = std::fopen(files[0].c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    // The first 4096 bytes of the log precede the records and are skipped, so the file must be
    // longer than that.
    ASSERT_GT(bytes.size(), 4096u);
    const auto records = ParseRecords(std::span<const std::uint8_t>(bytes).subspan(4096));
    // The Windows-like enumeration: device descriptor 8 then 18 bytes, configuration 9 then
    // whole, the strings, then the configuration selected (the trigger, recorded last).
    std::vector<std::pair<std::uint8_t, std::uint32_t>> descriptorReads;  // type, length
    for (const Record& r : records) {
        // For each descriptor request, the byte at URB offset 131 is taken as the descriptor type,
        // paired with the requested transfer length.
        if (!r.completion && r.function == 0x0B) descriptorReads.emplace_back(r.urb[131], r.transferLength);
    }
    ASSERT_GE(descriptorReads.size(), 5u);
    EXPECT_EQ(descriptorReads[0], std::make_pair(std::uint8_t{1}, 8u));
    EXPECT_EQ(descriptorReads[1], std::make_pair(std::uint8_t{1}, 18u));
    EXPECT_EQ(descriptorReads[2], std::make_pair(std::uint8_t{2}, 9u));
    // 32 is the msc device's full configuration length, requested after the first 9-byte read.
    EXPECT_EQ(descriptorReads[3], std::make_pair(std::uint8_t{2}, 32u));
    // Only the type of the fifth read is fixed (3); its length is not checked.
    EXPECT_EQ(descriptorReads[4].first, 3u);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().function, 0x0000);
    EXPECT_NE(records.back().flags & protocol::RECORD_TRIGGER, 0);
}

}  // namespace
}  // namespace tenrec::usbsim::test

namespace tenrec::usbsim::test {
namespace {

using namespace std::chrono_literals;

std::size_t Completions(const std::vector<Record>& records) {
    // Counts completion records; in a fully paired capture this is half the record count.
    return static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), [](const Record& r) { return r.completion; }));
}

TEST(UsbsimProcess, WorkloadStartsStopsAndStepsOnCommand) {
    UsbsimProcess usbsim;
    // --json makes the startup line a JSON object; workload=off leaves the device idle until a ctl
    // command starts it.
    ASSERT_TRUE(usbsim.Start({"--json", "--plug", "vendor:workload=off,rate=20"}));
    ASSERT_EQ(usbsim.Lines().size(), 1u);
    EXPECT_EQ(usbsim.Lines()[0].rfind("{\"id\":1,\"kind\":\"vendor\",\"control\":0,\"path\":\"", 0), 0u)
        << usbsim.Lines()[0];
    ControlHandle handle(usbsim.ControlPath(0));
    ASSERT_TRUE(handle.Open());

    // A pause gives a device that sends while idle a chance to show it; nothing waits on it.
    ASSERT_TRUE(handle.StartMonitor());
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(ParseRecords(handle.StopAndRead()).empty()) << "an idle device sends nothing";

    int code = 0;
    usbsim.Ctl({"workload", "1", "start"}, code);
    ASSERT_EQ(code, 0);
    // CaptureUntil returns as soon as any record has been captured after the start command.
    EXPECT_FALSE(CaptureUntil(handle, [](const auto& records) { return !records.empty(); }).empty());

    // The stop answers once the round in progress and its transfers are done: nothing follows.
    usbsim.Ctl({"workload", "1", "stop"}, code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(handle.StartMonitor());
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(ParseRecords(handle.StopAndRead()).empty());
    EXPECT_EQ(usbsim.Ctl({"list"}, code), "device 1 vendor VAVARUZOD0 idle\n");

    // One step on command: one whole round, every request completed when the command answers.
    ASSERT_TRUE(handle.StartMonitor());
    // A step prints nothing and answers only after its round has finished.
    EXPECT_EQ(usbsim.Ctl({"workload", "1", "step=1"}, code), "");
    ASSERT_EQ(code, 0);
    const auto round = ParseRecords(handle.StopAndRead());
    EXPECT_GT(round.size(), 40u);
    // Twice the completions equals the total, so each request of the round has its completion in
    // the same capture.
    EXPECT_EQ(Completions(round) * 2, round.size());
    EXPECT_EQ(usbsim.Ctl({"list"}, code), "device 1 vendor VAVARUZOD0 idle\n") << "steps do not start it";
    // A step count that is not a number is rejected with exit code 1.
    usbsim.Ctl({"workload", "1", "step=many"}, code);
    EXPECT_EQ(code, 1);
}

// The mouse keeps two interrupt reads pending. Stepped by hand: the first run completes the two
// reads sent before it and numbers the two sent again (1 and 2); the second run completes one
// of those, whose number its own first read takes as well. That completion pairs with nothing.
TEST(UsbsimProcess, ReadPendingAcrossRunsCompletesUnpairedInEveryMode) {
    UsbsimProcess usbsim;
    ASSERT_TRUE(usbsim.Start({"--plug", "hid:workload=off"}));
    ControlHandle handle(usbsim.ControlPath(0));
    ASSERT_TRUE(handle.Open());
    int code = 0;
    // Each start option goes through the same sequence; the closing step of each pass finishes the
    // read left over, so the next pass starts from the same two pending reads.
    for (const std::uint16_t options :
         {protocol::kStartOptionsDriverOneShot, protocol::kStartOptionsDriverFreeRun,
          protocol::kStartOptionsAppMonitor}) {
        SCOPED_TRACE(options);
        // StartMonitor takes the mode under test and begins a new run, and sequence numbers are
        // counted per run.
        ASSERT_TRUE(handle.StartMonitor(options));
        usbsim.Ctl({"workload", "1", "step=2"}, code);
        ASSERT_EQ(code, 0);
        const auto first = ParseRecords(handle.StopAndRead());
        // Four records: completions of the two reads left pending before this run, plus the two
        // reads sent again.
        ASSERT_EQ(first.size(), 4u) << "two completions of reads sent before the run, two reads sent again";

        ASSERT_TRUE(handle.StartMonitor(options));
        usbsim.Ctl({"workload", "1", "step=1"}, code);
        ASSERT_EQ(code, 0);
        const auto second = ParseRecords(handle.StopAndRead());
        ASSERT_EQ(second.size(), 2u);
        EXPECT_TRUE(second[0].completion);
        EXPECT_EQ(second[0].sequenceNo, 0u) << "the read numbered in the run before pairs with nothing";
        EXPECT_TRUE(second[0].data.empty());
        EXPECT_FALSE(second[1].completion);
        EXPECT_EQ(second[1].sequenceNo, 1u) << "the read sent again is this run's first request";
        usbsim.Ctl({"workload", "1", "step=1"}, code);  // completes the other read of the first run
        ASSERT_EQ(code, 0);
    }
}

}  // namespace
}  // namespace tenrec::usbsim::test
