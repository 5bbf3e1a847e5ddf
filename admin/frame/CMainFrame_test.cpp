// The main frame without a window: single instance and the recorded window, the client library's
// requests, the network readings, force offline, Post now, list switching and the stored placement.
#include "admin/frame/CMainFrame.h"

#include "admin/base/CKovaApp.h"
#include "admin/testing/AdminTestBed.h"
#include "admin/testing/RecordingFrameWindow.h"
#include "admin/testing/RecordingLauncher.h"
#include "admin/testing/ScriptedPrompt.h"
#include "admin/ui/HelpTopics.h"
#include "admin/ui/QueuedUiDispatcher.h"
#include "store/net/KovaController.h"
#include "store/net/NetworkStatus.h"
#include "store/posts/PostInfo.h"
#include "tests/support/FakeAdmin.h"
#include "tests/support/FakeNetProbe.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <future>

using namespace admin;
using namespace std::chrono_literals;
using store::PostInfo;
using Tray = admin::testing::RecordingFrameWindow::Tray;
using Op = FrameWindow::TrayOperation;

namespace {

// Short pauses (between work items, before a run) pass at once; the long ones (the push thread's
// interval) last until the thread is stopped, so no poll happens during a test.
class TestSleeper : public Sleeper {
public:
    bool sleep(std::chrono::milliseconds duration, std::stop_token stop) override {
        if (duration < 10s)
            return !stop.stop_requested();
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock<std::mutex> lock(mutex);
        never.wait(lock, stop, [] { return false; });
        return false;
    }
};

int32_t recorded(const char16_t *name) {
    return static_cast<int32_t>(CKovaApp::getRegistryDword(CMainFrame::KEY, name, 77));
}

class CMainFrameTest : public ::testing::Test {
protected:
    CMainFrameTest() { setOnline(true); }

    std::unique_ptr<CMainFrame> makeFrame(WorkQueue &queue, FrameWindow *on = nullptr) {
        return std::make_unique<CMainFrame>(CMainFrame::Services{.window = on ? *on : window,
                                                                 .prompt = prompt,
                                                                 .opener = opener,
                                                                 .dispatcher = ui,
                                                                 .manager = bed.manager,
                                                                 .probe = probe,
                                                                 .queue = queue,
                                                                 .listeners = listeners,
                                                                 .sleeper = sleeper});
    }
    CMainFrame &start() {
        frame = makeFrame(queue);
        EXPECT_EQ(frame->startUp(), CMainFrame::StartResult::STARTED);
        return *frame;
    }
    // The probe's answers: an adapter whose echo comes back, or none.
    void setOnline(bool online) {
        probe.adapters = {"10.1.2.3"};
        probe.defaultPing = online ? platform::PING_REPLY : platform::PING_NO_REPLY;
    }
    // One network check, waited for until its reading has been applied.
    void check() {
        const size_t before = window.tray.size();
        frame->onTimer(1);
        ASSERT_TRUE(ui.runUntil([&] { return window.tray.size() > before; }, 10s));
    }
    // Runs the UI thread until the post has that status.
    bool waitForStatus(const std::u16string &name, int32_t status) {
        return ui.runUntil([&] { return bed.post(name)->getStatusCode() == status; }, 20s);
    }

