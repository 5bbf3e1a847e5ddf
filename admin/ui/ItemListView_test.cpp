// The main list's three kinds filled from a seeded registry, and the item commands with their
// prompts and registry effects.
#include "admin/ui/ItemListView.h"

#include "admin/base/CKovaApp.h"
#include "admin/base/RegistryText.h"
#include "admin/testing/RecordingLauncher.h"
#include "admin/testing/ScriptedPrompt.h"
#include "admin/ui/QueuedUiDispatcher.h"
#include "store/apps/AppList.h"
#include "store/posts/PostInfoList.h"
#include "tests/support/RegListCount.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

using namespace admin;
using admin::testing::RecordingLauncher;
using admin::testing::ScriptedPrompt;

namespace {

// Posts are seeded by this path, but the tests read them back through a default constructed
// store::PostInfoList, so both must lead to the same list.
const std::u16string POSTS = u"Software\\Tarvex\\Xforms\\PostList";
const std::u16string APPS = u"Software\\Tarvex\\Xforms\\AppList";

// One post's stored values; a value left empty is not written.
struct Post {
    // The tests fill this struct by position, as in {u"p1", 4, 3} for name, status and tries. A
    // new member therefore belongs at the end, or the seeds shift without a compile error wherever
    // the types still fit.
    std::u16string name;
    // Left empty by default, since a post without a stored code behaves differently from one with
    // code 0: both show as an internal error, but Purge old removes the second and keeps the
    // first.
    std::optional<int32_t> status = std::nullopt;
    std::optional<int32_t> tries = 0;
    std::optional<std::u16string> app = u"crm";
    std::optional<std::u16string> doc = u"plf://mid/app/main.xhtml";
    std::optional<std::u16string> message = u"msg";
    std::optional<std::u16string> target = u"http://mid/post";
    // The save name. When it is missing, the saved documents show "No name: " followed by the
    // post's name.
    std::optional<std::u16string> displayName = std::nullopt;
};

// Writes the values that are set. An empty string counts as set and is stored, so u"" differs from
// std::nullopt: the first gives an empty value, the second a missing one.
void seed(const Post &p) {
    store::PostInfo post(POSTS, p.name);
    if (p.status)
        post.setStatusCode(*p.status);
    if (p.tries)
        post.setLongValue(u"tryCount", *p.tries);
    if (p.app)
        post.setAppName(*p.app);
    if (p.doc)
        post.setDocUrl(*p.doc);
    if (p.message)
        post.setStatusMsg(*p.message);
    if (p.target)
        post.setPostUrl(*p.target);
    if (p.displayName)
        post.setDisplayName(*p.displayName);
    // A fixed time, so that expected rows can be built with localTimeText(1258236800). Using the
    // same conversion on both sides keeps the tests independent of the machine's time zone.
    post.setLongValue(u"postTime", 1258236800);
}

// The name is the entry's key. The other values may be left out to bring up the list's
// substitutes, such as "No version" and "No url".
void seedApp(const std::u16string &name, std::optional<std::u16string> url,
             std::optional<std::u16string> version, std::optional<int32_t> size) {
    store::AppInfo app(APPS, name);
    if (url)
        app.setUrl(*url);
    if (version)
        app.setVersion(*version);
    if (size)
        app.setSize(*size);
}

// Reads a value from a newly opened list instead of the view's rows, so a test sees what a command
// really stored. A post that is not in the list gives std::nullopt, which is how the delete test
// proves that a post is gone.
std::optional<int32_t> postValue(const std::u16string &name, const std::u16string &value) {
    store::PostInfoList queue;
    store::RegObj *found = nullptr;
    if (!queue.find(name, found))
        return std::nullopt;
    // find hands out a raw pointer that the caller must delete.
    std::unique_ptr<store::RegObj> post(found);
    return post->getLongValue(value);
}

// Builds a view on recording services: prompts, program starts, work items and property dialogs
// are noted down instead of carried out. The usual order in a test is seed, show, select,
// onCommand, then a check of the rows, the records and the registry.
class ItemListViewTest : public ::testing::Test {
protected:
    ItemListViewTest()
        : opener(launcher, prompt, "browser", "viewer"),
          view({prompt, opener, ui, [this](int32_t c, const std::u16string &t) { work.emplace_back(c, t); },
                [this](CAppInfo &dialog) { propertiesOf.push_back(dialog.appName); }}) {
        // Column widths in whole characters, so that they can be checked.
        view.list().setTextMeasure([](std::u16string_view text) { return static_cast<int>(text.size()); });
    }

