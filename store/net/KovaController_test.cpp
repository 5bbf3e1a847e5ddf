// The admin notification against a live fake admin window: nothing recorded, a stale window, the
// codes a live one sees in order, a controller built on a handle, and a window of another user.
#include "store/net/KovaController.h"

#include "platform/Ipc.h"
#include "store/base/Exception.h"
#include "store/registry/Registry.h"
#include "tests/support/FakeAdmin.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using store::KovaController;

using testsupport::FakeAdmin;
using Seen = FakeAdmin::Seen;

// Sets a recorded admin window against what a KovaController then does. Each test records a handle
// in the registry through the static setters, or leaves it out, and builds its controller
// afterwards, because the window is read at construction. Requests travel over a socket in the run
// directory, which TVX_RUN_DIR points at a temporary one. The tests tell three outcomes apart: no
// window recorded, a window that does not answer, and a window that answers 1.
class KovaControllerTest : public ::testing::Test {
protected:
    testsupport::TempRegistry registry_;
    testsupport::TempDir runDir_;
    // Built from runDir_, so it has to be declared after it; the variable is also put away before
    // the directory goes.
    testsupport::ScopedEnv runDirEnv_{"TVX_RUN_DIR", runDir_.path().string()};
};

// Passes only for a KovaControllerException with code 0 and exactly this message; an exception of
// another type leaves the helper and fails the test.
void expectFailure(const std::function<void()> &action, const std::u16string &message) {
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const store::KovaControllerException &e) {
        EXPECT_EQ(e.getCode(), 0);
        EXPECT_EQ(e.getMessage(), message);
    }
}

TEST_F(KovaControllerTest, NoRecordedWindowFailsWithoutSending) {
    KovaController controller;
    EXPECT_EQ(controller.getWindow(), 0u);
    // send reports a missing window as -1, and ping must not take that nonzero answer for a yes.
    EXPECT_EQ(controller.send(0, 0), -1);
    EXPECT_FALSE(controller.ping());
    expectFailure([&] { controller.notify(store::REFRESH_SUBMITTED); }, u"Cannot notify KOVA");
    expectFailure([&] { controller.show(0); }, u"Cannot show list");
    expectFailure([&] { controller.showList(); }, u"Cannot show list");
    // A recorded 0 is no window either.
    KovaController::storeWindowHandle(0);
    // A new controller is needed: the one above keeps the window it read when it was built.
    EXPECT_FALSE(KovaController().ping());
}

TEST_F(KovaControllerTest, StaleWindowCountsAsDelivered) {
    FakeAdmin admin;
    KovaController::storeWindowHandle(admin.handle());
    KovaController::storePid(4242);
    // Stopping leaves the handle and pid in the registry, so the controller below still finds a
    // window to try.
    admin.stop();
    KovaController controller;
    EXPECT_EQ(controller.getPid(), 4242);
    EXPECT_FALSE(controller.ping());
    // The exception is kept for a window never recorded; one that is gone gives 0.
    EXPECT_EQ(controller.notify(store::REFRESH_SAVED), 0);
    EXPECT_EQ(controller.showList(), 0);
}

TEST_F(KovaControllerTest, LiveWindowSeesTheCodesInOrder) {
    FakeAdmin admin;
    KovaController::storeWindowHandle(admin.handle());
    store::Registry kova(platform::HKEY_LOCAL_MACHINE, KovaController::KEY);
    // Reads the value directly, as a round trip through the controller would not show under which
    // name it is kept.
    EXPECT_EQ(static_cast<uint32_t>(kova.readLong(u"windowHandle")), admin.handle());

    KovaController controller;
    EXPECT_TRUE(controller.ping());
    EXPECT_EQ(controller.notify(store::REFRESH_SAVED), 1);
    EXPECT_EQ(controller.show(7), 1);
    EXPECT_EQ(controller.showList(), 1);
    controller.pingUnless(true);
    controller.pingUnless(false);
    // ping gives the first {0, 0}; notify, show and showList each add a probe and their own code,
    // making seven; pingUnless(true) adds nothing and pingUnless(false) the eighth.
    EXPECT_EQ(admin.seen(),
              (std::vector<Seen>{{0, 0}, {0, 0}, {2, 3}, {0, 0}, {1, 7}, {0, 0}, {3, 0}, {0, 0}}));

    // Built on a handle, the controller sends no probe first.
    KovaController direct(admin.handle());
    EXPECT_EQ(direct.notify(store::REFRESH_DEPLOYED), 1);
    EXPECT_EQ(admin.seen().back(), (Seen{2, 0}));
    // Eight from before plus one request; a probe sent ahead would make it ten, which back() alone
    // would not show.
    EXPECT_EQ(admin.seen().size(), 9u);
}

// A window whose socket is served by another user: the sender checks its peer and says nothing.
TEST_F(KovaControllerTest, WindowOfAnotherUserIsRefused) {
    // Looked up before the fork, since the child may not call into the user database.
    const passwd *nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the user nobody to serve a socket as another user";
    const uint32_t handle = 0x2468ace;
    // The sender finds a window's socket by this name, the handle in decimal: window-38177486
    // here.
    const std::string path = runDir_.path().string() + "/window-" + std::to_string(handle);
    // ready tells the parent that the child listens; report carries back how many request bytes
    // arrived.
    int ready[2], report[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls here: the child of a threaded process must not take locks.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // The order matters: bind while still root, the group before the user, because nobody may
        // not change groups, and listen last.
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
            setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0 || listen(fd, 4) != 0)
            _exit(2);
        // A listening socket's peer credentials are those of the listen call: nobody's.
        char byte = 'r';
        if (write(ready[1], &byte, 1) != 1)
            _exit(3);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            _exit(4);
        const int connection = accept(fd, nullptr, nullptr);
        char request[64];
        ssize_t got = 0;
        pollfd c{connection, POLLIN, 0};
        // A sender that closes without writing also wakes this poll; read then gives 0, the count
        // the test expects.
        if (poll(&c, 1, 10000) == 1)
            got = read(connection, request, sizeof request);
        if (got > 0) {
            // The answer 1 in little-endian order, so a request that did go out would turn ping
            // true.
            const char reply[8] = {1, 0, 0, 0, 0, 0, 0, 0};
            (void)!write(connection, reply, sizeof reply);
        }
        const char count = static_cast<char>(got < 0 ? 0 : got);
        (void)!write(report[1], &count, 1);
        _exit(0);
    }
    // With the parent's write ends closed, a child that dies early ends the reads below instead of
    // leaving them blocked.
    close(ready[1]);
    close(report[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    KovaController controller(handle);
    EXPECT_FALSE(controller.ping());
    // Starts at -1 so that a report that never came is not taken for a count of 0.
    char received = -1;
    EXPECT_EQ(read(report[0], &received, 1), 1);
    EXPECT_EQ(received, 0); // the request never went out
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(ready[0]);
    close(report[0]);
    unlink(path.c_str());
}

} // namespace
