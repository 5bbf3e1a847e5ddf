// Exception frames: a raise lands in the innermost frame of its own exception context.
#include "quillcore.h"

#include <gtest/gtest.h>

namespace {

struct Leh {
    lehctx ctx{};
    Leh() { EXPECT_EQ(LehInitialize(&ctx, nullptr, nullptr, nullptr), 0); }
    ~Leh() { LehTerminate(&ctx); }
};

TEST(LehTest, RaiseLandsInTheInnermostFrameAndUnlinksIt) {
    Leh a;
    int reached = 0;
    bool outer = quillcore::lehGuard(&a.ctx, [&] {
        bool inner = quillcore::lehGuard(&a.ctx, [&] {
            EXPECT_EQ(a.ctx.depth, 2u);
            lehpdt(&a.ctx, "err", nullptr, nullptr, "leh_test", __LINE__);
        });
        EXPECT_FALSE(inner);
        EXPECT_EQ(a.ctx.depth, 1u);
        reached = 1;
    });
    EXPECT_TRUE(outer);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(a.ctx.depth, 0u);
    EXPECT_EQ(a.ctx.top, nullptr);
}

TEST(LehTest, RaiseGoesToItsOwnContextPastFramesOfAnother) {
    Leh a, b;
    bool innerRan = false;
    bool outer = quillcore::lehGuard(&a.ctx, [&] {
        quillcore::lehGuard(&b.ctx, [&] {
            innerRan = true;
            lehpdt(&a.ctx, "err", nullptr, nullptr, "leh_test", __LINE__);
        });
        ADD_FAILURE() << "the raise of a stopped in a frame of b";
    });
    EXPECT_TRUE(innerRan);
    EXPECT_FALSE(outer);
    EXPECT_EQ(b.ctx.depth, 0u);
    EXPECT_EQ(a.ctx.depth, 0u);
}

TEST(LehTest, OtherExceptionsPassThroughAndUnlink) {
    Leh a;
    EXPECT_THROW(quillcore::lehGuard(&a.ctx, [] { throw 42; }), int);
    EXPECT_EQ(a.ctx.depth, 0u);
}

TEST(LehDeathTest, RaiseOutsideEveryFrameAborts) {
    Leh a;
    EXPECT_DEATH(lehpdt(&a.ctx, "err", nullptr, nullptr, "lpxmem", 7), "outside every exception frame");
}

} // namespace
