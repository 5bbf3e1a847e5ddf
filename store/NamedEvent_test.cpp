// Named events: one event per name, auto-reset, the Windows wait codes. Waits are bounded; nothing sleeps.
#include "store/Exception.h"
#include "store/NamedEvent.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using store::NamedEvent;

// Long enough never to run out on a loaded machine; a wait that should succeed returns at once.
constexpr uint32_t bound = 30000;

TEST(NamedEventTest, SetOnOneObjectReleasesOneWaitOnAnotherOfTheSameName) {
    NamedEvent worker(u"mdrWorkerStart", true);
    NamedEvent starter(u"mdrWorkerStart", true);
    // The wait runs on its own thread and may start before or after set(). Both orders must pass,
    // since the signal is kept until a wait takes it.
    auto waited = std::async(std::launch::async, [&] { return worker.wait(bound); });
    EXPECT_TRUE(starter.set());
    EXPECT_EQ(waited.get(), NamedEvent::waitObject0);
    EXPECT_EQ(worker.wait(0), NamedEvent::waitTimeout) << "a successful wait resets the event";
}

// The signal is a flag, not a counter, so one successful wait uses up both sets.
TEST(NamedEventTest, StartsNonSignalledAndTwoSetsCountOnce) {
    NamedEvent e(u"mdrPushStart", true);
    EXPECT_EQ(e.wait(0), NamedEvent::waitTimeout);
    e.set();
    e.set();
    EXPECT_EQ(e.wait(0), NamedEvent::waitObject0);
    EXPECT_EQ(e.wait(0), NamedEvent::waitTimeout);
}

TEST(NamedEventTest, ASetBeforeTheWaitIsKeptForIt) {
    NamedEvent e;
    e.set();
    // Set and wait share one thread, so a lost signal would make this test hang instead of fail.
    EXPECT_EQ(e.waitForever(), NamedEvent::waitObject0);
}

TEST(NamedEventTest, DifferentNamesAreDifferentEvents) {
    NamedEvent one(u"one", true), other(u"other", true), anonymous;
    one.set();
    EXPECT_EQ(other.wait(0), NamedEvent::waitTimeout);
    EXPECT_EQ(anonymous.wait(0), NamedEvent::waitTimeout);
    EXPECT_EQ(one.wait(0), NamedEvent::waitObject0);
}

TEST(NamedEventTest, OpeningAMissingNameWithoutCreatingFails) {
    try {
        NamedEvent e(u"noSuchEvent", false);
        FAIL() << "opened a missing event";
    } catch (const store::IpcException &e) {
        // The exception's code is 1; the 2 in the message is the file-not-found number.
        EXPECT_EQ(e.getCode(), 1);
        EXPECT_EQ(e.getMessage(), u"Open event failed werc=2");
    }
}

TEST(NamedEventTest, AnEventLivesWhileAnyHolderHasIt) {
    auto creator = std::make_unique<NamedEvent>(u"shared", true);
    NamedEvent opener(u"shared", false);
    creator->set();
    // The state is shared, so opener keeps both it and the pending signal after the creator has
    // gone.
    creator.reset();
    EXPECT_EQ(opener.wait(0), NamedEvent::waitObject0) << "the signal survives the creator";
    { NamedEvent again(u"shared", false); }
    // When the short-lived holder closed, opener still held the state, so the name had to stay in
    // the table.
    NamedEvent stillThere(u"shared", false);
    (void)stillThere;
}

TEST(NamedEventTest, TheLastHolderTakesTheNameWithIt) {
    {
        NamedEvent e(u"shortLived", true);
        e.set();
    }
    // The last holder's destructor erased the name, and the unused signal went with the state, so
    // the event created next starts clear.
    EXPECT_THROW(NamedEvent(u"shortLived", false), store::IpcException);
    NamedEvent fresh(u"shortLived", true);
    EXPECT_EQ(fresh.wait(0), NamedEvent::waitTimeout) << "a re-created event starts non-signalled";
}

} // namespace
