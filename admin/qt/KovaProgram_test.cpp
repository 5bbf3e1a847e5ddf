// The kova program as a process: it records itself, answers the client library, a second start
// exits at once and leaves it as it was (by its lock, and by the probe of the recorded process when
// the lock file was taken away), and SIGTERM runs the exit steps. A stale record is taken over.
#include "admin/base/CKovaApp.h"
#include "admin/frame/CMainFrame.h"
#include "platform/Ipc.h"
#include "platform/Launcher.h"
#include "store/net/KovaController.h"
#include "tests/support/Process.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

using admin::CKovaApp;
using admin::CMainFrame;

namespace {

int32_t recorded(const char16_t *name) {
    return static_cast<int32_t>(CKovaApp::getRegistryDword(CMainFrame::KEY, name, 0));
}

std::string kovaPath() {
    const char *build = std::getenv("TVX_BUILD_DIR");
    return std::string(build ? build : ".") + "/admin/qt/kova";
}

// A kova process started by the test and waited for through its pidfd.
class Kova {
public:
    explicit Kova(std::vector<std::string> args = {}) {
        args.insert(args.begin(), kovaPath());
        pid_ = platform::ProcessLauncher::spawn(args).value_or(-1);
        if (pid_ > 0)
            pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Kova() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitExit(std::chrono::seconds(10));
        }
        if (pidfd_ >= 0)
            close(pidfd_);
    }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && exitCode_ == -2; }

    // Waits (bounded) until the process has recorded itself and the recorded window is its own and
    // answers; false when it ended instead. The pid and the window are recorded one after the other,
    // so a record left by an earlier process can name this pid with that process's window for a
    // moment; and a window that has just started may be slow to answer on a loaded machine, so the
    // probe waits as long as the bound allows rather than the client's own time-out.
    bool waitRecorded(std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto window = static_cast<uint32_t>(recorded(u"windowHandle"));
            if (recorded(u"pid") == pid_ && window != 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                int32_t receiver = 0;
                if (platform::sendMessageTimeout(window, store::KovaController::MESSAGE, store::ADMIN_PROBE,
                                                 0, std::max(left, std::chrono::milliseconds(1)), nullptr,
                                                 &receiver) > 0 &&
                    receiver == pid_)
                    return true;
            }
            pollfd p{pidfd_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0)
                return false;
        }
        return false;
    }
    // The exit code once the process has ended within the bound; -1 otherwise.
    int waitExit(std::chrono::milliseconds bound) {
        if (exitCode_ != -2)
            return exitCode_;
        pollfd p{pidfd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(bound.count())) != 1)
            return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode_;
    }

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int exitCode_ = -2;
};

class KovaProgramTest : public ::testing::Test {
protected:
    testsupport::TempRegistry registry;
    testsupport::TempDir runDir;
    testsupport::ScopedEnv runDirEnv{"TVX_RUN_DIR", runDir.path().string()};
    testsupport::ScopedEnv platformEnv{"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(KovaProgramTest, OneInstanceAnswersTheClientAndEndsOnSigterm) {
    Kova first({"/h"});
    ASSERT_TRUE(first.waitRecorded());
    const int32_t handle = recorded(u"windowHandle");
    store::KovaController client;
    EXPECT_TRUE(client.ping());
    EXPECT_EQ(client.notify(store::REFRESH_SUBMITTED), 1);
    EXPECT_EQ(client.show(0), 1);

    // A second start ends at once and changes nothing.
    EXPECT_EQ(testsupport::runProgram(kovaPath(), {}).exitCode, 0);
    EXPECT_EQ(recorded(u"pid"), first.pid());
    EXPECT_EQ(recorded(u"windowHandle"), handle);
    EXPECT_TRUE(first.running());
    // With its lock file gone, the probe of the recorded process still finds the first one.
    std::filesystem::remove(runDir.path() / "kova.lock");
    EXPECT_EQ(testsupport::runProgram(kovaPath(), {}).exitCode, 0);
    EXPECT_EQ(recorded(u"windowHandle"), handle);
    EXPECT_TRUE(store::KovaController().ping());

    // SIGTERM is Exit: the record is cleared and the placement saved.
    ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.waitExit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(recorded(u"pid"), 0);
    EXPECT_EQ(recorded(u"windowHandle"), 0);
    EXPECT_FALSE(CKovaApp::getRegistryString(CMainFrame::KEY, u"windowPlacement", u"").empty());
    EXPECT_FALSE(store::KovaController().ping());
}

TEST_F(KovaProgramTest, AStaleRecordFromACrashIsTakenOver) {
    // A program that ended without its exit steps leaves its record behind.
    {
        Kova crashed({"/h"});
        ASSERT_TRUE(crashed.waitRecorded());
        ASSERT_EQ(kill(crashed.pid(), SIGKILL), 0);
        crashed.waitExit(std::chrono::seconds(30));
    }
    ASSERT_NE(recorded(u"windowHandle"), 0);
    Kova next({"/h"});
    ASSERT_TRUE(next.waitRecorded());
    EXPECT_TRUE(store::KovaController().ping());
    ASSERT_EQ(kill(next.pid(), SIGINT), 0);
    EXPECT_EQ(next.waitExit(std::chrono::seconds(30)), 0);
    EXPECT_EQ(recorded(u"pid"), 0);
}

} // namespace
