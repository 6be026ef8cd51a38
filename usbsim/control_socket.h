#pragma once
// usbsim's own control socket ("usbsim.ctl" in the device directory), served with the
// control-device transport so that the same peer credential check applies. One request
// carries one command as its words separated by newlines; the reply's output is the
// answer text, starting with "ok" or "error: ".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/devio/devio.h"
#include "usbsim/host.h"

namespace tenrec::usbsim {

inline constexpr std::uint32_t kControlCommandCode = 0x55534D01;
inline constexpr std::uint32_t kControlReplyLimit = 1u << 20;

/// Serves `host` at `<device directory>/usbsim.ctl`; nullptr with `error` on failure.
[[nodiscard]] std::unique_ptr<devio::Server> ServeControlSocket(Host& host,
                                                                const std::filesystem::path& directory,
                                                                std::string& error);

/// Runs one command on `host`: "plug SPEC", "unplug ID", "surprise-remove ID", "list",
/// "workload ID start|stop|rate=N". The answer text.
[[nodiscard]] std::string RunCommand(Host& host, const std::vector<std::string>& words);

/// Describes a device as one line: "device ID KIND VAVARUZODn" or, as JSON, an object.
[[nodiscard]] std::string DescribeDevice(const DeviceInfo& info, const std::filesystem::path& directory,
                                         bool json);

/// Sends `words` to the usbsim serving `directory`; false with `error` when it cannot be reached.
[[nodiscard]] bool SendCommand(const std::filesystem::path& directory, const std::vector<std::string>& words,
                               std::string& answer, std::string& error);

}  // namespace tenrec::usbsim
