// The clock and its GMT breakdown, also from many threads at once; block lists; the login
// record's tail.
#include "jni/ssl/snzjs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace fernssl;

TEST(SystemGlueTest, TheClockAndItsBreakdown) {
    std::uint32_t seconds = 0, micro = 99;
    ASSERT_EQ(0, snzjsgmt_time(&seconds, &micro));
    EXPECT_GT(seconds, 1700000000u);
    EXPECT_LT(micro, 1000000u);
    // A null seconds pointer counts as a failed call, and the microseconds must still be written
    // as 0 rather than keep the value of the call before.
    EXPECT_EQ(-1, snzjsgmt_time(nullptr, &micro));
    EXPECT_EQ(0u, micro);

    snzjsTime t{};
    // 951825600 / 86400 is 11016 days and a half, hence hour 12. Day 10957 is 2000-01-01, so 59
    // days remain, the zero-based day of the year. 1970-01-01 was a Thursday (4), and (4 + 11016)
    // % 7 is 2.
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
                // Each thread walks its own 1000 days twice. The largest value, day 7999 plus
                // seven hours, still fits 32 bits.
                std::uint32_t day = static_cast<std::uint32_t>(i * 1000 + round % 1000);
                // The hour equals the thread's index, so a result buffer shared between threads
                // would show up as another thread's hour.
                if (snzjstmg_gmt(day * 86400u + 3600u * static_cast<std::uint32_t>(i), &t) != 0 ||
                    t.hour != i)
                    ++wrong;
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
}

TEST(SystemGlueTest, ABlockListIsReleasedEntryByEntry) {
    // The leak check of the sanitizer build tells whether every block and entry went.
    snzjsBlockEntry *list[4] = {};
    // Slot 2 stays null and entry 3 has no block, so the release has to skip an unset slot and
    // still free an entry whose block is null.
    for (int i : {0, 1, 3}) {
        list[i] = static_cast<snzjsBlockEntry *>(std::malloc(sizeof(snzjsBlockEntry)));
        list[i]->word = static_cast<std::uintptr_t>(i);
        list[i]->block = i == 3 ? nullptr : std::malloc(32);
    }
    EXPECT_EQ(0, snzjsfcip(list, 4));
    for (auto *entry : list)
        EXPECT_EQ(nullptr, entry);
    EXPECT_EQ(0, snzjsfcip(nullptr, 4));
}

TEST(SystemGlueTest, TheLoginRecordsTail) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("snzjs-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "utmp";
    // The temporary stream closes at the end of this statement, so the ten bytes are in the file
    // before any case reads it.
    std::ofstream(file, std::ios::binary) << "0123456789";
    const fs::path fifo = dir / "fifo";
    // Nothing ever opens the pipe for writing, so a plain blocking open for reading would hang the
    // test here.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    struct Case {
        fs::path path;
        std::size_t wanted;
        std::string read;
    } cases[] = {
        {file, 4, "6789"}, {file, 64, "0123456789"}, {file, 0, ""}, {dir / "missing", 8, ""}, {dir, 8, ""},
        {fifo, 8, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.string() + " " + std::to_string(c.wanted));
        unsigned char buffer[64];
        std::memset(buffer, 0, sizeof buffer);
        // The length goes in as the buffer's limit and comes back as the count read: 4 gives
        // "6789", while 64 shrinks to 10.
        std::size_t length = c.wanted;
        EXPECT_EQ(0, snzjsurn01(buffer, &length, c.path.c_str()));
        EXPECT_EQ(c.read, std::string(reinterpret_cast<char *>(buffer), length));
    }
    std::size_t length = 8;
    EXPECT_EQ(0, snzjsurn01(nullptr, &length, file.c_str()));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(-1, snzjsurn01(nullptr, nullptr));
    fs::remove_all(dir);
}

} // namespace
