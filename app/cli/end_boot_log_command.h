#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "app/cli/command.h"

namespace tenrec::cli {

/// Its name, usage line and summary, declared with its parser.
extern const Command kEndBootLogCommand;

/// `end-boot-log --device N -o FILE.ZBu`: ends logging from the connection of device N and
/// saves its log to FILE. Exit 0 when the log was saved, 1 when it was empty or on a usage
/// error, 2 on any other error (a device that does not log from its connection included).
int RunEndBootLog(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
