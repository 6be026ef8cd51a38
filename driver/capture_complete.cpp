/*
 * Records each URB as it completes and pairs it with the request record made at submission,
 * through the RequestContext that submission returned. The context is freed on every path. Only a
 * context numbered in the current run lends its sequence number, and the completion carries data
 * only when the request record did not. The direction comes from the URB's function properties,
 * the trigger is tested before the record lock, and the record is written under recordLock, where
 * a run change since the start strips pairing, data and trigger. Device learning runs even while
 * nothing is recorded.
 */
#include <algorithm>

#include "driver/device_learning.h"
#include "driver/pool.h"
#include "driver/record_writer.h"
#include "driver/setup_packet.h"
#include "driver/trigger_eval.h"
#include "driver/urb_capture.h"
#include "driver/urb_facts.h"
#include "driver/urb_properties.h"

namespace tenrec::driver {
namespace {

// The endpoint is not used here. A URB with no buffer length has no direction. Otherwise the
// transfer flags decide for functions marked by kUrbDirectionByFlags, then fixed In or Out
// properties, and None for the rest. InByEndpoint is never returned.
Direction CompletionDirection(const UrbFacts& f) noexcept {
    if (f.transferBufferLength == 0) return Direction::None;
    // The endpoint is not consulted here: the flags, or the function itself, decide.
    if ((f.properties & kUrbDirectionByFlags) != 0) return f.DirectionIn() ? Direction::In : Direction::Out;
    if ((f.properties & kUrbAlwaysIn) != 0) return Direction::In;
    if ((f.properties & kUrbAlwaysOut) != 0) return Direction::Out;
    return Direction::None;
}

// InByEndpoint maps to DIR_IN like In, although CompletionDirection never yields it. A derived
// setup packet sets both SETUP bits, and a real one only RECORD_SETUP.
std::uint16_t CompletionFlags(const UrbFacts& f, Direction direction, SetupKind kind, bool fired) noexcept {
    std::uint16_t flags = protocol::kCompletionBaseFlags;
    if (f.pipeKnown) flags |= protocol::RECORD_PIPE_KNOWN;
    if (fired) flags |= protocol::RECORD_TRIGGER;
    switch (kind) {
        case SetupKind::None:
            break;
        case SetupKind::Derived:
            flags |= protocol::RECORD_SETUP | protocol::RECORD_SETUP_DERIVED;
            break;
        case SetupKind::Real:
            flags |= protocol::RECORD_SETUP;
            break;
    }
    switch (direction) {
        case Direction::None:
            break;
        case Direction::In:
        case Direction::InByEndpoint:
            flags |= protocol::RECORD_DIR_IN;
            break;
        case Direction::Out:
            flags |= protocol::RECORD_DIR_OUT;
            break;
    }
    return flags;
}

}  // namespace

void CaptureAtCompletion(MonitorState& state, PipeTable& pipes, const void* urb, RequestContext* context,
                         CaptureEffects& effects) noexcept {
    // Even with no URB to record, the context is released so that it does not leak.
    if (urb == nullptr) {
        FreePool(context);
        return;
    }
    // The request pairs only when it was numbered in the run recording now. A URB that stays
    // pending across runs (an interrupt read) completes as one whose request was not recorded:
    // its number belongs to an earlier run and may be taken by another request of this one.
    const std::uint32_t run = state.Run();
    const bool paired = context != nullptr && context->run == run;
    const std::uint32_t sequenceNo = paired ? context->header.SequenceNo : 0;
    // A request record with data (an OUT transfer) already holds the bytes, so the completion does
    // not copy them again.
    const bool dataRecorded = paired && context->header.DataLength != 0;
    // Freed here because every needed field has been copied out, and each later return would
    // otherwise have to free it.
    FreePool(context);

    const UrbFacts f = ExamineUrb(urb, pipes);
    const Direction direction = CompletionDirection(f);

    std::uint32_t dataLength = 0;
    // Data is taken only for a paired completion whose request carried none, capped at
    // logMaxXferSize. For example, a paired 4096-byte IN read with a limit of 1024 records 1024
    // bytes, while an unpaired completion records the URB alone.
    if (state.Recording() && f.transferBufferLength != 0 && paired && !dataRecorded &&
        f.transferBuffer != nullptr) {
        dataLength = std::min(f.transferBufferLength, state.logMaxXferSize.load(std::memory_order_relaxed));
    }
    const std::uint32_t urbLength = f.urb.Length();
    const std::uint32_t recordSize = RecordSizeOf(urbLength, dataLength);

    // Once a trigger has been detected, post-trigger handling is given the size this record will
    // have, before it is built or written.
    if (state.Recording() && state.TriggerOn() && state.TriggerDetected()) {
        state.CheckPostTrigger(recordSize, effects);
    }
    LearnFromCompletion(f, direction, pipes, state.identity);
    if (!state.Recording()) return;

    const SetupPacket setup = CompletionSetupPacket(f.urb, f.EndpointOrUnknown());
    std::span<const std::uint8_t> data = f.Data(dataLength);
    const std::uint64_t timeStamp = state.TimeStampNow();
    bool fired = false;
    // The trigger is tested only until detected. The copy's TrgDetected check stops a second
    // firing when a detection lands after the check above.
    if (state.TriggerOn() && !state.TriggerDetected()) {
        const protocol::TriggerBlock trigger = state.TriggerSnapshot();
        TriggerInput in;
        in.phase = Phase::Completion;
        in.function = f.urb.Function();
        in.usbdStatus = f.urb.Status();
        in.direction = direction;
        in.pipeKnown = f.pipeKnown;
        in.endpointAddress = f.pipe.endpointAddress;
        in.setup = setup;
        in.transferBufferLength = f.transferBufferLength;
        in.data = data;
        fired = trigger.TrgDetected == 0 && TriggerFires(trigger, in);
    }

    protocol::PacketHeader header;
    header.Signature = protocol::kCompletionSignature;
    header.RecordSize = recordSize;
    header.SequenceNo = sequenceNo;
    header.Flags = CompletionFlags(f, direction, setup.kind, fired);
    header.EndpointAddress = f.pipeKnown ? f.pipe.endpointAddress : 0;
    header.PipeType = f.pipeKnown ? f.pipe.pipeType : 0;
    header.ConfigValue = SelectedConfigurationValue(f.urb);
    header.TimeStamp = timeStamp;
    header.TransferBufferLength = f.transferBufferLength;
    // Data follows the header and the URB copy, so its offset is kPacketHeaderSize plus urbLength;
    // with no data the offset is 0.
    header.DataOffset =
        dataLength != 0 ? static_cast<std::uint32_t>(protocol::kPacketHeaderSize) + urbLength : 0;
    header.DataLength = dataLength;
    header.UrbSignature = protocol::kUrbSignature;

    SpinLockGuard guard(state.recordLock);
    if (!state.Recording()) return;
    if (state.Run() != run) {
        // A run began while this record was built: its request, time base and trigger state
        // were those of the run before, so it goes into this one as an unpaired completion.
        header.SequenceNo = 0;
        // The size is recomputed without data so that RecordSize agrees with the DataLength of 0
        // set below.
        header.RecordSize = RecordSizeOf(urbLength, 0);
        header.DataOffset = 0;
        header.DataLength = 0;
        // The time is retaken under the lock so that it is measured against the new run's time
        // base.
        header.TimeStamp = state.TimeStampNow();
        header.Flags = static_cast<std::uint16_t>(header.Flags & ~protocol::RECORD_TRIGGER);
        data = {};
        fired = false;
    }
    const RecordWrite written = WriteRecordPieces(state.buffer, header, {f.urb.Bytes(), urbLength}, data);
    // EndRecord receives the outcome of the piecewise write, together with whether this record
    // fired the trigger.
    state.EndRecord(RecordKind::Completion, written, fired, effects);
}

}  // namespace tenrec::driver
