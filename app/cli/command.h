#pragma once
// The sub-commands of tenrec-cli: each is a function of its arguments and two streams, so
// tests run them without a process.

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace tenrec::cli {

/// Exit statuses shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;   // bad command line
inline constexpr int kExitFailed = 2;  // refused or unreadable input, or output that cannot be written

/// Runs a command with the arguments after its name; returns the exit status.
using CommandFn = int (*)(std::span<const std::string> args, std::ostream& out, std::ostream& err);

/// A command's text, defined beside the parser that reads its arguments (`kInfoCommand`, ...).
struct Command {
    std::string_view name;
    std::string_view usage;    // arguments after the name, e.g. "FILE.ZBu [--json]"
    std::string_view summary;  // one line for the command list
    CommandFn run;
};

/// Every command, in the order the help lists them.
[[nodiscard]] std::span<const Command> AllCommands() noexcept;

/// Runs the command line `args` (without the program name).
[[nodiscard]] int RunCli(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tenrec::cli
