#pragma once
// Whether the selected record is a Bulk-Only command or status wrapper, for the command that
// jumps from one to the other.

#include <cstdint>
#include <span>

#include "app/document/capture_info.h"
#include "app/frame/command_state.h"

namespace tenrec::frame {

/// Cbw or Csw when `record` is that wrapper of a Bulk-Only device `info` describes; None
/// for any other record, an empty one, or another device.
[[nodiscard]] SelectedWrapper WrapperOf(std::span<const std::uint8_t> record,
                                        const document::CaptureInfo& info) noexcept;

/// Whether `info` describes a mass-storage device with the Bulk-Only transport.
[[nodiscard]] bool IsBulkOnlyCapture(const document::CaptureInfo& info) noexcept;

}  // namespace tenrec::frame
