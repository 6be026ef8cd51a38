#pragma once
// The commands' side of the output guard: a target that is one of the command's inputs is
// refused before anything is touched, and a whole file is written beside its target and put
// in its place only when complete. Each refusal or failure is one line on the error stream.

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/document/output_guard.h"

namespace tenrec::cli {

/// Writes "tenrec-cli COMMAND: REASON" and returns true when `target` is the same file as one
/// of `inputs`.
[[nodiscard]] bool RefuseTarget(std::string_view command, const std::string& target,
                                std::span<const document::ProtectedFile> inputs, std::ostream& err);

/// Refuses `target` as RefuseTarget does, else prepares writing it beside itself; nothing after
/// a line that says why.
[[nodiscard]] std::optional<document::ReplacingFile> PrepareOutput(
    std::string_view command, const std::string& target, std::span<const document::ProtectedFile> inputs,
    std::ostream& err);

/// Puts the written file in place of its target; false after a line that says why (the target
/// is then as it was).
[[nodiscard]] bool CommitOutput(std::string_view command, document::ReplacingFile& file, std::ostream& err);

/// `text` with the temporary file's path replaced by its target's, for messages written by
/// code that only saw the temporary file.
[[nodiscard]] std::string NameTarget(std::string text, const document::ReplacingFile& file);

/// Why `target` cannot be created ("cannot create OUT: REASON"); nothing when it can.
[[nodiscard]] std::optional<std::string> OutputCreateProblem(const std::string& target);

}  // namespace tenrec::cli
