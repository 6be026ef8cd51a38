/*
 * Checks two things. The first is how comments convert between their stored form, with CR LF line
 * breaks, and editor text, with a lone LF. The second is the byte budget a comment is held to: its
 * size in bytes, whether that fits in 1024 bytes, whether every character can be encoded, and the
 * warning and usage texts built from that result.
 */
#include "app/detail_panes/comment_text.h"

#include <gtest/gtest.h>

namespace tenrec::detail_panes {
namespace {

TEST(CommentText, LineBreaksRoundTrip) {
    // Each break form, CR LF, a lone CR and a lone LF, becomes one LF for the editor.
    EXPECT_EQ(EditorTextFromComment(u"a\r\nb\rc\nd"), u"a\nb\nc\nd");
    EXPECT_EQ(CommentFromEditorText(u"a\nb"), u"a\r\nb");
    // Text that already holds CR LF is left as it is rather than turned into CR CR LF.
    EXPECT_EQ(CommentFromEditorText(u"a\r\nb"), u"a\r\nb");
    const std::u16string stored = u"一行目\r\n二行目\r\n";
    // The round trip gives back the stored text exactly, including its trailing break.
    EXPECT_EQ(CommentFromEditorText(EditorTextFromComment(stored)), stored);
    EXPECT_TRUE(IsMultiLineComment(stored));
    EXPECT_FALSE(IsMultiLineComment(u"one line"));
}

TEST(CommentText, FitAndRepresentable) {
    // Each of these three characters counts two bytes, giving 6; ASCII letters count one, as the
    // 1024-'a' case shows.
    CommentFit fit = CheckComment(u"日本語");
    EXPECT_EQ(fit.bytes, 6u);
    EXPECT_TRUE(fit.fits);
    EXPECT_TRUE(fit.allRepresentable);
    EXPECT_TRUE(CommentWarningText(fit).empty());
    EXPECT_EQ(CommentUsageText(fit), "6 / 1024 バイト");

    // The limit is inclusive: exactly 1024 bytes still fits, while 513 two-byte characters make
    // 1026 and do not.
    fit = CheckComment(std::u16string(1024, u'a'));
    EXPECT_TRUE(fit.fits);
    fit = CheckComment(std::u16string(513, u'あ'));
    EXPECT_EQ(fit.bytes, 1026u);
    EXPECT_FALSE(fit.fits);
    EXPECT_FALSE(CommentWarningText(fit).empty());

    // One character outside the encoding clears allRepresentable, and that alone brings a warning
    // even though the text is short.
    fit = CheckComment(u"emoji \U0001F600");
    EXPECT_FALSE(fit.allRepresentable);
    EXPECT_FALSE(CommentWarningText(fit).empty());
}

}  // namespace
}  // namespace tenrec::detail_panes
