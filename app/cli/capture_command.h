#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "app/cli/command.h"

namespace tenrec::cli {

/// Its name, usage line and summary, declared with its parser.
extern const Command kCaptureCommand;

/// `capture --device N [--mode driver|app] [--free-run] [--buffer-mb MB] [--data-log-size BYTES]
/// [--trigger FILE] [--duration SECONDS] -o FILE.ZBu`: one monitoring run as the main window
/// runs it, then the capture saved to FILE. Exit 0 when a capture was saved, 1 when nothing
/// was captured or on a usage error, 2 on any other error.
int RunCapture(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
