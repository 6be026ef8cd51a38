/*
 * Records each URB as it is submitted and returns a RequestContext holding its header and run
 * number, for the completion side to pair with; null means nothing was recorded and nothing pairs.
 * Only OUT transfers carry data in a request record. The trigger is tested before the lock. The
 * sequence number, time stamp and buffer write happen together under recordLock, so all three
 * belong to one run. A failed context allocation records nothing and sets the memory error.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "driver/pool.h"
#include "driver/record_writer.h"
#include "driver/setup_packet.h"
#include "driver/trigger_eval.h"
#include "driver/urb_capture.h"
#include "driver/urb_facts.h"
#include "driver/urb_properties.h"

namespace tenrec::driver {
namespace {

// Only functions whose direction comes from the transfer flags, and that have a buffer, get a
// direction. An OUT flag on an endpoint address with bit 0x80 set becomes InByEndpoint. That case
// records no data and sets no direction flag at submission.
Direction SubmissionDirection(const UrbFacts& f) noexcept {
    if ((f.properties & kUrbDirectionByFlags) == 0 || f.transferBufferLength == 0) return Direction::None;
    if (f.DirectionIn()) return Direction::In;
    if (f.pipeKnown && (f.pipe.endpointAddress & 0x80) != 0) return Direction::InByEndpoint;
    return Direction::Out;
}

std::uint16_t SetupFlags(SetupKind kind) noexcept {
    switch (kind) {
        case SetupKind::None:
            return 0;
        case SetupKind::Derived:
            return protocol::RECORD_SETUP | protocol::RECORD_SETUP_DERIVED;
        case SetupKind::Real:
            return protocol::RECORD_SETUP;
    }
    // Reached only by a value outside the three kinds.
    return 0;
}

}  // namespace

RequestContext* CaptureAtSubmission(MonitorState& state, const PipeTable& pipes, const void* urb,
                                    CaptureEffects& effects) noexcept {
    // While not recording, the URB is not even examined and no context is made.
    if (urb == nullptr || !state.Recording()) return nullptr;

    const UrbFacts f = ExamineUrb(urb, pipes);
    const Direction direction = SubmissionDirection(f);
    std::uint32_t dataLength = 0;
    // Only OUT data exists at submission, and it is capped. For example, a 2048-byte OUT with a
    // limit of 512 records 512 bytes.
    if (direction == Direction::Out && f.transferBuffer != nullptr) {
        dataLength = std::min(f.transferBufferLength, state.logMaxXferSize.load(std::memory_order_relaxed));
    }
    const std::span<const std::uint8_t> data = f.Data(dataLength);
    const std::uint32_t urbLength = f.urb.Length();
    const std::uint32_t recordSize = RecordSizeOf(urbLength, dataLength);
    const SetupPacket setup = SubmissionSetupPacket(f.urb, f.EndpointOrUnknown());

    bool fired = false;
    if (state.TriggerOn()) {
        if (state.TriggerDetected()) {
            state.CheckPostTrigger(recordSize, effects);
        } else {
            const protocol::TriggerBlock trigger = state.TriggerSnapshot();
            TriggerInput in;
            in.phase = Phase::Submission;
            in.function = f.urb.Function();
            in.direction = direction;
            in.pipeKnown = f.pipeKnown;
            in.endpointAddress = f.pipe.endpointAddress;
            in.setup = setup;
            in.transferBufferLength = f.transferBufferLength;
            in.data = data;
            fired = trigger.TrgDetected == 0 && TriggerFires(trigger, in);
        }
    }
    // Rechecked because recording may have stopped since the first check; then no context is
    // allocated.
    if (!state.Recording()) return nullptr;

    void* memory = AllocateNonPaged(sizeof(RequestContext));
    if (memory == nullptr) {
        state.SetMemoryError();
        return nullptr;
    }
    // Constructed in place in pool memory and later released with FreePool, here or at completion,
    // never deleted.
    auto* context = ::new (memory) RequestContext{};
    protocol::PacketHeader* header = &context->header;
    std::uint16_t flags = protocol::kRequestBaseFlags | SetupFlags(setup.kind);
    if (f.pipeKnown) flags |= protocol::RECORD_PIPE_KNOWN;
    if (fired) flags |= protocol::RECORD_TRIGGER;
    // A submission never sets DIR_IN; the IN side is marked only on the completion record.
    if (f.transferBufferLength != 0 && direction == Direction::Out) flags |= protocol::RECORD_DIR_OUT;

    header->Signature = protocol::kRequestSignature;
    header->RecordSize = recordSize;
    header->Flags = flags;
    header->EndpointAddress = f.pipeKnown ? f.pipe.endpointAddress : 0;
    header->PipeType = f.pipeKnown ? f.pipe.pipeType : 0;
    header->ConfigValue = SelectedConfigurationValue(f.urb);
    header->TransferBufferLength = f.transferBufferLength;
    header->DataOffset =
        dataLength != 0 ? static_cast<std::uint32_t>(protocol::kPacketHeaderSize) + urbLength : 0;
    header->DataLength = dataLength;
    header->UrbSignature = protocol::kUrbSignature;

    bool numbered = false;
    {
        SpinLockGuard guard(state.recordLock);
        if (state.Recording()) {
            // Numbered and stamped under the lock a start takes to begin a run, so number and
            // time base always belong to the run that records them.
            header->SequenceNo = state.NextSequenceNo();
            header->TimeStamp = state.TimeStampNow();
            // The run is kept so that the completion can tell whether this number belongs to the
            // run it completes in.
            context->run = state.Run();
            const RecordWrite written =
                WriteRecordPieces(state.buffer, *header, {f.urb.Bytes(), urbLength}, data);
            state.EndRecord(RecordKind::Request, written, fired, effects);
            numbered = true;
        }
    }
    if (numbered) return context;
    // A stop, or a start that has begun a run but not yet its recording, came in between:
    // nothing was recorded, so the completion must not pair with anything.
    FreePool(context);
    return nullptr;
}

}  // namespace tenrec::driver
