#include <array>

#include "app/cli/command.h"
#include "app/cli/demo_command.h"
#include "app/cli/info_command.h"

namespace tenrec::cli {

std::span<const Command> AllCommands() noexcept {
    static constexpr std::array kCommands{
        Command{"info", "FILE.ZBu [--json]",
                "show the header fields and the number of valid records of a capture", &RunInfo},
        Command{"demo", "-o OUT.ZBu", "write a small demo capture", &RunDemo},
    };
    return kCommands;
}

}  // namespace tenrec::cli
