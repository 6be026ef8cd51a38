/*
 * Gathers the facts both capture phases read from a URB: the function's property bits, the pipe
 * and the transfer buffer. The pipe comes from the pipe table when the function names a pipe, but
 * a direction-by-flags URB flagged for the default pipe is set to a zeroed PipeInfo even over a
 * table hit. A null buffer pointer with non-zero length falls back to the MDL's system address.
 */
#include "driver/urb_facts.h"

#include "driver/mdl_address.h"
#include "driver/urb_layout.h"
#include "driver/urb_properties.h"

namespace tenrec::driver {

bool UrbFacts::DirectionIn() const noexcept {
    return (urb.U32(urb::kTransferFlags) & urb::USBD_TRANSFER_DIRECTION_IN) != 0;
}

UrbFacts ExamineUrb(const void* urbMemory, const PipeTable& pipes) noexcept {
    UrbFacts f;
    f.urb = UrbView(urbMemory);
    f.properties = UrbFunctionProperties(f.urb.Function());

    if ((f.properties & kUrbNamesPipe) != 0) {
        if (auto pipe = pipes.Find(f.urb.U64(urb::kPipeHandle))) {
            f.pipeKnown = true;
            f.pipe = *pipe;
        }
    }
    if ((f.properties & kUrbDirectionByFlags) != 0 &&
        (f.urb.U32(urb::kTransferFlags) & urb::USBD_DEFAULT_PIPE_TRANSFER) != 0) {
        f.pipeKnown = true;
        f.pipe = PipeInfo{0, 0};
    }
    if ((f.properties & kUrbHasTransferBuffer) != 0) {
        f.transferBufferLength = f.urb.U32(urb::kTransferBufferLength);
        f.transferBuffer = static_cast<const std::uint8_t*>(f.urb.Pointer(urb::kTransferBuffer));
        if (f.transferBuffer == nullptr && f.transferBufferLength != 0) {
            void* mdl = const_cast<void*>(f.urb.Pointer(urb::kTransferBufferMdl));
            if (mdl != nullptr) f.transferBuffer = static_cast<const std::uint8_t*>(MdlSystemAddress(mdl));
        }
    }
    return f;
}

}  // namespace tenrec::driver
