// The clock and its GMT breakdown, also from many threads at once.
#include "jni/ssl/snzjs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace fernssl;

TEST(SystemGlueTest, TheClockAndItsBreakdown) {
    std::uint32_t seconds = 0, micro = 99;
    ASSERT_EQ(0, snzjsgmt_time(&seconds, &micro));
    EXPECT_GT(seconds, 1700000000u);
    EXPECT_LT(micro, 1000000u);
    EXPECT_EQ(-1, snzjsgmt_time(nullptr, &micro));
    EXPECT_EQ(0u, micro);

    snzjsTime t{};
    ASSERT_EQ(0, snzjstmg_gmt(951825600u, &t)); // 2000-02-29 12:00:00, a Tuesday
    EXPECT_EQ(100, t.year);
    EXPECT_EQ(1, t.month);
    EXPECT_EQ(29, t.dayOfMonth);
    EXPECT_EQ(12, t.hour);
    EXPECT_EQ(2, t.dayOfWeek);
    EXPECT_EQ(59, t.dayOfYear);
    EXPECT_EQ(0, t.daylight);
    EXPECT_EQ(-1, snzjstmg_gmt(0, nullptr));
}

TEST(SystemGlueTest, BreakdownsOnManyThreadsKeepTheirOwnResults) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i, &wrong] {
            for (int round = 0; round < 2000; ++round) {
                snzjsTime t{};
                std::uint32_t day = static_cast<std::uint32_t>(i * 1000 + round % 1000);
                if (snzjstmg_gmt(day * 86400u + 3600u * static_cast<std::uint32_t>(i), &t) != 0 ||
                    t.hour != i)
                    ++wrong;
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
}

} // namespace
