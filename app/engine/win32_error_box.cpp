/*
 * Turns a Win32 error code into the engine's standard error box, and shows that box for the
 * thread's last error.
 */
#include "app/engine/win32_error_box.h"

#include <string>

#include "app/common/error_message_text.h"
#include "platform/win32/error_codes.h"

namespace tenrec::engine {

document::UserMessage Win32ErrorBox(std::string_view prefix, std::uint32_t code) {
    return {common::Win32ErrorBoxText(prefix, code), document::MessageIcon::None,
            document::MessageButtons::Ok, std::string(common::kErrorBoxTitle)};
}

void ShowLastWin32Error(document::DocumentSink& sink, std::string_view prefix) {
    // The last error belongs to the calling thread, so this must run on the thread whose call
    // failed.
    sink.ShowMessage(Win32ErrorBox(prefix, win32::GetLastError()));
}

}  // namespace tenrec::engine
