/*
 * Drives one device's MonitorState and PipeTable directly, with no I/O manager in between. Control
 * requests go to HandleMonitorRequest as buffered blocks that are read back from the same vector.
 * URBs go through CaptureAtSubmission and CaptureAtCompletion with one CaptureEffects kept in the
 * harness. Each helper builds a zeroed block and fills only the fields the tests use, at fixed
 * byte offsets. Drain and Records read the stored bytes out through the buffer, so they consume
 * them.
 */
#include "capture_harness.h"

#include <gtest/gtest.h>

#include <cstring>

#include "protocol/control_blocks.h"

namespace tenrec::driver::test {

using namespace protocol;

// Sets the transfer limit to the default before any request. A size of 0 leaves the buffer
// unallocated; any other size must be granted in full, or the test fails here.
CaptureHarness::CaptureHarness(std::uint32_t bufferSize) {
    state.logMaxXferSize.store(kDefaultLogMaxXferSize);
    if (bufferSize != 0) {
        EXPECT_EQ(state.buffer.Allocate(bufferSize, false), bufferSize);
    }
}

CaptureHarness::~CaptureHarness() = default;

// Uses the whole block as both input and output, so both lengths equal its size.
ControlAnswer CaptureHarness::Control(std::uint32_t code, std::vector<std::uint8_t>& block) {
    const auto n = static_cast<std::uint32_t>(block.size());
    return Control(code, block, n, n);
}

// Whatever the request writes back lands in block, and callers read it from there. The request
// must be handled, and a failure prints the code in hex.
ControlAnswer CaptureHarness::Control(std::uint32_t code, std::vector<std::uint8_t>& block,
                                      std::uint32_t inputLength, std::uint32_t outputLength) {
    ControlRequest r;
    r.code = code;
    r.systemBuffer = block;
    r.inputLength = inputLength;
    r.outputLength = outputLength;
    ControlAnswer a;
    EXPECT_TRUE(HandleMonitorRequest(state, r, a)) << std::hex << code;
    return a;
}

// Options go at offset 2. The result is read from offset 8 of the same block after the request
// returns.
std::uint32_t CaptureHarness::Start(std::uint16_t options) {
    std::vector<std::uint8_t> b(sizeof(StartBlock), 0);
    std::memcpy(b.data() + 2, &options, 2);
    Control(IOCTL_ZEB_START_MONITOR, b);
    std::uint32_t result;
    std::memcpy(&result, b.data() + 8, 4);
    return result;
}

void CaptureHarness::Stop() {
    std::vector<std::uint8_t> b(sizeof(StopBlock), 0);
    Control(IOCTL_ZEB_STOP_MONITOR, b);
}

void CaptureHarness::SetTrigger(const TriggerBlock& trigger) {
    std::vector<std::uint8_t> b(sizeof(AppTriggerBlock), 0);
    std::memcpy(b.data() + offsetof(AppTriggerBlock, trigger), &trigger, sizeof trigger);
    Control(IOCTL_ZEB_SET_APP_TRIGGER, b);
}

// The options word goes at offset 4 and the limit at offset 8. With on false, only the limit field
// is sent.
void CaptureHarness::SetSizeLimit(bool on, std::uint32_t limit) {
    std::vector<std::uint8_t> b(sizeof(AppMonitorBlock), 0);
    const std::uint32_t options = on ? APP_MONITOR_OPTION_SIZE_LIMIT : 0;
    std::memcpy(b.data() + 4, &options, 4);
    std::memcpy(b.data() + 8, &limit, 4);
    Control(IOCTL_ZEB_SET_APP_MONITOR, b);
}

// The byte count goes at offset 8; the rest of the block stays zero.
void CaptureHarness::SetMaxXferSize(std::uint32_t bytes) {
    std::vector<std::uint8_t> b(sizeof(SetMaxXferSizeBlock), 0);
    std::memcpy(b.data() + 8, &bytes, 4);
    Control(IOCTL_ZEB_SET_MAX_XFER_SIZE, b);
}

// Returns the 16-bit word at offset 2 of the status reply.
std::uint16_t CaptureHarness::StatusFlags() {
    std::vector<std::uint8_t> b(sizeof(MonitorStatus), 0);
    Control(IOCTL_ZEB_MONITOR_STATUS, b);
    std::uint16_t flags;
    std::memcpy(&flags, b.data() + 2, 2);
    return flags;
}

RequestContext* CaptureHarness::Submit(UrbBuilder& urb) {
    return CaptureAtSubmission(state, pipes, urb.Get(), effects);
}

// The stop flag is read after the capture, so a stop set during this completion ends the run at
// once.
void CaptureHarness::Complete(UrbBuilder& urb, RequestContext* context) {
    CaptureAtCompletion(state, pipes, urb.Get(), context, effects);
    // As the completion routine does: a reached stop condition ends the run.
    if (state.running.load() && state.stop.load()) state.running.store(false);
}

void CaptureHarness::RoundTrip(UrbBuilder& urb) { Complete(urb, Submit(urb)); }

// Read is called only when something is stored, so an empty buffer yields an empty vector without
// a read.
std::vector<std::uint8_t> CaptureHarness::Drain() {
    std::vector<std::uint8_t> bytes(state.buffer.Stored());
    if (!bytes.empty()) {
        EXPECT_TRUE(state.buffer.Read(bytes));
    }
    return bytes;
}

// Any parse error string fails the test, but the records parsed so far are still returned.
std::vector<ParsedRecord> CaptureHarness::Records() {
    std::string error;
    auto records = ParseRecords(Drain(), &error);
    EXPECT_EQ(error, "");
    return records;
}

}  // namespace tenrec::driver::test
