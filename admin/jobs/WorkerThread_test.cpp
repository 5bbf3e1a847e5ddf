// The worker thread: the order and spacing of work items, a failing item, "post now" against the
// loopback mid-tier, a slow synchronisation beside the posts, a stop in the middle of a transfer,
// and the purge of posts, cache entries and the store files killed programs left.
#include "admin/jobs/WorkerThread.h"

#include "admin/testing/AdminTestBed.h"
#include "admin/testing/RecordingListener.h"
#include "admin/testing/RecordingSleeper.h"
#include "store/cache/FileMappingList.h"
#include "store/cache/StoreFile.h"
#include "store/io/ReplaceFile.h"
#include "store/net/KovaController.h"
#include "tests/support/FakeAdmin.h"
#include "tests/support/Process.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/StoreFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <set>

using namespace admin;
using namespace std::chrono_literals;
using admin::testing::RecordingListener;
using admin::testing::RecordingSleeper;
using store::PostInfo;

namespace {

std::string utf8(const std::u16string &s) {
    return platform::toUtf8(s);
}

// Reports the end of each run, so a test waits on it rather than on time.
class RunWatcher : public RecordingListener {
public:
    // Called on the worker thread. The call is recorded before the count goes up, so a test that
    // waitForRuns has released also finds onRunFinished in calls().
    void onRunFinished(bool scanned) override {
        RecordingListener::onRunFinished(scanned);
        std::lock_guard<std::mutex> lock(mutex_);
        ++finished_;
        changed_.notify_all();
    }
    // Waits until at least count runs have ended since the watcher was made; the count is not
    // reset between runs. A run that ended before the call satisfies it at once, and false means
    // that 20 seconds passed without it.
    bool waitForRuns(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return finished_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int finished_ = 0;
};

// Holds what a worker refers to but no worker. Each test makes its own as a local, so that it is
// stopped and joined before the queue, the slot and the sleeper are destroyed.
class WorkerThreadTest : public ::testing::Test {
protected:
    WorkerThreadTest() { listeners.set(watcher); }

    admin::testing::AdminTestBed bed;
    std::shared_ptr<RunWatcher> watcher = std::make_shared<RunWatcher>();
    PostProgressListenerSlot listeners;
    RecordingSleeper sleeper;
    WorkQueue queue;
};

// A worker whose items only record themselves; the first one waits until the test lets it go.
class RecordingWorker : public WorkerThread {
public:
    using WorkerThread::WorkerThread;
    // The thread has to end here. By the time the base destructor stops it, the promises and the
    // log function would be gone and runItem would no longer resolve to this class, while the
    // thread could still be using them.
    ~RecordingWorker() override { stopAndJoin(); }

    // A promise can be set just once, so one worker can take a single "long" item.
    std::promise<void> firstRunning, releaseFirst;
    // Must be set before start(): the worker thread calls it without a lock, and calling an empty
    // std::function throws.
    std::function<void(const std::string &)> log;

    void runItem(const WorkItem &item) override {
        log("run " + std::to_string(item.command) + " " + utf8(item.text));
        if (item.text == u"long") {
            firstRunning.set_value();
            releaseFirst.get_future().wait();
        }
        // Thrown out of runItem on purpose, to reach the catch clauses around it in the worker's
        // loop.
        if (item.text == u"throws")
            throw store::Exception(7, u"item failed");
        // Only the unknown command goes on to the real runItem, where it falls to the default
        // branch. The known ones stop here, so no post is sent and nothing is synchronised or
        // purged.
        if (item.command == 99)
            WorkerThread::runItem(item); // unknown: nothing
    }
};

TEST_F(WorkerThreadTest, ItemsQueuedMeanwhileRunInOrderOneSecondApart) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    // Called on the worker thread, by runItem and by the sleeper's callback, while the test thread
    // reads events; hence the lock and the notification.
    const auto log = [&](const std::string &event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        changed.notify_all();
    };
    sleeper.onPause([&](std::chrono::milliseconds d) { log("pause " + std::to_string(d.count())); });
    RecordingWorker worker(bed.manager, listeners, queue, nullptr, sleeper);
    worker.log = log;
    worker.start();
    queue.push({WorkItem::SYNCHRONISE, u"long"});
    // Once the first item is known to be running, the worker is busy, so the next four pile up in
    // the queue. That makes their order a property of the queue and not of timing.
    ASSERT_EQ(worker.firstRunning.get_future().wait_for(10s), std::future_status::ready);
    queue.push({WorkItem::SEND_POSTS, u"a"});
    queue.push({99, u"unknown"});
    queue.push({WorkItem::PURGE, u"throws"});
    queue.push({WorkItem::SEND_POSTS, u"b"});
    worker.releaseFirst.set_value();
    std::unique_lock<std::mutex> lock(mutex);
    // Five items with one pause each make ten events. The lock is declared after the worker, so if
    // this assertion returns early the mutex is released before the worker is joined.
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return events.size() == 10; }));
    EXPECT_EQ(events,
              (std::vector<std::string>{"run 2 long", "pause 1000", "run 1 a", "pause 1000", "run 99 unknown",
                                        "pause 1000", "run 3 throws", "pause 1000", "run 1 b", "pause 1000"}))
        << "an unknown item is dropped after its pause; a failing one does not end the worker";
    // stop() waits for the worker, which may need this mutex to log an event, so it must not be
    // held across the call.
    lock.unlock();
    EXPECT_EQ(worker.getStatus(), SimpleThread::STILL_ACTIVE);
    EXPECT_NE(worker.stop(), 0);
    EXPECT_EQ(worker.getStatus(), SimpleThread::EXIT_STOPPED);
}

