/*
 * Converts the capture comment between its stored form, with CR LF breaks, and the editor's LF
 * form. It also measures the comment in the file's code page. CheckComment round-trips the text
 * through the ANSI conversion to count bytes and to detect characters that would change. The usage
 * and warning texts are formatted from that result.
 */
#include "app/detail_panes/comment_text.h"

#include <optional>

#include "app/detail_panes/pane_text.h"
#include "app/document/ansi_code_page.h"

namespace tenrec::detail_panes {

std::u16string EditorTextFromComment(std::u16string_view comment) {
    std::u16string out;
    out.reserve(comment.size());
    for (std::size_t i = 0; i < comment.size(); ++i) {
        const char16_t c = comment[i];
        if (c == u'\r') {
            out.push_back(u'\n');
            // A CR followed by LF is consumed as one break. A lone CR also becomes LF, and a lone
            // LF is copied as is.
            if (i + 1 < comment.size() && comment[i + 1] == u'\n') ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::u16string CommentFromEditorText(std::u16string_view text) {
    // Normalizing first keeps an existing CR LF from turning into CR CR LF: "a\r\nb" becomes
    // "a\nb" and then "a\r\nb" again.
    const std::u16string lf = EditorTextFromComment(text);
    std::u16string out;
    out.reserve(lf.size() + 16);
    for (const char16_t c : lf) {
        if (c == u'\n') out.push_back(u'\r');
        out.push_back(c);
    }
    return out;
}

bool IsMultiLineComment(std::u16string_view comment) noexcept {
    return comment.find_first_of(u"\r\n") != std::u16string_view::npos;
}

CommentFit CheckComment(std::u16string_view comment) {
    CommentFit fit;
    const std::string ansi = document::Utf16ToAnsi(comment);
    fit.bytes = ansi.size();
    fit.fits = fit.bytes <= kCommentByteLimit;
    const std::optional<std::u16string> back =
        document::AnsiToUtf16({reinterpret_cast<const std::uint8_t*>(ansi.data()), ansi.size()});
    // A failed decoding, or any character that comes back different, marks the comment as not all
    // representable.
    fit.allRepresentable = back && *back == comment;
    return fit;
}

std::string CommentUsageText(const CommentFit& fit) {
    return Format("%zu / %zu バイト", fit.bytes, kCommentByteLimit);
}

std::string CommentWarningText(const CommentFit& fit) {
    std::string text;
    if (!fit.fits) {
        text += Format("コメントは %zu バイトあり、保存すると %zu バイトを超える部分が失われます。\n",
                       fit.bytes, kCommentByteLimit);
    }
    if (!fit.allRepresentable)
        text += "保存できない文字が含まれています。それらは '?' として保存されます。\n";
    // The closing question is added only after at least one warning, so a comment that fits and
    // converts cleanly yields an empty string.
    if (!text.empty()) text += "このまま確定しますか？";
    return text;
}

}  // namespace tenrec::detail_panes
