#include "app/cli/command_line.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

namespace tenrec::cli {
namespace {

/// The help starts with the usage line the refusals print and the command's summary.
class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(const Command& command) : command_(command) {}

    std::string make_description(const CLI::App*) const override { return {}; }

    std::string make_usage(const CLI::App*, std::string) const override {
        return "usage: tenrec-cli " + std::string(command_.name) + ' ' + std::string(command_.usage) +
               "\n\n" + std::string(command_.summary) + "\n";
    }

private:
    const Command& command_;
};

/// The arguments no option or operand took, in the order given (CLI11's own text lists them last
/// first).
std::string ExtrasProblem(const std::vector<std::string>& extras) {
    std::string problem = extras.size() > 1 ? "The following arguments were not expected:"
                                            : "The following argument was not expected:";
    for (const std::string& extra : extras) problem += ' ' + extra;
    return problem;
}

}  // namespace

CommandLine::CommandLine(const Command& command)
    : command_(command), app_(std::string(command.summary), "tenrec-cli " + std::string(command.name)) {
    app_.formatter(std::make_shared<HelpFormatter>(command));
    app_.get_formatter()->column_width(28);
}

void CommandLine::KeepLastValues() {
    for (CLI::Option* option : app_.get_options()) {
        if (option != app_.get_help_ptr()) option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
}

std::optional<int> CommandLine::Parse(std::span<const std::string> args, std::ostream& out,
                                      std::ostream& err) {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app_.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << Help();
        return kExitOk;
    } catch (const CLI::RequiredError& e) {
        // An argument the command does not know says more than what it then missed.
        return Refuse(app_.remaining().empty() ? std::string(e.what()) : ExtrasProblem(app_.remaining()),
                      err);
    } catch (const CLI::ExtrasError&) {
        return Refuse(ExtrasProblem(app_.remaining()), err);
    } catch (const CLI::ParseError& e) {
        return Refuse(e.what(), err);
    }
    return std::nullopt;
}

int CommandLine::Refuse(std::string_view problem, std::ostream& err) const {
    err << "tenrec-cli " << command_.name << ": " << problem << "\nusage: tenrec-cli " << command_.name << ' '
        << command_.usage << "\n'tenrec-cli " << command_.name << " --help' lists the options\n";
    return kExitUsage;
}

std::string CommandLine::Help() const { return app_.help(); }

}  // namespace tenrec::cli
