// The mass-storage model on its own: the SCSI target's answers and the Bulk-Only
// transport's phases, stalls and reset recovery.

#include "usbsim/models/msc_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "usbsim/models/scsi_target.h"

namespace tenrec::usbsim {
namespace {

using namespace tenrec::kernel;

// Sense key and additional sense code as RequestSense extracts them from fixed-format sense data.
struct Sense {
    std::uint8_t key;
    std::uint8_t asc;
};

// Sends REQUEST SENSE (opcode 0x03, allocation length 18) to LUN 0, then takes the key from the
// low nibble of byte 2 and the code from byte 12. As ReportsUnitAttentionOnceAfterPowerOn shows,
// reading the sense also clears a pending unit attention, so the fixture calls this to reach a
// quiet state.
Sense RequestSense(ScsiTarget& target) {
    const ScsiOutcome sense = target.Execute(0, std::vector<std::uint8_t>{0x03, 0, 0, 0, 18, 0}, {}, 18);
    EXPECT_EQ(sense.dataIn.size(), 18u);
    EXPECT_EQ(sense.dataIn[0], 0x70) << "fixed format";
    return {static_cast<std::uint8_t>(sense.dataIn[2] & 0x0F), sense.dataIn[12]};
}

class ScsiTargetTest : public ::testing::Test {
protected:
    // 1024 is the block count: ReportsItsCapacity expects a last LBA of 1023 and 512-byte blocks,
    // so the medium holds 512 KiB.
    ScsiTargetTest() : target(1, 1024, {}) {
        // Clear the power-on unit attention, as a host does when it mounts the drive.
        (void)target.Execute(0, std::vector<std::uint8_t>{0x00, 0, 0, 0, 0, 0}, {}, 0);
        (void)RequestSense(target);
    }
    ScsiTarget target;
};

// INQUIRY is answered despite the pending unit attention, but TEST UNIT READY is not. After sense
// key 6 with code 0x29 has been read once, the same TEST UNIT READY succeeds.
TEST(ScsiTarget, ReportsUnitAttentionOnceAfterPowerOn) {
    ScsiTarget target(1, 1024, {});
    const std::vector<std::uint8_t> tur = {0x00, 0, 0, 0, 0, 0};
    EXPECT_EQ(target.Execute(0, std::vector<std::uint8_t>{0x12, 0, 0, 0, 36, 0}, {}, 36).status, kScsiGood)
        << "INQUIRY is answered despite the unit attention";
    EXPECT_EQ(target.Execute(0, tur, {}, 0).status, kScsiCheckCondition);
    const Sense sense = RequestSense(target);
    EXPECT_EQ(sense.key, 0x06);
    EXPECT_EQ(sense.asc, 0x29);
    EXPECT_EQ(target.Execute(0, tur, {}, 0).status, kScsiGood);
}

struct FailureCase {
    const char* name;
    std::vector<std::uint8_t> cdb;
    std::uint8_t asc;
};

TEST_F(ScsiTargetTest, RefusesWhatItCannotDoWithIllegalRequest) {
    // With blocks 0 to 1023, LBA 0x0400 = 1024 lies past the end, and LBA 0x03FF = 1023 with a
    // count of 2 would need block 1024. The VPD case sets the EVPD bit with page 0x83; the mode
    // case asks for page 0x1C with MODE SENSE(10).
    const FailureCase cases[] = {
        {"unknown operation", {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0}, 0x20},
        {"read past the end", {0x28, 0, 0, 0, 0x04, 0x00, 0, 0, 1, 0}, 0x21},
        {"read running over the end", {0x28, 0, 0, 0, 0x03, 0xFF, 0, 0, 2, 0}, 0x21},
        {"unsupported mode page", {0x5A, 0, 0x1C, 0, 0, 0, 0, 0, 28, 0}, 0x24},
        {"unsupported VPD page", {0x12, 1, 0x83, 0, 64, 0}, 0x24},
    };
    for (const FailureCase& c : cases) {
        // 512 is only the host's allowed data-in length; every case fails before any data is
        // returned.
        EXPECT_EQ(target.Execute(0, c.cdb, {}, 512).status, kScsiCheckCondition) << c.name;
        const Sense sense = RequestSense(target);
        EXPECT_EQ(sense.key, 0x05) << c.name;
        EXPECT_EQ(sense.asc, c.asc) << c.name;
    }
}

TEST_F(ScsiTargetTest, WritesReadBackThroughEveryCommandLength) {
    std::vector<std::uint8_t> data(1024);
    // The i*13 pattern wraps modulo 256, so each offset within the two blocks differs from its
    // neighbours and a read from a shifted position would not compare equal.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
    const std::vector<std::uint8_t> write10 = {0x2A, 0, 0, 0, 0, 100, 0, 0, 2, 0};
    // WRITE(10) at LBA 100 for 2 blocks needs 2 * 512 = 1024 bytes out; the target derives this
    // from the CDB alone.
    ASSERT_EQ(target.DataOutLength(write10), 1024u);
    ASSERT_EQ(target.Execute(0, write10, data, 0).status, kScsiGood);
    // READ(6), READ(10), READ(12) and READ(16), each at LBA 100 for 2 blocks, so each way of
    // encoding the LBA and count must decode to the same range.
    const std::vector<std::vector<std::uint8_t>> reads = {
        {0x08, 0, 0, 100, 2, 0},
        {0x28, 0, 0, 0, 0, 100, 0, 0, 2, 0},
        {0xA8, 0, 0, 0, 0, 100, 0, 0, 0, 2, 0, 0},
        {0x88, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 2, 0, 0},
    };
    for (const auto& cdb : reads) {
        const ScsiOutcome read = target.Execute(0, cdb, {}, 1024);
        EXPECT_EQ(read.status, kScsiGood) << std::hex << int{cdb[0]};
        EXPECT_EQ(read.dataIn, data) << std::hex << int{cdb[0]};
    }
    const ScsiOutcome untouched =
        target.Execute(0, std::vector<std::uint8_t>{0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, {}, 512);
    // LBA 0 was never written in this fixture.
    EXPECT_EQ(untouched.dataIn, std::vector<std::uint8_t>(512, 0)) << "a sparse medium reads zeros";
}

TEST_F(ScsiTargetTest, ReportsItsCapacity) {
    const ScsiOutcome ten =
        target.Execute(0, std::vector<std::uint8_t>{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 8);
    // READ CAPACITY(10) returns the last LBA 0x000003FF = 1023 and the block length 0x00000200 =
    // 512, both big-endian.
    EXPECT_EQ(ten.dataIn, (std::vector<std::uint8_t>{0, 0, 0x03, 0xFF, 0, 0, 0x02, 0}));
    const ScsiOutcome sixteen = target.Execute(
        0, std::vector<std::uint8_t>{0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, {}, 32);
    ASSERT_EQ(sixteen.dataIn.size(), 32u);
    // The 16-byte form (0x9E, service action 0x10) carries the last LBA as 8 big-endian bytes, so
    // 1023 ends in bytes 6 and 7.
    EXPECT_EQ(sixteen.dataIn[7], 0xFF);
    EXPECT_EQ(sixteen.dataIn[6], 0x03);
    const ScsiOutcome formats =
        target.Execute(0, std::vector<std::uint8_t>{0x23, 0, 0, 0, 0, 0, 0, 0, 12, 0}, {}, 12);
    ASSERT_EQ(formats.dataIn.size(), 12u);
    // After the 4-byte list header, bytes 4 to 7 hold the block count 0x00000400 = 1024 and byte 8
    // holds the descriptor type.
    EXPECT_EQ(formats.dataIn[6], 0x04) << "1024 blocks";
    EXPECT_EQ(formats.dataIn[8], 0x02) << "formatted media";
}

// The Bulk-Only transport driven as a host does, endpoint by endpoint.
class BulkOnlyTest : public ::testing::Test {
protected:
    BulkOnlyTest() : device(Options()) {}
    // Two LUNs of 256 blocks each; GET MAX LUN therefore answers with the highest index, 1.
    static PlugOptions Options() {
        PlugOptions options;
        options.kind = "msc";
        options.values = {{"luns", "2"}, {"blocks", "256"}};
        return options;
    }
    // Builds a 31-byte Command Block Wrapper: "USBC" at 0, tag at 4, expected transfer length at
    // 8, direction flag at 12, LUN at 13 (left 0), CDB length at 14 and the CDB from 15. Tag and
    // length are copied in host byte order.
    static std::vector<std::uint8_t> Cbw(std::uint32_t tag, std::uint32_t length, bool in,
                                         std::vector<std::uint8_t> cdb) {
        std::vector<std::uint8_t> cbw(31, 0);
        std::memcpy(cbw.data(), "USBC", 4);
        std::memcpy(cbw.data() + 4, &tag, 4);
        std::memcpy(cbw.data() + 8, &length, 4);
        cbw[12] = in ? 0x80 : 0;
        cbw[14] = static_cast<std::uint8_t>(cdb.size());
        std::memcpy(cbw.data() + 15, cdb.data(), cdb.size());
        return cbw;
    }
    TransferResult Out(std::vector<std::uint8_t> bytes) { return device.Transfer(kMscBulkOut, bytes); }
    TransferResult In(std::vector<std::uint8_t>& bytes) { return device.Transfer(kMscBulkIn, bytes); }
    // Reads the 13-byte Command Status Wrapper: signature at 0, echoed tag at 4, residue at 8,
    // status byte at 12.
    std::vector<std::uint8_t> Csw() {
        std::vector<std::uint8_t> csw(13);
        const TransferResult r = In(csw);
        EXPECT_EQ(r.status, USBD_STATUS_SUCCESS);
        EXPECT_EQ(r.actualLength, 13u);
        return csw;
    }
    MscDevice device;
};

TEST_F(BulkOnlyTest, AnswersGetMaxLun) {
    std::uint8_t maxLun[1] = {0xFF};
    // Request type 0xA1 is a class request to the interface with data going to the host; the
    // length of 1 matches the one answer byte.
    const TransferResult r = device.Control({0xA1, kMscGetMaxLun, 0, 0, 1}, maxLun);
    EXPECT_EQ(r.status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(maxLun[0], 1);
}

// The host allows 64 bytes for INQUIRY but the device sends only its 36; the short packet ends the
// data phase and the residue is 64 - 36 = 28.
TEST_F(BulkOnlyTest, CommandDataAndStatusWithResidue) {
    ASSERT_EQ(Out(Cbw(7, 64, true, {0x12, 0, 0, 0, 64, 0})).status, USBD_STATUS_SUCCESS);
    std::vector<std::uint8_t> data(64);
    const TransferResult r = In(data);
    EXPECT_EQ(r.actualLength, 36u) << "a short INQUIRY answer";
    const auto csw = Csw();
    EXPECT_EQ(std::memcmp(csw.data(), "USBS", 4), 0);
    EXPECT_EQ(csw[4], 7) << "the tag comes back";
    EXPECT_EQ(csw[8], 64 - 36) << "residue";
    EXPECT_EQ(csw[12], 0);
}

TEST_F(BulkOnlyTest, FailedReadStallsTheInPipeBeforeTheStatus) {
    (void)Out(Cbw(1, 0, false, {0x00, 0, 0, 0, 0, 0}));  // the unit attention
    (void)Csw();
    // LBA 0x1000 = 4096 lies far past the 256 blocks, so the read cannot succeed.
    ASSERT_EQ(Out(Cbw(2, 512, true, {0x28, 0, 0, 0, 0x10, 0, 0, 0, 1, 0})).status, USBD_STATUS_SUCCESS);
    std::vector<std::uint8_t> data(512);
    // With no data to send, the device halts bulk IN instead of returning a short or empty packet;
    // the host must clear the halt before the status can be read.
    EXPECT_EQ(In(data).status, USBD_STATUS_ENDPOINT_HALTED);
    device.ClearHalt(kMscBulkIn);
    const auto csw = Csw();
    EXPECT_EQ(csw[12], 1) << "command failed";
    // The residue is little-endian; 512 = 0x0200 means the full expected length went
    // untransferred.
    EXPECT_EQ(csw[8] | (csw[9] << 8), 512) << "nothing transferred";
}

TEST_F(BulkOnlyTest, MalformedWrapperNeedsTheResetRecovery) {
    std::vector<std::uint8_t> junk(16, 0);
    // Sixteen zero bytes have neither the 31-byte length nor the "USBC" signature, so the device
    // halts both pipes.
    EXPECT_EQ(Out(junk).status, USBD_STATUS_STALL_PID);
    std::vector<std::uint8_t> csw(13);
    EXPECT_EQ(In(csw).status, USBD_STATUS_ENDPOINT_HALTED);
    device.ClearHalt(kMscBulkIn);
    device.ClearHalt(kMscBulkOut);
    // Clearing the halts alone does not recover: every wrapper is refused until the Bulk-Only Mass
    // Storage Reset on the control pipe.
    EXPECT_EQ(Out(Cbw(3, 0, false, {0x00, 0, 0, 0, 0, 0})).status, USBD_STATUS_STALL_PID)
        << "halts again until the class reset";
    // Request type 0x21 is a class request to the interface with no data stage; the halts are
    // still cleared after it, and only then does tag 4 go through.
    EXPECT_EQ(device.Control({0x21, kMscReset, 0, 0, 0}, {}).status, USBD_STATUS_SUCCESS);
    device.ClearHalt(kMscBulkIn);
    device.ClearHalt(kMscBulkOut);
    EXPECT_EQ(Out(Cbw(4, 0, false, {0x00, 0, 0, 0, 0, 0})).status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(Csw()[4], 4);
}

}  // namespace
}  // namespace tenrec::usbsim
