// The document knows when the user changed the open capture (a mark, the comment) so that
// replacing or closing it can ask first; opening, closing and saving start over unchanged.
#include <gtest/gtest.h>

#include "app/document/document_messages.h"
#include "tests/app/document/capture_records.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::document::testing {
namespace {

class DocumentModifiedTest : public DocumentTest {
protected:
    std::filesystem::path OpenTwoRows() {
        test_support::StreamBuilder s;
        s.Record(Bulk(false, 1, 0x02, test_support::CountingBytes(4))).Record(Bulk(true, 1, 0x02));
        const std::filesystem::path path = OpenCapture(CaptureInfo{}, s.Bytes());
        EXPECT_EQ(m_doc->RowCount(), 2u);
        return path;
    }
};

TEST_F(DocumentModifiedTest, MarksAndCommentModifyUntilSavedOrReplaced) {
    EXPECT_FALSE(m_doc->IsModified());
    const std::filesystem::path path = OpenTwoRows();
    EXPECT_FALSE(m_doc->IsModified());

    // A mark that is not set (no such row) changes nothing.
    EXPECT_FALSE(m_doc->ToggleMark(5));
    EXPECT_FALSE(m_doc->IsModified());
    ASSERT_TRUE(m_doc->ToggleMark(1));
    EXPECT_TRUE(m_doc->IsModified());

    ASSERT_TRUE(m_doc->SaveDocument(m_files.Path() / "saved.ZBu"));
    EXPECT_FALSE(m_doc->IsModified());

    m_doc->MutableInfo().comment = u"changed";
    m_doc->SetModified();
    EXPECT_TRUE(m_doc->IsModified());
    // A save that fails keeps the changes to save.
    EXPECT_FALSE(m_doc->SaveDocument(m_files.Path() / "no folder" / "x.ZBu"));
    EXPECT_TRUE(m_doc->IsModified());

    Open(path);
    EXPECT_FALSE(m_doc->IsModified());
    ASSERT_TRUE(m_doc->ToggleMark(0));
    m_doc->NewDocument();
    EXPECT_FALSE(m_doc->IsModified());
}

TEST(DocumentMessagesTest, UnsavedChangesQuestionDefaultsToKeeping) {
    const UserMessage question = UnsavedChangesQuestion();
    EXPECT_EQ(question.buttons, MessageButtons::YesNoDefaultNo);
    EXPECT_NE(question.text.find("保存"), std::string::npos);
}

}  // namespace
}  // namespace tenrec::document::testing
