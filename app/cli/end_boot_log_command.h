#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace tenrec::cli {

/// `end-boot-log --device N -o FILE.ZBu`: ends logging from the connection of device N and
/// saves its log to FILE. Exit 0 when the log was saved, 1 when it was empty, 2 on an error
/// (usage errors and a device that does not log from its connection included).
int RunEndBootLog(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
