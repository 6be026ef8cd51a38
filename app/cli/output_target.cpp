/*
 * Puts the output guard's refusals and failures into the commands' error format, one line each,
 * starting "tenrec-cli COMMAND: ". PrepareOutput refuses a target that is one of the inputs before
 * anything is created, then begins a ReplacingFile that writes beside the target. The caller
 * writes through it and then calls CommitOutput, which puts the file in place or leaves the target
 * untouched. NameTarget rewrites messages that mention the temporary path.
 */
#include "app/cli/output_target.h"

#include <ostream>

namespace tenrec::cli {
namespace {

std::string CannotCreate(const std::string& target, const std::error_code& error) {
    return "cannot create " + target + ": " + error.message();
}

}  // namespace

bool RefuseTarget(std::string_view command, const std::string& target,
                  std::span<const document::ProtectedFile> inputs, std::ostream& err) {
    const std::optional<std::string> refusal = document::RefuseOutputTarget(target, inputs);
    if (!refusal) return false;
    err << "tenrec-cli " << command << ": " << *refusal << '\n';
    return true;
}

std::optional<document::ReplacingFile> PrepareOutput(std::string_view command, const std::string& target,
                                                     std::span<const document::ProtectedFile> inputs,
                                                     std::ostream& err) {
    // The refusal comes before Begin, so a refused target never gets a file created beside it.
    if (RefuseTarget(command, target, inputs, err)) return std::nullopt;
    std::error_code error;
    std::optional<document::ReplacingFile> file = document::ReplacingFile::Begin(target, error);
    // After this line the empty optional is returned, so callers stop without writing anything
    // more.
    if (!file) err << "tenrec-cli " << command << ": " << CannotCreate(target, error) << '\n';
    return file;
}

bool CommitOutput(std::string_view command, document::ReplacingFile& file, std::ostream& err) {
    const std::error_code error = file.Commit();
    if (!error) return true;
    err << "tenrec-cli " << command << ": cannot put the written file in place of " << file.Target().string()
        << ": " << error.message() << "; " << file.Target().string() << " is as it was\n";
    return false;
}

std::string NameTarget(std::string text, const document::ReplacingFile& file) {
    const std::string temporary = file.WritePath().string();
    const std::string target = file.Target().string();
    // When the write path is the target itself, no message needs rewriting.
    if (temporary == target) return text;
    for (std::size_t at = text.find(temporary); at != std::string::npos;
         at = text.find(temporary, at + target.size())) {
        text.replace(at, temporary.size(), target);
    }
    return text;
}

std::optional<std::string> OutputCreateProblem(const std::string& target) {
    // An empty error code from CheckOutputCreatable means the target can be created.
    const std::error_code error = document::CheckOutputCreatable(target);
    if (!error) return std::nullopt;
    return CannotCreate(target, error);
}

}  // namespace tenrec::cli
