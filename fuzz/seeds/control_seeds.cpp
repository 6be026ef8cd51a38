/*
 * Writes the seeds of two control targets. A devio_server seed is an options byte and then framed
 * requests, each carrying a magic, a code, claimed input and output lengths and the input bytes; a
 * driver_control seed is a chain of tagged operations from DriverScript, where a known code
 * travels as its index in a fixed table. Request blocks are in-memory copies of the protocol
 * structs with their header size set, sent in orders such as configure, start, transfer, read out
 * and stop.
 */
#include "fuzz/seeds/control_seeds.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/seeds/seed_folder.h"
#include "protocol/control_blocks.h"
#include "protocol/control_codes.h"
#include "protocol/trigger_block.h"

namespace tenrec::fuzz::seeds {
namespace {

using namespace tenrec::protocol;
using Bytes = std::vector<std::uint8_t>;

// --- the server's framing ----------------------------------------------------------------

Bytes Frame(std::uint32_t code, const Bytes& input, std::uint32_t outputLength,
            std::uint32_t claimedInput = 0xFFFFFFFF, bool goodMagic = true) {
    FuzzScript s;
    s.Bytes(goodMagic ? std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("ZDIO"), 4)
                      : std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("ZDIX"), 4));
    // A claimed input length of 0xFFFFFFFF means use the real size; any other value is written as
    // given, so a frame can claim more input than it carries.
    s.U32(code).U32(claimedInput == 0xFFFFFFFF ? static_cast<std::uint32_t>(input.size()) : claimedInput);
    // An 8-byte input makes a 24-byte frame: 4 magic bytes, three u32 fields and the 8 input
    // bytes.
    s.U32(outputLength).Bytes(input);
    return s.Take();
}

// A stream is one options byte followed by the frames back to back, with nothing between them.
Bytes Stream(std::uint8_t options, std::initializer_list<Bytes> frames) {
    FuzzScript s;
    s.U8(options);
    for (const Bytes& f : frames) s.Bytes(f);
    return s.Take();
}

void WriteDevioSeeds(const std::filesystem::path& root) {
    SeedFolder folder(root, "devio_server");
    const Bytes block8(8, 0);
    const Bytes block44(44, 0);
    folder.Write("two-requests", Stream(0, {Frame(IOCTL_ZEB_GET_DRIVER_VERSION, block8, 8),
                                            Frame(IOCTL_ZEB_START_MONITOR, block44, 44)}));
    folder.Write("cut-output", Stream(2, {Frame(IOCTL_ZEB_MONITOR_STATUS, {}, 4), Frame(0x1234, block8, 0)}));
    folder.Write("bad-magic", Stream(0, {Frame(IOCTL_ZEB_GET_DRIVER_VERSION, block8, 8),
                                         Frame(IOCTL_ZEB_GET_DRIVER_VERSION, block8, 8, 0xFFFFFFFF, false)}));
    folder.Write("refused", Stream(1, {Frame(IOCTL_ZEB_GET_DRIVER_VERSION, block8, 8)}));
    // 0x04000001 is one byte over 64 MiB.
    folder.Write("oversized", Stream(0, {Frame(IOCTL_ZEB_READ_MONITOR_DATA, {}, 0x04000001)}));
    // Claims 84 input bytes but carries only 8.
    folder.Write("short-input", Stream(0, {Frame(IOCTL_ZEB_SET_APP_TRIGGER, block8, 84, 84)}));
    folder.Write("large-output", Stream(0, {Frame(IOCTL_ZEB_READ_MONITOR_DATA, {0, 0, 1, 0}, 65536)}));
    // Only the options byte, with no frame.
    folder.Write("empty", Stream(0, {}));
}

// --- the driver's control requests -------------------------------------------------------

// Index of a code in the driver target's table.
std::uint8_t CodeIndex(std::uint32_t code) {
    // The index of each code is its position here, so this order has to match the driver target's
    // table.
    static constexpr std::uint32_t kCodes[] = {
        IOCTL_ZEB_GET_DRIVER_VERSION,  IOCTL_ZEB_MONITOR_STATUS,    IOCTL_ZEB_START_MONITOR,
        IOCTL_ZEB_STOP_MONITOR,        IOCTL_ZEB_SET_MONITOR_BUF,   IOCTL_ZEB_SET_MAX_XFER_SIZE,
        IOCTL_ZEB_GET_BUFFER_INFO,     IOCTL_ZEB_SET_APP_MONITOR,   IOCTL_ZEB_SET_APP_TRIGGER,
        IOCTL_ZEB_GET_MONITOR_LENGTH,  IOCTL_ZEB_READ_MONITOR_DATA, IOCTL_ZEB_DRIVER_READPOINT_HOSEI,
        IOCTL_ZEB_GET_DEVICE_ID,       IOCTL_ZEB_GET_DEVICE_TEXT,   IOCTL_ZEB_GET_USB_DEVICE_INFO,
        IOCTL_ZEB_GET_DEVICE_PROPERTY,
    };
    for (std::uint8_t i = 0; i < sizeof kCodes / sizeof kCodes[0]; ++i) {
        if (kCodes[i] == code) return i;
    }
    // A code missing from the table maps to index 0, the first entry,
    // IOCTL_ZEB_GET_DRIVER_VERSION.
    return 0;
}