TEST_F(WorkerThreadTest, PostNowSendsTheWaitingPosts) {
    bed.mid.page("/orders", "thanks", "text/plain");
    const std::u16string first =
        bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"), "<order n=\"1\"/>");
    // Two tries are below the limit, so the post is sent and its count becomes 3. "Post now" does
    // not look at the retry interval; processDuePosts does.
    const std::u16string second =
        bed.addPost(PostInfo::SEND_FAILED, 2, bed.url("/orders"), "<order n=\"2\"/>");
    const std::u16string saved = bed.addPost(PostInfo::SAVED, 0, bed.url("/orders"));
    WorkerThread worker(bed.manager, listeners, queue, nullptr, sleeper);
    worker.start();
    queue.push({WorkItem::SEND_POSTS, u""});
    // The run happens on the worker thread, so the states and calls below are settled only once
    // its end has been reported.
    ASSERT_TRUE(watcher->waitForRuns(1));
    EXPECT_EQ(bed.mid.hits("/orders"), 2u);
    EXPECT_EQ(bed.post(first)->getStatusCode(), PostInfo::SENT_LATER);
    EXPECT_EQ(bed.post(second)->getStatusCode(), PostInfo::SENT_LATER);
    EXPECT_EQ(bed.post(second)->getLongValue(u"tryCount"), 3);
    EXPECT_EQ(bed.post(saved)->getStatusCode(), PostInfo::SAVED);
    const auto calls = watcher->calls();
    EXPECT_EQ(calls[calls.size() - 2], "setStatusLine Completed: Posts Scanned=2 (Succ=2 Failed=0).");
}