    // setKind merely stores the number, so the rows and columns of the earlier kind stay until
    // OnInitialUpdate rebuilds them. Posts or applications seeded after this call need a refresh
    // to appear.
    void show(int32_t kind) {
        view.setKind(kind);
        view.OnInitialUpdate();
    }
    // The cells of every row, in order.
    std::vector<std::vector<std::u16string>> rows() {
        std::vector<std::vector<std::u16string>> all;
        for (int r = 0; r < view.list().itemCount(); ++r) {
            std::vector<std::u16string> cells;
            for (int c = 0; c < view.list().columnCount(); ++c) {
                // Declared anew for each cell, so that text from the previous cell cannot carry
                // over. The result of getItemText is ignored here; cell() is the variant that
                // checks it.
                std::u16string text;
                view.list().getItemText(r, c, text);
                cells.push_back(text);
            }
            all.push_back(cells);
        }
        return all;
    }
    // Fails the test if the cell does not exist, but still returns, so the caller goes on with
    // whatever text holds, at first an empty string.
    std::u16string cell(int row, int column) {
        std::u16string text;
        EXPECT_TRUE(view.list().getItemText(row, column, text));
        return text;
    }
    int image(int row) {
        // Start value that differs from a real image index, so a row whose image was not filled in
        // does not pass for one that has an image.
        int image = -1;
        view.list().getItemImage(row, image);
        return image;
    }
    // Selects exactly the rows whose cell in column holds one of texts.
    void select(int column, std::initializer_list<std::u16string> texts) {
        // Goes through the whole list and also clears rows that do not match, so an earlier
        // selection does not linger. If nothing matches, no row is left selected.
        for (int r = 0; r < view.list().itemCount(); ++r) {
            bool chosen = false;
            for (const auto &t : texts)
                chosen = chosen || cell(r, column) == t;
            view.list().setSelected(r, chosen);
        }
    }

