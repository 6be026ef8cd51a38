#pragma once
// Capture of a URB at submission (request record "ZEB?") and at completion
// (completion record "ZEB!"). Both run at up to dispatch level on any processor,
// concurrently for the same device; the record lock keeps each record whole.

#include <cstdint>

#include "driver/monitor_state.h"
#include "driver/pipe_table.h"
#include "protocol/capture_record.h"

namespace tenrec::driver {

/// What a request record leaves for the completion of its URB: the record's header and
/// the monitoring run it was numbered in. Non-paged pool; CaptureAtCompletion frees it.
struct RequestContext {
    protocol::PacketHeader header;
    std::uint32_t run;
};

/// Builds and writes the request record of `urb` while monitoring records. Returns the
/// context that the completion needs (the caller hands it to CaptureAtCompletion, which
/// frees it), or null when nothing was recorded.
[[nodiscard]] RequestContext* CaptureAtSubmission(MonitorState& state, const PipeTable& pipes,
                                                  const void* urb, CaptureEffects& effects) noexcept;

/// Learns pipes and identity from the completed `urb`, writes its completion record
/// while monitoring records, and frees `context`. The completion carries the request's
/// SequenceNo only when the request was numbered in the run that records now; a URB
/// that stayed pending across runs completes as one whose request was not recorded.
void CaptureAtCompletion(MonitorState& state, PipeTable& pipes, const void* urb, RequestContext* context,
                         CaptureEffects& effects) noexcept;

}  // namespace tenrec::driver
