/*
 * Simulates a USB microphone whose isochronous IN endpoint fills each packet with a byte ramp and
 * fails a seeded share of packets with one of four USBD error statuses. The identity, device
 * descriptor and configuration come from PlugOptions, with vid, pid, seed and errors as optional
 * keys. ClassOrVendorRequest answers class requests. IsochronousTransfer serves packets, and the
 * random generator and ramp position it uses are kept under m_mutex.
 */
#include "usbsim/models/audio_stream_device.h"

#include <array>

#include "usbsim/descriptor_builder.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

namespace {

// vid and pid fall back to the defaults shown; the constructor builds this identity three times
// from the same options, so all three copies agree.
DeviceIdentity AudioIdentity(const PlugOptions& options) {
    DeviceIdentity id;
    id.vendorId = static_cast<std::uint16_t>(options.Number("vid", 0x1209));
    id.productId = static_cast<std::uint16_t>(options.Number("pid", 0xA0D2));
    id.interfaceClass = 0x01;
    id.interfaceSubClass = 0x01;
    id.description = u"USB Audio Device";
    id.manufacturer = u"Tenrec";
    id.product = u"Virtual Microphone";
    return id;
}

// Interface 0 is audio control; interface 1 has three alternate settings, of which setting 0 has
// no endpoint and settings 1 and 2 carry the IN endpoint with 192 and 288 bytes, i.e. 48 stereo
// samples of 2 and of 3 bytes.
std::vector<InterfaceSpec> AudioInterfaces() {
    return {{0, 0, 0x01, 0x01, 0x00, {}, {}},
            {1, 0, 0x01, 0x02, 0x00, {}, {}},
            {1, 1, 0x01, 0x02, 0x00, {{kAudioIsoIn, 0x05, 192, 1}}, {}},
            {1, 2, 0x01, 0x02, 0x00, {{kAudioIsoIn, 0x05, 288, 1}}, {}}};
}

// A failing packet gets one of these, chosen by a second draw from the generator.
constexpr std::array kPacketErrors = {USBD_STATUS_DATA_OVERRUN, USBD_STATUS_XACT_ERROR, USBD_STATUS_CRC,
                                      USBD_STATUS_ISO_NOT_ACCESSED_BY_HW};

}  // namespace

// seed defaults to 1 and errors to 20, so about 20 in 1000 packets fail; an errors value of 1000
// or more fails every packet that fits its buffer.
AudioStreamDevice::AudioStreamDevice(const PlugOptions& options)
    : UsbDevice(AudioIdentity(options),
                BuildDeviceDescriptor({0x0200, 0, 0, 0, 64, AudioIdentity(options).vendorId,
                                       AudioIdentity(options).productId, 0x0100, 0}),
                BuildConfiguration(AudioInterfaces())),
      m_random(static_cast<std::uint32_t>(options.Number("seed", 1))),
      m_errorPermille(static_cast<std::uint32_t>(options.Number("errors", 20))) {}

TransferResult AudioStreamDevice::ClassOrVendorRequest(const SetupPacket& setup,
                                                       std::span<std::uint8_t> data) {
    // Any request whose type is not 1, the class type, stalls.
    if (setup.Type() != 1) return TransferResult::Stall();
    // SET_CUR/GET_CUR of the sampling frequency and the like: accepted, answered with 48 kHz.
    if (!setup.In()) return TransferResult::Ok(static_cast<std::uint32_t>(data.size()));
    static constexpr std::uint8_t kRate[] = {0x80, 0xBB, 0x00};
    return TransferResult::Ok(CopyOut(kRate, data));
}

TransferResult AudioStreamDevice::IsochronousTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data,
                                                      std::span<IsoPacket> packets) {
    if (endpoint != kAudioIsoIn) return TransferResult::Error(USBD_STATUS_INVALID_PIPE_HANDLE);
    // Serialises concurrent transfers so the seeded error pattern and the ramp advance one
    // transfer at a time.
    std::lock_guard lock(m_mutex);
    for (IsoPacket& p : packets) {
        // An out-of-range packet is marked overrun without taking a random draw, so it does not
        // shift the error pattern.
        if (p.offset + p.length > data.size()) {
            p.length = 0;
            p.status = USBD_STATUS_BUFFER_OVERRUN;
            continue;
        }
        // With errors=20, a draw of 0 to 19 fails the packet; its length becomes 0 and no data is
        // written.
        if (m_random() % 1000 < m_errorPermille) {
            p.status = kPacketErrors[m_random() % kPacketErrors.size()];
            p.length = 0;
            continue;
        }
        // Each byte is the running counter times 7, cut to 8 bits (0, 7, 14, ...); the counter
        // carries across packets and transfers, and failed packets do not advance it.
        for (std::uint32_t i = 0; i < p.length; ++i)
            data[p.offset + i] = static_cast<std::uint8_t>(m_phase++ * 7);
    }
    // The transfer as a whole succeeds; what each packet carries is in its own length and status.
    return TransferResult::Ok(0);
}

}  // namespace tenrec::usbsim
