#pragma once
// What the cell texts need beyond the row itself: the capture's URB layout and setup packet
// settings, and how times are shown.
#include <cstdint>

#include "app/decode/urb_layout.h"
#include "app/document/capture_info.h"
#include "protocol/system_time.h"

namespace tenrec::packet_list {

enum class TimeMode : std::uint8_t {
    Elapsed,  // seconds since the monitoring start (the default)
    Clock,    // time of day from the monitoring start time
};

struct ListTextContext {
    decode::UrbLayout layout = decode::UrbLayout::Bits64;
    bool inferSetupPacket = true;
    bool setupOnRequest = false;
    TimeMode timeMode = TimeMode::Elapsed;
    protocol::SystemTime monitorStart{};
};

/// The context of a capture as the document holds it.
[[nodiscard]] ListTextContext TextContextOf(const document::CaptureInfo& info, TimeMode timeMode) noexcept;

}  // namespace tenrec::packet_list
