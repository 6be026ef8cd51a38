/*
 * Claims the single-instance mutex, returning it or a refusal message.
 */
#include "app/frame/startup_instance.h"

#include "app/frame/startup_messages.h"
#include "platform/win32/error_codes.h"

namespace tenrec::frame {

InstanceClaim ClaimSingleInstance(std::string_view name) {
    InstanceClaim claim;
    claim.mutex = win32::CreateMutex(true, name);
    if (!claim.mutex) {
        claim.refusal = CannotRunMessage();
        return claim;
    }
    // Checked right after creation: a successful create still reports an existing mutex through
    // the last error.
    if (win32::GetLastError() == win32::ERROR_ALREADY_EXISTS) {
        win32::CloseHandle(claim.mutex);
        claim.refusal = AlreadyRunningMessage();
    }
    return claim;
}

}  // namespace tenrec::frame