    // The members are built in this order and destroyed in reverse. The opener takes the launcher
    // and the prompt, and the view takes references to the prompt, the opener and the dispatcher,
    // so those must stand before their users.
    testsupport::TempInstall install;
    // Holds posted work until runPending is called, which lets a test decide when the UI thread
    // gets its turn.
    QueuedUiDispatcher ui;
    ScriptedPrompt prompt;
    RecordingLauncher launcher;
    DocumentOpener opener;
    // Command and text of each queued work item. Nothing is sent or synchronised in these tests.
    std::vector<std::pair<int32_t, std::u16string>> work;
    std::vector<std::u16string> propertiesOf;
    // Last, so that it is destroyed first: its callbacks write to work and propertiesOf, and its
    // services refer to the members above.
    ItemListView view;
};

TEST(PostStatusTextTest, EveryCodeHasItsText) {
    // Codes 1 to 8 have their own texts. 0, 9 and -1 check both sides of that range and share the
    // text of code 0.
    const std::pair<int32_t, const char16_t *> texts[] = {
        {1, u"Submitted Successful"},
        {2, u"Submitted (offline)"},
        {3, u"Pending"},
        {4, u"Pending (network failed)"},
        {5, u"Pending (persistency error)"},
        {6, u"Processing"},
        {7, u"Cancelled"},
        {8, u"Saved"},
        {0, u"Internal error"},
        {9, u"Internal error"},
        {-1, u"Internal error"},
    };
    for (const auto &[code, text] : texts)
        EXPECT_EQ(postStatusText(code), text) << code;
}

TEST_F(ItemListViewTest, PostQueueListsPostsOfInterestWithTheirStateAndImage) {
    // The tries are capped at 3 because a waiting post with 4 tries would show the given-up text
    // instead of its status: code 2 gets 2 tries, code 9 gets 3.
    for (int32_t code = 1; code <= 9; ++code)
        seed({u"p" + decimalText(code), code, std::min(code, 3)});
    seed({u"pm", -1});
    seed({u"pn", std::nullopt});
    show(PostQueue);
    struct Row {
        const char16_t *name, *status;
        int image;
    };
    // Eleven posts are seeded but eight are listed: p1 (submitted), p7 (cancelled) and p8 (saved)
    // are left out of the queue. The rows follow the names, so the digits come before pm and pn.
    const Row expected[] = {
        {u"p2", u"Submitted (offline)", IMAGE_CHECK},
        {u"p3", u"Pending", IMAGE_PAGE},
        {u"p4", u"Pending (network failed)", IMAGE_EXCLAMATION},
        {u"p5", u"Pending (persistency error)", IMAGE_EXCLAMATION},
        {u"p6", u"Processing", IMAGE_EXCLAMATION},
        {u"p9", u"Internal error", IMAGE_QUESTION},
        {u"pm", u"Internal error", IMAGE_QUESTION},
        {u"pn", u"Internal error", IMAGE_QUESTION},
    };
    ASSERT_EQ(view.list().itemCount(), static_cast<int>(std::size(expected)));
    for (int r = 0; r < view.list().itemCount(); ++r) {
        EXPECT_EQ(cell(r, 0), expected[r].name);
        EXPECT_EQ(cell(r, 2), expected[r].status) << r;
        EXPECT_EQ(image(r), expected[r].image) << r;
    }
    // One row in full, to tie the values to their columns. The fifth cell, Size, is empty, and the
    // Retry cell shows the 2 tries seeded for code 2.
    EXPECT_EQ(rows()[0], (std::vector<std::u16string>{
                             u"p2", u"crm", u"Submitted (offline)", u"plf://mid/app/main.xhtml", u"", u"2",
                             localTimeText(1258236800), u"msg", u"http://mid/post"}));
}

// Pins the limit from both sides: waiting posts with 4 or 5 tries have given up, one with 3 has
// not. The post sent offline also has 4 tries but keeps its status text, since it is not waiting
// to be sent.
TEST_F(ItemListViewTest, PostsWithoutTriesLeftSaySoAndSubmitNowSendsThemAgain) {
    seed({u"kept", 3, 4});
    seed({u"failed", 4, 5});
    seed({u"last", 4, 3});
    seed({u"sent", 2, 4});
    show(PostQueue);
    struct Row {
        const char16_t *name, *status;
        int image;
        bool alert;
    };
    // GIVEN_UP_TEXT.data() can serve as a plain C string here because the view covers a whole
    // literal, which ends in a null character.
    const Row expected[] = {
        {u"failed", GIVEN_UP_TEXT.data(), IMAGE_EXCLAMATION, true},
        {u"kept", GIVEN_UP_TEXT.data(), IMAGE_EXCLAMATION, true},
        {u"last", u"Pending (network failed)", IMAGE_EXCLAMATION, false},
        {u"sent", u"Submitted (offline)", IMAGE_CHECK, false},
    };
    ASSERT_EQ(view.list().itemCount(), static_cast<int>(std::size(expected)));
    for (int r = 0; r < view.list().itemCount(); ++r) {
        EXPECT_EQ(cell(r, 0), expected[r].name);
        EXPECT_EQ(cell(r, 2), expected[r].status) << r;
        EXPECT_EQ(image(r), expected[r].image) << r;
        EXPECT_EQ(view.list().isItemAlert(r), expected[r].alert) << r;
    }
    // Submit now gives a post without tries left its tries back, so that the send takes it. (Rows
    // are in the order of the names.)
    select(0, {u"kept"});
    view.onCommand(ID_QUEUE_SUBMIT_NOW);
    // The send is asked for by the post's name. The count must go from 4 back to 0 as well, or the
    // post would still count as given up, while the status code stays 3.
    EXPECT_EQ(work, (std::vector<std::pair<int32_t, std::u16string>>{{1, u"kept"}}));
    EXPECT_EQ(postValue(u"kept", u"tryCount"), 0);
    EXPECT_EQ(postValue(u"kept", u"statusCode"), 3);
    // Row 1 is "kept", after "failed". It already shows the new state without a refresh from the
    // test, so the command refilled the rows itself.
    EXPECT_EQ(cell(1, 2), u"Pending");
    EXPECT_FALSE(view.list().isItemAlert(1));
    // A post with tries left keeps its count.
    select(0, {u"last"});
    view.onCommand(ID_QUEUE_SUBMIT_NOW);
    // 3 tries are still below the limit, so the count is left alone and the earlier attempts keep
    // counting.
    EXPECT_EQ(postValue(u"last", u"tryCount"), 3);
}

TEST_F(ItemListViewTest, PostQueueFallsBackForValuesThatCannotBeRead) {
    // Here the tries, application, message and target are missing but the document is present. The
    // second post lacks both application and document, so its two columns have nothing to fall
    // back on.
    seed({u"pa", 3, std::nullopt, std::nullopt, u"plf://mid/doc", std::nullopt, std::nullopt});
    seed({u"pb", 4, 1, std::nullopt, std::nullopt});
    show(PostQueue);
    ASSERT_EQ(view.list().itemCount(), 2);
    // Application falls back to the document; Retry and Message stay empty; the target has its text.
    EXPECT_EQ(rows()[0],
              (std::vector<std::u16string>{u"pa", u"plf://mid/doc", u"Pending", u"plf://mid/doc", u"", u"",
                                           localTimeText(1258236800), u"", u"no/bad target"}));
    EXPECT_EQ(cell(1, 1), u"no/bad source");
    EXPECT_EQ(cell(1, 3), u"no/bad source");
}

TEST_F(ItemListViewTest, ColumnsAreRebuiltOnlyWhenTheKindChanges) {
    show(PostQueue);
    // The titles of the queue in column order with the number handed to paddedTitle for each. The
    // other tests rely on this order when they address cells by index, such as 2 for Status and 5
    // for Retry.
    const std::pair<const char16_t *, int> titles[] = {
        {u"Post ID", 14}, {u"Application", 22}, {u"Status", 10},  {u"Document", 25}, {u"Size", 7},
        {u"Retry", 3},    {u"Last Update", 8},  {u"Message", 26}, {u"Target", 27},
    };
    ASSERT_EQ(view.list().columnCount(), 9);
    for (int c = 0; c < 9; ++c) {
        std::u16string title = paddedTitle(titles[c].first, titles[c].second);
        EXPECT_EQ(view.list().column(c).text, title);
        // The Status column is as wide as its longest status; the others as their titles.
        const size_t widest = c == 2 ? admin::GIVEN_UP_TEXT.size() : title.size();
        // The measure set in the fixture counts one unit per character, so a width is the longest
        // text plus 15. For Status that is the 27 characters of the given-up text, giving 42.
        EXPECT_EQ(view.list().column(c).width, static_cast<int>(widest) + 15) << c;
    }
    // Refresh keeps the columns and only refills the rows.
    seed({u"p1", 3});
    // The post was seeded after the list was filled, so the row appears through this refill. Had
    // the columns been added a second time, their count would no longer be 9.
    view.refresh(false);
    EXPECT_EQ(view.list().columnCount(), 9);
    EXPECT_EQ(view.list().itemCount(), 1);
    show(Applications);
    // The queue's nine columns must be gone before the new ones are added; otherwise there would
    // be 15 instead of 6.
    ASSERT_EQ(view.list().columnCount(), 6);
    EXPECT_EQ(view.list().column(0).text, paddedTitle(u"Application", 12));
    show(SavedDocuments);
    ASSERT_EQ(view.list().columnCount(), 6);
    EXPECT_EQ(view.list().column(0).text, paddedTitle(u"Save Name", 27));
    // Another number fills nothing and has no menu.
    show(7);
    EXPECT_EQ(view.list().itemCount(), 0);
}

TEST_F(ItemListViewTest, ApplicationsListTheirVersionStartPageAndSize) {
    seedApp(u"crm", u"http://mid/crm/main.xhtml", u"1.2", 4096);
    seedApp(u"hr", std::nullopt, std::nullopt, std::nullopt);
    show(Applications);
    // The second application has no stored values: version and start page get a substitute text,
    // while the size stays empty. The state reads "ready" for both, and the last column is empty.
    EXPECT_EQ(rows(), (std::vector<std::vector<std::u16string>>{
                          {u"crm", u"ready", u"1.2", u"http://mid/crm/main.xhtml", u"4096", u""},
                          {u"hr", u"ready", u"No version", u"No url", u"", u""}}));
    EXPECT_EQ(image(0), IMAGE_WINDOW);
}

TEST_F(ItemListViewTest, SavedDocumentsListOnlySavedPosts) {
    // The two empty strings are the message and the target, given here merely to reach the save
    // name at the end.
    seed({u"p1", 8, 0, u"crm", u"plf://mid/a", u"", u"", u"My order"});
    seed({u"p2", 3});
    seed({u"p3", 8, 0, std::nullopt, u"plf://mid/b"});
    show(SavedDocuments);
    // In this kind the save name comes first and the post's own name second. Without an
    // application the document's address takes its place, as in the queue.
    EXPECT_EQ(rows(),
              (std::vector<std::vector<std::u16string>>{
                  {u"My order", u"p1", u"crm", u"plf://mid/a", u"", localTimeText(1258236800)},
                  {u"No name: p3", u"p3", u"plf://mid/b", u"plf://mid/b", u"", localTimeText(1258236800)}}));
    EXPECT_EQ(image(0), IMAGE_CHECK);
}

TEST_F(ItemListViewTest, MarkAsNewAndMoveToSave) {
    seed({u"p1", 4, 3});
    seed({u"p2", 4, 2});
    show(PostQueue);
    select(0, {u"p1"});
    ASSERT_TRUE(view.onCommand(ID_QUEUE_MARK_AS_NEW));
    // Marking as new resets both values: status 4 becomes 3 and 3 tries become 0. The row shows
    // the change at once.
    EXPECT_EQ(postValue(u"p1", u"statusCode"), 3);
    EXPECT_EQ(postValue(u"p1", u"tryCount"), 0);
    EXPECT_EQ(cell(0, 2), u"Pending");
    EXPECT_EQ(cell(0, 5), u"0");

    select(0, {u"p2"});
    view.onCommand(ID_QUEUE_MOVE_TO_SAVE);
    // Moving to the saved documents sets status 8 and clears the count in the same way, which
    // takes the post out of the queue's rows.
    EXPECT_EQ(postValue(u"p2", u"statusCode"), 8);
    EXPECT_EQ(postValue(u"p2", u"tryCount"), 0);
    ASSERT_EQ(view.list().itemCount(), 1);
    show(SavedDocuments);
    ASSERT_EQ(view.list().itemCount(), 1);
    EXPECT_EQ(cell(0, 1), u"p2");
    // Column 5 is the time in this kind, though it is Retry in the queue. It still shows the
    // seeded time, so changing a post's state does not touch postTime.
    EXPECT_EQ(cell(0, 5), localTimeText(1258236800));
}

TEST_F(ItemListViewTest, MoveToPostTakesTheNameFromTheIdColumn) {
    seed({u"p1", 8, 2, u"crm", u"plf://mid/a", u"", u"", u"p2"});
    seed({u"p2", 8, 1, u"crm", u"plf://mid/b", u"", u"", u"Other"});
    show(SavedDocuments);
    select(1, {u"p1"}); // its save name reads "p2": the wrong column would move the other post
    view.onCommand(ID_SAVED_MOVE_TO_POST);
    // The move stores status 3 and 0 tries on the post named in column 1. The other post keeps
    // status 8 and remains as the one row of this list.
    EXPECT_EQ(postValue(u"p1", u"statusCode"), 3);
    EXPECT_EQ(postValue(u"p1", u"tryCount"), 0);
    EXPECT_EQ(postValue(u"p2", u"statusCode"), 8);
    EXPECT_EQ(view.list().itemCount(), 1);
}

TEST_F(ItemListViewTest, SubmitNowQueuesTheSelectedPost) {
    seed({u"p1", 3});
    seed({u"p2", 8});
    show(PostQueue);
    view.onCommand(ID_QUEUE_SUBMIT_NOW);
    EXPECT_TRUE(work.empty()) << "nothing without a selection";
    select(0, {u"p1"});
    view.onCommand(ID_QUEUE_SUBMIT_NOW);
    show(SavedDocuments);
    // Saved documents are picked by column 1, since column 0 holds the save name, which need not
    // match the post's name.
    select(1, {u"p2"});
    view.onCommand(ID_SAVED_SUBMIT_NOW);
    // Both kinds queue the same command, 1, with the post's name as its text. The call made
    // without a selection left no entry.
    EXPECT_EQ(work, (std::vector<std::pair<int32_t, std::u16string>>{{1, u"p1"}, {1, u"p2"}}));
    EXPECT_EQ(postValue(u"p2", u"statusCode"), 3) << "a saved document goes back into the queue first";
    show(Applications);
    seedApp(u"crm", u"http://mid/a", u"1", 1);
    // The application was seeded after the list had been filled, so it needs this refill before it
    // can be selected.
    view.refresh(false);
    select(0, {u"crm"});
    view.onCommand(ID_APPS_SYNCHRONIZE);
    // Synchronising goes out as command 2 with an empty text: the name of the selected application
    // is not passed on.
    EXPECT_EQ(work.back(), (std::pair<int32_t, std::u16string>{2, u""}));
}

// Goes by the stored code, not by the text shown: 0, 1, 2, 5 and 9 are removed, although 5 reads
// as pending. 3, 4, 6, 7 and 8 stay, and so does a post without a code.
TEST_F(ItemListViewTest, PurgeOldKeepsPendingSavedAndUnreadablePosts) {
    for (int32_t code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})
        seed({u"p" + decimalText(code), code});
    seed({u"pn", std::nullopt});
    show(PostQueue);
    view.onCommand(ID_QUEUE_PURGE_OLD); // whatever is selected
    store::PostInfoList queue;
    std::vector<std::u16string> left;
    // Reads the registry list because the queue's rows leave out cancelled and saved posts, which
    // must be shown to survive. Each entry from next() belongs to the caller, hence the
    // unique_ptr.
    for (queue.reset(); queue.hasNext();) {
        std::unique_ptr<store::RegObj> post(queue.next());
        left.push_back(post->keyName());
    }
    EXPECT_EQ(left, (std::vector<std::u16string>{u"p3", u"p4", u"p6", u"p7", u"p8", u"pn"}));
    // Unlike Delete, this command does not ask for confirmation.
    EXPECT_TRUE(prompt.boxes().empty());
}

