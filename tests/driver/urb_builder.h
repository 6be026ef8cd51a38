#pragma once
// Builds URBs in memory, in the 64-bit layout, field by field, for the driver's tests.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/urb_layout.h"

namespace tenrec::driver::test {

class UrbBuilder {
public:
    /// A zeroed URB of `length` bytes with Length and Function set.
    UrbBuilder(std::uint16_t function, std::uint16_t length) : m_storage((length + 7u) / 8u + 1u, 0) {
        Put<std::uint16_t>(urb::kLength, length);
        Put<std::uint16_t>(urb::kFunction, function);
    }

    template <typename T>
    UrbBuilder& Put(std::size_t offset, T value) {
        std::memcpy(Bytes() + offset, &value, sizeof value);
        return *this;
    }
    UrbBuilder& Pointer(std::size_t offset, const void* p) {
        const auto v = reinterpret_cast<std::uintptr_t>(p);
        return Put<std::uint64_t>(offset, v);
    }
    UrbBuilder& Status(std::uint32_t usbdStatus) { return Put<std::uint32_t>(urb::kStatus, usbdStatus); }
    UrbBuilder& TransferFlags(std::uint32_t flags) { return Put<std::uint32_t>(urb::kTransferFlags, flags); }
    UrbBuilder& TransferBufferLength(std::uint32_t n) {
        return Put<std::uint32_t>(urb::kTransferBufferLength, n);
    }
    UrbBuilder& TransferBuffer(const void* p) { return Pointer(urb::kTransferBuffer, p); }
    UrbBuilder& PipeHandle(std::uint64_t handle) { return Put<std::uint64_t>(urb::kPipeHandle, handle); }
    UrbBuilder& Setup(const std::uint8_t (&setup)[8]) {
        std::memcpy(Bytes() + urb::kSetupPacket, setup, 8);
        return *this;
    }

    [[nodiscard]] std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(m_storage.data()); }
    [[nodiscard]] void* Get() { return m_storage.data(); }
    [[nodiscard]] std::uint16_t Length() const {
        std::uint16_t n;
        std::memcpy(&n, m_storage.data(), 2);
        return n;
    }

private:
    std::vector<std::uint64_t> m_storage;  // 8-aligned like a pool allocation
};

// Sizes of the URB structures in the 64-bit layout.
inline constexpr std::uint16_t kTransferUrbSize = 128;    // bulk/interrupt, isochronous without packets
inline constexpr std::uint16_t kControlUrbSize = 136;     // control transfer, descriptor, vendor/class ...
inline constexpr std::uint16_t kPipeRequestUrbSize = 40;  // abort/reset pipe
inline constexpr std::uint16_t kSelectInterfaceBaseSize = 56;  // plus 24 per pipe

/// A bulk or interrupt transfer on `pipe` of `length` bytes at `buffer`.
inline UrbBuilder BulkUrb(std::uint64_t pipe, std::uint32_t flags, const void* buffer, std::uint32_t length) {
    UrbBuilder b(urb::URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, kTransferUrbSize);
    b.PipeHandle(pipe).TransferFlags(flags).TransferBufferLength(length).TransferBuffer(buffer);
    return b;
}

/// A control transfer on the default pipe.
inline UrbBuilder ControlUrb(const std::uint8_t (&setup)[8], std::uint32_t flags, const void* buffer,
                             std::uint32_t length) {
    UrbBuilder b(urb::URB_FUNCTION_CONTROL_TRANSFER, kControlUrbSize);
    b.TransferFlags(flags | urb::USBD_DEFAULT_PIPE_TRANSFER)
        .TransferBufferLength(length)
        .TransferBuffer(buffer)
        .Setup(setup);
    return b;
}

/// One pipe of a select-configuration or select-interface URB.
struct PipeSetup {
    std::uint64_t handle;
    std::uint8_t endpointAddress;
    std::uint8_t pipeType;
};
struct InterfaceSetup {
    std::uint8_t number = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t subClass = 0;
    std::uint8_t protocol = 0;
    std::vector<PipeSetup> pipes;
};

/// Writes one USBD_INTERFACE_INFORMATION at `at`; returns its length.
std::uint16_t PutInterface(UrbBuilder& b, std::size_t at, const InterfaceSetup& iface);

/// A SELECT_CONFIGURATION URB pointing to `descriptor` (null: unconfigure) with the
/// given interfaces; `descriptor` must hold at least 9 bytes.
UrbBuilder SelectConfigurationUrb(const std::uint8_t* descriptor,
                                  const std::vector<InterfaceSetup>& interfaces);
/// A SELECT_INTERFACE URB.
UrbBuilder SelectInterfaceUrb(const InterfaceSetup& iface);

/// A configuration descriptor header with `interfaces` and `configurationValue`.
std::vector<std::uint8_t> ConfigurationDescriptor(std::uint8_t interfaces, std::uint8_t configurationValue);

}  // namespace tenrec::driver::test
