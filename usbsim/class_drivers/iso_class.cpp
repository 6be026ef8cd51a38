/*
 * Starts an audio stream lazily on the first Step and tears it down on Shutdown.
 */
#include "usbsim/class_drivers/iso_class.h"

#include "usbsim/models/audio_stream_device.h"
#include "usbsim/urb_build.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

void IsoClass::Start(FunctionDevice&, EnumeratedDevice&, std::mt19937_64&) {}

void IsoClass::Step(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64&) {
    // The stream starts with the first step and then runs by itself.
    if (m_stream != nullptr) return;
    // If selecting interface 1, setting 1 fails, m_stream stays null and the next Step tries
    // again.
    if (!NT_SUCCESS(SelectAlternate(device, enumerated, 1, 1))) return;
    UrbBuffer urb;
    // 48000 is 0x00BB80, sent little-endian as three bytes.
    std::uint8_t rate[3] = {0x80, 0xBB, 0x00};  // 48000 Hz
    BuildVendorOrClass(urb.Urb(), URB_FUNCTION_CLASS_ENDPOINT, false, 0, 0x01, 0x0100, kAudioIsoIn, rate);
    (void)device.Submit(urb.Urb());
    // The reads start only after the rate request. From then on the reader keeps the stream
    // running between steps.
    m_stream = std::make_unique<PendingReader>(device, enumerated.Pipe(kAudioIsoIn), 192, 2, 8);
    m_stream->Start();
}

void IsoClass::Shutdown(FunctionDevice& device, EnumeratedDevice& enumerated) {
    if (m_stream == nullptr) return;
    m_stream->Stop();
    // The reader is stopped and destroyed before the interface goes back to setting 0.
    m_stream.reset();
    (void)SelectAlternate(device, enumerated, 1, 0);
}

}  // namespace tenrec::usbsim
