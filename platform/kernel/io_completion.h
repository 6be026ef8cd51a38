#pragma once
// Internal: what the I/O manager does with an IRP whose completion has run past
// its top stack location.

#include "platform/kernel/irp.h"

namespace tenrec::kernel {

/// For an IRP the I/O manager built: copies buffered output to UserBuffer (unless the status
/// is an error), frees its system buffer and MDLs, fills UserIosb, frees the IRP and signals
/// UserEvent. Any other IRP here is a driver fault (its owner had to stop the completion with
/// STATUS_MORE_PROCESSING_REQUIRED): bug check.
void FinishCompletedIrp(PIRP irp) noexcept;

}  // namespace tenrec::kernel
