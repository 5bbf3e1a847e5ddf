/*
 * Checks that a lock file admits one holder at a time, within a process and across a fork, and
 * that termination signals turn into values read from a descriptor. Both tests act on the real
 * kernel objects.
 */
#include "platform/FileLock.h"
#include "platform/TerminationSignal.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(FileLockTest, OneHolderAtATimeAcrossProcesses) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "program.lock").string();
    {
        platform::FileLock first(path);
        ASSERT_TRUE(first.locked());
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // A second holder in this process and one in another process are both refused.
        EXPECT_FALSE(platform::FileLock(path).locked());
        // The child opens the path anew, so its attempt conflicts with the lock even though it
        // inherited the holder's descriptor. It leaves through _exit so that the destructors of
        // the copied objects, the temporary directory among them, do not run twice.
        const pid_t child = fork();
        if (child == 0)
            _exit(platform::FileLock(path).locked() ? 1 : 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Released with its holder.
    platform::FileLock again(path);
    EXPECT_TRUE(again.locked());
    again.release();
    EXPECT_FALSE(again.locked());
    EXPECT_TRUE(platform::FileLock(path).locked());

    // A link planted at the lock's place is not followed.
    const std::string link = (dir.path() / "link.lock").string();
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    // The target is unlocked by now, so the refusal can only come from the link itself.
    EXPECT_FALSE(platform::FileLock(link).locked());
}

TEST(TerminationSignalTest, SignalsBecomeReadableInsteadOfEndingTheProcess) {
    platform::TerminationSignal signals;
    EXPECT_EQ(signals.take(), 0);
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    pollfd p{signals.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_EQ(signals.take(), SIGTERM);
    // raise delivers to the calling thread before it returns, so no poll is needed here.
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(signals.take(), SIGINT);
    EXPECT_EQ(signals.take(), 0);
}

} // namespace