TEST_F(ItemListViewTest, DeleteAsksUnlessTheSettingSaysNot) {
    for (auto name : {u"p1", u"p2", u"p3"})
        seed({name, 3});
    show(PostQueue);
    // With no row selected the user gets a notice and no question, so no answer has to be
    // scripted.
    view.onCommand(ID_QUEUE_DELETE);
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, u"Please first select item(s) to be deleted");

    // promptOnDelete missing: asked; Cancel deletes nothing.
    select(0, {u"p1", u"p3"});
    prompt.script({UserPrompt::Answer::CANCEL});
    view.onCommand(ID_QUEUE_DELETE);
    ASSERT_EQ(prompt.boxes().size(), 2u);
    EXPECT_EQ(prompt.boxes()[1].text, u"Are you sure you want to delete the item?");
    EXPECT_EQ(prompt.boxes()[1].caption, u"Delete Item");
    EXPECT_EQ(prompt.boxes()[1].buttons, UserPrompt::Buttons::OK_CANCEL);
    EXPECT_EQ(view.list().itemCount(), 3);

    // The rows are not selected again: the selection made before the cancelled attempt must still
    // stand for this delete to find p1 and p3.
    prompt.script({UserPrompt::Answer::OK});
    view.onCommand(ID_QUEUE_DELETE);
    // Two rows are deleted after a single question, so the number of boxes rises by one, from 2 to
    // 3.
    EXPECT_EQ(prompt.boxes().size(), 3u);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(cell(0, 0), u"p2");
    EXPECT_FALSE(postValue(u"p1", u"statusCode"));
    EXPECT_FALSE(postValue(u"p3", u"statusCode"));

    // promptOnDelete 0: deleted at once.
    ASSERT_TRUE(CKovaApp::setRegistryDword(u"Software\\Tarvex\\Xforms", u"promptOnDelete", 0));
    select(0, {u"p2"});
    // The general delete command takes the same path as the queue's own. With the setting at 0 the
    // number of boxes stays at 3.
    view.onCommand(ID_EDIT_DELETE);
    EXPECT_EQ(prompt.boxes().size(), 3u);
    EXPECT_EQ(view.list().itemCount(), 0);
}

