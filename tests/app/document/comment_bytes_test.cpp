// The comment field of an opened capture is saved as the file held it while its text was not
// changed: bytes the code page conversion changes or drops survive, and an edited comment is
// converted as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "app/document/capture_file_header.h"
#include "tests/app/document/capture_records.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::document::testing {
namespace {

constexpr std::size_t kCommentAt = offsetof(protocol::CaptureFileHeader, Comment);

using CommentField = std::array<std::uint8_t, kCommentSize>;

CommentField FieldOf(const std::vector<std::uint8_t>& file) {
    CommentField field{};
    std::copy_n(file.begin() + kCommentAt, kCommentSize, field.begin());
    return field;
}

class CommentBytesTest : public DocumentTest {
protected:
    /// A capture of one record whose comment field holds `field`, opened.
    std::filesystem::path OpenWithComment(const CommentField& field) {
        test_support::StreamBuilder s;
        s.Record(Bulk(false, 1, 0x02, test_support::CountingBytes(4)));
        std::vector<std::uint8_t> file = test_support::CaptureFileBytes(CaptureInfo{}, s.Bytes());
        std::copy(field.begin(), field.end(), file.begin() + kCommentAt);
        const std::filesystem::path path = m_files.Write("commented.ZBu", file);
        Open(path);
        return path;
    }

    CommentField SaveAndReadField(std::string_view name) {
        const std::filesystem::path out = m_files.Path() / std::string(name);
        EXPECT_TRUE(m_doc->SaveDocument(out));
        return FieldOf(ReadFileBytes(out));
    }
};

CommentField Field(std::string_view bytes) {
    CommentField field{};
    std::copy(bytes.begin(), bytes.end(), field.begin());
    return field;
}

TEST_F(CommentBytesTest, UneditedCommentIsWrittenBackByteForByte) {
    struct Case {
        const char* what;
        CommentField field;
        std::u16string shown;
    };
    CommentField afterNul = Field("kept\0");
    afterNul[600] = 0x5A;  // bytes after the end of the text
    const Case cases[] = {
        // A lead byte without its trail: the text read is empty, the bytes are not.
        {"invalid sequence", Field("before \x81\x20 after"), u""},
        {"lone line feeds", Field("one\ntwo\rthree"), u"one\ntwo\rthree"},
        {"bytes after the NUL", afterNul, u"kept"},
        {"every byte set",
         [] {
             CommentField full;
             full.fill('x');
             return full;
         }(),
         std::u16string(kCommentSize, u'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWithComment(c.field);
        EXPECT_TRUE(m_doc->Info().comment == c.shown);
        EXPECT_EQ(SaveAndReadField("saved.ZBu"), c.field);
    }
}

TEST_F(CommentBytesTest, EditedCommentIsConverted) {
    OpenWithComment(Field("before \x81\x20 after"));
    m_doc->MutableInfo().comment = u"new\r\ntext";
    EXPECT_EQ(SaveAndReadField("edited.ZBu"), Field("new\r\ntext"));

    // Emptied on purpose: written empty, not as the field that was read.
    OpenWithComment(Field("old text"));
    m_doc->MutableInfo().comment.clear();
    EXPECT_EQ(SaveAndReadField("emptied.ZBu"), CommentField{});

    // The edit saved becomes what is kept: saved again, the field stays.
    OpenWithComment(Field("one\ntwo"));
    m_doc->MutableInfo().comment = u"changed";
    const CommentField first = SaveAndReadField("first.ZBu");
    EXPECT_EQ(first, Field("changed"));
    EXPECT_EQ(SaveAndReadField("second.ZBu"), first);
}

}  // namespace
}  // namespace tenrec::document::testing
