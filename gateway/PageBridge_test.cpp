// The page bridge's pages as answers end: those beyond the limit are let go of on a bindings'
// thread, never on the thread that sent the page, and a page that went out whole has its copy
// parsed ahead, which lets go of the page's text.
#include "gateway/PageBridge.h"

#include "platform/urlmon/BindHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

using gateway::PageBridge;

// Where each page's text was let go of, by page key.
struct Releases {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::thread::id> where;

    // A page's text whose last holder records the thread it goes on.
    std::shared_ptr<const std::string> text(const std::string &key) {
        return std::shared_ptr<const std::string>(
            new std::string("<html><head></head><body><p>" + key + "</p></body></html>"),
            [this, key](const std::string *html) {
                delete html;
                std::lock_guard<std::mutex> lock(mutex);
                where[key] = std::this_thread::get_id();
                changed.notify_all();
            });
    }
    // The thread key's text went on, waited for with a generous bound; none if it did not go.
    std::optional<std::thread::id> waitFor(const std::string &key) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return where.count(key) > 0; }))
            return std::nullopt;
        return where[key];
    }
};

TEST(PageBridgeTest, PagesPushedOutGoOnABindingsThreadEvenWhenItRunsAtOnce) {
    Releases releases;
    // A bindings' thread that runs each job before the post returns: the one whose release
    // would otherwise be left to the sender.
    std::thread::id bindings;
    const auto post = [&](std::function<void(platform::urlmon::BindHost &)> job) {
        std::thread thread([&] {
            platform::urlmon::BindHost host;
            bindings = std::this_thread::get_id();
            job(host);
            job = nullptr;
        });
        thread.join();
    };
    {
        PageBridge bridge(post, [](const std::string &text, const std::string &) { return text; });
        for (size_t i = 0; i <= PageBridge::PAGE_LIMIT; ++i) {
            const std::string key = std::to_string(i);
            bridge.addPage(key, releases.text(key), "plf://h/p", "h.localhost");
            bridge.pageSent(key, false);
        }
        const std::optional<std::thread::id> oldest = releases.waitFor("0");
        ASSERT_TRUE(oldest) << "the oldest page beyond the limit is let go of";
        EXPECT_EQ(*oldest, bindings);
        EXPECT_NE(*oldest, std::this_thread::get_id());
        std::lock_guard<std::mutex> lock(releases.mutex);
        EXPECT_EQ(releases.where.size(), 1u) << "the pages within the limit are kept";
    }
}

TEST(PageBridgeTest, APageSentWholeHasItsCopyParsedAheadAndItsTextLetGo) {
    Releases releases;
    PageBridge bridge([](auto) {}, [](const std::string &text, const std::string &) { return text; });
    bridge.addPage("1", releases.text("1"), "plf://h/p", "h.localhost");
    bridge.pageSent("1", true);
    const std::optional<std::thread::id> parsed = releases.waitFor("1");
    ASSERT_TRUE(parsed) << "the copy is parsed without any call asking for it";
    EXPECT_NE(*parsed, std::this_thread::get_id());
}

} // namespace
