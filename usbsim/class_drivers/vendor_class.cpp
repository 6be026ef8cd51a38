/*
 * Drives the vendor test device through one round of requests per Step. A Round bundles the
 * device, its enumerated pipes, the random source, one reusable URB buffer and a 512-byte data
 * area. Each helper builds requests into that URB and submits them one after another, ignoring the
 * returned status. Step runs the helpers in a fixed order: vendor and class requests, control
 * transfers, standard requests, frame requests, pipe traffic, isochronous. Start sends only a
 * 16-byte MS feature descriptor read. Every request reuses the same URB and data storage, so each
 * one overwrites what the last left there.
 */
#include "usbsim/class_drivers/vendor_class.h"

#include <array>
#include <cstring>

#include "usbsim/models/vendor_device.h"
#include "usbsim/urb_build.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

namespace {

// Endpoint addresses of the test device; bit 7 set marks an IN endpoint.
constexpr std::uint8_t kBulkOut = 0x01;
constexpr std::uint8_t kBulkIn = 0x81;
constexpr std::uint8_t kInterruptIn = 0x83;
constexpr std::uint8_t kIsoIn = 0x84;

class Round {
public:
    Round(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random)
        : m_device(device), m_enumerated(enumerated), m_random(random) {}

    NTSTATUS Send() { return m_device.Submit(m_urb.Urb()); }
    URB& Urb() { return m_urb.Urb(); }
    // A view of the first `length` bytes of the shared 512-byte area; every caller here asks for
    // at most 512.
    std::span<std::uint8_t> Data(std::size_t length) { return std::span(m_data).first(length); }
    USBD_PIPE_HANDLE Pipe(std::uint8_t endpoint) const { return m_enumerated.Pipe(endpoint); }
    // A draw below `below`, taken modulo from the 64-bit generator; callers pass 256, 64 or 4.
    std::uint32_t Random(std::uint32_t below) { return static_cast<std::uint32_t>(m_random() % below); }
    FunctionDevice& Device() { return m_device; }
    EnumeratedDevice& Enumerated() { return m_enumerated; }

private:
    FunctionDevice& m_device;
    EnumeratedDevice& m_enumerated;
    std::mt19937_64& m_random;
    UrbBuffer m_urb;
    std::array<std::uint8_t, 512> m_data{};
};

void VendorAndClassRequests(Round& r) {
    static constexpr std::array<std::uint16_t, 8> kFunctions = {
        URB_FUNCTION_VENDOR_DEVICE,  URB_FUNCTION_VENDOR_INTERFACE, URB_FUNCTION_VENDOR_ENDPOINT,
        URB_FUNCTION_VENDOR_OTHER,   URB_FUNCTION_CLASS_DEVICE,     URB_FUNCTION_CLASS_INTERFACE,
        URB_FUNCTION_CLASS_ENDPOINT, URB_FUNCTION_CLASS_OTHER};
    for (const std::uint16_t function : kFunctions) {
        // The endpoint-recipient functions name the bulk IN endpoint in wIndex; the others use 0.
        const std::uint16_t index =
            function == URB_FUNCTION_VENDOR_ENDPOINT || function == URB_FUNCTION_CLASS_ENDPOINT ? kBulkIn : 0;
        auto out = r.Data(8);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(r.Random(256));
        // Per function: 8 random bytes stored, then 16 bytes fetched, so 16 requests per round.
        BuildVendorOrClass(r.Urb(), function, false, 0, kVendorStore, 0x1234, index, out);
        (void)r.Send();
        BuildVendorOrClass(r.Urb(), function, true, 0, kVendorFetch, 0, index, r.Data(16));
        (void)r.Send();
    }
}

void ControlTransfers(Round& r) {
    // A plain control transfer, one with a timeout that the device answers, one it never
    // answers (timing out), and a stall.
    BuildControlTransfer(r.Urb(), {0xC0, kVendorFetch, 0, 0, 64}, r.Data(64));
    (void)r.Send();
    BuildControlTransfer(r.Urb(), {0x40, kVendorStore, 7, 0, 4}, r.Data(4), 500);
    (void)r.Send();
    BuildControlTransfer(r.Urb(), {0xC0, kVendorNoAnswer, 0, 0, 8}, r.Data(8), 20);
    (void)r.Send();
    // No data stage: wLength is 0 and the buffer is empty.
    BuildControlTransfer(r.Urb(), {0x40, kVendorStall, 0, 0, 0}, {});
    (void)r.Send();
    // A spread of errors: a few different ones per round.
    for (int i = 0; i < 3; ++i) {
        // Each request gets a random wValue from 0 to 63, so the set of outcomes varies from round
        // to round.
        BuildControlTransfer(r.Urb(), {0xC0, kVendorFail, static_cast<std::uint16_t>(r.Random(64)), 0, 2},
                             r.Data(2));
        (void)r.Send();
    }
}

void StandardRequests(Round& r) {
    static constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 8> kFeatures = {{
        {URB_FUNCTION_SET_FEATURE_TO_DEVICE, 1},
        {URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE, 1},
        {URB_FUNCTION_SET_FEATURE_TO_INTERFACE, 0},
        {URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE, 0},
        {URB_FUNCTION_SET_FEATURE_TO_ENDPOINT, 0},
        {URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT, 0},
        {URB_FUNCTION_SET_FEATURE_TO_OTHER, 0},
        {URB_FUNCTION_CLEAR_FEATURE_TO_OTHER, 0},
    }};
    for (const auto& [function, feature] : kFeatures) {
        const bool endpoint = function == URB_FUNCTION_SET_FEATURE_TO_ENDPOINT ||
                              function == URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT;
        // Endpoint features address the interrupt IN endpoint; the other recipients use wIndex 0.
        BuildFeature(r.Urb(), function, feature, endpoint ? kInterruptIn : 0);
        (void)r.Send();
    }
    static constexpr std::array<std::uint16_t, 4> kStatus = {
        URB_FUNCTION_GET_STATUS_FROM_DEVICE, URB_FUNCTION_GET_STATUS_FROM_INTERFACE,
        URB_FUNCTION_GET_STATUS_FROM_ENDPOINT, URB_FUNCTION_GET_STATUS_FROM_OTHER};
    for (const std::uint16_t function : kStatus) {
        // Only the endpoint status read names an endpoint (bulk IN); the rest use wIndex 0.
        BuildGetStatus(r.Urb(), function, function == URB_FUNCTION_GET_STATUS_FROM_ENDPOINT ? kBulkIn : 0,
                       r.Data(2));
        (void)r.Send();
    }
    BuildGetConfiguration(r.Urb(), r.Data(1));
    (void)r.Send();
    BuildGetInterface(r.Urb(), 0, r.Data(1));
    (void)r.Send();
    // String descriptor 2 in language 0x0409 (US English), with room for the 255-byte maximum.
    BuildDescriptorRequest(r.Urb(), URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, USB_STRING_DESCRIPTOR_TYPE, 2,
                           0x0409, r.Data(255));
    (void)r.Send();
    BuildDescriptorRequest(r.Urb(), URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE, USB_INTERFACE_DESCRIPTOR_TYPE,
                           0, 0, r.Data(9));
    (void)r.Send();
    BuildDescriptorRequest(r.Urb(), URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT, USB_ENDPOINT_DESCRIPTOR_TYPE,
                           0, 0, r.Data(7));
    (void)r.Send();
    // Descriptors are read-only on this device: each set stalls.
    for (const std::uint16_t function :
         {URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE, URB_FUNCTION_SET_DESCRIPTOR_TO_INTERFACE,
          URB_FUNCTION_SET_DESCRIPTOR_TO_ENDPOINT}) {
        BuildDescriptorRequest(r.Urb(), function, USB_STRING_DESCRIPTOR_TYPE, 4, 0x0409, r.Data(4));
        (void)r.Send();
    }
    // The full read of 40 bytes, where Start reads only the first 16.
    BuildMsFeatureDescriptor(r.Urb(), 0, 0, 4, r.Data(40));
    (void)r.Send();
    BuildMsFeatureDescriptor(r.Urb(), 1, 0, 5, r.Data(10));  // extended properties: not supported
    (void)r.Send();
}

void FrameRequests(Round& r) {
    BuildCurrentFrameNumber(r.Urb());
    (void)r.Send();
    // Frame length control is a legacy of old host controllers; the bus refuses it.
    for (const std::uint16_t function :
         {URB_FUNCTION_TAKE_FRAME_LENGTH_CONTROL, URB_FUNCTION_GET_FRAME_LENGTH,
          URB_FUNCTION_SET_FRAME_LENGTH, URB_FUNCTION_RELEASE_FRAME_LENGTH_CONTROL}) {
        URB& urb = r.Urb();
        // No builder exists for these functions: the URB is zeroed and only Function and Length
        // are set, Length taken from each function's own structure.
        std::memset(&urb, 0, sizeof(URB));
        urb.UrbHeader.Function = function;
        urb.UrbHeader.Length = function == URB_FUNCTION_GET_FRAME_LENGTH ? sizeof(_URB_GET_FRAME_LENGTH)
                               : function == URB_FUNCTION_SET_FRAME_LENGTH
                                   ? sizeof(_URB_SET_FRAME_LENGTH)
                                   : sizeof(_URB_FRAME_LENGTH_CONTROL);
        (void)r.Send();
    }
}

void PipeTraffic(Round& r) {
    auto out = r.Data(64);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i + r.Random(4));
    // The first byte is fixed at zero, while the stall write below puts kVendorHaltPattern there.
    out[0] = 0x00;
    BuildBulkOrInterrupt(r.Urb(), r.Pipe(kBulkOut), out, false);
    (void)r.Send();
    BuildBulkOrInterrupt(r.Urb(), r.Pipe(kBulkIn), r.Data(512), true);
    (void)r.Send();
    BuildBulkOrInterrupt(r.Urb(), r.Pipe(kInterruptIn), r.Data(16), true);
    (void)r.Send();
    // A stall on the OUT pipe, what follows on the halted pipe, and the recovery.
    out = r.Data(16);
    out[0] = kVendorHaltPattern;
    BuildBulkOrInterrupt(r.Urb(), r.Pipe(kBulkOut), out, false);
    (void)r.Send();
    // Sent while the OUT pipe is halted, before any reset.
    BuildBulkOrInterrupt(r.Urb(), r.Pipe(kBulkOut), r.Data(8), false);
    (void)r.Send();
    BuildPipeRequest(r.Urb(), URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, r.Pipe(kBulkOut));
    (void)r.Send();
    // The bulk IN pipe is reset and cleared even though nothing stalled it this round.
    BuildPipeRequest(r.Urb(), URB_FUNCTION_SYNC_RESET_PIPE, r.Pipe(kBulkIn));
    (void)r.Send();
    BuildPipeRequest(r.Urb(), URB_FUNCTION_SYNC_CLEAR_STALL, r.Pipe(kBulkIn));
    (void)r.Send();
    BuildPipeRequest(r.Urb(), URB_FUNCTION_ABORT_PIPE, r.Pipe(kInterruptIn));
    (void)r.Send();
}

