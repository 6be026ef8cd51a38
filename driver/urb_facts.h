#pragma once
// What both capture phases read from a URB in the same way: its properties, its pipe
// and its transfer buffer.

#include <cstdint>
#include <span>

#include "driver/pipe_table.h"
#include "driver/urb_view.h"

namespace tenrec::driver {

struct UrbFacts {
    UrbView urb{nullptr};
    std::uint8_t properties = 0;
    bool pipeKnown = false;
    PipeInfo pipe;
    std::uint32_t transferBufferLength = 0;  // 0 without a transfer buffer
    const std::uint8_t* transferBuffer = nullptr;

    /// The pipe's endpoint address, kUnknownEndpoint (0xFF) when the pipe is unknown.
    [[nodiscard]] std::uint8_t EndpointOrUnknown() const noexcept {
        return pipeKnown ? pipe.endpointAddress : 0xFF;
    }
    [[nodiscard]] bool DirectionIn() const noexcept;
    /// The first `n` bytes of the transfer buffer; empty when it has no address.
    [[nodiscard]] std::span<const std::uint8_t> Data(std::uint32_t n) const noexcept {
        if (transferBuffer == nullptr) return {};
        return {transferBuffer, n};
    }
};

/// Properties, pipe (table lookup and the default-pipe rule) and transfer buffer of `urb`.
[[nodiscard]] UrbFacts ExamineUrb(const void* urb, const PipeTable& pipes) noexcept;

}  // namespace tenrec::driver
