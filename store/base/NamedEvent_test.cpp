// Named events: one event per name, auto-reset, the Windows wait codes, found by name also from
// another program. Waits are bounded; nothing sleeps.
#include "store/base/Exception.h"
#include "store/base/NamedEvent.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using store::NamedEvent;

// Long enough never to run out on a loaded machine; a wait that should succeed returns at once.
constexpr uint32_t bound = 30000;

// Each test has a run directory of its own, so tests running at once never share an event.
class NamedEventTest : public ::testing::Test {
protected:
    testsupport::TempDir runDir_;
    testsupport::ScopedEnv runDirEnv_{"TVX_RUN_DIR", runDir_.path().string()};
};

// Runs body in a child process and returns its exit status.
int inChild(const std::function<int()> &body) {
    const pid_t child = fork();
    if (child == 0)
        _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(NamedEventTest, SetOnOneObjectReleasesOneWaitOnAnotherOfTheSameName) {
    NamedEvent worker(u"mdrWorkerStart", true);
    NamedEvent starter(u"mdrWorkerStart", true);
    auto waited = std::async(std::launch::async, [&] { return worker.wait(bound); });
    EXPECT_TRUE(starter.set());
    EXPECT_EQ(waited.get(), NamedEvent::waitObject0);
    EXPECT_EQ(worker.wait(0), NamedEvent::waitTimeout) << "a successful wait resets the event";
}

TEST_F(NamedEventTest, StartsNonSignalledAndTwoSetsCountOnce) {
    NamedEvent e(u"mdrPushStart", true);
    EXPECT_EQ(e.wait(0), NamedEvent::waitTimeout);
    e.set();
    e.set();
    EXPECT_EQ(e.wait(0), NamedEvent::waitObject0);
    EXPECT_EQ(e.wait(0), NamedEvent::waitTimeout);
}

TEST_F(NamedEventTest, ASetBeforeTheWaitIsKeptForIt) {
    NamedEvent e;
    e.set();
    EXPECT_EQ(e.waitForever(), NamedEvent::waitObject0);
}

TEST_F(NamedEventTest, DifferentNamesAreDifferentEvents) {
    NamedEvent one(u"one", true), other(u"other", true), anonymous;
    one.set();
    EXPECT_EQ(other.wait(0), NamedEvent::waitTimeout);
    EXPECT_EQ(anonymous.wait(0), NamedEvent::waitTimeout);
    EXPECT_EQ(one.wait(0), NamedEvent::waitObject0);
}

TEST_F(NamedEventTest, OpeningAMissingNameWithoutCreatingFails) {
    try {
        NamedEvent e(u"noSuchEvent", false);
        FAIL() << "opened a missing event";
    } catch (const store::IpcException &e) {
        EXPECT_EQ(e.getCode(), 1);
        EXPECT_EQ(e.getMessage(), u"Open event failed werc=2");
    }
}

TEST_F(NamedEventTest, AnEventLivesWhileAnyHolderHasIt) {
    auto creator = std::make_unique<NamedEvent>(u"shared", true);
    NamedEvent opener(u"shared", false);
    creator->set();
    creator.reset();
    EXPECT_EQ(opener.wait(0), NamedEvent::waitObject0) << "the signal survives the creator";
    { NamedEvent again(u"shared", false); }
    NamedEvent stillThere(u"shared", false);
    (void)stillThere;
}

TEST_F(NamedEventTest, TheLastHolderTakesTheNameWithIt) {
    {
        NamedEvent e(u"shortLived", true);
        e.set();
    }
    EXPECT_THROW(NamedEvent(u"shortLived", false), store::IpcException);
    NamedEvent fresh(u"shortLived", true);
    EXPECT_EQ(fresh.wait(0), NamedEvent::waitTimeout) << "a re-created event starts non-signalled";
}

TEST_F(NamedEventTest, AnotherProgramFindsTheEventByItsName) {
    NamedEvent worker(u"mdrWorkerStart", true);
    // The child opens without creating, so it only succeeds by finding this program's event.
    EXPECT_EQ(inChild([] {
                  try {
                      NamedEvent starter(u"mdrWorkerStart", false);
                      return starter.set() ? 0 : 1;
                  } catch (const store::IpcException &) {
                      return 2;
                  }
              }),
              0);
    EXPECT_EQ(worker.wait(bound), NamedEvent::waitObject0);
    const pid_t child = fork();
    if (child == 0) {
        NamedEvent waiter(u"mdrWorkerStart", false);
        _exit(waiter.wait(bound) == NamedEvent::waitObject0 ? 0 : 1);
    }
    // Set until the child has taken the signal: it may open the event after a first set.
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        worker.set();
        std::this_thread::yield();
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child's wait was released by this program's set";
}

TEST_F(NamedEventTest, ANameLeftByACrashedProgramIsNotFound) {
    EXPECT_EQ(inChild([] {
                  new NamedEvent(u"crashed", true); // never closed: the program ends holding it
                  return 0;
              }),
              0);
    EXPECT_THROW(NamedEvent(u"crashed", false), store::IpcException);
    NamedEvent fresh(u"crashed", true);
    EXPECT_EQ(fresh.wait(0), NamedEvent::waitTimeout);
}

TEST_F(NamedEventTest, AnEventThatCannotBeMadeFailsWithCode0) {
    const std::string notAFolder = runDir_.dir() + "file";
    std::ofstream(notAFolder) << "x";
    testsupport::ScopedEnv runDir("TVX_RUN_DIR", notAFolder);
    try {
        NamedEvent e(u"mdrWorkerStart", true);
        FAIL() << "made an event without a run directory";
    } catch (const store::IpcException &e) {
        EXPECT_EQ(e.getCode(), 0);
        EXPECT_EQ(e.getMessage(), u"Create event failed werc=" + std::u16string(u"13")) << "EACCES";
    }
}

} // namespace
