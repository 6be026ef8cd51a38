/*
 * Executes SCSI commands for a set of logical units, each a BlockStore with pending sense bytes
 * and a unit-attention flag. Execute serialises all commands under m_mutex, reports a pending unit
 * attention once, then dispatches by opcode. Fixed replies are built inline, while block reads,
 * writes and verifies go through ExtentOf and ReadWrite. Failures go through Fail, which stores
 * sense key, ASC and ASCQ in the unit and returns CHECK CONDITION with no data; a later REQUEST
 * SENSE returns that sense and clears it. Data-in is finally truncated to the caller's allocation
 * length.
 */
#include "usbsim/models/scsi_target.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tenrec::usbsim {

namespace {

constexpr std::uint32_t kBlockSize = 512;
constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint8_t kMediumError = 0x03;

// Big-endian read of `width` bytes from `at`. Bytes past the end of the span are skipped rather
// than read, so a short CDB yields a value built from only the bytes present.
std::uint64_t Be(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width && at + i < bytes.size(); ++i) value = (value << 8) | bytes[at + i];
    return value;
}

// Writes the low `width` bytes of value big-endian; `out` must already hold at+width bytes, which
// each caller ensures by sizing the buffer first.
void PutBe(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out[at + width - 1 - i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

// The block range a read, write or verify CDB addresses; valid stays false for other opcodes and
// for CDBs too short for their form.
struct Extent {
    std::uint64_t lba = 0;
    std::uint32_t blocks = 0;
    bool write = false;
    bool valid = false;
};

Extent ExtentOf(std::span<const std::uint8_t> cdb) {
    if (cdb.empty()) return {};
    switch (cdb[0]) {
        case 0x08:
        case 0x0A: {
            if (cdb.size() < 6) return {};
            // Six-byte forms use a 21-bit LBA and a count where 0 means 256 blocks. Bytes 1..3 of
            // E0 00 05 give LBA 5, because the top three bits are masked off.
            const std::uint32_t count = cdb[4] == 0 ? 256 : cdb[4];
            return {Be(cdb, 1, 3) & 0x1FFFFF, count, cdb[0] == 0x0A, true};
        }
        // Ten-byte forms, VERIFY included, take a 32-bit LBA at byte 2 and a 16-bit count at byte
        // 7. Twelve-byte forms take a 32-bit count at byte 6, and sixteen-byte forms a 64-bit LBA
        // at byte 2 and a 32-bit count at byte 10.
        case 0x28:
        case 0x2A:
        case 0x2F:
            if (cdb.size() < 10) return {};
            return {Be(cdb, 2, 4), static_cast<std::uint32_t>(Be(cdb, 7, 2)), cdb[0] == 0x2A, true};
        case 0xA8:
        case 0xAA:
            if (cdb.size() < 12) return {};
            return {Be(cdb, 2, 4), static_cast<std::uint32_t>(Be(cdb, 6, 4)), cdb[0] == 0xAA, true};
        case 0x88:
        case 0x8A:
            if (cdb.size() < 16) return {};
            return {Be(cdb, 2, 8), static_cast<std::uint32_t>(Be(cdb, 10, 4)), cdb[0] == 0x8A, true};
        default:
            return {};
    }
}

// Twenty bytes whose second byte, 12h (18), counts the bytes that follow the two-byte page header;
// all parameter bytes stay zero.
std::vector<std::uint8_t> CachingPage() {
    std::vector<std::uint8_t> page(20, 0);
    page[0] = 0x08;
    page[1] = 0x12;
    return page;
}

}  // namespace

// Creates one unit per LUN, at least one even when luns is 0. With a backing path, unit 2 of
// "disk.img" uses "disk.img.2"; otherwise BlockStore receives an empty path.
ScsiTarget::ScsiTarget(std::uint8_t luns, std::uint64_t blocks, const std::filesystem::path& backing) {
    for (std::uint8_t i = 0; i < std::max<std::uint8_t>(luns, 1); ++i) {
        Unit unit;
        const std::filesystem::path file =
            backing.empty() ? std::filesystem::path()
                            : std::filesystem::path(backing.string() + "." + std::to_string(i));
        unit.store = std::make_unique<BlockStore>(blocks, kBlockSize, file);
        m_units.push_back(std::move(unit));
    }
}

// Only writes carry data-out, sized blocks × 512: WRITE(10) of 8 blocks gives 4096. Reads, VERIFY
// and non-block commands give 0.
std::uint32_t ScsiTarget::DataOutLength(std::span<const std::uint8_t> cdb) const {
    const Extent extent = ExtentOf(cdb);
    if (!extent.valid || !extent.write) return 0;
    return extent.blocks * kBlockSize;
}

// The sense stays in the unit until REQUEST SENSE reads it; the failing command itself returns no
// data.
ScsiOutcome ScsiTarget::Fail(Unit& unit, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    unit.senseKey = key;
    unit.asc = asc;
    unit.ascq = ascq;
    return {kScsiCheckCondition, {}};
}

ScsiOutcome ScsiTarget::ReadWrite(Unit& unit, std::span<const std::uint8_t> cdb,
                                  std::span<const std::uint8_t> dataOut) {
    const Extent extent = ExtentOf(cdb);
    if (!extent.valid) return Fail(unit, kIllegalRequest, 0x24, 0x00);
    // Range check against the unit's capacity: LBA 100 with 10 blocks on a 105-block store fails
    // with ASC 21h.
    if (extent.lba + extent.blocks > unit.store->Blocks()) return Fail(unit, kIllegalRequest, 0x21, 0x00);
    const std::size_t bytes = static_cast<std::size_t>(extent.blocks) * kBlockSize;
    // This comes after the range check, so a VERIFY of an out-of-range LBA still fails.
    if (cdb[0] == 0x2F) return {};  // VERIFY: the medium reads back fine
    if (extent.write) {
        // A short data-out stage fails without writing anything; bytes beyond the range are
        // ignored.
        if (dataOut.size() < bytes) return Fail(unit, kIllegalRequest, 0x26, 0x00);
        if (!unit.store->Write(extent.lba, dataOut.first(bytes))) return Fail(unit, kMediumError, 0x0C, 0x00);
        return {};
    }
    // The reply holds exactly blocks × 512 bytes, which Execute may later cut to the allocation
    // length.
    ScsiOutcome outcome;
    outcome.dataIn.resize(bytes);
    if (!unit.store->Read(extent.lba, outcome.dataIn)) return Fail(unit, kMediumError, 0x11, 0x00);
    return outcome;
}

ScsiOutcome ScsiTarget::Execute(std::uint8_t lun, std::span<const std::uint8_t> cdb,
                                std::span<const std::uint8_t> dataOut, std::uint32_t allocation) {
    std::lock_guard lock(m_mutex);
    // A LUN out of range or an empty CDB fails without recording sense, since no unit exists to
    // hold it.
    if (lun >= m_units.size() || cdb.empty()) return {kScsiCheckCondition, {}};
    Unit& unit = m_units[lun];
    const std::uint8_t op = cdb[0];
    // A unit attention is reported once, to the first command that is not INQUIRY or REQUEST SENSE.
    if (unit.unitAttention && op != 0x12 && op != 0x03) {
        // Only the flag is cleared; the power-on sense from Unit's defaults remains for the next
        // REQUEST SENSE.
        unit.unitAttention = false;
        return {kScsiCheckCondition, {}};
    }
    ScsiOutcome outcome;
    // The capacity replies report this last LBA, not the block count.
    const std::uint64_t lastLba = unit.store->Blocks() - 1;
    switch (op) {
        case 0x00:  // TEST UNIT READY
        case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
        case 0x1B:  // START STOP UNIT
            break;
        case 0x35:  // SYNCHRONIZE CACHE(10)
            if (!unit.store->Flush()) return Fail(unit, kMediumError, 0x0C, 0x00);
            break;
        case 0x03: {  // REQUEST SENSE, fixed format
            // 18-byte fixed sense with additional length 10. Reading it zeroes key, ASC and ASCQ,
            // so a second REQUEST SENSE reports no sense.
            outcome.dataIn.assign(18, 0);
            outcome.dataIn[0] = 0x70;
            outcome.dataIn[2] = unit.senseKey;
            outcome.dataIn[7] = 10;
            outcome.dataIn[12] = unit.asc;
            outcome.dataIn[13] = unit.ascq;
            unit.senseKey = unit.asc = unit.ascq = 0;
            break;
        }
        case 0x12: {  // INQUIRY
            // With EVPD set, page 00h lists pages 00h and 80h, and page 80h returns "TNR0000"
            // followed by the LUN number (LUN 3 gives "TNR00003"); any other page fails.
            if (cdb.size() > 1 && (cdb[1] & 1) != 0) {
                const std::uint8_t page = cdb.size() > 2 ? cdb[2] : 0;
                if (page == 0x00) {
                    outcome.dataIn = {0x00, 0x00, 0x00, 0x02, 0x00, 0x80};
                } else if (page == 0x80) {
                    const std::string serial = "TNR0000" + std::to_string(lun);
                    outcome.dataIn = {0x00, 0x80, 0x00, static_cast<std::uint8_t>(serial.size())};
                    outcome.dataIn.insert(outcome.dataIn.end(), serial.begin(), serial.end());
                } else {
                    return Fail(unit, kIllegalRequest, 0x24, 0x00);
                }
                break;
            }
            // The standard reply is 36 bytes pre-filled with spaces: an 8-byte header, then 28
            // bytes of identification text starting at offset 8.
            outcome.dataIn.assign(36, ' ');
            const std::uint8_t head[8] = {0x00, 0x80, 0x04, 0x02, 31, 0, 0, 0};
            std::memcpy(outcome.dataIn.data(), head, sizeof head);
            std::memcpy(outcome.dataIn.data() + 8, "TENREC  Virtual Flash   1.00", 28);
            break;
        }
        case 0x25:  // READ CAPACITY(10)
            outcome.dataIn.assign(8, 0);
            // The last LBA is capped at FFFFFFFFh, which points the host to READ CAPACITY(16) for
            // larger stores.
            PutBe(outcome.dataIn, 0, std::min<std::uint64_t>(lastLba, 0xFFFFFFFF), 4);
            PutBe(outcome.dataIn, 4, kBlockSize, 4);
            break;
        case 0x9E:  // SERVICE ACTION IN(16): READ CAPACITY(16)
            // Only service action 10h is accepted; the 32-byte reply carries the full 64-bit last
            // LBA.
            if (cdb.size() < 2 || (cdb[1] & 0x1F) != 0x10) return Fail(unit, kIllegalRequest, 0x24, 0x00);
            outcome.dataIn.assign(32, 0);
            PutBe(outcome.dataIn, 0, lastLba, 8);
            PutBe(outcome.dataIn, 8, kBlockSize, 4);
            break;
        case 0x23:  // READ FORMAT CAPACITIES
            outcome.dataIn.assign(12, 0);
            outcome.dataIn[3] = 8;
            // A list header followed by one descriptor holding the block count (not the last LBA),
            // descriptor type 02h and a 3-byte block length.
            PutBe(outcome.dataIn, 4, std::min<std::uint64_t>(unit.store->Blocks(), 0xFFFFFFFF), 4);
            outcome.dataIn[8] = 0x02;  // formatted media
            PutBe(outcome.dataIn, 9, kBlockSize, 3);
            break;
        case 0x1A:    // MODE SENSE(6)
        case 0x5A: {  // MODE SENSE(10)
            // Page 3Fh (all pages) and page 08h both return the caching page after a 4-byte or
            // 8-byte header. The header's length field excludes itself: 24 − 1 = 23 for MODE
            // SENSE(6) and 28 − 2 = 26 for MODE SENSE(10).
            const std::uint8_t page = cdb.size() > 2 ? static_cast<std::uint8_t>(cdb[2] & 0x3F) : 0;
            if (page != 0x3F && page != 0x08) return Fail(unit, kIllegalRequest, 0x24, 0x00);
            const std::vector<std::uint8_t> pages = CachingPage();
            const std::size_t header = op == 0x1A ? 4 : 8;
            outcome.dataIn.assign(header, 0);
            outcome.dataIn.insert(outcome.dataIn.end(), pages.begin(), pages.end());
            if (op == 0x1A) {
                outcome.dataIn[0] = static_cast<std::uint8_t>(outcome.dataIn.size() - 1);
            } else {
                PutBe(outcome.dataIn, 0, outcome.dataIn.size() - 2, 2);
            }
            break;
        }
        case 0x08:
        case 0x28:
        case 0xA8:
        case 0x88:
        case 0x0A:
        case 0x2A:
        case 0xAA:
        case 0x8A:
        case 0x2F:
            outcome = ReadWrite(unit, cdb, dataOut);
            break;
        default:
            return Fail(unit, kIllegalRequest, 0x20, 0x00);  // invalid command operation code
    }
    // An allocation of 0 discards the reply even when the command succeeded.
    if (outcome.dataIn.size() > allocation) outcome.dataIn.resize(allocation);
    return outcome;
}

}  // namespace tenrec::usbsim
