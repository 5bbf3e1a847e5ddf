// The three lists of the main window and their item commands, over the registry lists of deployed
// applications and queued posts.
#include "admin/ui/ItemListView.h"

#include "admin/base/CKovaApp.h"
#include "admin/base/RegistryText.h"
#include "admin/base/WorkQueue.h"
#include "admin/jobs/PostQueueProcessor.h"
#include "admin/ui/ListCtrlHelper.h"
#include "store/apps/AppList.h"
#include "store/posts/PostInfoList.h"

#include <memory>
#include <optional>

namespace admin {

namespace {

// The shown start of a row whose post name could not be read; the record's key follows it.
constexpr std::u16string_view NO_NAME = u"No name: ";

// Fills one list control with queued posts, applications or saved documents, as kind_ selects, and
// carries out the commands on the selected rows. Rows hold only text: a command reads the name
// back out of a row, looks the record up again in the registry list, changes it and usually
// refills the list. Sending and synchronizing are handed to queueWorkItem, and the end of a run
// comes back through RunListener as a refresh posted to the view. Queue and saved documents share
// one store and differ by status code, so changing the status moves a post between them.
bool hiddenFromQueue(int64_t code) {
    return code == store::PostInfo::SENT_ONLINE || code == store::PostInfo::CANCELLED ||
           code == store::PostInfo::SAVED;
}

// The three exclamation codes cover failures as well as a post still in progress. A code without a
// case of its own gets the question mark.
int queueImage(int64_t code) {
    switch (code) {
    case store::PostInfo::SENT_LATER:
        return IMAGE_CHECK;
    case store::PostInfo::KEPT_OFFLINE:
        return IMAGE_PAGE;
    case store::PostInfo::SEND_FAILED:
    case store::PostInfo::READ_FAILED:
    case store::PostInfo::IN_PROGRESS:
        return IMAGE_EXCLAMATION;
    default:
        return IMAGE_QUESTION;
    }
}

// A waiting post whose tries are used up: the sending no longer takes it until the user sends it again.
bool givenUp(int64_t code, std::optional<int64_t> tries) {
    // The comparison is strict: a count equal to MAX_TRIES is not yet given up, one more is. A
    // count that could not be read never makes a post given up.
    return (code == store::PostInfo::KEPT_OFFLINE || code == store::PostInfo::SEND_FAILED) && tries &&
           *tries > PostQueueProcessor::MAX_TRIES;
}

// Purge old keeps posts still waiting or being sent, cancelled and saved ones.
bool keptByPurge(int64_t code) {
    // Whatever is not listed here is removed by the purge, for example SENT_LATER and READ_FAILED,
    // and also a code this program does not know.
    return code == store::PostInfo::KEPT_OFFLINE || code == store::PostInfo::SEND_FAILED ||
           code == store::PostInfo::IN_PROGRESS || code == store::PostInfo::CANCELLED ||
           code == store::PostInfo::SAVED;
}

// The post of that name, or none.
std::unique_ptr<store::PostInfo> findPost(const std::u16string &name) {
    store::PostInfoList queue;
    store::RegObj *found = nullptr;
    if (!queue.find(name, found))
        return nullptr;
    // Takes ownership before the type check, so a record of another type is freed on the early
    // return.
    std::unique_ptr<store::RegObj> record(found);
    if (!dynamic_cast<store::PostInfo *>(record.get()))
        return nullptr;
    // The dynamic_cast above has proved the type. release() gives up the first pointer's
    // ownership, so the record is not deleted twice.
    return std::unique_ptr<store::PostInfo>(static_cast<store::PostInfo *>(record.release()));
}

// The substitute carries the record's key, which postNameOfRow later cuts out again, so commands
// still work on a post without a readable name.
std::u16string nameOf(store::RegObj &record) {
    return textOr([&] { return record.getName(); }, std::u16string(NO_NAME) + record.keyName());
}

// An unreadable time gives an empty cell. The cast keeps only the low 32 bits of the seconds.
std::u16string timeOf(store::PostInfo &post) {
    auto seconds = numberOf([&] { return post.getPostTime(); });
    return seconds ? localTimeText(static_cast<uint32_t>(*seconds)) : u"";
}

} // namespace

// The numbers must stay in step with the status codes of store::PostInfo, since callers pass those
// straight in. 0, which the queue list uses for an unreadable status, reads "Internal error".
std::u16string postStatusText(int32_t code) {
    switch (code) {
    case 1:
        return u"Submitted Successful";
    case 2:
        return u"Submitted (offline)";
    case 3:
        return u"Pending";
    case 4:
        return u"Pending (network failed)";
    case 5:
        return u"Pending (persistency error)";
    case 6:
        return u"Processing";
    case 7:
        return u"Cancelled";
    case 8:
        return u"Saved";
    default:
        return u"Internal error";
    }
}

// The view's listener base: reports arrive on the worker thread, the refill runs on the UI thread.
class ItemListView::RunListener : public PostProgressListener {
public:
    explicit RunListener(std::shared_ptr<UiTarget<ItemListView>> target) : target_(std::move(target)) {}
    // A run that did not scan the posts leaves the list alone. Otherwise the refill is posted
    // through the target rather than done here, because the list belongs to the UI thread.
    void onRunFinished(bool postsScanned) override {
        if (postsScanned)
            target_->post([](ItemListView &view) { view.refresh(false); });
    }

private:
    // Shared with the view instead of pointing at it, since a listener held elsewhere can outlive
    // the view.
    std::shared_ptr<UiTarget<ItemListView>> target_;
};

// target_ is built from services_.dispatcher because the parameter has already been moved from,
// and listener_ is built from target_. Members are initialised in declaration order, so the class
// must declare services_, target_ and listener_ in that order.
ItemListView::ItemListView(Services services)
    : services_(std::move(services)), target_(UiTarget<ItemListView>::make(services_.dispatcher, *this)),
      listener_(std::make_shared<RunListener>(target_)) {}

ItemListView::~ItemListView() {
    // Detaches the target while the members are still intact, because the listener may still hold
    // it after the view is gone.
    target_->detach();
}

// With withColumns false only the rows are replaced and the existing columns stay. A kind without
// a case changes nothing.
void ItemListView::refresh(bool withColumns) {
    switch (kind_) {
    case PostQueue:
        fillPostQueue(withColumns);
        break;
    case Applications:
        fillApplications(withColumns);
        break;
    case SavedDocuments:
        fillSavedDocuments(withColumns);
        break;
    default:
        break;
    }
}

// fits maps a zero-based column index to a text that column must be able to show in full.
void ItemListView::beginFill(bool withColumns, const std::vector<std::u16string> &titles,
                             const std::map<int, std::u16string> &fits) {
    list_.deleteAllItems();
    if (!withColumns)
        return;
    ListCtrlHelper helper(list_);
    helper.deleteAllColumns();
    for (size_t i = 0; i < titles.size(); ++i) {
        const auto fit = fits.find(static_cast<int>(i));
        // A column without an entry in fits passes -1 as its width. Otherwise the wider of title
        // and text counts: 60 for the title and 90 for the text give 90 plus COLUMN_MARGIN.
        const int width = fit == fits.end()
                              ? -1
                              : std::max(list_.stringWidth(titles[i]), list_.stringWidth(fit->second)) +
                                    ListCtrlHelper::COLUMN_MARGIN;
        helper.insertColumn(titles[i], static_cast<int>(i), -1, width);
    }
}

void ItemListView::cannotReadQueue(const std::u16string &message) {
    services_.prompt.messageBox(message, u"Cannot read queue", UserPrompt::Buttons::OK);
}

void ItemListView::fillPostQueue(bool withColumns) {
    // The Status column shows every status in full, the longest as well.
    std::u16string longest(GIVEN_UP_TEXT);
    // The comparison is by drawn width, not by number of characters. It starts from the given-up
    // text, which has no status code of its own, and a status numbered above SAVED would not be
    // measured.
    for (int32_t code = 0; code <= store::PostInfo::SAVED; ++code)
        if (list_.stringWidth(postStatusText(code)) > list_.stringWidth(longest))
            longest = postStatusText(code);
    // Key 2 in the last argument is the Status column, counted from zero; it must follow that
    // column if the order changes.
    beginFill(withColumns,
              {paddedTitle(u"Post ID", 14), paddedTitle(u"Application", 22), paddedTitle(u"Status", 10),
               paddedTitle(u"Document", 25), paddedTitle(u"Size", 7), paddedTitle(u"Retry", 3),
               paddedTitle(u"Last Update", 8), paddedTitle(u"Message", 26), paddedTitle(u"Target", 27)},
              {{2, longest}});
    walkPosts([this](store::PostInfo &post, ListCtrlHelper &helper) {
        std::u16string name = nameOf(post);
        // An unreadable status becomes 0, so the row can still be shown with "Internal error" as
        // its status.
        int64_t code = numberOf([&] { return post.getStatusCode(); }).value_or(0);
        std::u16string docUrl = textOr([&] { return post.getDocUrl(); }, u"no/bad source");
        // Without an application name the document address stands in, and that may itself already
        // be "no/bad source".
        std::u16string appName = textOr([&] { return post.getAppName(); }, docUrl);
        auto tries = numberOf([&] { return post.getLongValue(u"tryCount"); });
        std::u16string time = timeOf(post);
        std::u16string message = textOr([&] { return post.getStatusMsg(); }, u"");
        std::u16string target = textOr([&] { return post.getPostUrl(); }, u"no/bad target");
        // Leaves only the callback for this post; the walk goes on with the next one.
        if (hiddenFromQueue(code))
            return;
        // A stopped post still has a waiting status in the store. Only the row differs: icon,
        // status text and alert mark replace what the code alone would show.
        const bool stopped = givenUp(code, tries);
        const int row = helper.addRow(
            stopped ? IMAGE_EXCLAMATION : queueImage(code),
            {name, appName,
             stopped ? std::u16string(GIVEN_UP_TEXT) : postStatusText(static_cast<int32_t>(code)), docUrl,
             u"", tries ? decimalText(*tries) : u"", time, message, target});
        if (stopped)
            list_.setItemAlert(row, true);
    });
}

void ItemListView::fillApplications(bool withColumns) {
    beginFill(withColumns,
              {paddedTitle(u"Application", 12), paddedTitle(u"Status", 16), paddedTitle(u"Version", 6),
               paddedTitle(u"Document", 25), paddedTitle(u"Size", 10), paddedTitle(u"Last Update", 4)});
    ListCtrlHelper helper(list_);
    try {
        store::AppList apps;
        // The cell order is relied on elsewhere: OnProperties and OnDeleteItems read the name from
        // column 0, and OnOpenItem reads the address from column 3.
        forEachRecord<store::AppInfo>(apps, [&](store::AppInfo &app) {
            std::u16string name = textOr([&] { return app.getName(); }, u"No name");
            std::u16string url = textOr([&] { return app.getUrl(); }, u"No url");
            std::u16string version = textOr([&] { return app.getVersion(); }, u"No version");
            auto size = numberOf([&] { return app.getSize(); });
            helper.addRow(IMAGE_WINDOW, {name, u"ready", version, url, size ? decimalText(*size) : u"", u""});
        });
    } catch (const store::Exception &) {
        // A list that cannot be read shows what was read so far, without a message.
    }
}

void ItemListView::fillSavedDocuments(bool withColumns) {
    beginFill(withColumns,
              {paddedTitle(u"Save Name", 27), paddedTitle(u"ID", 21), paddedTitle(u"Application", 22),
               paddedTitle(u"Document", 25), paddedTitle(u"Size", 9), paddedTitle(u"Last Saved", 13)});
    walkPosts([](store::PostInfo &post, ListCtrlHelper &helper) {
        // An unreadable status counts as 0 here and so keeps the post out of this list.
        if (numberOf([&] { return post.getStatusCode(); }).value_or(0) != store::PostInfo::SAVED)
            return;
        std::u16string displayName = textOr([&] { return post.getStringValue(u"DisplayName"); },
                                            std::u16string(NO_NAME) + post.keyName());
        // The post's own name goes into column 1, behind the display name, and postNameOfRow looks
        // for it there.
        std::u16string name = nameOf(post);
        std::u16string docUrl = textOr([&] { return post.getDocUrl(); }, u"no/bad source");
        std::u16string appName = textOr([&] { return post.getAppName(); }, docUrl);
        // The client library records no size for a saved document: the Size cell stays empty.
        helper.addRow(IMAGE_CHECK, {displayName, name, appName, docUrl, u"", timeOf(post)});
    });
}

// Calls addRow once for each post, and the callback decides whether a row results. If reading
// fails midway, the rows added so far stay and the error is shown in a box. The window is updated
// in both cases.
void ItemListView::walkPosts(const std::function<void(store::PostInfo &, ListCtrlHelper &)> &addRow) {
    ListCtrlHelper helper(list_);
    try {
        store::PostInfoList queue;
        forEachRecord<store::PostInfo>(queue, [&](store::PostInfo &post) { addRow(post, helper); });
    } catch (const store::Exception &e) {
        cannotReadQueue(e.getMessage());
    }
    list_.updateWindow();
}

// The lists are static, so the references, and the pointers OnRClick makes from them, stay valid
// after the call. An unknown resource gives an empty list.
const std::vector<MenuItem> &ItemListView::menu(int resource) {
    static const std::vector<MenuItem> queue{
        {ID_QUEUE_EDIT, u"Edit"},
        {ID_QUEUE_SUBMIT_NOW, u"Submit now"},
        {ID_QUEUE_MARK_AS_NEW, u"Mark as new"},
        {ID_QUEUE_MOVE_TO_SAVE, u"Move to Save"},
        {0, u""},
        {ID_QUEUE_DELETE, u"Delete"},
        {ID_QUEUE_PURGE_OLD, u"Purge old"},
        {0, u""},
        {ID_QUEUE_PROPERTIES, u"Properties"},
    };
    static const std::vector<MenuItem> apps{
        {ID_APPS_START, u"Start"},
        {ID_APPS_SYNCHRONIZE, u"Synchronize"},
        {0, u""},
        {ID_APPS_REMOVE, u"Remove"},
        {ID_APPS_REFRESH, u"Refresh"},
        {ID_APPS_PROPERTIES, u"Properties"},
    };
    static const std::vector<MenuItem> saved{
        {ID_SAVED_EDIT, u"Edit"},
        {ID_SAVED_SUBMIT_NOW, u"Submit now"},
        {ID_SAVED_MOVE_TO_POST, u"Move to post"},
        {0, u""},
        {ID_SAVED_DELETE, u"Delete"},
        {0, u""},
        {ID_SAVED_PROPERTIES, u"Properties"},
    };
    static const std::vector<MenuItem> none;
    switch (resource) {
    case MENU_QUEUE:
        return queue;
    case MENU_APPS:
        return apps;
    case MENU_SAVED:
        return saved;
    default:
        return none;
    }
}

// Gives nullptr, meaning no menu, when getNextItem finds no row or the view has no kind it knows.
const std::vector<MenuItem> *ItemListView::OnRClick() const {
    if (list_.getNextItem(-1, true) < 0)
        return nullptr;
    switch (kind_) {
    case PostQueue:
        return &menu(MENU_QUEUE);
    case Applications:
        return &menu(MENU_APPS);
    case SavedDocuments:
        return &menu(MENU_SAVED);
    default:
        return nullptr;
    }
}

// Returns true once an id is recognised, even if its handler then does nothing because the wrong
// list is shown or no row is selected. False leaves the id to the caller. The general File, Edit
// and View commands share handlers with the item menus, and those handlers look at kind_
// themselves.
bool ItemListView::onCommand(int id) {
    switch (id) {
    case ID_QUEUE_EDIT:
    case ID_APPS_START:
    case ID_SAVED_EDIT:
    case ID_FILE_OPEN:
        OnOpenItem();
        return true;
    case ID_QUEUE_PROPERTIES:
    case ID_APPS_PROPERTIES:
    case ID_SAVED_PROPERTIES:
    case ID_VIEW_PROPERTIES:
        OnProperties();
        return true;
    case ID_QUEUE_DELETE:
    case ID_APPS_REMOVE:
    case ID_SAVED_DELETE:
    case ID_EDIT_DELETE:
        OnDeleteItems();
        return true;
    case ID_QUEUE_SUBMIT_NOW:
        OnSubmitNow();
        return true;
    case ID_QUEUE_MARK_AS_NEW:
        OnMarkAsNew();
        return true;
    case ID_QUEUE_MOVE_TO_SAVE:
        OnMoveToSave();
        return true;
    case ID_QUEUE_PURGE_OLD:
        OnPurgeOld();
        return true;
    case ID_SAVED_MOVE_TO_POST:
        OnMoveToPost();
        return true;
    case ID_SAVED_SUBMIT_NOW:
        OnSavedSubmitNow();
        return true;
    case ID_APPS_SYNCHRONIZE:
        OnSynchronize();
        return true;
    case ID_APPS_REFRESH:
        refresh(false);
        return true;
    default:
        return false;
    }
}

// Gives the text to look a post up by, and false if the cell cannot be read. It is meant for the
// two post lists; saved documents keep the name in column 1 because column 0 shows the display
// name.
bool ItemListView::postNameOfRow(int row, std::u16string &name) const {
    int column = kind_ == SavedDocuments ? 1 : 0;
    if (!list_.getItemText(row, column, name))
        return false;
    // A row whose name could not be read shows the record's key after the marker.
    if (name.starts_with(NO_NAME))
        name.erase(0, NO_NAME.size());
    return true;
}

void ItemListView::OnOpenItem() {
    ListCtrlHelper helper(list_);
    // Only the first selected row is opened, however many are selected.
    int row = helper.getFirstSelected();
    if (row < 0) {
        services_.prompt.messageBox(u"Please first select an item to open", u"No selection",
                                    UserPrompt::Buttons::OK);
        return;
    }
    std::u16string address;
    if (kind_ == PostQueue || kind_ == SavedDocuments) {
        std::u16string name;
        if (!postNameOfRow(row, name))
            return;
        address = store::PostInfo::LOAD_URL_PREFIX + name;
    } else if (kind_ == Applications) {
        // Column 3 is the Document cell. If it holds the substitute "No url", openUrl finds no
        // scheme it accepts and shows its error box.
        if (!helper.getItemText(row, 3, address))
            return;
    } else {
        return;
    }
    services_.opener.openUrl(address);
}

void ItemListView::OnProperties() {
    ListCtrlHelper helper(list_);
    int row = helper.getFirstSelected();
    if (row < 0) {
        services_.prompt.messageBox(u"Please first select an item", u"No selection", UserPrompt::Buttons::OK);
        return;
    }
    std::u16string name;
    // In the post lists the command ends here without a message; only applications get the dialog.
    if (kind_ != Applications || !helper.getItemText(row, 0, name) || !services_.runAppInfo)
        return;
    // The dialog is a local object, so runAppInfo must be finished with it when it returns.
    CAppInfo dialog(services_.prompt, services_.opener);
    dialog.appName = name;
    services_.runAppInfo(dialog);
}

void ItemListView::OnDeleteItems() {
    ListCtrlHelper helper(list_);
    if (helper.getFirstSelected() < 0) {
        services_.prompt.messageBox(u"Please first select item(s) to be deleted", u"No selection",
                                    UserPrompt::Buttons::OK);
        return;
    }
    // 1 is passed as the default for the setting. When the setting is 0, the && skips the question
    // and deletion starts at once; otherwise any answer but OK cancels it for all rows.
    if (CKovaApp::getRegistryDword(std::u16string(store::REGISTRY_ROOT), u"promptOnDelete", 1) != 0 &&
        services_.prompt.messageBox(u"Are you sure you want to delete the item?", u"Delete Item",
                                    UserPrompt::Buttons::OK_CANCEL) != UserPrompt::Answer::OK)
        return;
    // The loop removes records from the store but no rows from the control, so row numbers stay
    // valid until the refill after the loop.
    for (int row = helper.getFirstSelected(); row >= 0; row = helper.getNextSelected(row)) {
        // The try is inside the loop, so an error in one row does not keep the remaining selected
        // rows from being deleted.
        try {
            if (kind_ == Applications) {
                std::u16string name;
                store::AppList apps;
                store::RegObj *found = nullptr;
                if (helper.getItemText(row, 0, name) && apps.find(name, found)) {
                    // Owns the found record, so it is freed even if remove() throws.
                    std::unique_ptr<store::RegObj> app(found);
                    app->remove();
                }
            } else if (kind_ == PostQueue || kind_ == SavedDocuments) {
                std::u16string name;
                if (!postNameOfRow(row, name))
                    continue;
                if (auto post = findPost(name))
                    post->remove();
            }
        } catch (const store::Exception &) {
            // A row that cannot be deleted (removed meanwhile, a registry or file error) is passed over.
        }
    }
    refresh(true);
}

void ItemListView::OnSubmitNow() {
    std::u16string name;
    int row = ListCtrlHelper(list_).getFirstSelected();
    // The row is tested before its text is read, and a missing queueWorkItem ends the command
    // before the post is touched.
    if (kind_ != PostQueue || row < 0 || !postNameOfRow(row, name) || !services_.queueWorkItem)
        return;
    // The user asks for this post: one whose tries are used up gets them back, so it is sent.
    bool renewed = false;
    try {
        if (auto post = findPost(name)) {
            const int64_t code = numberOf([&] { return post->getStatusCode(); }).value_or(0);
            if (givenUp(code, numberOf([&] { return post->getLongValue(u"tryCount"); }))) {
                // The count must be reset before the work item is queued, or the sending could
                // still find the post with its tries used up.
                post->setLongValue(u"tryCount", 0);
                renewed = true;
            }
        }
    } catch (const store::Exception &) {
        // The send reports what it finds of the post.
    }
    // Queued even if the lookup found nothing or threw.
    services_.queueWorkItem(WorkItem::SEND_POSTS, name);
    // A refill is needed only after a renewal, to take the given-up text and alert mark off the
    // row.
    if (renewed)
        refresh(false);
}

// Shared by the three move commands. kind names the list the command belongs to, and nothing
// happens when another list is shown. Only the first selected row is changed.
void ItemListView::setPostState(int32_t kind, int32_t status) {
    int row = ListCtrlHelper(list_).getFirstSelected();
    std::u16string name;
    if (kind_ != kind || row < 0 || !postNameOfRow(row, name))
        return;
    try {
        if (auto post = findPost(name)) {
            post->setStatusCode(status);
            // The old count must not survive the change: a post set to KEPT_OFFLINE with a count
            // above MAX_TRIES would count as given up at once.
            post->setLongValue(u"tryCount", 0);
        }
    } catch (const store::Exception &) {
        // The list shows what the post holds now.
    }
    refresh(false);
}

void ItemListView::OnMarkAsNew() {
    setPostState(PostQueue, store::PostInfo::KEPT_OFFLINE);
}

void ItemListView::OnMoveToSave() {
    setPostState(PostQueue, store::PostInfo::SAVED);
}

// Changing the status is the whole move: the post leaves the saved documents and shows up in the
// queue as a waiting one.
void ItemListView::OnMoveToPost() {
    setPostState(SavedDocuments, store::PostInfo::KEPT_OFFLINE);
}

void ItemListView::OnSavedSubmitNow() {
    std::u16string name;
    int row = ListCtrlHelper(list_).getFirstSelected();
    // The name is read first because OnMoveToPost refills the list, after which this row is gone
    // or belongs to another document.
    if (kind_ != SavedDocuments || row < 0 || !postNameOfRow(row, name))
        return;
    // A saved document goes back into the queue and is sent like any pending post.
    OnMoveToPost();
    // Without queueWorkItem the document is still moved and waits in the queue.
    if (services_.queueWorkItem)
        services_.queueWorkItem(WorkItem::SEND_POSTS, name);
}

void ItemListView::OnSynchronize() {
    if (kind_ == Applications && services_.queueWorkItem)
        services_.queueWorkItem(WorkItem::SYNCHRONISE, u"");
}

void ItemListView::OnPurgeOld() {
    if (kind_ != PostQueue)
        return;
    try {
        // Names first, removal after: removing during the walk would move the positions under it.
        std::vector<std::u16string> done;
        store::PostInfoList queue;
        forEachRecord<store::PostInfo>(queue, [&](store::PostInfo &post) {
            // A post without a readable status may still be being written by the client library.
            auto code = numberOf([&] { return post.getStatusCode(); });
            // A post is noted by its key, so one whose name cannot be read can be purged too. For
            // example, SENT_LATER is noted, while SEND_FAILED is kept because it may still be
            // sent.
            if (code && !keptByPurge(*code))
                done.push_back(post.keyName());
        });
        for (const auto &name : done)
            if (auto post = findPost(name))
                post->remove();
    } catch (const store::Exception &e) {
        // Also reached when a removal throws; the names after that one are then left in the store.
        cannotReadQueue(e.getMessage());
    }
    list_.updateWindow();
    // Runs after a failure too, so posts removed before the error disappear from the list.
    refresh(true);
}

} // namespace admin
