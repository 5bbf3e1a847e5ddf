// The activity animation's state machine: starting, kinds outside 1 to 3, ticks and the tick limit.
#include "admin/base/ActivityIndicator.h"

#include <gtest/gtest.h>

using admin::ActivityIndicator;
using State = ActivityIndicator::State;

namespace {

// Drives the indicator by hand, without a timer or threads, and compares whole states, so a field
// changed by mistake fails too. The State values read in the order kind, frame count, frame, tick
// limit, ticks.
TEST(ActivityIndicatorTest, AnimatesUntilStoppedOrTheLimit) {
    ActivityIndicator indicator;
    int changes = 0;
    indicator.setChangeCallback([&] { ++changes; });
    indicator.tick();
    EXPECT_EQ(indicator.state(), State{}) << "an idle indicator does not move";
    EXPECT_EQ(changes, 0);

    indicator.startAnimation(ActivityIndicator::POSTING, 0);
    EXPECT_EQ(indicator.state(), (State{1, 4, 0, 0, 0}));
    for (int i = 0; i < 5; ++i)
        indicator.tick();
    // Five ticks from frame 0 show 1, 2, 3, 0 and 1.
    EXPECT_EQ(indicator.state(), (State{1, 4, 1, 0, 0})) << "frames go round; no limit, no count";
    indicator.stopAnimation();
    EXPECT_EQ(indicator.state(), (State{1, 0, 0, 0, 0}));
    // One start, five ticks and one stop make seven; the idle tick before them added none.
    EXPECT_EQ(changes, 7);

    // The push animation's limit of 8: eight frames advance, the ninth tick stops it.
    indicator.startAnimation(ActivityIndicator::PUSH, 8);
    for (int i = 0; i < 8; ++i)
        indicator.tick();
    EXPECT_EQ(indicator.state(), (State{3, 4, 0, 8, 8}));
    indicator.tick();
    // Stopping clears the frame count and frame but keeps the kind, the limit and the count.
    EXPECT_EQ(indicator.state(), (State{3, 0, 0, 8, 8}));
    EXPECT_FALSE(indicator.isAnimating());
}

TEST(ActivityIndicatorTest, AnUnknownKindKeepsPicturesAndFrame) {
    ActivityIndicator indicator;
    indicator.startAnimation(0, 5);
    EXPECT_EQ(indicator.state(), (State{0, 0, 0, 5, 0})) << "an idle indicator stays idle";

    indicator.startAnimation(ActivityIndicator::SYNCHRONISING, 8);
    indicator.tick();
    indicator.tick();
    // Kind 4 is out of range, so frame 2 from the two ticks stays, while limit 8 and count 2 both
    // become 0.
    indicator.startAnimation(4, 0);
    EXPECT_EQ(indicator.state(), (State{2, 4, 2, 0, 0})) << "only the limit and the count restart";
    indicator.startAnimation(ActivityIndicator::POSTING, 0);
    EXPECT_EQ(indicator.state(), (State{1, 4, 0, 0, 0})) << "a new kind starts again at frame 0";
}

} // namespace
