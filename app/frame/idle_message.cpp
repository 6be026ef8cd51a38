/*
 * Composes the status bar's idle text from the monitoring flag, the run kind and the monitor mode.
 */
#include "app/frame/idle_message.h"

#include "app/document/settings_record.h"

namespace tenrec::frame {

std::string IdleMessageText(const IdleMessageInput& input) {
    if (!input.monitoring) return input.dataFileLoaded ? std::string(6, ' ') : std::string();
    std::string text = "Monitoring now...    ";
    // A freeRun other than 1 reads as one shot, and a mode matching neither constant adds no tag.
    text += input.freeRun == 1 ? "<free run>  " : "<one shot>  ";
    if (input.monitorMode == document::kMonitorModeDriver) text += "[Driver Monitor mode]";
    if (input.monitorMode == document::kMonitorModeApplication) text += "[App Monitor mode]";
    return text;
}

}  // namespace tenrec::frame
