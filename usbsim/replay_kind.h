#pragma once
// The replay device kind: "replay:file=CAPTURE[,device=BUS.ADDR][,speed=realtime|max|FACTOR]".

#include <optional>
#include <string>
#include <string_view>

#include "usbsim/device_kinds.h"

namespace tenrec::usbsim {

/// The model and function driver re-enacting one device of the capture `file`; an empty kit
/// with `error` set when the options or the capture are not usable. What had to be made up
/// (descriptors the capture lacks) is told on stderr.
[[nodiscard]] DeviceKit MakeReplayKit(const PlugOptions& options, std::string& error);

/// "realtime" (1), "max" (0: no gaps) or a positive factor the captured gaps are divided by;
/// nullopt for anything else.
[[nodiscard]] std::optional<double> ParseReplaySpeed(std::string_view text);

}  // namespace tenrec::usbsim
