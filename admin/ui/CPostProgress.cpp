// The post progress dialog's state and the listener that carries the processor's reports to it.
#include "admin/ui/CPostProgress.h"

#include "admin/base/RegistryText.h"
#include "admin/ui/ItemListView.h"
#include "admin/ui/ListCtrlHelper.h"

namespace admin {

// Runs on the worker thread: every report becomes a task for the UI thread, which changes the
// dialog only while its window exists.
class CPostProgress::Listener : public PostProgressListener {
public:
    // The listener shares the target instead of pointing at the dialog, so a worker still holding
    // it can report after the dialog is destroyed.
    explicit Listener(std::shared_ptr<UiTarget<CPostProgress>> target) : target_(std::move(target)) {}

    // Ignored, as the dialog has no field for the phase.
    void setPhase(std::u16string) override {}
    void reportPost(std::u16string postName, int32_t statusCode, std::u16string appName, int32_t size,
                    int32_t retries, std::u16string target, std::u16string message) override {
        // Captures by value because the task runs later on the UI thread, when the parameters of
        // this call are gone.
        show([=](CPostProgress &dialog) {
            dialog.currentPostId = postName;
            dialog.currentApplication = appName;
            dialog.currentMessage = message;
            dialog.currentRetries = decimalText(retries);
            // The cells must follow the column order set up in OnInitDialog, which differs from
            // the parameter order: size comes sixth here though it is the fourth argument.
            ListCtrlHelper(dialog.postList)
                .addRow(-1, {postName, appName, postStatusText(statusCode), message, decimalText(retries),
                             decimalText(size), target});
        });
    }
    void setProgress(int32_t position, int32_t range) override {
        show([=](CPostProgress &dialog) {
            dialog.progressRange = range;
            dialog.progressPosition = position;
        });
    }
    void setRunning(bool running) override {
        show([=](CPostProgress &dialog) { dialog.stopEnabled = running; });
    }
    void clearCurrentPost() override {
        // Only the fields of the current post are emptied; the rows in the details list, the
        // progress and the status line stay.
        show([](CPostProgress &dialog) {
            dialog.currentPostId.clear();
            dialog.currentApplication.clear();
            dialog.currentRetries.clear();
            dialog.currentMessage.clear();
        });
    }
    void setStatusLine(std::u16string line) override {
        show([line = std::move(line)](CPostProgress &dialog) { dialog.statusLine = line; });
    }

private:
    void show(std::function<void(CPostProgress &)> change) {
        target_->post([change = std::move(change)](CPostProgress &dialog) {
            // Tested when the task runs, not when it is posted, so a report queued while the
            // window was open is still dropped if the dialog closes first.
            if (dialog.windowExists_)
                change(dialog);
        });
    }

    std::shared_ptr<UiTarget<CPostProgress>> target_;
};

// The target is declared before the listener in the class and so is initialised first; the
// listener's constructor needs it. Swapping the declarations would hand over an empty pointer.
CPostProgress::CPostProgress(UiDispatcher &dispatcher)
    : target_(UiTarget<CPostProgress>::make(dispatcher, *this)),
      listener_(std::make_shared<Listener>(target_)) {}

// Covers a dialog destroyed without OnClose; the listener may live on in other hands and must no
// longer reach this object.
CPostProgress::~CPostProgress() {
    target_->detach();
}

bool CPostProgress::OnInitDialog() {
    ListCtrlHelper helper(postList);
    const std::pair<const char16_t *, int> titles[] = {{u"PostID", 7},   {u"Application", 8}, {u"Status", 6},
                                                       {u"Message", 18}, {u"Retries", 4},     {u"Size", 4},
                                                       {u"Target", 4}};
    // Numbers the titles from 0 to 6 in array order, so moving a title moves its column and the
    // cells in reportPost must move with it.
    int column = 0;
    for (const auto &[words, blanks] : titles)
        helper.insertColumn(paddedTitle(words, blanks), column++);
    windowExists_ = true;
    // Set before the layout call, which reads it; the dialog thus opens at height 142 with its
    // buttons at 77.
    showDetails = false;
    OnShowDetails();
    return true;
}

void CPostProgress::OnClose() {
    // Makes a repeated close a no-op, and a close before OnInitDialog leaves the target attached
    // so the dialog can still be opened.
    if (!windowExists_)
        return;
    windowExists_ = false;
    // Nothing in this class attaches the target again, so reports reach a dialog object for one
    // opening only.
    target_->detach();
}

void CPostProgress::OnShowDetails() {
    // Both values hang on the same flag and change together: ticking the box gives 386 and 320,
    // clearing it 142 and 77.
    windowHeight = showDetails ? DETAILS_HEIGHT : COMPACT_HEIGHT;
    buttonsY = showDetails ? DETAILS_BUTTONS_Y : COMPACT_BUTTONS_Y;
}

} // namespace admin
