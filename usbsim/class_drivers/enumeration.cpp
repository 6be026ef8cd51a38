/*
 * Performs the descriptor reads and configuration selection that a host stack makes after a
 * function driver starts. Each request is a synchronous URB sent through FunctionDevice::Submit,
 * and the results go into an EnumeratedDevice. Enumerate fills the descriptor buffers, reads the
 * strings only to exercise the device, and then calls SelectConfiguration. The Build helpers lay
 * out variable-length SELECT URBs whose interface information blocks sit back to back in one
 * buffer. RecordPipes copies the returned handles into the endpoint-keyed map, so Pipe() finds a
 * pipe only after a successful selection.
 */
#include "usbsim/class_drivers/enumeration.h"

#include <algorithm>
#include <cstring>

#include "usbsim/descriptor_builder.h"
#include "usbsim/urb_build.h"

namespace tenrec::usbsim {

using namespace tenrec::kernel;

namespace {

NTSTATUS GetDescriptor(FunctionDevice& device, std::uint8_t type, std::uint8_t index, std::uint16_t language,
                       std::vector<std::uint8_t>& out, std::size_t length) {
    // The buffer is sized to the requested length and later trimmed to the bytes the device
    // actually returned. On failure it keeps the zeros of the requested length.
    out.assign(length, 0);
    UrbBuffer urb;
    BuildDescriptorRequest(urb.Urb(), URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, type, index, language, out);
    const NTSTATUS status = device.Submit(urb.Urb());
    if (NT_SUCCESS(status)) out.resize(urb.Urb().UrbControlDescriptorRequest.TransferBufferLength);
    return status;
}

void RecordPipes(EnumeratedDevice& out, const USBD_INTERFACE_INFORMATION& info) {
    // Entries left from an earlier selection of the same interface are dropped first, so a setting
    // with fewer endpoints leaves no stale handles. Other interfaces' pipes stay.
    for (auto it = out.pipes.begin(); it != out.pipes.end();) {
        it = it->second.interfaceNumber == info.InterfaceNumber ? out.pipes.erase(it) : std::next(it);
    }
    const USBD_PIPE_INFORMATION* pipes = info.Pipes;
    for (ULONG i = 0; i < info.NumberOfPipes; ++i) {
        out.pipes[pipes[i].EndpointAddress] = {pipes[i].PipeHandle, pipes[i].PipeType,
                                               pipes[i].MaximumPacketSize, info.InterfaceNumber};
    }
}

std::size_t InterfaceInfoLength(std::size_t pipes) {
    // The size is the header up to Pipes plus one pipe entry per endpoint.
    return offsetof(USBD_INTERFACE_INFORMATION, Pipes) + pipes * sizeof(USBD_PIPE_INFORMATION);
}

}  // namespace

NTSTATUS Enumerate(FunctionDevice& device, EnumeratedDevice& out) {
    // The 8-byte read comes first, as a host does it. Only the full 18-byte read is checked for
    // length.
    NTSTATUS status = GetDescriptor(device, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, out.deviceDescriptor, 8);
    if (!NT_SUCCESS(status)) return status;
    status = GetDescriptor(device, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, out.deviceDescriptor, 18);
    if (!NT_SUCCESS(status) || out.deviceDescriptor.size() < 18)
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    status = GetDescriptor(device, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, out.configuration, 9);
    if (!NT_SUCCESS(status) || out.configuration.size() < 9)
        return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    // wTotalLength is little-endian at bytes 2 and 3: bytes 0x20, 0x00 give 32.
    const std::size_t total = static_cast<std::size_t>(out.configuration[2] | (out.configuration[3] << 8));
    status = GetDescriptor(device, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, out.configuration, total);
    if (!NT_SUCCESS(status)) return status;

    std::vector<std::uint8_t> text;
    // String descriptor 0 lists language IDs, and the first one, at bytes 2 and 3, is used for
    // every string.
    if (NT_SUCCESS(GetDescriptor(device, USB_STRING_DESCRIPTOR_TYPE, 0, 0, text, 255)) && text.size() >= 4) {
        const auto language = static_cast<std::uint16_t>(text[2] | (text[3] << 8));
        // Offsets 14 to 16 are the manufacturer, product and serial-number string indexes. An
        // index of 0 means no string, and the read results are discarded.
        for (const std::size_t at : {std::size_t{14}, std::size_t{15}, std::size_t{16}}) {
            const std::uint8_t index = out.deviceDescriptor[at];
            if (index != 0)
                (void)GetDescriptor(device, USB_STRING_DESCRIPTOR_TYPE, index, language, text, 255);
        }
    }

    return SelectConfiguration(device, out);
}

std::optional<UrbBuffer> BuildSelectConfiguration(const EnumeratedDevice& out) {
    if (out.configuration.size() < 9) return std::nullopt;
    // One interface information per interface, alternate setting 0, sized for its endpoints.
    const std::uint8_t interfaces = out.configuration[4];
    std::vector<InterfaceFacts> facts(interfaces);
    std::size_t length = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    for (std::uint8_t i = 0; i < interfaces; ++i) {
        if (!FindInterface(out.configuration, i, 0, facts[i])) return std::nullopt;
        length += InterfaceInfoLength(facts[i].endpoints.size());
    }
    UrbBuffer select(length);
    // Zeroing leaves every field the device fills (handles, pipe types) at zero before submission.
    std::memset(select.Bytes(), 0, length);
    auto& urb = select.Urb().UrbSelectConfiguration;
    urb.Hdr.Length = static_cast<USHORT>(length);
    urb.Hdr.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    // Points into out.configuration, so that vector must stay alive and unchanged until the URB
    // has been submitted.
    urb.ConfigurationDescriptor =
        reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(const_cast<std::uint8_t*>(out.configuration.data()));
    std::size_t at = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    for (std::uint8_t i = 0; i < interfaces; ++i) {
        auto& info = *reinterpret_cast<USBD_INTERFACE_INFORMATION*>(select.Bytes() + at);
        info.Length = static_cast<USHORT>(InterfaceInfoLength(facts[i].endpoints.size()));
        info.InterfaceNumber = i;
        USBD_PIPE_INFORMATION* pipes = info.Pipes;
        // Each pipe may carry up to 0x10000 bytes (64 KiB) per transfer.
        for (std::size_t p = 0; p < facts[i].endpoints.size(); ++p) pipes[p].MaximumTransferSize = 0x10000;
        // The blocks are contiguous: with two interfaces, the second block starts right after the
        // first block's Length.
        at += info.Length;
    }
    return select;
}

NTSTATUS SelectConfiguration(FunctionDevice& device, EnumeratedDevice& out) {
    std::optional<UrbBuffer> select = BuildSelectConfiguration(out);
    // Both failure causes of the builder are told apart by checking the configuration size again.
    if (!select) return out.configuration.size() < 9 ? STATUS_INVALID_PARAMETER : STATUS_UNSUCCESSFUL;
    const NTSTATUS status = device.Submit(select->Urb());
    if (!NT_SUCCESS(status)) return status;
    out.configurationHandle = select->Urb().UrbSelectConfiguration.ConfigurationHandle;
    const std::uint8_t interfaces = out.configuration[4];
    std::size_t at = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    for (std::uint8_t i = 0; i < interfaces; ++i) {
        // Walks the same layout the builder wrote, stepping by each block's Length.
        const auto& info = *reinterpret_cast<const USBD_INTERFACE_INFORMATION*>(select->Bytes() + at);
        RecordPipes(out, info);
        at += info.Length;
    }
    return STATUS_SUCCESS;
}

std::optional<UrbBuffer> BuildSelectInterface(const EnumeratedDevice& enumerated,
                                              std::uint8_t interfaceNumber, std::uint8_t alternateSetting) {
    InterfaceFacts facts;
    if (!FindInterface(enumerated.configuration, interfaceNumber, alternateSetting, facts))
        return std::nullopt;
    const std::size_t length =
        offsetof(_URB_SELECT_INTERFACE, Interface) + InterfaceInfoLength(facts.endpoints.size());
    // Taking the larger of the two sizes means an interface with no endpoints still gets a buffer
    // the size of the whole structure.
    UrbBuffer select(std::max(length, sizeof(_URB_SELECT_INTERFACE)));
    std::memset(select.Bytes(), 0, select.Size());
    auto& urb = select.Urb().UrbSelectInterface;
    urb.Hdr.Length = static_cast<USHORT>(select.Size());
    urb.Hdr.Function = URB_FUNCTION_SELECT_INTERFACE;
    urb.ConfigurationHandle = enumerated.configurationHandle;
    // The interface block's length covers everything after its offset, including any padding added
    // by the larger size.
    urb.Interface.Length = static_cast<USHORT>(select.Size() - offsetof(_URB_SELECT_INTERFACE, Interface));
    urb.Interface.InterfaceNumber = interfaceNumber;
    urb.Interface.AlternateSetting = alternateSetting;
    return select;
}

NTSTATUS SelectAlternate(FunctionDevice& device, EnumeratedDevice& enumerated, std::uint8_t interfaceNumber,
                         std::uint8_t alternateSetting) {
    std::optional<UrbBuffer> select = BuildSelectInterface(enumerated, interfaceNumber, alternateSetting);
    if (!select) return STATUS_INVALID_PARAMETER;
    const NTSTATUS status = device.Submit(select->Urb());
    // Pipes are recorded only on success, so a failed SELECT_INTERFACE keeps the previous handles.
    if (NT_SUCCESS(status)) RecordPipes(enumerated, select->Urb().UrbSelectInterface.Interface);
    return status;
}

}  // namespace tenrec::usbsim
