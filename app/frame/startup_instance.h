#pragma once
// Only one `tenrec` runs at a time: the first start holds the named mutex "Tenrec".

#include <optional>
#include <string_view>

#include "app/document/document_sink.h"
#include "platform/win32/named_mutex.h"

namespace tenrec::frame {

inline constexpr std::string_view kInstanceMutexName = "Tenrec";

/// The mutex this start holds for the program's life, or the message that ends it.
struct InstanceClaim {
    win32::NamedMutex mutex;                       // valid only when the start may go on
    std::optional<document::UserMessage> refusal;  // 116 or 118
};

/// Creates the named mutex, initially owned. Refused with message 118 when it already existed
/// (its handle is closed again), with 116 when it cannot be created.
[[nodiscard]] InstanceClaim ClaimSingleInstance(std::string_view name = kInstanceMutexName);

}  // namespace tenrec::frame
