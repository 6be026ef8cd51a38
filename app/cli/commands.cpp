#include <array>

#include "app/cli/command.h"
#include "app/cli/demo_command.h"
#include "app/cli/index_command.h"
#include "app/cli/info_command.h"

namespace tenrec::cli {

std::span<const Command> AllCommands() noexcept {
    static constexpr std::array kCommands{
        Command{"info", "FILE.ZBu [--json]",
                "show the header fields, the valid records and what the analysis lists", &RunInfo},
        Command{"index", "FILE.ZBu [--dump]",
                "analyse a capture as opening it does; --dump prints every listed row", &RunIndex},
        Command{"demo", "-o OUT.ZBu", "write a small demo capture", &RunDemo},
    };
    return kCommands;
}

}  // namespace tenrec::cli
