#include "app/frame/startup_instance.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/win32/scratch_dir.h"

namespace tenrec::frame {
namespace {

class SingleInstance : public win32::testing::ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        SetEnv("XDG_RUNTIME_DIR", m_dir.string());  // a mutex namespace of this test's own
    }
};

TEST_F(SingleInstance, SecondStartIsRefusedWhileTheFirstRuns) {
    InstanceClaim first = ClaimSingleInstance();
    ASSERT_FALSE(first.refusal.has_value());
    EXPECT_TRUE(first.mutex.Valid());

    InstanceClaim second = ClaimSingleInstance();
    ASSERT_TRUE(second.refusal.has_value());
    EXPECT_EQ(second.refusal->text, "アプリケーションはすでに起動しています！");
    EXPECT_EQ(second.refusal->icon, document::MessageIcon::Error);
    EXPECT_FALSE(second.mutex.Valid());  // the refused start holds nothing

    // The first start's end frees the name for the next one.
    win32::CloseHandle(first.mutex);
    InstanceClaim third = ClaimSingleInstance();
    EXPECT_FALSE(third.refusal.has_value());
    EXPECT_TRUE(third.mutex.Valid());
}

TEST_F(SingleInstance, MutexThatCannotBeMadeEndsTheStart) {
    // A runtime folder that is a file cannot hold the mutex.
    SetEnv("XDG_RUNTIME_DIR", (m_dir / "file").string());
    std::ofstream(m_dir / "file") << "x";
    const InstanceClaim claim = ClaimSingleInstance();
    ASSERT_TRUE(claim.refusal.has_value());
    EXPECT_EQ(claim.refusal->text, "何らかの理由により アプリケーションを実行できません。");
    EXPECT_EQ(claim.refusal->icon, document::MessageIcon::Error);
}

}  // namespace
}  // namespace tenrec::frame
