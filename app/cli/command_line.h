#pragma once
// The command line of one sub-command, parsed by CLI11: every command answers --help from the
// same parser it reads its arguments with, and refuses a bad argument in one form with one exit
// status (kExitUsage):
//   tenrec-cli CMD: what is wrong
//   usage: tenrec-cli CMD USAGE
//   'tenrec-cli CMD --help' lists the options

#include <CLI/CLI.hpp>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/cli/command.h"

namespace tenrec::cli {

class CommandLine {
public:
    explicit CommandLine(const Command& command);

    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    /// The parser, for the command to declare its options and arguments on.
    [[nodiscard]] CLI::App& Parser() noexcept { return app_; }

    /// Lets every option declared so far be given again, the last value counting (as a dialog keeps
    /// its last entry); otherwise a repeated option is refused.
    void KeepLastValues();

    /// Parses `args`. Nothing when the command goes on; otherwise the exit status, after the help
    /// on `out` (--help, kExitOk) or the refusal on `err` (kExitUsage).
    [[nodiscard]] std::optional<int> Parse(std::span<const std::string> args, std::ostream& out,
                                           std::ostream& err);

    /// Refuses the command line for `problem` found after parsing, in the same form; kExitUsage.
    [[nodiscard]] int Refuse(std::string_view problem, std::ostream& err) const;

    /// The help text --help prints.
    [[nodiscard]] std::string Help() const;

private:
    const Command& command_;
    CLI::App app_;
};

/// Reads one argument's text into a value; nothing, with `problem` set, when it is not one.
template <typename T>
using ValueParser = std::function<std::optional<T>(std::string_view text, std::string& problem)>;

/// Adds option `name` whose value `parse` reads into `target`; its problem text is the refusal.
/// `valueName` names the value in the help (e.g. "N").
template <typename T>
CLI::Option* AddParsedOption(CLI::App& app, const std::string& name, std::optional<T>& target,
                             ValueParser<T> parse, const std::string& valueName,
                             const std::string& description) {
    CLI::Option* option = app.add_option_function<std::string>(
        name,
        [&target, parse = std::move(parse)](const std::string& text) {
            std::string problem;
            std::optional<T> value = parse(text, problem);
            if (!value) throw CLI::ValidationError(problem);
            target = std::move(value);
        },
        description);
    option->type_name(valueName);
    return option;
}

}  // namespace tenrec::cli
