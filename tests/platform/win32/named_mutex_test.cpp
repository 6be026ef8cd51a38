/*
 * Tests the named mutex from CreateMutex, both within one process and across forked children. The
 * scratch folder serves as XDG_RUNTIME_DIR, so every test starts with the name free. Callers tell
 * the cases apart by last error: ERROR_SUCCESS for the first holder and ERROR_ALREADY_EXISTS while
 * any holder remains. The tests also show the name being freed when the holding handle closes or
 * when the holding process ends.
 */
#include "platform/win32/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32/error_codes.h"
#include "scratch_dir.h"

namespace tenrec::win32 {
namespace {

class NamedMutexTest : public testing::ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ::chmod(m_dir.c_str(), 0700);
        SetEnv("XDG_RUNTIME_DIR", m_dir.string());
    }

    // Runs CreateMutex("Tenrec") in a child process and returns what it saw:
    // 0 created, 1 already exists, 2 failed. The child holds the mutex until `release` is readable.
    static int ChildCreates(int releaseFd = -1, int releaseWriteFd = -1, int readyFd = -1) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (releaseWriteFd >= 0) ::close(releaseWriteFd);  // so that the parent's close reads as EOF
            NamedMutex m = CreateMutex(true, "Tenrec");
            const int result = !m.Valid() ? 2 : GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
            if (readyFd >= 0) {
                const char r = static_cast<char>(result);
                // Reports the result before blocking on the release pipe, so the parent can go on
                // while the child still holds the mutex.
                [[maybe_unused]] auto n = ::write(readyFd, &r, 1);
            }
            if (releaseFd >= 0) {
                char c;
                [[maybe_unused]] auto n = ::read(releaseFd, &c, 1);
            }
            ::_exit(result);
        }
        // With a ready pipe, the parent returns at once without waiting; the caller reads the
        // result from the pipe and reaps the child itself.
        if (readyFd >= 0) return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // 3 marks a child that did not exit normally, for instance one ended by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
    }
};

TEST_F(NamedMutexTest, SecondProcessSeesItExist) {
    NamedMutex mine = CreateMutex(true, "Tenrec");
    ASSERT_TRUE(mine.Valid());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(ChildCreates(), 1);
    // Within the process too.
    NamedMutex again = CreateMutex(true, "Tenrec");
    EXPECT_TRUE(again.Valid());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Another name is another mutex.
    NamedMutex other = CreateMutex(true, "Other\\Name");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // The second handle is dropped before "mine" is closed, so that no handle in this process
    // still holds the name when the child tries it.
    again = NamedMutex();
    ASSERT_TRUE(CloseHandle(mine));
    EXPECT_EQ(ChildCreates(), 0) << "released with its handle";
}

TEST_F(NamedMutexTest, ReleasedWhenTheHolderEnds) {
    int release[2];
    int ready[2];
    ASSERT_EQ(::pipe(release), 0);
    ASSERT_EQ(::pipe(ready), 0);
    // The return value is -1 here; the child's result comes through the ready pipe.
    ChildCreates(release[0], release[1], ready[1]);
    char childResult = 9;
    // Blocks until the child owns the mutex, so the check below runs while it is held.
    ASSERT_EQ(::read(ready[0], &childResult, 1), 1);
    EXPECT_EQ(childResult, 0);
    {
        NamedMutex m = CreateMutex(true, "Tenrec");
        EXPECT_TRUE(m.Valid());
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    }
    ::close(release[1]);  // the child reads EOF and exits without closing the mutex itself
    ::wait(nullptr);
    NamedMutex m = CreateMutex(true, "Tenrec");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // release[1] was already closed above to wake the child.
    for (int fd : {release[0], ready[0], ready[1]}) ::close(fd);
}

// An empty name is refused with ERROR_INVALID_PARAMETER. A tenrec folder under the runtime folder
// that others may write to is refused with ERROR_ACCESS_DENIED.
TEST_F(NamedMutexTest, RefusesForeignRuntimeFolder) {
    EXPECT_FALSE(CreateMutex(true, "").Valid());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    std::filesystem::create_directory(m_dir / "tenrec");
    ::chmod((m_dir / "tenrec").c_str(), 0777);
    EXPECT_FALSE(CreateMutex(true, "Tenrec").Valid());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace tenrec::win32
