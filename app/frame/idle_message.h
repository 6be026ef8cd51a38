#pragma once
// The text of the status bar's message pane when no menu item is highlighted.

#include <cstdint>
#include <string>

namespace tenrec::frame {

struct IdleMessageInput {
    bool monitoring = false;
    bool dataFileLoaded = false;
    std::uint8_t freeRun = 0;      // MonitorSettings::FreeRun
    std::uint8_t monitorMode = 0;  // MonitorSettings::MonitorMode
};

/// While monitoring "Monitoring now...", the run kind and the mode; six blanks with a data
/// file loaded; otherwise empty.
[[nodiscard]] std::string IdleMessageText(const IdleMessageInput& input);

}  // namespace tenrec::frame
