/*
 * Emulates a Bulk-Only Transport mass-storage device on top of a ScsiTarget. EndpointTransfer runs
 * a phase machine under m_mutex. A command wrapper on bulk OUT is parsed by Command, then the
 * transfer moves through DataIn or DataOut and Status, and then back to Command. Finish records
 * each SCSI outcome as a CSW status and a data buffer. Any transfer out of phase goes through
 * PhaseError, which stalls both bulk endpoints and holds NeedsReset until the class reset request
 * arrives on the default pipe. Data-out commands execute only once every expected byte has
 * arrived.
 */
#include "usbsim/models/msc_device.h"

#include <algorithm>
#include <cstring>

#include "usbsim/descriptor_builder.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

namespace {

constexpr std::uint32_t kCbwSignature = 0x43425355;  // "USBC"
constexpr std::uint32_t kCswSignature = 0x53425355;  // "USBS"
constexpr std::uint8_t kCswPassed = 0;
constexpr std::uint8_t kCswFailed = 1;

// Reads a little-endian 32-bit field starting at byte `at`; the caller must provide four bytes
// there, which Command guarantees by requiring a 31-byte wrapper.
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

DeviceIdentity MscIdentity(const PlugOptions& options) {
    DeviceIdentity id;
    id.vendorId = static_cast<std::uint16_t>(options.Number("vid", 0x1209));
    id.productId = static_cast<std::uint16_t>(options.Number("pid", 0xA0D4));
    id.revision = 0x0100;
    id.interfaceClass = 0x08;
    id.interfaceSubClass = 0x06;
    id.interfaceProtocol = 0x50;
    id.description = u"USB Mass Storage Device";
    id.manufacturer = u"Tenrec";
    id.product = u"Virtual Flash Drive";
    id.serial = u"4C530001230101112233";
    return id;
}

// One interface with a bulk IN and a bulk OUT endpoint, the two endpoint numbers EndpointTransfer
// dispatches on.
std::vector<InterfaceSpec> MscInterfaces() {
    return {{0, 0, 0x08, 0x06, 0x50, {{kMscBulkIn, 2, 512, 0}, {kMscBulkOut, 2, 512, 0}}, {}}};
}

}  // namespace

// The LUN count is clamped to 1..16 so that MaxLun fits the wrapper's 4-bit LUN field: luns=0
// gives one unit and luns=40 gives sixteen. Capacity is at least 64 blocks, and an empty backing
// path is passed on when none is given.
MscDevice::MscDevice(const PlugOptions& options)
    : UsbDevice(MscIdentity(options),
                BuildDeviceDescriptor({0x0200, 0, 0, 0, 64, MscIdentity(options).vendorId,
                                       MscIdentity(options).productId, 0x0100}),
                BuildConfiguration(MscInterfaces())),
      m_target(static_cast<std::uint8_t>(std::clamp<std::uint64_t>(options.Number("luns", 1), 1, 16)),
               std::max<std::uint64_t>(options.Number("blocks", 2097152), 64), options.Text("backing", "")) {}

TransferResult MscDevice::ClassOrVendorRequest(const SetupPacket& setup, std::span<std::uint8_t> data) {
    // Only class requests (type 1) addressed to an interface (recipient 1) are handled; everything
    // else stalls.
    if (setup.Type() != 1 || setup.Recipient() != 1) return TransferResult::Stall();
    if (setup.bRequest == kMscGetMaxLun && setup.In()) {
        const std::uint8_t maxLun[1] = {m_target.MaxLun()};
        return TransferResult::Ok(CopyOut(maxLun, data));
    }
    // Reset recovery returns the transport to Command and drops pending data, and it is the only
    // path out of NeedsReset. The lock is taken here because this request comes on the default
    // pipe, not through EndpointTransfer.
    if (setup.bRequest == kMscReset && !setup.In()) {
        std::lock_guard lock(m_mutex);
        m_phase = Phase::Command;
        m_data.clear();
        return TransferResult::Ok(0);
    }
    return TransferResult::Stall();
}

// Runs with m_mutex already held by EndpointTransfer; while the phase is NeedsReset, every
// endpoint transfer stalls.
TransferResult MscDevice::PhaseError() {
    m_phase = Phase::NeedsReset;
    Halt(kMscBulkIn);
    Halt(kMscBulkOut);
    return TransferResult::Stall();
}

