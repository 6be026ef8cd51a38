/*
 * Acts as a host mass-storage driver that speaks bulk-only transport through synchronous URBs.
 * Transport wraps each SCSI command in a 31-byte CBW, moves the data stage and reads the 13-byte
 * CSW, falling back on pipe resets or reset recovery when a stage fails. Command adds REQUEST
 * SENSE after any failed status. Start stores the device and enumeration pointers that every later
 * call uses, counts the LUNs, runs the mount-time sequence on each and takes the block count from
 * LUN 0. Step then issues one randomly chosen command per call.
 */
#include "usbsim/class_drivers/msc_class.h"

#include <algorithm>
#include <cstring>

#include "usbsim/models/msc_device.h"
#include "usbsim/urb_build.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

namespace {

// The fields are big-endian: lba 0x12345678 becomes bytes 12 34 56 78 at offsets 2 to 5, and the
// block count goes in bytes 7 and 8.
std::vector<std::uint8_t> Cdb10(std::uint8_t op, std::uint32_t lba, std::uint16_t blocks) {
    return {op,
            0,
            static_cast<std::uint8_t>(lba >> 24),
            static_cast<std::uint8_t>(lba >> 16),
            static_cast<std::uint8_t>(lba >> 8),
            static_cast<std::uint8_t>(lba),
            0,
            static_cast<std::uint8_t>(blocks >> 8),
            static_cast<std::uint8_t>(blocks),
            0};
}

// The 12-byte form puts a 32-bit LBA at bytes 2 to 5 and a 32-bit block count at bytes 6 to 9,
// both big-endian.
std::vector<std::uint8_t> Cdb12(std::uint8_t op, std::uint32_t lba, std::uint32_t blocks) {
    std::vector<std::uint8_t> cdb(12, 0);
    cdb[0] = op;
    for (int i = 0; i < 4; ++i) {
        cdb[static_cast<std::size_t>(2 + i)] = static_cast<std::uint8_t>(lba >> (24 - 8 * i));
        cdb[static_cast<std::size_t>(6 + i)] = static_cast<std::uint8_t>(blocks >> (24 - 8 * i));
    }
    return cdb;
}

// The 16-byte form puts a 64-bit LBA at bytes 2 to 9 and the block count at bytes 10 to 13.
std::vector<std::uint8_t> Cdb16(std::uint8_t op, std::uint64_t lba, std::uint32_t blocks) {
    std::vector<std::uint8_t> cdb(16, 0);
    cdb[0] = op;
    for (int i = 0; i < 8; ++i)
        cdb[static_cast<std::size_t>(2 + i)] = static_cast<std::uint8_t>(lba >> (56 - 8 * i));
    for (int i = 0; i < 4; ++i) {
        cdb[static_cast<std::size_t>(10 + i)] = static_cast<std::uint8_t>(blocks >> (24 - 8 * i));
    }
    return cdb;
}

}  // namespace

bool MscClass::Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, std::uint32_t& actual) {
    UrbBuffer urb;
    BuildBulkOrInterrupt(urb.Urb(), m_enumerated->Pipe(endpoint), data, USB_ENDPOINT_DIRECTION_IN(endpoint));
    const NTSTATUS status = m_device->Submit(urb.Urb());
    // The byte count is read back from the URB whatever the status, so the caller sees a short or
    // empty transfer.
    actual = urb.Urb().UrbBulkOrInterruptTransfer.TransferBufferLength;
    return NT_SUCCESS(status);
}

void MscClass::ResetPipe(std::uint8_t endpoint) {
    UrbBuffer urb;
    BuildPipeRequest(urb.Urb(), URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, m_enumerated->Pipe(endpoint));
    (void)m_device->Submit(urb.Urb());
}

// The class reset goes first, and then both bulk pipes are cleared of any stall.
void MscClass::ResetRecovery() {
    UrbBuffer urb;
    BuildVendorOrClass(urb.Urb(), URB_FUNCTION_CLASS_INTERFACE, false, 0, kMscReset, 0, 0, {});
    (void)m_device->Submit(urb.Urb());
    ResetPipe(kMscBulkIn);
    ResetPipe(kMscBulkOut);
}

