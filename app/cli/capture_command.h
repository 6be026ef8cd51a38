#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace tenrec::cli {

/// `capture --device N [--mode driver|app] [--free-run] [--buffer-mb MB] [--data-log-size BYTES]
/// [--trigger FILE] [--duration SECONDS] -o FILE.ZBu`: one monitoring run as the main window
/// runs it, then the capture saved to FILE. Exit 0 when a capture was saved, 1 when nothing
/// was captured, 2 on an error (usage errors included).
int RunCapture(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
