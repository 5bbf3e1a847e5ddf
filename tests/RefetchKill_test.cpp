// Re-fetching a cached document while other programs read it, and killing the fetching program at
// random moments: readers always get one copy or the other, whole; after every kill the old copy is
// served offline, and the next run leaves no file behind that no record names.
#include "platform/Text.h"
#include "store/deploy/DocumentStream.h"
#include "store/net/NetworkStatus.h"
#include "tests/support/MidTier.h"
#include "tests/support/Process.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace {

using testsupport::runProgram;
using testsupport::toolPath;

constexpr size_t BODY = 256 << 10;

class RefetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        serve('A');
        ASSERT_EQ(runProgram(toolPath("plfget"), {url()}).exitCode, 0);
    }

    // The document is a descriptor filled up with one letter: a copy is whole when it is one of the
    // two bodies. Descriptors have no expiry: every online run fetches it anew, and offline the
    // cached copy is served.
    static std::string body(char letter) {
        const std::string head = "<xad><application name='doc' version='1'/><!--", tail = "--></xad>";
        return head + std::string(BODY - head.size() - tail.size(), letter) + tail;
    }
    void serve(char letter) { mid.page("/doc", body(letter), "application/vnd.tarvex.xad"); }
    std::string url() const { return mid.plfUrl("/doc"); }

    static bool whole(const std::string &copy) { return copy == body('A') || copy == body('B'); }

    // The copy served offline in this process, or the failure's code.
    std::string readOffline() {
        try {
            store::DocumentStream document(platform::toUtf16(url()));
            document.open();
            std::string bytes(document.size(), '\0');
            uint32_t count = static_cast<uint32_t>(bytes.size());
            document.readFully(bytes.data(), count);
            bytes.resize(count);
            return bytes;
        } catch (const store::Exception &e) {
            return "failed " + std::to_string(e.getCode());
        }
    }

    // Store files that no cache record names.
    std::set<std::string> unnamedFiles() { return testsupport::unnamedStoreFiles(install.storeDir()); }

    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
};

TEST_F(RefetchTest, ReadersNeverGetAnEmptyOrMissingCopy) {
    serve('B');
    // Another program re-fetches the document again and again (it has no expiry, so every online
    // run fetches it) while this one reads it offline as fast as it can.
    const int pid =
        testsupport::startProgram("/bin/sh", {"-c", "for i in 1 2 3 4 5 6 7 8; do " + toolPath("plfget") +
                                                        " " + url() + " || exit 1; done"});
    ASSERT_GT(pid, 0);
    store::NetworkStatus::forceOfflineInProcess(true);
    std::thread waiter;
    std::atomic<int> writerExit{-2};
    waiter = std::thread([&] { writerExit = testsupport::waitProgram(pid); });
    int reads = 0, broken = 0;
    std::string example;
    while (writerExit == -2) {
        const std::string copy = readOffline();
        ++reads;
        if (!whole(copy)) {
            ++broken;
            example = copy.substr(0, 20) + " (" + std::to_string(copy.size()) + " bytes)";
        }
    }
    waiter.join();
    EXPECT_EQ(broken, 0) << "of " << reads << " reads, for instance " << example;
    store::NetworkStatus::forceOfflineInProcess(false);
    EXPECT_EQ(writerExit, 0);
    // The first run learns only from the answer that it is a descriptor, and leaves it to
    // plfget-xml, which fetches it again to check it; later runs go there at once.
    EXPECT_EQ(mid.hits("/doc"), 10u);
    std::cout << "reads while re-fetching: " << reads << "\n";
    EXPECT_TRUE(unnamedFiles().empty());
}

TEST_F(RefetchTest, AKilledRefetchLosesNothingAndLeavesNothing) {
    // How long one re-fetch takes, to kill the next ones at moments spread over all of it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runProgram(toolPath("plfget"), {url()}).exitCode, 0);
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937 random(29);
    std::uniform_int_distribution<long> moment(0, took.count());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        serve(round % 2 ? 'A' : 'B');
        const int pid = testsupport::startProgram(toolPath("plfget"), {url()});
        ASSERT_GT(pid, 0);
        // The kill's moment is what the round is about: chosen at random within one run's length.
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(pid, SIGKILL);
        testsupport::waitProgram(pid);

        const auto offline = runProgram(toolPath("plfget"), {"--offline", url()});
        EXPECT_EQ(offline.exitCode, 0);
        EXPECT_TRUE(whole(offline.output)) << offline.output.size() << " bytes";
        // The next run completes, and afterwards no file is left that no record names.
        EXPECT_EQ(runProgram(toolPath("plfget"), {url()}).exitCode, 0);
        EXPECT_EQ(unnamedFiles(), std::set<std::string>());
        if (HasFailure())
            return;
    }
}

} // namespace