MscClass::Result MscClass::Transport(std::uint8_t lun, std::vector<std::uint8_t> cdb, bool in,
                                     std::vector<std::uint8_t>& data) {
    Result result;
    // The CBW fields are copied in host byte order. Byte 12 is the direction flag (0x80 for IN),
    // byte 13 the LUN and byte 14 the CDB length, with at most 16 CDB bytes copied.
    std::uint8_t cbw[31] = {'U', 'S', 'B', 'C'};
    const std::uint32_t tag = m_tag++;
    const auto length = static_cast<std::uint32_t>(data.size());
    std::memcpy(cbw + 4, &tag, 4);
    std::memcpy(cbw + 8, &length, 4);
    cbw[12] = in ? 0x80 : 0x00;
    cbw[13] = lun;
    cbw[14] = static_cast<std::uint8_t>(cdb.size());
    std::memcpy(cbw + 15, cdb.data(), std::min<std::size_t>(cdb.size(), 16));
    std::uint32_t actual = 0;
    // If the wrapper cannot be sent, no data or status stage follows. The result stays
    // untransported after recovery.
    if (!Bulk(kMscBulkOut, cbw, actual)) {
        ResetRecovery();
        return result;
    }
    // A failed data stage is counted as zero bytes, but the status stage is still read, because
    // the drive reports the error there.
    if (!data.empty() && !Bulk(in ? kMscBulkIn : kMscBulkOut, data, actual)) {
        ResetPipe(in ? kMscBulkIn : kMscBulkOut);  // a stalled data stage: clear it, then the status
        actual = 0;
    }
    result.received = actual;
    std::uint8_t csw[13] = {};
    std::uint32_t got = 0;
    // The status read is retried once after clearing the IN pipe, and only a second failure needs
    // full recovery.
    if (!Bulk(kMscBulkIn, csw, got)) {
        ResetPipe(kMscBulkIn);
        if (!Bulk(kMscBulkIn, csw, got)) {
            ResetRecovery();
            return result;
        }
    }
    // Anything that is not exactly 13 bytes with the "USBS" signature, or a status of 2 (phase
    // error), calls for reset recovery and leaves transported false.
    if (got != 13 || std::memcmp(csw, "USBS", 4) != 0 || csw[12] == 2) {
        ResetRecovery();
        return result;
    }
    result.transported = true;
    result.status = csw[12];
    return result;
}

MscClass::Result MscClass::Command(std::uint8_t lun, std::vector<std::uint8_t> cdb, bool in,
                                   std::vector<std::uint8_t>& data) {
    const Result result = Transport(lun, std::move(cdb), in, data);
    // Sense is fetched only for a command that completed its status stage with a nonzero status.
    // The sense result is ignored and the command's own result is returned.
    if (result.transported && result.status != 0) {
        std::vector<std::uint8_t> sense(18);
        (void)Transport(lun, {0x03, 0, 0, 0, 18, 0}, true, sense);
    }
    return result;
}

void MscClass::Start(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64&) {
    m_device = &device;
    m_enumerated = &enumerated;
    UrbBuffer urb;
    std::uint8_t maxLun[1] = {0};
    BuildVendorOrClass(urb.Urb(), URB_FUNCTION_CLASS_INTERFACE, true, 0, kMscGetMaxLun, 0, 0, maxLun);
    // GET MAX LUN returns the highest LUN index, so a reply of 1 means two LUNs. On failure,
    // m_luns keeps its previous value.
    if (NT_SUCCESS(device.Submit(urb.Urb()))) m_luns = static_cast<std::uint8_t>(maxLun[0] + 1);
    // What a host does when it mounts each unit of the drive.
    for (std::uint8_t lun = 0; lun < m_luns; ++lun) {
        std::vector<std::uint8_t> data(36);
        (void)Command(lun, {0x12, 0, 0, 0, 36, 0}, true, data);
        data.clear();
        (void)Command(lun, {0x00, 0, 0, 0, 0, 0}, false, data);  // the unit attention, then its sense
        (void)Command(lun, {0x00, 0, 0, 0, 0, 0}, false, data);
        data.assign(8, 0);
        // READ CAPACITY(10) returns the last LBA big-endian: 0x0003FFFF gives 262144 blocks. Only
        // LUN 0 sets m_blocks.
        if (Command(lun, Cdb10(0x25, 0, 0), true, data).status == 0 && data.size() >= 4) {
            const std::uint32_t last =
                static_cast<std::uint32_t>(data[0] << 24 | data[1] << 16 | data[2] << 8 | data[3]);
            if (lun == 0) m_blocks = static_cast<std::uint64_t>(last) + 1;
        }
        data.assign(12, 0);
        (void)Command(lun, {0x23, 0, 0, 0, 0, 0, 0, 0, 12, 0}, true, data);
        data.assign(192, 0);
        (void)Command(lun, {0x1A, 0, 0x3F, 0, 192, 0}, true, data);
        data.assign(28, 0);
        (void)Command(lun, {0x5A, 0, 0x1C, 0, 0, 0, 0, 0, 28, 0}, true,
                      data);  // not supported: sense follows
        data.clear();
        (void)Command(lun, {0x1E, 0, 0, 0, 1, 0}, false, data);
        data.assign(512, 0);
        (void)Command(lun, Cdb10(0x28, 0, 1), true, data);
        data.assign(4096, 0);
        (void)Command(lun, Cdb10(0x28, 0, 8), true, data);
    }
}

