// The deep stack: work runs on the calling thread with the stack it promises, nested runs stay on
// it, what the work throws reaches the caller, and a guard stops a recursion before the stack ends.
#include "quillcore.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <initializer_list>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Recurses until the guard says stop, with a frame of about a kilobyte; returns the depth reached.
size_t descend(const quillcore::StackGuard &guard, size_t depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (guard.exhausted())
        return depth;
    return descend(guard, depth + 1) + frame[0] * 0;
}

// The stack left inside lskRun, and on which thread the work ran, called on a thread whose own
// stack has the given size.
struct Observed {
    size_t left = 0;
    bool sameThread = false, nestedSameStack = false;
};
Observed observe(size_t ownStack) {
    Observed o;
    auto probe = [&] {
        pthread_t self = pthread_self();
        quillcore::lskRun([&] {
            o.left = lskleft();
            o.sameThread = pthread_equal(self, pthread_self());
            uintptr_t bottom = lskbottom();
            quillcore::lskRun([&] { o.nestedSameStack = lskbottom() == bottom; });
        });
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, ownStack);
    pthread_t t;
    using Probe = decltype(probe);
    EXPECT_EQ(
        0, pthread_create(
               &t, &attr, [](void *p) -> void * { return (*static_cast<Probe *>(p))(), nullptr; }, &probe));
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    return o;
}

TEST(LskTest, WorkRunsOnTheDeepStackOfTheCallingThread) {
    // A thread with a small stack of its own and one with the usual size get the same deep stack;
    // a run inside a run stays on it.
    for (size_t own : {size_t{256} << 10, size_t{8} << 20}) {
        Observed o = observe(own);
        EXPECT_GT(o.left, LSK_STACK_BYTES - (size_t{1} << 20)) << own;
        EXPECT_TRUE(o.sameThread) << own;
        EXPECT_TRUE(o.nestedSameStack) << own;
    }
    // Used again on the same thread, the stack is there again, whole.
    for (int i = 0; i < 3; ++i)
        quillcore::lskRun([&] { EXPECT_GT(lskleft(), LSK_STACK_BYTES - (size_t{1} << 20)); });
}

TEST(LskTest, WhatTheWorkThrowsReachesTheCaller) {
    EXPECT_THROW(quillcore::lskRun([] { throw std::runtime_error("from the deep stack"); }),
                 std::runtime_error);
    int raised = 0;
    try {
        quillcore::lskRun([] { throw 7; });
    } catch (int n) {
        raised = n;
    }
    EXPECT_EQ(raised, 7);
}

TEST(LskTest, GuardStopsRecursionBeforeTheStackEnds) {
    // On the test's own thread and on a thread of the default size alike, the recursion ends
    // with the guard rather than past the end of the stack.
    size_t here = descend(quillcore::StackGuard(), 0);
    size_t other = 0;
    std::thread([&] { other = descend(quillcore::StackGuard(), 0); }).join();
    EXPECT_GT(here, 100u);
    EXPECT_GT(other, 100u);
}

// Recurses with frames of about a kilobyte until less than left bytes of the stack remain, then
// calls at_bottom.
template <class AtBottom> void descendUntil(size_t left, AtBottom &&atBottom) {
    volatile char frame[1024];
    frame[0] = 1;
    if (lskleft() < left)
        atBottom();
    else
        descendUntil(left, atBottom);
    frame[1] = frame[0];
}

// The pages of [from, to) that are in memory.
size_t resident(uintptr_t from, uintptr_t to) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((to - from) / page);
    EXPECT_EQ(0, mincore(reinterpret_cast<void *>(from), to - from, in.data()));
    size_t n = 0;
    for (unsigned char c : in)
        n += c & 1;
    return n;
}

TEST(LskTest, ARunThatWentDeepGivesItsPagesBack) {
    // The 16 MB below the top, but for the top that stays mapped between runs (256 KB, rounded up).
    uintptr_t from = 0, to = 0;
    size_t during = 0;
    for (int round = 0; round < 2; ++round) {
        quillcore::lskRun([&] {
            // The guard page lies below the bottom; the stack's top is page-aligned.
            uintptr_t top = lskbottom() + LSK_STACK_BYTES - static_cast<size_t>(sysconf(_SC_PAGESIZE));
            from = top - (size_t{16} << 20);
            to = top - (size_t{1} << 20);
            descendUntil(LSK_STACK_BYTES - (size_t{12} << 20), [&] { during = resident(from, to); });
        });
        EXPECT_GT(during, 1000u) << round;
        EXPECT_EQ(resident(from, to), 0u) << round;
    }
    // A shallow run after it leaves them as they are.
    quillcore::lskRun([] {});
    EXPECT_EQ(resident(from, to), 0u);
}

} // namespace
