#pragma once
// A Bulk-Only mass-storage flash drive (class 08h, subclass 06h SCSI, protocol 50h):
// command block wrappers on bulk OUT 02h, data on 81h or 02h, status wrappers on 81h,
// Get Max LUN and Bulk-Only Mass Storage Reset on the default pipe. A malformed command
// wrapper halts both bulk endpoints until the host does the reset recovery.

#include <vector>

#include "usbsim/models/scsi_target.h"
#include "usbsim/plug_options.h"
#include "usbsim/usb_device.h"

namespace tenrec::usbsim {

inline constexpr std::uint8_t kMscBulkIn = 0x81;
inline constexpr std::uint8_t kMscBulkOut = 0x02;
inline constexpr std::uint8_t kMscGetMaxLun = 0xFE;
inline constexpr std::uint8_t kMscReset = 0xFF;

class MscDevice final : public UsbDevice {
public:
    explicit MscDevice(const PlugOptions& options);

private:
    enum class Phase { Command, DataIn, DataOut, Status, NeedsReset };

    TransferResult ClassOrVendorRequest(const SetupPacket& setup, std::span<std::uint8_t> data) override;
    TransferResult EndpointTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data) override;
    TransferResult Command(std::span<const std::uint8_t> cbw);
    void Finish(const ScsiOutcome& outcome);
    TransferResult PhaseError();

    ScsiTarget m_target;
    std::mutex m_mutex;  // guards the transport state below
    Phase m_phase = Phase::Command;
    std::uint32_t m_tag = 0;
    std::uint32_t m_expected = 0;  // dCBWDataTransferLength
    std::uint8_t m_lun = 0;
    std::vector<std::uint8_t> m_cdb;
    std::vector<std::uint8_t> m_data;  // data-in to send or data-out received
    std::size_t m_sent = 0;
    std::uint32_t m_residue = 0;
    std::uint8_t m_status = 0;
};

}  // namespace tenrec::usbsim
