#include "app/monitoring/monitor_done_report.h"

#include "app/engine/monitor_status.h"
#include "app/engine/run_messages.h"

namespace tenrec::monitoring {
namespace {

// The overrun statuses as the report tells them apart (all of their bits set).
constexpr std::uint32_t kDriverOverrunBits = 0x80001202;
constexpr std::uint32_t kAppOverrunBits = 0x80001102;

bool HasAll(std::uint32_t status, std::uint32_t bits) noexcept { return (status & bits) == bits; }

}  // namespace

std::optional<document::UserMessage> MonitorDoneReport(std::uint32_t status) {
    std::optional<document::UserMessage> message = engine::MonitorDoneMessage(status);
    if (message && (status & engine::kStatusDeviceRemoved) == 0 &&
        (HasAll(status, kDriverOverrunBits) || HasAll(status, kAppOverrunBits))) {
        message->systemModal = true;
    }
    return message;
}

}  // namespace tenrec::monitoring
