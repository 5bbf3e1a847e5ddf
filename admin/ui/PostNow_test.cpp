// "Post now" end to end without a window: the worker thread sends the queue through the loopback
// mid-tier, its reports reach the progress dialog through the UI dispatcher, and once the dialog is
// closed the list view's listener refills the post queue.
#include "admin/jobs/WorkerThread.h"
#include "admin/testing/AdminTestBed.h"
#include "admin/testing/RecordingLauncher.h"
#include "admin/testing/RecordingSleeper.h"
#include "admin/testing/ScriptedPrompt.h"
#include "admin/ui/CPostProgress.h"
#include "admin/ui/ItemListView.h"
#include "admin/ui/QueuedUiDispatcher.h"

#include <gtest/gtest.h>

#include <set>

using namespace admin;
using namespace std::chrono_literals;
using store::PostInfo;

namespace {

class PostNowTest : public ::testing::Test {
protected:
    PostNowTest() { worker.resume(); }
    ~PostNowTest() override { worker.stop(SimpleThread::STOP_WAIT); }

    admin::testing::AdminTestBed bed;
    QueuedUiDispatcher ui;
    PostProgressListenerSlot listeners;
    WorkQueue queue;
    admin::testing::RecordingSleeper sleeper;
    WorkerThread worker{bed.manager, listeners, queue, nullptr, sleeper};
};

TEST_F(PostNowTest, ProgressDialogShowsTheRunThenTheListRefills) {
    bed.mid.page("/orders", "thanks", "text/plain");
    const std::u16string sent = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"));
    const std::u16string skipped = bed.addPost(PostInfo::SEND_FAILED, 4, bed.url("/orders"));

    CPostProgress dialog(ui);
    dialog.OnInitDialog();
    listeners.set(dialog.listener());
    queue.push({WorkItem::SEND_POSTS, u""});
    ASSERT_TRUE(ui.runUntil([&] { return dialog.statusLine.starts_with(u"Completed"); }, 20s));
    EXPECT_EQ(dialog.statusLine, u"Completed: Posts Scanned=1 (Succ=1 Failed=0).");
    EXPECT_EQ(dialog.progressPosition, 100);
    EXPECT_FALSE(dialog.stopEnabled);
    ASSERT_EQ(dialog.postList.itemCount(), 2);
    std::set<std::pair<std::u16string, std::u16string>> rows;
    for (int r = 0; r < 2; ++r) {
        std::u16string name, message;
        dialog.postList.getItemText(r, 0, name);
        dialog.postList.getItemText(r, 3, message);
        rows.emplace(name, message);
    }
    EXPECT_EQ(rows, (std::set<std::pair<std::u16string, std::u16string>>{
                        {sent, u"Last submit is finished during offline mode."},
                        {skipped, u"Not processed - too many retries"}}));

    // The user closes the dialog; the frame makes the list view the listener again.
    dialog.OnClose();
    admin::testing::ScriptedPrompt prompt;
    admin::testing::RecordingLauncher launcher;
    DocumentOpener opener(launcher, prompt);
    ItemListView view({prompt, opener, ui, nullptr, nullptr});
    view.OnInitialUpdate();
    ASSERT_EQ(view.list().itemCount(), 2);
    listeners.set(view.listener());
    bed.post(skipped)->setLongValue(u"tryCount", 0);
    queue.push({WorkItem::SEND_POSTS, u""});
    // Both posts now show as sent: the refill ran on this thread after the run.
    ASSERT_TRUE(ui.runUntil(
        [&] {
            std::u16string status;
            return view.list().getItemText(1, 2, status) && status == u"Submitted (offline)" &&
                   view.list().getItemText(0, 2, status) && status == u"Submitted (offline)";
        },
        20s));
}

} // namespace