template <typename T>
Bytes BlockOf(const T& block) {
    // Copies the object's bytes as laid out in memory, padding and host byte order included.
    Bytes out(sizeof block);
    std::memcpy(out.data(), &block, sizeof block);
    return out;
}

class DriverScript {
public:
    /// A known code with `input` and an output of `outputLength` (below 256, or a 64 KiB multiple).
    DriverScript& Control(std::uint32_t code, const Bytes& input, std::uint32_t outputLength) {
        // Tag 0, the table index, a u16 input length and a u32 output length, then the input: a
        // 44-byte input makes a 52-byte operation.
        m_script.U8(0).U8(CodeIndex(code)).U16(static_cast<std::uint16_t>(input.size())).U32(outputLength);
        m_script.Bytes(input);
        return *this;
    }
    DriverScript& Unknown(std::uint32_t code, const Bytes& input, std::uint32_t outputLength) {
        // Tag 2 carries the raw u32 code instead of an index.
        m_script.U8(2).U32(code).U16(static_cast<std::uint16_t>(input.size())).U32(outputLength).Bytes(input);
        return *this;
    }
    DriverScript& Urb(std::uint8_t endpoint, std::uint16_t length) {
        // Tag 3 has no payload: just the endpoint and a u16 length.
        m_script.U8(3).U8(endpoint).U16(length);
        return *this;
    }
    DriverScript& Open() {
        m_script.U8(4);
        return *this;
    }
    DriverScript& Close() {
        m_script.U8(0x84);
        return *this;
    }
    [[nodiscard]] const Bytes& Take() const { return m_script.Take(); }

private:
    FuzzScript m_script;
};

Bytes SetBuffer(std::uint32_t size) {
    SetMonitorBufBlock b{};
    b.header.size = sizeof b;
    b.size = size;
    return BlockOf(b);
}

Bytes Start(std::uint16_t options) {
    StartBlock b{};
    b.header.size = sizeof b;
    b.header.wMonitorFlag = options;
    return BlockOf(b);
}

Bytes Count(std::uint32_t n) { return BlockOf(n); }

