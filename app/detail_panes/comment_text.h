#pragma once
// The capture comment between the editor and the file header: line breaks (CR LF in the
// file, LF in the editor), how many of the header's bytes it takes, and whether it can be
// stored as typed.
#include <cstddef>
#include <string>
#include <string_view>

namespace tenrec::detail_panes {

/// The header's comment field size in bytes.
inline constexpr std::size_t kCommentByteLimit = 1024;

/// The comment's text for a multi-line editor: CR LF (and a lone CR) become LF.
[[nodiscard]] std::u16string EditorTextFromComment(std::u16string_view comment);
/// The editor's text as the comment: every line break becomes CR LF.
[[nodiscard]] std::u16string CommentFromEditorText(std::u16string_view text);

/// Whether the comment spans more than one line (an in-place edit would lose its breaks).
[[nodiscard]] bool IsMultiLineComment(std::u16string_view comment) noexcept;

/// How the comment fits into the header.
struct CommentFit {
    std::size_t bytes = 0;         // bytes of the comment in the file's code page
    bool fits = true;              // bytes <= kCommentByteLimit
    bool allRepresentable = true;  // every character survives the code page
};
[[nodiscard]] CommentFit CheckComment(std::u16string_view comment);

/// The dialog's line under the text: bytes used of the limit.
[[nodiscard]] std::string CommentUsageText(const CommentFit& fit);
/// The warning before OK for a comment that would be cut or changed; empty when none is due.
[[nodiscard]] std::string CommentWarningText(const CommentFit& fit);

}  // namespace tenrec::detail_panes
