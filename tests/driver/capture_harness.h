#pragma once
// One device's capture state driven directly, without the I/O manager: control
// requests as blocks, URBs submitted and completed by hand.

#include <cstdint>
#include <vector>

#include "driver/monitor_requests.h"
#include "driver/monitor_state.h"
#include "driver/pipe_table.h"
#include "driver/urb_capture.h"
#include "protocol/control_codes.h"
#include "protocol/trigger_block.h"
#include "record_stream.h"
#include "urb_builder.h"

namespace tenrec::driver::test {

inline constexpr std::uint32_t kTestBufferSize = 2 * 1048576;

class CaptureHarness {
public:
    explicit CaptureHarness(std::uint32_t bufferSize = kTestBufferSize);
    ~CaptureHarness();

    /// Sends a buffered control request with `block` as input and output.
    ControlAnswer Control(std::uint32_t code, std::vector<std::uint8_t>& block);
    ControlAnswer Control(std::uint32_t code, std::vector<std::uint8_t>& block, std::uint32_t inputLength,
                          std::uint32_t outputLength);

    /// Start request with `options`; returns the result field.
    std::uint32_t Start(std::uint16_t options = protocol::START_OPTION_START);
    void Stop();
    void SetTrigger(const protocol::TriggerBlock& trigger);
    void SetSizeLimit(bool on, std::uint32_t limit);
    void SetMaxXferSize(std::uint32_t bytes);
    /// The status word of IOCTL_ZEB_MONITOR_STATUS (which clears the stop states once stopped).
    std::uint16_t StatusFlags();

    RequestContext* Submit(UrbBuilder& urb);
    void Complete(UrbBuilder& urb, RequestContext* context);
    /// Submits and completes at once.
    void RoundTrip(UrbBuilder& urb);

    /// The stored bytes, read out (and so consumed) through the buffer.
    std::vector<std::uint8_t> Drain();
    /// Drain() split into records; fails the test on a malformed stream.
    std::vector<ParsedRecord> Records();

    MonitorState state;
    PipeTable pipes;
    CaptureEffects effects;
};

}  // namespace tenrec::driver::test