TEST_F(ItemListViewTest, DeleteRemovesApplicationsAndPassesOverVanishedRows) {
    // Turns the question off, so that the command runs without a scripted answer.
    ASSERT_TRUE(CKovaApp::setRegistryDword(u"Software\\Tarvex\\Xforms", u"promptOnDelete", 0));
    seedApp(u"crm", u"http://mid/a", u"1", 1);
    seedApp(u"hr", u"http://mid/b", u"1", 1);
    seedApp(u"ops", u"http://mid/c", u"1", 1);
    show(Applications);
    select(0, {u"crm", u"hr"});
    {
        // A separate list stands in for another program. The view is not refreshed afterwards, so
        // its selected row "crm" now names an entry that no longer exists.
        store::AppList apps;
        apps.removeItem(u"crm"); // the client library removed it in the meantime
    }
    view.onCommand(ID_APPS_REMOVE);
    // Of three applications one vanished and one was deleted by the command. That "hr" is gone too
    // shows that the missing "crm" did not stop the loop over the selected rows.
    EXPECT_EQ(testsupport::countEntries(new store::AppList), 1u);
    ASSERT_EQ(view.list().itemCount(), 1);
    EXPECT_EQ(cell(0, 0), u"ops");
}

TEST_F(ItemListViewTest, OpenStartsTheSelectedDocument) {
    seed({u"p1", 3});
    seed({u"p2", 8, 0, u"crm", u"plf://mid/a", u"", u"", u"Save name"});
    seedApp(u"a1", u"HTTP://mid/app/main.xhtml", u"1", 1);
    seedApp(u"a2", u"https://mid/app/main.xhtml", u"1", 1);
    seedApp(u"a3", std::nullopt, u"1", 1);

    show(PostQueue);
    // A double click is the same as the open command, so without a selection it shows the notice
    // and starts nothing.
    view.OnLButtonDblClk();
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, u"Please first select an item to open");
    EXPECT_EQ(prompt.boxes()[0].caption, u"No selection");
    EXPECT_TRUE(launcher.started.empty());

    select(0, {u"p1"});
    view.onCommand(ID_QUEUE_EDIT);
    show(SavedDocuments);
    select(1, {u"p2"});
    view.onCommand(ID_SAVED_EDIT);
    show(Applications);
    for (auto app : {u"a1", u"a2", u"a3"}) {
        select(0, {app});
        view.onCommand(ID_APPS_START);
    }
    // Four starts come from five opened rows; the application without an address is the one
    // missing.
    std::vector<std::vector<std::string>> expected{{"browser", "plf://.postdata/p1"},
                                                   {"browser", "plf://.postdata/p2"},
                                                   {"browser", "plf://mid/app/main.xhtml"},
                                                   {"browser", "plfs://mid/app/main.xhtml"}};
    EXPECT_EQ(launcher.started, expected);
    // "No url" is not an address: the error box, nothing started.
    ASSERT_EQ(prompt.boxes().size(), 2u);
    EXPECT_EQ(prompt.boxes()[1].text, u"Cannot show html document:\nNo url");
}

