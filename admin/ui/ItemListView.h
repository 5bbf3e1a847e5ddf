// The admin program's main list as a model: the post queue, the deployed applications or the saved
// documents, filled from the shared registry lists, with each kind's context menu and the item
// commands on the selected rows. The window draws its list control and passes clicks and commands in.
#pragma once

#include "admin/base/ResourceIds.h"
#include "admin/base/UserPrompt.h"
#include "admin/jobs/PostProgressListener.h"
#include "admin/ui/CAppInfo.h"
#include "admin/ui/DocumentOpener.h"
#include "admin/ui/ListCtrl.h"
#include "admin/ui/ListCtrlHelper.h"
#include "admin/ui/UiDispatcher.h"
#include "admin/ui/UiTarget.h"
#include "store/posts/PostInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace admin {

enum ItemListKind : int32_t { PostQueue = 0, Applications = 1, SavedDocuments = 2 };

// One entry of a context menu; id 0 is a separator.
struct MenuItem {
    int id;
    std::u16string text;
};

// The text of a post's status code; a code outside 1 to 8 is treated as 0.
std::u16string postStatusText(int32_t code);
// The Status of a waiting post whose tries are used up (drawn in the warning colour): it is not sent
// again until the user sends it (Submit now) or marks it as new.
inline constexpr std::u16string_view GIVEN_UP_TEXT = u"Not sent (too many retries)";

class ItemListView {
public:
    struct Services {
        UserPrompt &prompt;
        DocumentOpener &opener;
        // Carries work from the worker thread to the UI thread.
        UiDispatcher &dispatcher;
        // Queues a work item for the worker thread (1 send queued posts, 2 synchronise).
        std::function<void(int32_t command, const std::u16string &text)> queueWorkItem;
        // Shows the application properties dialog modally; it has been given its name.
        std::function<void(CAppInfo &dialog)> runAppInfo;
    };

    explicit ItemListView(Services services);
    ~ItemListView();
    ItemListView(const ItemListView &) = delete;
    ItemListView &operator=(const ItemListView &) = delete;

    ListCtrl &list() { return list_; }
    // Any number; only the three kinds fill rows and have a menu.
    void setKind(int32_t kind) { kind_ = kind; }
    int32_t getKind() const { return kind_; }

    // Rebuilds the columns and refills; called after every change of kind.
    void OnInitialUpdate() { refresh(true); }
    // Refills the rows of the current kind, with withColumns rebuilding the columns too.
    void refresh(bool withColumns);
    void fillPostQueue(bool withColumns);
    void fillApplications(bool withColumns);
    void fillSavedDocuments(bool withColumns);

    // The view's standing progress listener: a finished run that sent posts refills the list on the
    // UI thread. Hand it to the listener slot.
    std::shared_ptr<PostProgressListener> listener() const { return listener_; }

    // The menu that a right click pops up: none without a selected row or for another kind.
    const std::vector<MenuItem> *OnRClick() const;
    static const std::vector<MenuItem> &menu(int resource);
    void OnLButtonDblClk() { OnOpenItem(); }
    // Carries out a command of the menus or the frame; false for an id the view does not handle.
    bool onCommand(int id);

    void OnOpenItem();
    void OnProperties();
    void OnDeleteItems();
    void OnSubmitNow();
    void OnMarkAsNew();
    void OnMoveToSave();
    void OnPurgeOld();
    void OnMoveToPost();
    void OnSavedSubmitNow();
    void OnSynchronize();

private:
    class RunListener;

    // The post's name in a row (column 0 of the queue, column 1 of the saved documents).
    bool postNameOfRow(int row, std::u16string &name) const;
    // Rewrites a post's state and try count, then refills the rows; failures are silent.
    void setPostState(int32_t kind, int32_t status);
    // Empties the list; with columns, makes them anew from their titles, each wide enough for its
    // title and for the text fits names for it (the longest text the column shows), if any.
    void beginFill(bool withColumns, const std::vector<std::u16string> &titles,
                   const std::map<int, std::u16string> &fits = {});
    void cannotReadQueue(const std::u16string &message);
    // Walks the post queue, handing each post to addRow; a walk that fails shows "Cannot read queue".
    void walkPosts(const std::function<void(store::PostInfo &, ListCtrlHelper &)> &addRow);

    Services services_;
    ListCtrl list_;
    int32_t kind_ = PostQueue;
    std::shared_ptr<UiTarget<ItemListView>> target_;
    std::shared_ptr<PostProgressListener> listener_;
};

} // namespace admin
