// The "Post Progress" dialog as a model: the overall progress, the status line, the post being sent
// and, on demand, one row per report. The post-queue processor reports from the worker thread; the
// reports reach the dialog on the UI thread, in order, and only while it is open.
#pragma once

#include "admin/jobs/PostProgressListener.h"
#include "admin/ui/ListCtrl.h"
#include "admin/ui/UiDispatcher.h"
#include "admin/ui/UiTarget.h"

#include <cstdint>
#include <memory>
#include <string>

namespace admin {

class CPostProgress {
public:
    static constexpr const char16_t *CAPTION = u"Post Progress";
    // Window heights and the buttons' client y position without and with the details list.
    static constexpr int COMPACT_HEIGHT = 142;
    static constexpr int COMPACT_BUTTONS_Y = 77;
    static constexpr int DETAILS_HEIGHT = 386;
    static constexpr int DETAILS_BUTTONS_Y = 320;

    explicit CPostProgress(UiDispatcher &dispatcher);
    ~CPostProgress();
    CPostProgress(const CPostProgress &) = delete;
    CPostProgress &operator=(const CPostProgress &) = delete;

    // The dialog's window exists from here: the list's columns, details hidden.
    bool OnInitDialog();
    // Ends the dialog at once, also while posts are still being sent; later reports are dropped.
    void OnClose();
    // Stop has no effect: a run, once queued, sends every post.
    void OnStop() {}
    // Applies the window layout for the "Show Details" check box.
    void OnShowDetails();

    // The listener to make current while the dialog is open; it may be called from any thread.
    std::shared_ptr<PostProgressListener> listener() const { return listener_; }

    bool windowExists() const { return windowExists_; }

    // What the dialog shows.
    int32_t progressPosition = 0;
    int32_t progressRange = 100;
    std::u16string statusLine = u"-";
    std::u16string currentPostId = u"Static";
    std::u16string currentApplication = u"Static";
    std::u16string currentMessage = u"Static";
    std::u16string currentRetries;
    bool stopEnabled = true;
    bool showDetails = false;
    int windowHeight = COMPACT_HEIGHT;
    int buttonsY = COMPACT_BUTTONS_Y;
    // Columns PostID, Application, Status, Message, Retries, Size, Target.
    ListCtrl postList;

private:
    class Listener;
    friend class Listener;

    std::shared_ptr<UiTarget<CPostProgress>> target_;
    std::shared_ptr<PostProgressListener> listener_;
    bool windowExists_ = false;
};

} // namespace admin
