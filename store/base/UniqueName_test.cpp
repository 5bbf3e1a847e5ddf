/*
 * Tests unique names against a clock that moves only when a test sets it, so the exact seconds,
 * ticks and counter can be expected. The counter behind the names is shared by the whole process
 * and outlives each test. The tests therefore pick different tick values, which makes the counter
 * start again at 0000 whatever ran before.
 */
#include "store/base/Clock.h"
#include "store/base/UniqueName.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using store::makeUniqueName;

class FixedClock : public store::Clock {
public:
    uint32_t seconds() const override { return secondsNow; }
    uint32_t ticks() const override { return ticksNow; }
    uint32_t secondsNow = 1071234567;
    uint32_t ticksNow = 12345678;
};

class UniqueNameTest : public ::testing::Test {
protected:
    void SetUp() override { store::Clock::install(&clock); }
    // The clock is a member of the fixture, so it must be uninstalled before the fixture is
    // destroyed.
    void TearDown() override { store::Clock::install(nullptr); }
    FixedClock clock;
};

TEST_F(UniqueNameTest, CounterSeparatesNamesOfOneTickAndRestartsOnTheNext) {
    clock.ticksNow = 100;
    makeUniqueName(u"x"); // leaves whatever state earlier tests made at another tick
    clock.ticksNow = 12345678;
    EXPECT_EQ(makeUniqueName(u"m"), u"m1071234567_12345678_0000");
    EXPECT_EQ(makeUniqueName(u"m"), u"m1071234567_12345678_0001");
    clock.ticksNow = 12345679;
    EXPECT_EQ(makeUniqueName(u"t"), u"t1071234567_12345679_0000");
    // A change of seconds alone also restarts the counter, even though the tick stays the same.
    clock.secondsNow = 1071234568;
    EXPECT_EQ(makeUniqueName(u""), u"1071234568_12345679_0000");
}

TEST_F(UniqueNameTest, CounterIsFourHexDigitsAndWraps) {
    clock.ticksNow = 7;
    // The loop uses up counters 0 to 0xaa, so the next name carries 00ab. The second loop runs on
    // through ffff, after which the 16-bit counter returns to 0000 within the same tick.
    for (int i = 0; i < 0xab; ++i)
        makeUniqueName(u"p");
    EXPECT_EQ(makeUniqueName(u"p"), u"p1071234567_7_00ab");
    for (int i = 0xac; i <= 0xffff; ++i)
        makeUniqueName(u"p");
    EXPECT_EQ(makeUniqueName(u"p"), u"p1071234567_7_0000");
}

TEST_F(UniqueNameTest, RefusedCandidatesAreSkippedUntilOneIsClaimed) {
    clock.ticksNow = 8;
    std::set<std::u16string> taken = {u"r1071234567_8_0000", u"r1071234567_8_0001"};
    int asked = 0;
    auto name = makeUniqueName(u"r", [&](const std::u16string &candidate) {
        ++asked;
        return !taken.count(candidate);
    });
    EXPECT_EQ(name, u"r1071234567_8_0002");
    // Two refusals and one acceptance: 0000, 0001, then 0002.
    EXPECT_EQ(asked, 3);
    // The claimed name is not handed out again.
    EXPECT_EQ(makeUniqueName(u"r"), u"r1071234567_8_0003");
}

TEST_F(UniqueNameTest, AClaimThatNeverSucceedsStillEnds) {
    clock.ticksNow = 9;
    int asked = 0;
    auto name = makeUniqueName(u"q", [&](const std::u16string &) {
        ++asked;
        return false;
    });
    // Attempts run from 0 to 0xffff inclusive, which is 65536 calls. The last refused candidate is
    // still returned, so a caller cannot tell from the name that no claim succeeded.
    EXPECT_EQ(asked, 0x10000);
    EXPECT_EQ(name.rfind(u"q1071234567_9_", 0), 0u);
}

TEST(UniqueNameSystemClockTest, NamesOfOneProcessNeverRepeat) {
    std::set<std::u16string> names;
    // A duplicate would make insert report false; many calls may share one tick, where only the
    // counter separates them.
    for (int i = 0; i < 5000; ++i)
        EXPECT_TRUE(names.insert(makeUniqueName(u"n")).second);
}

} // namespace