TEST_F(ItemListViewTest, TwoSelectedRowsCommandsTakeTheUpperOne) {
    seedApp(u"crm", u"http://mid/a", u"1", 1);
    seedApp(u"hr", u"http://mid/b", u"1", 1);
    show(Applications);
    // With nothing selected the command shows a notice and no dialog.
    view.onCommand(ID_APPS_PROPERTIES);
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, u"Please first select an item");
    // Commands for one item take the first selected row from the top, here "crm". The dialog and
    // the start must agree on it.
    select(0, {u"crm", u"hr"});
    view.onCommand(ID_VIEW_PROPERTIES);
    view.onCommand(ID_APPS_START);
    EXPECT_EQ(propertiesOf, (std::vector<std::u16string>{u"crm"}));
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0][1], "plf://mid/a");
    // Properties of a post or a saved document does nothing.
    seed({u"p1", 3});
    show(PostQueue);
    select(0, {u"p1"});
    view.onCommand(ID_QUEUE_PROPERTIES);
    // Neither count has changed, so the command is accepted for a post but opens no dialog and
    // shows no notice.
    EXPECT_EQ(propertiesOf.size(), 1u);
    EXPECT_EQ(prompt.boxes().size(), 1u);
}

TEST_F(ItemListViewTest, RightClickMenusByKind) {
    seed({u"p1", 3});
    show(PostQueue);
    EXPECT_EQ(view.OnRClick(), nullptr) << "no menu without a selected row";
    select(0, {u"p1"});
    ASSERT_NE(view.OnRClick(), nullptr);
    // Turns a menu into its texts, with "-" for an item of id 0, so that the place of the
    // separators is checked as well.
    auto texts = [](const std::vector<MenuItem> &menu) {
        std::vector<std::u16string> all;
        for (const auto &item : menu)
            all.push_back(item.id ? item.text : u"-");
        return all;
    };
    EXPECT_EQ(texts(*view.OnRClick()),
              (std::vector<std::u16string>{u"Edit", u"Submit now", u"Mark as new", u"Move to Save", u"-",
                                           u"Delete", u"Purge old", u"-", u"Properties"}));
    // The static menu can be read without switching the view to that kind or selecting a row.
    EXPECT_EQ(
        texts(ItemListView::menu(MENU_APPS)),
        (std::vector<std::u16string>{u"Start", u"Synchronize", u"-", u"Remove", u"Refresh", u"Properties"}));
    EXPECT_EQ(texts(ItemListView::menu(MENU_SAVED)),
              (std::vector<std::u16string>{u"Edit", u"Submit now", u"Move to post", u"-", u"Delete", u"-",
                                           u"Properties"}));
    // Every item of every menu is a command the view carries out.
    for (int resource : {MENU_APPS, MENU_SAVED, MENU_QUEUE})
        for (const auto &item : ItemListView::menu(resource))
            if (item.id) {
                // Done before each command, not once, because an earlier one such as Refresh may
                // have filled the list again.
                view.list().deleteAllItems(); // no selection: each command stops at once
                // True means that the id is known to the view, not that something was done; an
                // unknown id such as 140 gives false.
                EXPECT_TRUE(view.onCommand(item.id)) << item.id;
            }
    EXPECT_FALSE(view.onCommand(140));
}