    admin::testing::AdminTestBed bed;
    testsupport::TempDir runDir;
    testsupport::ScopedEnv runDirEnv{"TVX_RUN_DIR", runDir.path().string()};
    QueuedUiDispatcher ui;
    admin::testing::RecordingFrameWindow window;
    admin::testing::ScriptedPrompt prompt;
    admin::testing::RecordingLauncher launcher;
    DocumentOpener opener{launcher, prompt};
    testsupport::FakeNetProbe probe;
    TestSleeper sleeper;
    PostProgressListenerSlot listeners;
    WorkQueue queue;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(CMainFrameTest, FirstStartRecordsItselfShowsThePostQueueAndExitClearsTheRecord) {
    const std::u16string post = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"));
    start();
    EXPECT_EQ(recorded(u"pid"), getpid());
    EXPECT_EQ(static_cast<uint32_t>(recorded(u"windowHandle")), frame->windowHandle());
    EXPECT_EQ(window.tray,
              (std::vector<Tray>{{Op::TRAY_ADD, CMainFrame::ICON_ONLINE, CMainFrame::TIP_ONLINE}}));
    EXPECT_EQ(listeners.get(), frame->view().listener());

    // No stored placement: the window keeps its size, the post queue shows with its columns.
    frame->loadWindowPlacement();
    EXPECT_EQ(window.placementsSet, 0);
    EXPECT_EQ(frame->view().getKind(), PostQueue);
    EXPECT_EQ(window.viewEntries.back(), 1);
    EXPECT_GT(frame->view().list().columnCount(), 0);
    ASSERT_EQ(frame->view().list().itemCount(), 1);
    std::u16string name;
    frame->view().list().getItemText(0, 0, name);
    EXPECT_EQ(name, post);
    EXPECT_TRUE(frame->isChecked(ID_VIEW_POST_QUEUE));

    // The client library reaches this window; exit takes the record away again.
    EXPECT_TRUE(store::KovaController().ping());
    ASSERT_TRUE(frame->onCommand(ID_TRAY_EXIT));
    EXPECT_EQ(window.quits, 1);
    EXPECT_EQ(recorded(u"pid"), 0);
    EXPECT_EQ(recorded(u"windowHandle"), 0);
    EXPECT_EQ(window.tray.back().operation, Op::TRAY_DELETE);
    EXPECT_FALSE(store::KovaController().ping());
    const auto saved = parsePlacement(CKovaApp::getRegistryString(CMainFrame::KEY, u"windowPlacement", u""));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->placement.right, 450);
    EXPECT_EQ(saved->kind, PostQueue);
    // A second exit (the frame going away) does nothing more.
    frame.reset();
    EXPECT_EQ(window.tray.back().operation, Op::TRAY_DELETE);
    EXPECT_EQ(window.tray.size(), 2u);
}

TEST_F(CMainFrameTest, SecondStartEndsQuietlyAndLeavesTheFirstAsItWas) {
    start();
    const uint32_t handle = frame->windowHandle();
    admin::testing::RecordingFrameWindow secondWindow;
    auto secondFrame = makeFrame(queue, &secondWindow);
    CMainFrame &second = *secondFrame;
    EXPECT_EQ(second.startUp(), CMainFrame::StartResult::ANOTHER_RUNS);
    EXPECT_EQ(secondWindow.quits, 1);
    EXPECT_TRUE(secondWindow.tray.empty());
    EXPECT_EQ(second.windowHandle(), 0u);
    second.OnExit();
    // The first one is still recorded and answers.
    EXPECT_EQ(static_cast<uint32_t>(recorded(u"windowHandle")), handle);
    EXPECT_EQ(recorded(u"pid"), getpid());
    EXPECT_TRUE(store::KovaController().ping());
    EXPECT_EQ(window.quits, 0);
}

TEST_F(CMainFrameTest, AStaleOrForeignRecordedWindowDoesNotStopTheStart) {
    // A window that is gone (the program crashed).
    store::KovaController::storeWindowHandle(12345);
    store::KovaController::storePid(999999);
    start();
    EXPECT_EQ(static_cast<uint32_t>(recorded(u"windowHandle")), frame->windowHandle());
    frame.reset();

    // Something else answers at the recorded name, but it is not the process recorded with it.
    testsupport::FakeAdmin foreign;
    store::KovaController::storeWindowHandle(foreign.handle());
    store::KovaController::storePid(getpid() == 1 ? 2 : 1);
    start();
    EXPECT_EQ(static_cast<uint32_t>(recorded(u"windowHandle")), frame->windowHandle());
    EXPECT_EQ(recorded(u"pid"), getpid());
    EXPECT_NE(frame->windowHandle(), foreign.handle());
}

TEST_F(CMainFrameTest, AnswersTheClientLibraryAlsoWhileADialogIsOpen) {
    start();
    frame->loadWindowPlacement();
    ASSERT_EQ(frame->view().list().itemCount(), 0);
    const auto fromClient = [](int64_t wParam, int64_t lParam) {
        return std::async(std::launch::async, [=] { return store::KovaController().send(wParam, lParam); });
    };
    // Probe and show-list are answered without the UI thread.
    EXPECT_EQ(fromClient(store::ADMIN_PROBE, 0).get(), 1);
    EXPECT_EQ(fromClient(store::ADMIN_SHOW_LIST, 0).get(), 1);
    EXPECT_EQ(fromClient(99, 0).get(), 1);
    EXPECT_EQ(window.shown, 0);
    // A message other than the admin request is not answered as one.
    EXPECT_EQ(std::async(std::launch::async,
                         [&] { return platform::sendMessage(frame->windowHandle(), 0x421, 0, 0); })
                  .get(),
              0);

    // Show and refresh run on the UI thread, here inside the open settings sheet.
    bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"));
    window.onSettings = [&](CSettings &) {
        auto show = fromClient(store::ADMIN_SHOW, 7);
        ASSERT_TRUE(ui.runUntil([&] { return show.wait_for(0s) == std::future_status::ready; }, 10s));
        EXPECT_EQ(show.get(), 1);
        auto refresh = std::async(std::launch::async,
                                  [] { return store::KovaController().notify(store::REFRESH_SUBMITTED); });
        ASSERT_TRUE(ui.runUntil([&] { return refresh.wait_for(0s) == std::future_status::ready; }, 10s));
        EXPECT_EQ(refresh.get(), 1);
    };
    frame->onCommand(ID_SETTINGS);
    EXPECT_EQ(window.settingsRuns, 1);
    EXPECT_EQ(window.shown, 1);
    EXPECT_EQ(frame->view().list().itemCount(), 1);

    // The UI thread's own network check asks this very window, and gets its answer at once.
    CKovaApp::setRegistryDword(store::NetworkStatus::KEY, u"online", 0);
    EXPECT_FALSE(store::NetworkStatus(probe).isOnline());
    EXPECT_FALSE(probe.touched()) << "the running admin program's word stands: no measurement";
}

TEST_F(CMainFrameTest, NetworkReadingsDriveTheTrayTheStateTextAndTheRepost) {
    bed.mid.page("/orders", "thanks", "text/plain");
    setOnline(false);
    start();
    check();
    // Offline at the first check: the state text shows, the icon turns offline.
    EXPECT_EQ(window.tray.back(), (Tray{Op::TRAY_MODIFY, CMainFrame::ICON_OFFLINE, CMainFrame::TIP_OFFLINE}));
    EXPECT_EQ(window.statusTexts, std::vector<std::u16string>{u"Offline"});
    EXPECT_EQ(frame->lastOnlineState(), 0);
    check();
    EXPECT_EQ(window.statusTexts.size(), 1u) << "no change, no new text";

    // Back online with repostOnResume missing: the waiting post goes out.
    const std::u16string waiting = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"));
    setOnline(true);
    check();
    EXPECT_EQ(window.tray.back(), (Tray{Op::TRAY_MODIFY, CMainFrame::ICON_ONLINE, CMainFrame::TIP_ONLINE}));
    EXPECT_EQ(window.statusTexts.back(), u"Online");
    EXPECT_TRUE(waitForStatus(waiting, PostInfo::SENT_LATER));

    // With repostOnResume 0 it waits: a later item for another post runs while it stays pending.
    CKovaApp::setRegistryDword(store::NetworkStatus::KEY, u"repostOnResume", 0);
    setOnline(false);
    check();
    const std::u16string kept = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"));
    const std::u16string marker = bed.addPost(PostInfo::SAVED, 0, bed.url("/orders"));
    setOnline(true);
    check();
    bed.post(marker)->setStatusCode(PostInfo::KEPT_OFFLINE);
    queue.push({WorkItem::SEND_POSTS, bed.post(marker)->getName()});
    EXPECT_TRUE(waitForStatus(marker, PostInfo::SENT_LATER));
    EXPECT_EQ(bed.post(kept)->getStatusCode(), PostInfo::KEPT_OFFLINE);
}

TEST_F(CMainFrameTest, StartingOnlineShowsTheStateAndSendsWhatWaits) {
    bed.mid.page("/orders", "thanks", "text/plain");
    // Left by an earlier run (or queued while no admin program ran).
    const std::u16string waiting = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"));
    start();
    check();
    EXPECT_EQ(window.statusTexts, std::vector<std::u16string>{u"Online"});
    EXPECT_EQ(frame->lastOnlineState(), 1);
    EXPECT_TRUE(waitForStatus(waiting, PostInfo::SENT_LATER));
}

TEST_F(CMainFrameTest, StartingOnlineWithRepostOffSendsNothing) {
    CKovaApp::setRegistryDword(store::NetworkStatus::KEY, u"repostOnResume", 0);
    const std::u16string waiting = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"));
    start();
    check();
    frame->onTimer(3);
    ASSERT_TRUE(ui.runUntil([&] { return queue.size() == 0; }, 10s));
    queue.push({WorkItem::PURGE, u""});
    ASSERT_TRUE(ui.runUntil([&] { return queue.size() == 0; }, 10s));
    EXPECT_EQ(bed.post(waiting)->getStatusCode(), PostInfo::KEPT_OFFLINE);
    EXPECT_EQ(bed.mid.hits("/orders"), 0u);
}

TEST_F(CMainFrameTest, TheSynchronisationTickSendsThePostsThatAreDue) {
    bed.mid.page("/orders", "thanks", "text/plain");
    start();
    check();
    // The start's own send has ended once an item queued after it is taken.
    queue.push({WorkItem::PURGE, u""});
    ASSERT_TRUE(ui.runUntil([&] { return queue.size() == 0; }, 10s));
    // Queued while the program runs online, so no reading changes: only the schedule sends them.
    const uint32_t now = bed.clock.seconds();
    const std::u16string kept = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"));
    const std::u16string failedLongAgo = bed.addPost(PostInfo::SEND_FAILED, 1, bed.url("/orders"));
    bed.post(failedLongAgo)->setLongValue(u"postTime", static_cast<int32_t>(now - 1000));
    const std::u16string failedJustNow = bed.addPost(PostInfo::SEND_FAILED, 1, bed.url("/orders"));
    // Kept by the browser when the server could not be reached a minute ago: no try counted yet.
    const std::u16string keptByBrowser = bed.addPost(PostInfo::SEND_FAILED, 0, bed.url("/orders"));
    bed.post(keptByBrowser)->setLongValue(u"postTime", static_cast<int32_t>(now - 60));
    const std::u16string spent = bed.addPost(PostInfo::KEPT_OFFLINE, 4, bed.url("/orders"));
    frame->onTimer(3);
    EXPECT_TRUE(waitForStatus(kept, PostInfo::SENT_LATER));
    EXPECT_TRUE(waitForStatus(failedLongAgo, PostInfo::SENT_LATER));
    EXPECT_TRUE(waitForStatus(keptByBrowser, PostInfo::SENT_LATER));
    ASSERT_TRUE(ui.runUntil([&] { return queue.size() == 0; }, 10s));
    EXPECT_EQ(bed.post(failedJustNow)->getStatusCode(), PostInfo::SEND_FAILED)
        << "tried by the schedule less than 5 min ago";
    EXPECT_EQ(bed.post(spent)->getStatusCode(), PostInfo::KEPT_OFFLINE) << "no tries left";
    bed.clock.advance(PostQueueProcessor::retryInterval(1));
    frame->onTimer(3);
    EXPECT_TRUE(waitForStatus(failedJustNow, PostInfo::SENT_LATER));
    // The send walks the live queue: it must have ended (the synchronisation queued after it is
    // taken) before another post is added, or its walk may still reach that post.
    ASSERT_TRUE(ui.runUntil([&] { return queue.size() == 0; }, 10s));

    // Offline, the tick queues no send.
    setOnline(false);
    check();
    const std::u16string later = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"));
    frame->onTimer(3);
    ASSERT_TRUE(ui.runUntil([&] { return queue.size() == 0; }, 10s));
    queue.push({WorkItem::PURGE, u""});
    ASSERT_TRUE(ui.runUntil([&] { return queue.size() == 0; }, 10s));
    EXPECT_EQ(bed.post(later)->getLongValue(u"tryCount"), 0);
}

TEST_F(CMainFrameTest, ForceOfflineTogglesTheCheckMarkAndTheTray) {
    start();
    check();
    EXPECT_FALSE(frame->isChecked(ID_FORCE_OFFLINE));
    const size_t before = window.tray.size();
    frame->onCommand(ID_FORCE_OFFLINE);
    EXPECT_TRUE(frame->isChecked(ID_FORCE_OFFLINE));
    EXPECT_FALSE(frame->isChecked(ID_TRAY_FORCE_OFFLINE));
    ASSERT_TRUE(ui.runUntil([&] { return window.tray.size() > before; }, 10s));
    EXPECT_EQ(window.tray.back(), (Tray{Op::TRAY_MODIFY, CMainFrame::ICON_OFFLINE, CMainFrame::TIP_OFFLINE}));
    EXPECT_EQ(window.statusTexts.back(), u"Forced Offline");

    const size_t offline = window.tray.size();
    frame->onCommand(ID_TRAY_FORCE_OFFLINE);
    EXPECT_FALSE(frame->isChecked(ID_FORCE_OFFLINE));
    ASSERT_TRUE(ui.runUntil([&] { return window.tray.size() > offline; }, 10s));
    EXPECT_EQ(window.tray.back(), (Tray{Op::TRAY_MODIFY, CMainFrame::ICON_ONLINE, CMainFrame::TIP_ONLINE}));
    EXPECT_EQ(window.statusTexts.back(), u"Online");
}

TEST_F(CMainFrameTest, PostNowRunsOnceWithItsDialogThenTheListRefills) {
    bed.mid.page("/orders", "thanks", "text/plain");
    const std::u16string post = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"));
    start();
    frame->loadWindowPlacement();
    window.onPostProgress = [&](CPostProgress &dialog) {
        EXPECT_TRUE(frame->postNowRunning());
        EXPECT_EQ(listeners.get(), dialog.listener());
        // Asked again while the dialog is open: nothing happens.
        frame->onCommand(ID_POST_NOW);
        ASSERT_TRUE(ui.runUntil([&] { return dialog.statusLine.starts_with(u"Completed"); }, 20s));
        EXPECT_EQ(dialog.statusLine, u"Completed: Posts Scanned=1 (Succ=1 Failed=0).");
    };
    frame->onCommand(ID_POST_NOW);
    EXPECT_EQ(window.postProgressRuns, 1);
    EXPECT_FALSE(frame->postNowRunning());
    EXPECT_EQ(listeners.get(), frame->view().listener());
    std::u16string status;
    ASSERT_TRUE(frame->view().list().getItemText(0, 2, status));
    EXPECT_EQ(status, u"Submitted (offline)");
    EXPECT_EQ(bed.post(post)->getStatusCode(), PostInfo::SENT_LATER);
}

TEST_F(CMainFrameTest, TimersQueueTheirWork) {
    WorkQueue own;
    auto idle = makeFrame(own); // not started: nothing takes the items off
    idle->onTimer(3);
    idle->onTimer(4);
    idle->onTimer(9);
    ASSERT_EQ(own.size(), 2u);
    WorkItem item;
    std::stop_source stop;
    ASSERT_TRUE(own.pop(item, stop.get_token()));
    EXPECT_EQ(item, (WorkItem{WorkItem::SYNCHRONISE, u"Timer Sync"}));
    ASSERT_TRUE(own.pop(item, stop.get_token()));
    EXPECT_EQ(item, (WorkItem{WorkItem::PURGE, u"Timer Purge"}));
    // The animation's timer steps the indicator; the window repaints on the UI thread.
    idle->indicator().startAnimation(ActivityIndicator::POSTING, 0);
    idle->onTimer(2);
    EXPECT_EQ(idle->indicator().state().frame, 1);
    ui.runPending();
    EXPECT_EQ(window.activityChanges, 2);
    // The intervals.
    EXPECT_EQ(CMainFrame::TIMERS[0].interval, 3s);
    EXPECT_EQ(CMainFrame::TIMERS[1].interval, 600ms);
    EXPECT_EQ(CMainFrame::TIMERS[2].interval, 60s);
    EXPECT_EQ(CMainFrame::TIMERS[3].interval, 3600s);
}

TEST_F(CMainFrameTest, ListsSwitchByMenuAndBox) {
    bed.addInstance(u"crm", u"orders", u"", "");
    start();
    struct Case {
        int command;
        int kind;
        int entry;
    } cases[] = {{ID_VIEW_APPLICATIONS, Applications, 0},
                 {ID_VIEW_SAVED_DOCUMENTS, SavedDocuments, 2},
                 {ID_VIEW_POST_QUEUE, PostQueue, 1}};
    for (const Case &c : cases) {
        frame->onCommand(c.command);
        EXPECT_EQ(frame->view().getKind(), c.kind);
        EXPECT_EQ(window.viewEntries.back(), c.entry);
        for (int id : {ID_VIEW_APPLICATIONS, ID_VIEW_POST_QUEUE, ID_VIEW_SAVED_DOCUMENTS})
            EXPECT_EQ(frame->isChecked(id), id == c.command);
        // The box chooses the same lists.
        frame->selectView(Applications);
        frame->OnViewSelect(c.entry);
        EXPECT_EQ(frame->view().getKind(), c.kind);
    }
    frame->OnViewSelect(0);
    EXPECT_EQ(frame->view().list().itemCount(), 1) << "the application";
    frame->OnViewSelect(7);
    EXPECT_EQ(frame->view().getKind(), Applications);
    // The edit commands stay disabled; the rest are enabled.
    for (int id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE})
        EXPECT_FALSE(frame->isEnabled(id)) << id;
    for (int id :
         {int(ID_POST_NOW), int(ID_EDIT_DELETE), int(ID_VIEW_PROPERTIES), int(ID_FILE_OPEN),
          int(ID_VIEW_REFRESH), int(ID_HELP_FINDER), int(ID_HELP), int(ID_CONTEXT_HELP), int(ID_TRAY_HELP)})
        EXPECT_TRUE(frame->isEnabled(id)) << id;
    // Help: the contents, the page of the list shown (F1 and the tray's Help), context help.
    EXPECT_TRUE(frame->onCommand(ID_HELP_FINDER));
    EXPECT_TRUE(frame->onCommand(ID_HELP));
    frame->selectView(PostQueue);
    EXPECT_TRUE(frame->onCommand(ID_TRAY_HELP));
    EXPECT_TRUE(frame->onCommand(ID_CONTEXT_HELP));
    EXPECT_EQ(window.helpShown, (std::vector<uint32_t>{HelpTopics::CONTENTS, HelpTopics::window(MENU_APPS),
                                                       HelpTopics::window(MENU_QUEUE)}));
    EXPECT_EQ(window.contextHelpModes, 1);
    EXPECT_EQ(HelpTopics::pageFor(window.helpShown[1]), "applications.html");
    EXPECT_EQ(HelpTopics::pageFor(HelpTopics::command(ID_POST_NOW)), "main-window.html#post-now");
    EXPECT_EQ(HelpTopics::pageFor(0x12345), "index.html") << "an unknown context shows the contents";
    EXPECT_FALSE(frame->onCommand(ID_EDIT_COPY));
    // The close box only hides; about and open go to the window.
    window.visible = true;
    frame->onClose();
    EXPECT_FALSE(window.visible);
    frame->onTrayDoubleClick();
    EXPECT_TRUE(window.visible);
    frame->onCommand(ID_TRAY_ABOUT);
    frame->onCommand(ID_APP_ABOUT);
    EXPECT_EQ(window.aboutRuns, 2);
}

