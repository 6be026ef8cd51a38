/*
 * Hands RunCli every argument after the program name, or none when argc is 0, and returns its exit
 * status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/command.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return tenrec::cli::RunCli(args, std::cout, std::cerr);
}
