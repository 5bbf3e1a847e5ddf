// The post progress dialog: reports made on a worker thread reach it on the UI thread in order, fill
// its labels and rows, and stop reaching it once it is closed.
#include "admin/ui/CPostProgress.h"

#include "admin/base/RegistryText.h"
#include "admin/ui/QueuedUiDispatcher.h"

#include <gtest/gtest.h>

#include <thread>

using namespace admin;

namespace {

// Drives the progress dialog through the listener it hands out, with a queued dispatcher between
// the two. Calls on the listener only queue work; the dialog's fields change when ui.runPending()
// runs that work on the calling thread, so the test thread plays the UI thread. A test therefore
// creates the window with OnInitDialog, takes the listener, reports, runs the queue and only then
// looks at the labels and rows. reportRun supplies one complete run of reports, and row reads a
// list line back as its cells in column order.
std::vector<std::u16string> row(const ListCtrl &list, int r) {
    std::vector<std::u16string> cells;
    for (int c = 0; c < list.columnCount(); ++c) {
        std::u16string text;
        list.getItemText(r, c, text);
        cells.push_back(text);
    }
    return cells;
}

// The reports of a run that sends two posts and skips a third, as the processor makes them.
void reportRun(PostProgressListener &listener) {
    listener.onRunStarted();
    listener.setPhase(u"Starting up");
    listener.clearCurrentPost();
    listener.setProgress(0, 100);
    listener.setRunning(true);
    listener.setStatusLine(u"Starting up");
    // The two numbers after the application appear in the opposite order in the list: 1 and 4 here
    // become the cells "4" and "1". The 3 is the state, shown as "Pending".
    listener.reportPost(u"p1", 3, u"crm", 1, 4, u"http://mid/post", u"Not processed - too many retries");
    listener.setStatusLine(u"Posting: p2");
    // State 2 with this message is the case that must be shown as "Submitted (offline)".
    listener.reportPost(u"p2", 2, u"crm", 1, 0, u"http://mid/post",
                        u"Last submit is finished during offline mode.");
    listener.setStatusLine(u"Posting: p3");
    // State 4 must read "Pending (network failed)", which sets it apart from the plain "Pending"
    // of p1.
    listener.reportPost(u"p3", 4, u"hr", 1, 1, u"http://mid/hr", u"failed");
    listener.setPhase(u"Posting completed");
    listener.setProgress(100, 100);
    listener.clearCurrentPost();
    listener.setRunning(false);
    // The summary is passed through as text. Its counts are not derived from the three posts
    // reported above, so Scanned=2 does not clash with three rows.
    listener.setStatusLine(u"Completed: Posts Scanned=2 (Succ=1 Failed=1).");
    listener.onRunFinished(true);
}

TEST(CPostProgressTest, ReportsFromTheWorkerArriveOnTheUiThreadInOrder) {
    QueuedUiDispatcher ui;
    CPostProgress dialog(ui);
    ASSERT_TRUE(dialog.OnInitDialog());
    ASSERT_EQ(dialog.postList.columnCount(), 7);
    // Index 3 is the message column, the same position as the fourth cell in the rows compared
    // below. The title is checked in its padded form, not as the bare word.
    EXPECT_EQ(dialog.postList.column(3).text, paddedTitle(u"Message", 18));

    auto listener = dialog.listener();
    std::thread worker([&] {
        listener->setStatusLine(u"Starting up");
        reportRun(*listener);
    });
    // Joining first means every report is queued before the checks start, and the dialog's fields
    // are never read while the worker is still running.
    worker.join();
    EXPECT_EQ(dialog.statusLine, u"-") << "the worker never changes the dialog itself";
    ui.runPending();

    // One row for each reportPost call: clearing the current post at the end of the run must not
    // remove rows.
    ASSERT_EQ(dialog.postList.itemCount(), 3);
    EXPECT_EQ(row(dialog.postList, 0),
              (std::vector<std::u16string>{u"p1", u"crm", u"Pending", u"Not processed - too many retries",
                                           u"4", u"1", u"http://mid/post"}));
    EXPECT_EQ(row(dialog.postList, 1)[2], u"Submitted (offline)");
    EXPECT_EQ(row(dialog.postList, 2),
              (std::vector<std::u16string>{u"p3", u"hr", u"Pending (network failed)", u"failed", u"1", u"1",
                                           u"http://mid/hr"}));
    EXPECT_EQ(dialog.statusLine, u"Completed: Posts Scanned=2 (Succ=1 Failed=1).");
    EXPECT_EQ(dialog.progressPosition, 100);
    EXPECT_EQ(dialog.progressRange, 100);
    EXPECT_FALSE(dialog.stopEnabled);
    // The run ended by clearing the current post.
    EXPECT_EQ(dialog.currentPostId, u"");
    EXPECT_EQ(dialog.currentRetries, u"");
}

TEST(CPostProgressTest, LabelsShowTheLastReportedPost) {
    QueuedUiDispatcher ui;
    CPostProgress dialog(ui);
    dialog.OnInitDialog();
    auto listener = dialog.listener();
    listener->reportPost(u"p1", 2, u"crm", 1, 0, u"t1", u"m1");
    listener->reportPost(u"p2", 4, u"hr", 1, 3, u"t2", u"m2");
    // Both reports are waiting when the queue runs, so the labels go through p1 and must end on
    // p2. This fails if queued reports are applied out of order.
    ui.runPending();
    EXPECT_EQ(dialog.currentPostId, u"p2");
    EXPECT_EQ(dialog.currentApplication, u"hr");
    EXPECT_EQ(dialog.currentMessage, u"m2");
    EXPECT_EQ(dialog.currentRetries, u"3");
}

TEST(CPostProgressTest, ClosedDialogIsNotTouchedByLaterReports) {
    QueuedUiDispatcher ui;
    // Declared outside the block so that the listener outlives the dialog, as it does when a run
    // still holds it after the user has closed the window.
    std::shared_ptr<PostProgressListener> listener;
    {
        CPostProgress dialog(ui);
        dialog.OnInitDialog();
        listener = dialog.listener();
        listener->setStatusLine(u"Posting: p1"); // on its way when the user closes
        dialog.OnClose();
        EXPECT_FALSE(dialog.windowExists());
        listener->reportPost(u"p1", 2, u"crm", 1, 0, u"t", u"m");
        // Runs the report queued before the close as well as the one made after it. Neither may
        // show, so whether the window exists has to be decided when a report is run, not when it
        // is queued.
        ui.runPending();
        EXPECT_EQ(dialog.statusLine, u"-");
        EXPECT_EQ(dialog.postList.itemCount(), 0);
        // Queued while the dialog object still exists but run only after its destruction, so the
        // queued work must not rely on the dialog being alive.
        listener->setStatusLine(u"Posting: p2");
    }
    // The dialog is gone; the run goes on reporting and nothing is reached.
    reportRun(*listener);
    // The count shows that work really was run after the dialog had gone; with an empty queue the
    // test would prove nothing.
    EXPECT_GT(ui.runPending(), 0u);
}

TEST(CPostProgressTest, ReportsBeforeTheWindowExistsAreDropped) {
    QueuedUiDispatcher ui;
    CPostProgress dialog(ui);
    // The listener can be taken before OnInitDialog, but a report run before the window exists is
    // lost and not kept for later.
    dialog.listener()->setStatusLine(u"early");
    ui.runPending();
    EXPECT_EQ(dialog.statusLine, u"-");
}

TEST(CPostProgressTest, ShowDetailsSwitchesBetweenTheTwoLayouts) {
    QueuedUiDispatcher ui;
    CPostProgress dialog(ui);
    dialog.OnInitDialog();
    EXPECT_FALSE(dialog.showDetails);
    EXPECT_EQ(dialog.windowHeight, 142);
    EXPECT_EQ(dialog.buttonsY, 77);
    // The member is set before the handler is called, because OnShowDetails takes the wanted
    // layout from it.
    dialog.showDetails = true;
    dialog.OnShowDetails();
    // The window grows by 244 (142 to 386) while the buttons move by 243 (77 to 320), so one
    // shared offset cannot produce both layouts.
    EXPECT_EQ(dialog.windowHeight, 386);
    EXPECT_EQ(dialog.buttonsY, 320);
    dialog.showDetails = false;
    dialog.OnShowDetails();
    EXPECT_EQ(dialog.windowHeight, 142);
    EXPECT_EQ(dialog.buttonsY, 77);
    // Stop does nothing.
    dialog.OnStop();
    EXPECT_TRUE(dialog.windowExists());
}

} // namespace