void MscClass::Step(FunctionDevice&, EnumeratedDevice&, std::mt19937_64& random) {
    // Below 256 blocks nothing is sent. This also keeps m_blocks - blocks positive for the largest
    // size, 128, so the modulo below never divides by zero.
    if (m_blocks < 256) return;
    // Out of 100, READ(10) takes 0 to 49 and WRITE(10) takes 50 to 79, and the rarer commands
    // share the rest in the bands below.
    const auto pick = random() % 100;
    const std::uint8_t lun = static_cast<std::uint8_t>(random() % m_luns);
    static constexpr std::uint16_t kSizes[] = {1, 8, 16, 32, 64, 128};  // blocks: 512 bytes to 64 KiB
    const std::uint16_t blocks = kSizes[random() % std::size(kSizes)];
    // Because lba < m_blocks - blocks, every transfer ends inside the medium.
    const auto lba = static_cast<std::uint32_t>(random() % (m_blocks - blocks));
    std::vector<std::uint8_t> data;
    if (pick < 50) {
        data.assign(static_cast<std::size_t>(blocks) * 512, 0);
        (void)Command(lun, Cdb10(0x28, lba, blocks), true, data);
    } else if (pick < 80) {
        data.resize(static_cast<std::size_t>(blocks) * 512);
        // One random byte per 64 makes the written data vary without filling the whole buffer.
        for (std::size_t i = 0; i < data.size(); i += 64) data[i] = static_cast<std::uint8_t>(random());
        (void)Command(lun, Cdb10(0x2A, lba, blocks), false, data);
    } else if (pick < 84) {
        (void)Command(lun, {0x00, 0, 0, 0, 0, 0}, false, data);
    } else if (pick < 86) {
        (void)Command(lun, Cdb10(0x35, 0, 0), false, data);
    } else if (pick < 88) {
        (void)Command(lun, Cdb10(0x2F, lba, blocks), false, data);
    } else if (pick < 90) {
        data.assign(static_cast<std::size_t>(blocks) * 512, 0);
        (void)Command(lun, Cdb16(0x88, lba, blocks), true, data);
        (void)Command(lun, Cdb16(0x8A, lba, blocks), false, data);
    } else if (pick < 92) {
        data.assign(static_cast<std::size_t>(blocks) * 512, 0);
        (void)Command(lun, Cdb12(0xA8, lba, blocks), true, data);
        (void)Command(lun, Cdb12(0xAA, lba, blocks), false, data);
    } else if (pick < 94) {
        data.assign(512, 0);
        // The READ(6) LBA field holds 21 bits, so 0x00345678 becomes 0x145678.
        const auto lba6 = lba & 0x1FFFFF;
        const std::vector<std::uint8_t> read6 = {0x08,
                                                 static_cast<std::uint8_t>(lba6 >> 16),
                                                 static_cast<std::uint8_t>(lba6 >> 8),
                                                 static_cast<std::uint8_t>(lba6),
                                                 1,
                                                 0};
        (void)Command(lun, read6, true, data);
        // WRITE(6) reuses the same LBA and the data just read.
        std::vector<std::uint8_t> write6 = read6;
        write6[0] = 0x0A;
        (void)Command(lun, write6, false, data);
    } else if (pick < 95) {
        // READ CAPACITY(16), opcode 0x9E with service action 0x10, with an allocation length of 32
        // at byte 13.
        data.assign(32, 0);
        (void)Command(lun, {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, true, data);
    } else if (pick < 97) {
        // ATA pass-through, as disk tools send it: the drive does not know it.
        data.assign(512, 0);
        (void)Command(lun, {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0}, true, data);
    } else if (pick < 98) {
        // A read past the end of the medium fails with ILLEGAL REQUEST and a stalled IN pipe.
        data.assign(512, 0);
        (void)Command(lun, Cdb10(0x28, static_cast<std::uint32_t>(m_blocks), 1), true, data);
    } else if (pick < 99) {
        (void)Command(lun, {0x1B, 0, 0, 0, 1, 0}, false, data);
    } else {
        // A malformed command wrapper: the drive halts both pipes and needs the reset recovery.
        UrbBuffer urb;
        // The wrapper is only 16 bytes instead of 31 and carries a wrong signature.
        std::uint8_t junk[16] = {'U', 'S', 'B', 'X'};
        BuildBulkOrInterrupt(urb.Urb(), m_enumerated->Pipe(kMscBulkOut), junk, false);
        (void)m_device->Submit(urb.Urb());
        ResetRecovery();
    }
}

// Every command is synchronous, so nothing is left pending at shutdown.
void MscClass::Shutdown(FunctionDevice&, EnumeratedDevice&) {}

}  // namespace tenrec::usbsim