void WriteDriverSeeds(const std::filesystem::path& root) {
    SeedFolder folder(root, "driver_control");
    // All zeros, so its header size field is 0 as well.
    const Bytes stop(sizeof(StopBlock), 0);
    // Sets a 1 MiB buffer, starts, sends one OUT and two IN transfers, then queries status and
    // length, reads 64 KiB, stops and asks for buffer info.
    folder.Write("capture-read-out",
                 DriverScript()
                     .Control(IOCTL_ZEB_SET_MONITOR_BUF, SetBuffer(1u << 20), 16)
                     .Control(IOCTL_ZEB_START_MONITOR, Start(kStartOptionsDriverOneShot), 44)
                     .Urb(0x02, 31)
                     .Urb(0x81, 512)
                     .Urb(0x81, 13)
                     .Control(IOCTL_ZEB_MONITOR_STATUS, {}, 20)
                     .Control(IOCTL_ZEB_GET_MONITOR_LENGTH, {}, 4)
                     .Control(IOCTL_ZEB_READ_MONITOR_DATA, Count(65536), 65536)
                     .Control(IOCTL_ZEB_STOP_MONITOR, stop, 44)
                     .Control(IOCTL_ZEB_DRIVER_READPOINT_HOSEI, {}, 0)
                     .Control(IOCTL_ZEB_GET_BUFFER_INFO, Bytes(20, 0), 20)
                     .Take());
    // Asks for a 0xFFFFFFFF-byte buffer, then after the start sets the buffer again, to 3 MiB.
    folder.Write("oversized-buffer", DriverScript()
                                         .Control(IOCTL_ZEB_SET_MONITOR_BUF, SetBuffer(0xFFFFFFFF), 16)
                                         .Control(IOCTL_ZEB_START_MONITOR, Start(kStartOptionsAppMonitor), 44)
                                         .Urb(0x81, 64)
                                         .Control(IOCTL_ZEB_MONITOR_STATUS, {}, 20)
                                         .Control(IOCTL_ZEB_SET_MONITOR_BUF, SetBuffer(3u << 20), 16)
                                         .Take());

    // One seed of 21 queries: five ID types, three text types, eleven properties and two
    // fixed-size requests, each header padded with zeros to its output size.
    DriverScript queries;
    for (std::uint32_t type = 0; type < 5; ++type) {
        DeviceIdBlockHeader b{};
        b.header.size = sizeof b;
        b.idType = type;
        Bytes block = BlockOf(b);
        block.resize(200, 0);
        queries.Control(IOCTL_ZEB_GET_DEVICE_ID, block, 200);
    }
    for (std::uint32_t type = 0; type < 3; ++type) {
        DeviceTextBlockHeader b{};
        b.header.size = sizeof b;
        b.textType = type;
        b.localeId = kDeviceTextLocale;
        Bytes block = BlockOf(b);
        block.resize(120, 0);
        queries.Control(IOCTL_ZEB_GET_DEVICE_TEXT, block, 120);
    }
    for (std::uint32_t property :
         {DevicePropertyDeviceDescription, DevicePropertyHardwareID, DevicePropertyCompatibleIDs,
          DevicePropertyClassName, DevicePropertyClassGuid, DevicePropertyDriverKeyName,
          DevicePropertyManufacturer, DevicePropertyFriendlyName, DevicePropertyLocationInformation,
          DevicePropertyPhysicalDeviceObjectName, 99u}) {
        DevicePropertyBlockHeader b{};
        b.header.size = sizeof b;
        b.property = property;
        b.length = 100;
        Bytes block = BlockOf(b);
        block.resize(112, 0);
        queries.Control(IOCTL_ZEB_GET_DEVICE_PROPERTY, block, 112);
    }
    queries.Control(IOCTL_ZEB_GET_USB_DEVICE_INFO, Bytes(15, 0), 15);
    queries.Control(IOCTL_ZEB_GET_DRIVER_VERSION, Bytes(8, 0), 8);
    folder.Write("device-queries", queries.Take());

    // A 4096-byte size limit, a trigger at position 50 with length 13 and a 64-byte transfer
    // limit, all set before the start.
    AppMonitorBlock app{};
    app.header.size = sizeof app;
    app.options = APP_MONITOR_OPTION_SIZE_LIMIT;
    app.sizeLimit = 4096;
    AppTriggerBlock trigger{};
    trigger.header.size = sizeof trigger;
    trigger.trigger.TrgControl = TRG_CONTROL_ON;
    trigger.trigger.TrgPosition = 50;
    trigger.trigger.TrgLengthOn = 1;
    trigger.trigger.TrgLength = 13;
    SetMaxXferSizeBlock maxXfer{};
    maxXfer.header.size = sizeof maxXfer;
    maxXfer.maxXferSize = 64;
    folder.Write("app-monitor-trigger",
                 DriverScript()
                     .Control(IOCTL_ZEB_SET_APP_MONITOR, BlockOf(app), 16)
                     .Control(IOCTL_ZEB_SET_APP_TRIGGER, BlockOf(trigger), 84)
                     .Control(IOCTL_ZEB_SET_MAX_XFER_SIZE, BlockOf(maxXfer), 16)
                     .Control(IOCTL_ZEB_START_MONITOR, Start(kStartOptionsAppMonitor), 44)
                     .Urb(0x81, 200)
                     .Urb(0x81, 13)
                     .Urb(0x02, 31)
                     .Control(IOCTL_ZEB_MONITOR_STATUS, {}, 20)
                     .Control(IOCTL_ZEB_READ_MONITOR_DATA, Count(200), 200)
                     .Control(IOCTL_ZEB_STOP_MONITOR, stop, 44)
                     .Take());
    // One open and two closes, two codes outside the table, a start whose input is 11 zero bytes
    // and a read whose count block is 0xFFFFFFFF with a 16-byte output.
    folder.Write("handles-and-unknown", DriverScript()
                                            .Open()
                                            .Unknown(0x00220000, Bytes(4, 1), 4)
                                            .Unknown(0x0022003B, Bytes(64, 0xFF), 64)
                                            .Control(IOCTL_ZEB_START_MONITOR, Bytes(11, 0), 44)
                                            .Control(IOCTL_ZEB_READ_MONITOR_DATA, Count(0xFFFFFFFF), 16)
                                            .Close()
                                            .Close()
                                            .Take());
}

}  // namespace

// The devio seeds go first, then the driver seeds, each in its own folder under root.
void WriteControlSeeds(const std::filesystem::path& root) {
    WriteDevioSeeds(root);
    WriteDriverSeeds(root);
}

}  // namespace tenrec::fuzz::seeds
