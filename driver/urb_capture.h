#pragma once
// Capture of a URB at submission (request record "ZEB?") and at completion
// (completion record "ZEB!"). Both run at up to dispatch level on any processor,
// concurrently for the same device; the record lock keeps each record whole.

#include "driver/monitor_state.h"
#include "driver/pipe_table.h"
#include "protocol/capture_record.h"

namespace tenrec::driver {

/// Builds and writes the request record of `urb` while monitoring records. Returns the
/// record's header as the context that the completion needs (the caller hands it to
/// CaptureAtCompletion, which frees it), or null when nothing was recorded.
[[nodiscard]] protocol::PacketHeader* CaptureAtSubmission(MonitorState& state, const PipeTable& pipes,
                                                          const void* urb, CaptureEffects& effects) noexcept;

/// Learns pipes and identity from the completed `urb`, writes its completion record
/// while monitoring records, and frees `context`.
void CaptureAtCompletion(MonitorState& state, PipeTable& pipes, const void* urb, protocol::PacketHeader* context,
                         CaptureEffects& effects) noexcept;

}  // namespace tenrec::driver