void Isochronous(Round& r) {
    // As a driver does when it re-initialises the device: the configuration once more.
    (void)SelectConfiguration(r.Device(), r.Enumerated());
    if (!NT_SUCCESS(SelectAlternate(r.Device(), r.Enumerated(), 0, 1))) return;
    constexpr std::uint32_t kPackets = 8;
    constexpr std::uint32_t kPacketSize = 256;
    // The isochronous URB has its own storage, sized for 8 packets, and its 8 × 256 = 2048-byte
    // buffer is larger than the Round's data area.
    UrbBuffer urb(GET_ISO_URB_SIZE(kPackets));
    std::vector<std::uint8_t> buffer(kPackets * kPacketSize);
    BuildIsochronous(urb.Urb(), r.Pipe(kIsoIn), buffer, true, kPackets, kPacketSize);
    (void)r.Device().Submit(urb.Urb());
    (void)SelectAlternate(r.Device(), r.Enumerated(), 0, 0);
}

}  // namespace

void VendorClass::Start(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) {
    Round r(device, enumerated, random);
    BuildMsFeatureDescriptor(r.Urb(), 0, 0, 4, r.Data(16));  // the header first, then the whole
    (void)r.Send();
}

void VendorClass::Step(FunctionDevice& device, EnumeratedDevice& enumerated, std::mt19937_64& random) {
    Round r(device, enumerated, random);
    VendorAndClassRequests(r);
    ControlTransfers(r);
    StandardRequests(r);
    FrameRequests(r);
    PipeTraffic(r);
    Isochronous(r);
}

// Nothing to release: each Round and its buffers live only inside one call.
void VendorClass::Shutdown(FunctionDevice&, EnumeratedDevice&) {}

}  // namespace tenrec::usbsim
