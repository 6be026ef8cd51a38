/*
 * Dispatches tenrec-cli: the first argument names a command from AllCommands, and the remaining
 * arguments go to its run function. With no arguments or an unknown name, it prints usage on the
 * error stream and returns kExitUsage. A help word prints the list on the output stream and
 * returns kExitOk.
 */
#include <ostream>

#include "app/cli/command.h"

namespace tenrec::cli {
namespace {

void PrintUsage(std::ostream& os) {
    os << "usage: tenrec-cli COMMAND [ARGS]\n\ncommands:\n";
    for (const Command& c : AllCommands()) {
        os << "  " << c.name << ' ' << c.usage << "\n      " << c.summary << '\n';
    }
}

}  // namespace

int RunCli(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        PrintUsage(err);
        return kExitUsage;
    }
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        // "help NAME" with an unknown NAME, or help with more than one argument, falls through to
        // the general list with kExitOk.
        if (args.size() == 2 && args[0] == "help") {
            // "help COMMAND" is "COMMAND --help".
            const std::string helpFlag = "--help";
            for (const Command& c : AllCommands()) {
                if (args[1] == c.name) return c.run(std::span(&helpFlag, 1), out, err);
            }
        }
        PrintUsage(out);
        return kExitOk;
    }
    for (const Command& c : AllCommands()) {
        if (args[0] == c.name) return c.run(args.subspan(1), out, err);
    }
    err << "tenrec-cli: unknown command '" << args[0] << "'\n";
    PrintUsage(err);
    return kExitUsage;
}

}  // namespace tenrec::cli