TEST_F(ItemListViewTest, FinishedRunRefillsOnTheUiThread) {
    show(PostQueue);
    // Seeded after the list was filled, so the row count tells whether a refill has taken place: 0
    // before, 1 after.
    seed({u"p1", 3});
    auto listener = view.listener();
    std::thread worker([&] {
        listener->onRunFinished(false);
        listener->reportPost(u"p1", 2, u"crm", 1, 0, u"t", u"m");
        listener->onRunFinished(true);
    });
    // The worker must be finished before the rows are read, or the check below would race with its
    // calls. The test's own thread plays the UI thread.
    worker.join();
    EXPECT_EQ(view.list().itemCount(), 0) << "nothing is drawn from the worker thread";
    // Three calls reached the listener but one piece of work was queued: the run that sent nothing
    // and the report on a single post do not ask for a refill.
    EXPECT_EQ(ui.runPending(), 1u) << "only a run that sent posts refills";
    EXPECT_EQ(view.list().itemCount(), 1);
}

TEST_F(ItemListViewTest, ReportArrivingAfterTheViewIsGoneIsDropped) {
    // Declared outside the block so that it outlives the view, as it can when a listener slot
    // still holds it.
    std::shared_ptr<PostProgressListener> listener;
    {
        // The two empty functions are not called here, since the test uses nothing but the
        // listener.
        ItemListView other({prompt, opener, ui, nullptr, nullptr});
        listener = other.listener();
        // This refill is queued while the view exists but is still waiting when the view is
        // destroyed. The call after the block covers the other case, a report that arrives later.
        listener->onRunFinished(true);
    }
    listener->onRunFinished(true);
    // Both refills are still queued and run; they are dropped when they run, by finding that the
    // view is gone, not when they are posted. Running them must not touch the destroyed view.
    EXPECT_EQ(ui.runPending(), 2u);
}

} // namespace