TEST_F(WorkerThreadTest, StopEndsATransferInProgress) {
    testsupport::MidTier::Answer held;
    held.body = "late";
    // The server keeps the answer back and this test does not release it, so the transfer can end
    // early only through the stop request.
    held.hold = true;
    bed.mid.answer("/slow", held);
    const std::u16string name = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/slow"));
    WorkerThread worker(bed.manager, listeners, queue, nullptr, sleeper);
    worker.start();
    queue.push({WorkItem::SEND_POSTS, u""});
    // Stopping before the request has arrived would test an idle worker or the opening pause
    // instead of a transfer.
    ASSERT_TRUE(bed.mid.waitForHits("/slow", 1, 20s));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_NE(worker.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_EQ(worker.getStatus(), SimpleThread::EXIT_STOPPED);
    // The send did not complete: the post waits to be sent again, its try counted.
    EXPECT_EQ(bed.post(name)->getStatusCode(), PostInfo::SEND_FAILED);
    EXPECT_EQ(bed.post(name)->getLongValue(u"tryCount"), 1);
    // The stop ends the walk over the queue, but process() makes its closing reports after the
    // loop whatever ended it.
    EXPECT_TRUE(watcher->waitForRuns(1)) << "the run still reports its end";
}

// runItem only stores the synchronisation's text for the second thread and returns, so the worker
// is free for the posts while /sync is held.
TEST_F(WorkerThreadTest, ASlowSynchronisationDelaysOnlyItself) {
    testsupport::MidTier::Answer trickling;
    trickling.body = "<r><sync/><Next>9</Next></r>";
    trickling.contentType = "text/xml";
    trickling.hold = true;
    bed.mid.answer("/sync", trickling);
    bed.mid.page("/orders", "thanks", "text/plain");
    auto instance = bed.addInstance(u"Orders", u"current", bed.url("/sync"), "<root/>");
    const std::u16string post = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"));
    WorkerThread worker(bed.manager, listeners, queue, nullptr, sleeper);
    worker.start();
    queue.push({WorkItem::SYNCHRONISE, u""});
    // Now the synchronising thread has taken the pending text and waits for the answer, so a later
    // request is stored as a new one.
    ASSERT_TRUE(bed.mid.waitForHits("/sync", 1, 20s));
    // The answer has not come; the posts go out meanwhile.
    queue.push({WorkItem::SEND_POSTS, u""});
    ASSERT_TRUE(watcher->waitForRuns(1));
    EXPECT_EQ(bed.post(post)->getStatusCode(), PostInfo::SENT_LATER);
    // Asked again while it runs, the synchronisation runs once more after it.
    queue.push({WorkItem::SYNCHRONISE, u""});
    // Both requests write the same pending slot, so two that arrive during one synchronisation
    // lead to a single further one.
    queue.push({WorkItem::SYNCHRONISE, u""});
    // The page is replaced before the held answer is let go, so that the follow-up request meets
    // an answer that comes at once.
    bed.mid.page("/sync", trickling.body, "text/xml");
    bed.mid.release();
    ASSERT_TRUE(bed.mid.waitForHits("/sync", 2, 20s));
    const auto before = std::chrono::steady_clock::now();
    // The second synchronisation may still be under way here. The worker's stop token cancels that
    // thread's requests too, and run() joins the thread before it returns, so a missing
    // cancellation would show as a slow stop.
    EXPECT_NE(worker.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

// The queue is empty, so the worker sits in pop() and must be woken by the stop request alone.
TEST_F(WorkerThreadTest, StopEndsTheWaitForWork) {
    WorkerThread worker(bed.manager, listeners, queue, nullptr, systemSleeper());
    worker.start();
    EXPECT_NE(worker.stop(), 0);
    EXPECT_EQ(worker.getStatus(), SimpleThread::EXIT_STOPPED);
}

class PurgeTest : public WorkerThreadTest {
protected:
    // Without a value the entry is deleted, so the purge falls back to DEFAULT_PURGE_TTL, 90000
    // seconds.
    void setPurgeTtl(std::optional<uint32_t> ttl) {
        store::Registry key(platform::HKEY_LOCAL_MACHINE, store::KovaController::KEY);
        if (ttl)
            key.setLongValue(u"succPurgeTtl", static_cast<int32_t>(*ttl));
        else
            try {
                // Throws when the value is absent, as it may be the first time the default is
                // asked for.
                key.deleteValue(u"succPurgeTtl");
            } catch (const store::RegistryException &) {
                // Already absent, as the case wants.
            }
    }
    std::u16string postAt(int32_t status, uint32_t postTime) {
        const std::u16string name = bed.addPost(status, 0, u"http://127.0.0.1/x");
        // Replaces the time after the post has been made. The cast keeps all 32 bits, so a time
        // beyond 0x7fffffff is stored as a negative number with the same bits.
        bed.post(name)->setLongValue(u"postTime", static_cast<int32_t>(postTime));
        return name;
    }
    // The worker is not started: purgePosted runs on the test's own thread and has finished when
    // this returns, so the checks need no waiting.
    void purge() {
        WorkerThread worker(bed.manager, listeners, queue, nullptr, sleeper);
        worker.purgePosted(u"Timer Purge");
    }

    // Declared before the variable that takes its path, since members are initialised in order. It
    // also outlives that variable.
    testsupport::TempDir runDir;
    testsupport::ScopedEnv runDirEnv{"TVX_RUN_DIR", runDir.path().string()};
};

// A post sent later goes when postTime + ttl < now, a strict comparison. At an age of 90001 the
// sum is now - 1 and the post goes; at 90000 it equals now and the post stays. One sent online
// goes at any age, and a purge time of 0 keeps those sent later for good.
TEST_F(PurgeTest, SentPostsGoOnceOld) {
    const uint32_t now = bed.clock.seconds();
    struct Case {
        const char *what;
        std::optional<uint32_t> ttl;
        int32_t status;
        uint32_t age;
        bool goes;
    } cases[] = {
        {"sent online, new", std::nullopt, PostInfo::SENT_ONLINE, 0, true},
        {"sent later, 25 h old", std::nullopt, PostInfo::SENT_LATER, 90001, true},
        {"sent later, just under 25 h", std::nullopt, PostInfo::SENT_LATER, 90000, false},
        {"sent later, purge time 0", 0u, PostInfo::SENT_LATER, 1000000, false},
        {"sent later, huge purge time", 0xffffffffu, PostInfo::SENT_LATER, 1000000, false},
        {"sent later, 60 s purge time", 60u, PostInfo::SENT_LATER, 61, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setPurgeTtl(c.ttl);
        const std::u16string name = postAt(c.status, now - c.age);
        purge();
        EXPECT_EQ(bed.hasPost(name), !c.goes);
    }
    // Every other state stays whatever its age, and so does a post still being written.
    setPurgeTtl(std::nullopt);
    std::vector<std::u16string> kept;
    // A time of 0 makes each of them as old as can be, so just the state can keep them.
    for (int32_t status : {3, 4, 5, 6, 7, 8})
        kept.push_back(postAt(status, 0));
    store::PostInfoList queue;
    // A record that has been added but has no status yet. Its status counts as 0, which is not a
    // sent state.
    std::unique_ptr<store::RegObj> writing(queue.add(u"p"));
    purge();
    for (const auto &name : kept)
        EXPECT_TRUE(bed.hasPost(name)) << utf8(name);
    EXPECT_TRUE(bed.hasPost(writing->keyName()));
}

// The two posts lie next to each other in the list. Removing one while walking would shift the
// other into its place and skip it, so the purge collects the names first.
TEST_F(PurgeTest, AdjacentPostsBothGoAndTheWindowIsTold) {
    testsupport::FakeAdmin admin;
    // Must be set before the purge, which sends its refresh notice through KovaController to this
    // window.
    store::KovaController::storeWindowHandle(admin.handle());
    const auto a = postAt(PostInfo::SENT_ONLINE, 0);
    const auto b = postAt(PostInfo::SENT_ONLINE, 0);
    const auto c = postAt(PostInfo::KEPT_OFFLINE, 0);
    purge();
    EXPECT_FALSE(bed.hasPost(a));
    EXPECT_FALSE(bed.hasPost(b));
    EXPECT_TRUE(bed.hasPost(c));
    EXPECT_EQ(admin.seen(), (std::vector<testsupport::FakeAdmin::Seen>{{0, 0}, {2, 1}}));
    // The kept post is still in the queue, but nothing is removed this time, so the notice is not
    // sent.
    purge();
    EXPECT_EQ(admin.seen().size(), 2u) << "nothing removed, nothing told";
}

// 0x90000000 is above 0x7fffffff, the largest signed 32-bit value, so these times are negative as
// signed numbers. Widened to 64 bits with their sign they would become huge, and the old post
// would not look old.
TEST_F(PurgeTest, TimesPastTheYear2038) {
    bed.clock.set(0x90000000u); // 2046
    const auto old = postAt(PostInfo::SENT_LATER, 0x90000000u - 90001);
    const auto fresh = postAt(PostInfo::SENT_LATER, 0x90000000u - 10);
    purge();
    EXPECT_FALSE(bed.hasPost(old));
    EXPECT_TRUE(bed.hasPost(fresh));
}

// The ttl is a point in time, not a duration: an entry has expired when now > ttl. So 0 has always
// expired, now - 1 has just expired, and 0xffffffff is not exceeded by any 32-bit time. Document
// type 1 is kept even with ttl 0.
TEST_F(PurgeTest, ExpiredCacheEntriesGoWithTheirFiles) {
    const uint32_t now = bed.clock.seconds();
    struct Case {
        const char *name;
        uint32_t ttl;
        int32_t docType;
        bool fileGone;
        bool goes;
    } cases[] = {
        {"plf://h/expired-at-once", 0, 0, false, true},
        {"plf://h/expired-earlier", now - 1, 0, false, true},
        {"plf://h/one-time-expired", now - 1, 2, false, true},
        {"plf://h/expires-later", now + 3600, 0, false, false},
        {"plf://h/never", 0xffffffffu, 0, false, false},
        {"plf://h/permanent-with-ttl-0", 0, 1, false, false},
        {"plf://h/file-gone", 0, 0, true, true},
    };
    std::vector<std::string> files;
    for (const Case &c : cases) {
        store::NamedStream document(platform::toUtf16(c.name));
        document.setTtl(c.ttl);
        document.setDocType(c.docType);
        // Notes the path of the stored file now, because the record that names it may be gone
        // after the purge.
        files.push_back(platform::toUtf8(document.getName()));
        if (c.fileGone)
            std::filesystem::remove(files.back());
    }
    // The four are the two ordinary expired documents, the one of type 2, and the one whose file
    // is missing. For the last, unlink fails with ENOENT, which counts as done.
    EXPECT_EQ(WorkerThread::purgeCache(), 4u);
    store::FileMappingList cache;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        store::RegObj *found = nullptr;
        const bool kept = cache.find(platform::toUtf16(cases[i].name), found);
        // The caller owns the object that find() hands out. When nothing was found the pointer is
        // still null and the delete does nothing.
        delete found;
        EXPECT_EQ(kept, !cases[i].goes);
        // The file has to share its entry's fate: left behind by a removed entry it would take up
        // space unnamed, and deleted under a kept one it would leave a record without content.
        EXPECT_EQ(std::filesystem::exists(files[i]), !cases[i].goes && !cases[i].fileGone);
    }
}

// A fetch killed while its new copy arrives leaves that file behind, named by no record: the purge
// removes it, and keeps the copy the record names and the files running programs are writing (a new
// store file not yet named, a whole-file replacement in the middle of its write).
TEST_F(PurgeTest, TheFileOfAKilledFetchGoesAndFilesInUseStay) {
    CKovaApp::setRegistryDword(u"Software\\Tarvex\\Xforms\\Network", u"online", 1);
    bed.setForceOffline(false);
    bed.mid.page("/doc.html", "first copy", "text/html");
    const std::string url = bed.mid.plfUrl("/doc.html");
    const std::string plfget = testsupport::toolPath("plfget");
    ASSERT_EQ(testsupport::runProgram(plfget, {url}).output, "first copy");
    const std::string folder = bed.install.storeDir();
    // The folder starts without unnamed files, so the one found after the kill must come from the
    // killed fetch.
    ASSERT_TRUE(testsupport::unnamedStoreFiles(folder).empty());

    // Fetched again (it expired at once when it came), and killed while the answer is on its way.
    bed.mid.answer("/doc.html", {.body = "second copy", .hold = true});
    const int pid = testsupport::startProgram(plfget, {url});
    ASSERT_GT(pid, 0);
    // The second hit is the second fetch's request; the first fetch made the other. From here the
    // program is waiting for an answer that is held back.
    ASSERT_TRUE(bed.mid.waitForHits("/doc.html", 2, 60s));
    ::kill(pid, SIGKILL);
    // Waits for the killed program to be gone before the folder is read, so that its file no
    // longer belongs to a running program.
    testsupport::waitProgram(pid);
    bed.mid.release();
    const auto left = testsupport::unnamedStoreFiles(folder);
    ASSERT_EQ(left.size(), 1u) << "the killed fetch's new copy";
    // The copy the record names is kept for good from now on, so that only leftovers can go.
    {
        store::FileMappingList cache;
        // Stored as -1, the ttl reads as 0xffffffff, which no current time exceeds. Otherwise the
        // purge would also remove the expired first copy and its file.
        for (cache.reset(); cache.hasNext();)
            std::unique_ptr<store::RegObj>(cache.next())->setLongValue(u"ttl", -1);
    }

    // Stays open until the end of the test, as the example of a store file in use that no record
    // names yet.
    store::NewStoreFile writing(u"m");
    bool replaced = false;
    const std::u16string target = platform::toUtf16(folder) + u"replaced.xml";
    const bool written = store::replaceFile(
        target,
        [&](int fd) {
            // The purge runs while the fresh file is half written.
            WorkerThread::purgeCache();
            // Written after the purge on the same descriptor. This would succeed even if the purge
            // had unlinked the file, so it is the result of replaceFile that shows the file
            // survived.
            replaced = store::writeAll(fd, "<whole/>", 8);
            return replaced;
        },
        0644);
    EXPECT_TRUE(written) << "the fresh file was still there to take the target's place";
    EXPECT_TRUE(replaced);
    for (const std::string &file : left)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(std::filesystem::exists(platform::toUtf8(writing.path())));
    // Both remaining files are unnamed by design. The purge ran before the replacement was
    // completed and none follows it, so the finished target is still listed.
    EXPECT_EQ(testsupport::unnamedStoreFiles(folder),
              (std::set<std::string>{platform::toUtf8(writing.path()), platform::toUtf8(target)}));
    // Read offline, the text has to come from the store, which shows that the first copy and its
    // record both survived the purge.
    EXPECT_EQ(testsupport::runProgram(plfget, {"--offline", url}).output, "first copy");
}

} // namespace