TEST_F(CMainFrameTest, StoredPlacementsAreCheckedBeforeUse) {
    start();
    // Text, the wrong number of fields: ignored, the post queue shows.
    for (const char16_t *bad : {u"0,1,-1,-1,-1,-1,10,20,460", u"0,1,-1,-1,-1,-1,10,20,460,320", u"wide",
                                u"0,1,-1,-1,-1,-1,10,20,460,320,1,1"}) {
        CKovaApp::setRegistryString(CMainFrame::KEY, u"windowPlacement", bad);
        frame->selectView(Applications);
        frame->loadWindowPlacement();
        EXPECT_EQ(window.placementsSet, 0);
        EXPECT_EQ(frame->view().getKind(), PostQueue);
    }
    // A valid one moves the window without showing it and chooses its list.
    CKovaApp::setRegistryString(CMainFrame::KEY, u"windowPlacement", u"0,3,-1,-1,-1,-1,10,20,460,320,2");
    frame->loadWindowPlacement();
    ASSERT_EQ(window.placementsSet, 1);
    EXPECT_EQ(window.placement,
              (WindowPlacement{0, WindowPlacement::SHOW_HIDE, -1, -1, -1, -1, 10, 20, 460, 320}));
    EXPECT_EQ(frame->view().getKind(), SavedDocuments);
    EXPECT_EQ(window.viewEntries.back(), 2);
    // An unknown kind falls back to the post queue.
    CKovaApp::setRegistryString(CMainFrame::KEY, u"windowPlacement", u"0,1,-1,-1,-1,-1,30,40,480,340,5");
    frame->loadWindowPlacement();
    EXPECT_EQ(window.placement->left, 30);
    EXPECT_EQ(frame->view().getKind(), PostQueue);
    EXPECT_EQ(window.viewEntries.back(), 1);

    // Saving a maximised window keeps that it returns maximised.
    window.placement = WindowPlacement{0, WindowPlacement::SHOW_MAXIMIZED, -1, -1, -1, -1, 5, 6, 405, 306};
    frame->onCommand(ID_VIEW_APPLICATIONS);
    frame->saveWindowPlacement();
    EXPECT_EQ(CKovaApp::getRegistryString(CMainFrame::KEY, u"windowPlacement", u""),
              u"2,3,-1,-1,-1,-1,5,6,405,306,1");
    // A placement that cannot be had is not saved.
    window.placement.reset();
    frame->onCommand(ID_VIEW_POST_QUEUE);
    frame->saveWindowPlacement();
    EXPECT_EQ(CKovaApp::getRegistryString(CMainFrame::KEY, u"windowPlacement", u""),
              u"2,3,-1,-1,-1,-1,5,6,405,306,1");
}

} // namespace
