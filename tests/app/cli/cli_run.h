#pragma once
// tenrec-cli run in process, with what it printed on each stream.

#include <sstream>
#include <string>
#include <vector>

#include "app/cli/command.h"

namespace tenrec::cli {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

inline CliRun Cli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCli(args, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace tenrec::cli