// Any SCSI status other than good becomes a failed CSW status; resetting m_sent restarts the
// data-in cursor.
void MscDevice::Finish(const ScsiOutcome& outcome) {
    m_status = outcome.status == kScsiGood ? kCswPassed : kCswFailed;
    m_data = outcome.dataIn;
    m_sent = 0;
}

TransferResult MscDevice::Command(std::span<const std::uint8_t> cbw) {
    // Rejects a wrapper that is not exactly 31 bytes, lacks the signature, names a LUN above
    // MaxLun, or carries a command block of 0 or more than 16 bytes.
    if (cbw.size() != 31 || Le32(cbw, 0) != kCbwSignature || (cbw[13] & 0x0F) > m_target.MaxLun() ||
        cbw[14] == 0 || cbw[14] > 16) {
        return PhaseError();
    }
    m_tag = Le32(cbw, 4);
    m_expected = Le32(cbw, 8);
    const bool in = (cbw[12] & 0x80) != 0;
    m_lun = cbw[13] & 0x0F;
    m_cdb.assign(cbw.begin() + 15, cbw.begin() + 15 + cbw[14]);
    m_data.clear();
    m_sent = 0;
    // With no data stage, the command runs at once and the next IN returns the status.
    if (m_expected == 0) {
        Finish(m_target.Execute(m_lun, m_cdb, {}, 0));
        m_residue = 0;
        m_phase = Phase::Status;
    } else if (in) {
        // The target truncates its reply to m_expected, so the residue cannot underflow: an
        // INQUIRY expecting 255 bytes yields 36 bytes and a residue of 219.
        Finish(m_target.Execute(m_lun, m_cdb, {}, m_expected));
        m_residue = m_expected - static_cast<std::uint32_t>(m_data.size());
        if (m_status != kCswPassed) {
            // A failed command with data to send stalls the IN pipe; the status follows.
            Halt(kMscBulkIn);
            m_phase = Phase::Status;
            return TransferResult::Ok(static_cast<std::uint32_t>(cbw.size()));
        }
        m_phase = Phase::DataIn;
    } else {
        // The command is deferred until EndpointTransfer has gathered m_expected bytes.
        m_phase = Phase::DataOut;
    }
    return TransferResult::Ok(static_cast<std::uint32_t>(cbw.size()));
}

TransferResult MscDevice::EndpointTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data) {
    std::lock_guard lock(m_mutex);
    if (m_phase == Phase::NeedsReset) return TransferResult::Stall();
    if (endpoint == kMscBulkOut) {
        if (m_phase == Phase::Command) return Command(data);
        if (m_phase != Phase::DataOut) return PhaseError();
        // Bytes beyond m_expected are dropped, and the returned length counts only the bytes
        // taken: 600 bytes sent with 512 still missing reports 512.
        const std::size_t room = m_expected - m_data.size();
        const std::size_t take = std::min(room, data.size());
        m_data.insert(m_data.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
        if (m_data.size() >= m_expected) {
            const std::vector<std::uint8_t> received = std::move(m_data);
            Finish(m_target.Execute(m_lun, m_cdb, received, 0));
            const std::uint32_t wanted = m_target.DataOutLength(m_cdb);
            // The residue is what the host offered beyond what the command used. WRITE(10) of 8
            // blocks wants 4096, so 8192 expected gives 4096; a failed command reports 0.
            m_residue = wanted >= m_expected || m_status != kCswPassed ? 0 : m_expected - wanted;
            m_phase = Phase::Status;
        }
        return TransferResult::Ok(static_cast<std::uint32_t>(take));
    }
    if (endpoint != kMscBulkIn) return TransferResult::Stall();
    // An empty reply still consumes one IN read, because m_sent of 0 already reaches the size and
    // the phase moves to Status.
    if (m_phase == Phase::DataIn) {
        const std::uint32_t n = CopyOut(std::span(m_data).subspan(m_sent), data);
        m_sent += n;
        if (m_sent >= m_data.size()) m_phase = Phase::Status;
        return TransferResult::Ok(n);
    }
    if (m_phase != Phase::Status) return PhaseError();
    // The status wrapper holds the signature, the echoed tag, the residue and the status at byte
    // 12; returning to Command makes the next OUT parse as a new wrapper.
    std::uint8_t csw[13];
    std::memcpy(csw, &kCswSignature, 4);
    std::memcpy(csw + 4, &m_tag, 4);
    std::memcpy(csw + 8, &m_residue, 4);
    csw[12] = m_status;
    m_phase = Phase::Command;
    return TransferResult::Ok(CopyOut(csw, data));
}

}  // namespace tenrec::usbsim
