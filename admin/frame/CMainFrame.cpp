// The main frame's rules. Everything here runs on the UI thread except the endpoint's handler (on
// the endpoint's service thread) and the network watch's report (on the watch's thread), both of
// which hand their work to the UI thread.
#include "admin/frame/CMainFrame.h"

#include "admin/base/CKovaApp.h"
#include "admin/ui/CAppInfo.h"
#include "admin/ui/CPostProgress.h"
#include "admin/ui/CSettings.h"
#include "admin/ui/HelpTopics.h"
#include "platform/Text.h"
#include "store/log/Log.h"
#include "store/net/KovaController.h"
#include "store/net/NetworkStatus.h"

#include <unistd.h>

namespace admin {

namespace {

void logFailure(const std::u16string &text) {
    store::Log::instance().write(store::LogLevel::ERROR, u"CMainFrame: " + text);
}

} // namespace

CMainFrame::CMainFrame(Services services)
    : services_(services), window_(services.window),
      view_({services.prompt, services.opener, services.dispatcher,
             [queue = &services.queue](int32_t command, const std::u16string &text) {
                 queue->push({command, text});
             },
             [window = &services.window](CAppInfo &dialog) { window->runAppInfo(dialog); }}),
      gate_(services.dispatcher),
      // The push thread's boxes wait for the user on the UI thread, never the push thread itself.
      pushPrompt_(services.prompt, gate_,
                  [this](std::function<void()> task) {
                      target_->post([task = std::move(task)](CMainFrame &) { task(); });
                  }),
      target_(UiTarget<CMainFrame>::make(services.dispatcher, *this)),
      endpoint_([this](uint32_t message, int64_t wParam, int64_t lParam) {
          return onMessage(message, wParam, lParam);
      }),
      watch_(services.probe,
             [target = target_](NetworkWatch::Reading reading) {
                 target->post([reading](CMainFrame &frame) { frame.applyNetworkState(reading); });
             }),
      worker_(services.manager, services.listeners, services.queue, &indicator_, services.sleeper),
      pusher_(services.queue, &pushPrompt_, &indicator_, services.sleeper) {
    // The threads change the animation; the window repaints it on the UI thread.
    indicator_.setChangeCallback(
        [target = target_] { target->post([](CMainFrame &frame) { frame.window_.activityChanged(); }); });
}

CMainFrame::~CMainFrame() {
    shutdown();
    target_->detach();
}

bool CMainFrame::recordedInstanceAnswers() {
    store::KovaController recorded;
    if (recorded.getWindow() == 0)
        return false;
    int32_t receiver = 0;
    const int64_t answer =
        platform::sendMessageTimeout(recorded.getWindow(), store::KovaController::MESSAGE, store::ADMIN_PROBE,
                                     0, std::chrono::milliseconds(5000), nullptr, &receiver);
    // Another process that happens to serve the recorded name is not the admin program.
    return answer > 0 && receiver == recorded.getPid() && receiver != static_cast<int32_t>(getpid());
}

CMainFrame::StartResult CMainFrame::startUp() {
    if (started_ || shutDown_) {
        failure_ = started_ ? "the program was started already" : "the program was shut down";
        return StartResult::FAILED;
    }
    std::string runDirectory;
    try {
        runDirectory = platform::ipcRunDirectory();
    } catch (const platform::IpcError &e) {
        failure_ = e.what();
        logFailure(u"no private run folder: " + platform::toUtf16(e.what()));
        window_.quit();
        return StartResult::FAILED;
    }
    // The lock settles simultaneous starts; the probe finds a program whose lock lives elsewhere.
    lock_.emplace(runDirectory + "/kova.lock");
    if (!lock_->locked() || recordedInstanceAnswers()) {
        lock_.reset();
        window_.quit();
        return StartResult::ANOTHER_RUNS;
    }
    try {
        endpoint_.start();
    } catch (const platform::IpcError &e) {
        failure_ = std::string("cannot receive messages in the run folder ") + runDirectory + ": " + e.what();
        logFailure(u"cannot receive messages: " + platform::toUtf16(e.what()));
        lock_.reset();
        window_.quit();
        return StartResult::FAILED;
    }
    try {
        store::KovaController::storePid(static_cast<int32_t>(getpid()));
        store::KovaController::storeWindowHandle(endpoint_.handle());
    } catch (const store::Exception &e) {
        // The program still works; the client library only cannot find it.
        logFailure(u"cannot record the window: " + e.getMessage());
    }
    started_ = true;
    window_.showTrayIcon(FrameWindow::TrayOperation::TRAY_ADD, ICON_ONLINE, TIP_ONLINE);
    worker_.resume();
    services_.listeners.set(view_.listener());
    pusher_.resume();
    window_.selectViewEntry(1);
    return StartResult::STARTED;
}

void CMainFrame::shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    if (started_) {
        try {
            store::KovaController::storePid(0);
            store::KovaController::storeWindowHandle(0);
        } catch (const store::Exception &e) {
            logFailure(u"cannot clear the recorded window: " + e.getMessage());
        }
        window_.showTrayIcon(FrameWindow::TrayOperation::TRAY_DELETE, ICON_ONLINE, u"");
    }
    // Nothing may wait for the UI thread from here on: it is about to wait for the threads.
    gate_.close();
    endpoint_.stop();
    watch_.stop();
    for (SimpleThread *thread :
         {static_cast<SimpleThread *>(&worker_), static_cast<SimpleThread *>(&pusher_)}) {
        try {
            thread->stop();
        } catch (const SimpleThreadException &) {
            // Not running (never started, or ended): nothing to stop.
        }
    }
    if (services_.listeners.get() == view_.listener())
        services_.listeners.set(nullptr);
    if (started_)
        saveWindowPlacement();
    lock_.reset();
}

void CMainFrame::OnExit() {
    shutdown();
    window_.quit();
}

int64_t CMainFrame::onMessage(uint32_t message, int64_t wParam, int64_t lParam) {
    if (message != store::KovaController::MESSAGE)
        return 0;
    if (wParam == store::ADMIN_SHOW || wParam == store::ADMIN_REFRESH) {
        // Runs on the UI thread, also while a modal dialog is open there; the sender waits.
        gate_.call([this, wParam, lParam] { OnAdminRequest(wParam, lParam); }, REQUEST_START_LIMIT);
    }
    return 1;
}

int64_t CMainFrame::OnAdminRequest(int64_t wParam, int64_t) {
    if (wParam == store::ADMIN_SHOW)
        window_.showAndActivate();
    else if (wParam == store::ADMIN_REFRESH)
        view_.refresh(false);
    return 1;
}

void CMainFrame::loadWindowPlacement() {
    const std::u16string text = CKovaApp::getRegistryString(KEY, u"windowPlacement", u"");
    const auto stored = text.empty() ? std::nullopt : parsePlacement(text);
    if (!stored) {
        // No usable placement: the default size, and the post queue filled with its columns.
        selectView(PostQueue);
        return;
    }
    WindowPlacement placement = stored->placement;
    placement.showCommand = WindowPlacement::SHOW_HIDE;
    window_.setWindowPlacement(placement);
    const bool known = stored->kind >= PostQueue && stored->kind <= SavedDocuments;
    selectView(known ? stored->kind : PostQueue);
}

void CMainFrame::saveWindowPlacement() {
    std::optional<WindowPlacement> placement = window_.getWindowPlacement();
    if (!placement)
        return;
    if (placement->showCommand == WindowPlacement::SHOW_MAXIMIZED)
        placement->flags = WindowPlacement::RESTORE_TO_MAXIMIZED;
    CKovaApp::setRegistryString(KEY, u"windowPlacement", formatPlacement(*placement, view_.getKind()));
}

void CMainFrame::setList(int kind, int entry) {
    view_.setKind(kind);
    view_.OnInitialUpdate();
    window_.selectViewEntry(entry);
}

void CMainFrame::OnViewSelect(int entry) {
    static constexpr int kinds[] = {Applications, PostQueue, SavedDocuments};
    if (entry >= 0 && entry < 3)
        setList(kinds[entry], entry);
}

void CMainFrame::selectView(int kind) {
    view_.setKind(kind);
    view_.OnInitialUpdate();
    if (kind == PostQueue)
        window_.selectViewEntry(1);
    else if (kind == Applications)
        window_.selectViewEntry(0);
    else if (kind == SavedDocuments)
        window_.selectViewEntry(2);
}

uint32_t CMainFrame::helpContext() const {
    switch (view_.getKind()) {
    case Applications:
        return HelpTopics::window(MENU_APPS);
    case SavedDocuments:
        return HelpTopics::window(MENU_SAVED);
    case PostQueue:
        return HelpTopics::window(MENU_QUEUE);
    default:
        return HelpTopics::MAIN_WINDOW;
    }
}

bool CMainFrame::onCommand(int id) {
    if (view_.onCommand(id))
        return true;
    switch (id) {
    case ID_TRAY_ABOUT:
    case ID_APP_ABOUT:
        window_.runAbout();
        return true;
    case ID_HELP_FINDER:
        window_.showHelp(HelpTopics::CONTENTS);
        return true;
    case ID_HELP:
    case ID_TRAY_HELP:
        window_.showHelp(helpContext());
        return true;
    case ID_CONTEXT_HELP:
        window_.enterContextHelp();
        return true;
    case ID_TRAY_OPEN:
        window_.showAndActivate();
        return true;
    case ID_TRAY_SETTINGS:
    case ID_SETTINGS:
        OnSettings();
        return true;
    case ID_TRAY_FORCE_OFFLINE:
    case ID_FORCE_OFFLINE:
        OnForceOffline();
        return true;
    case ID_POST_NOW:
        OnPostNow();
        return true;
    case ID_TRAY_EXIT:
    case ID_APP_EXIT:
        OnExit();
        return true;
    case ID_VIEW_APPLICATIONS:
        setList(Applications, 0);
        return true;
    case ID_VIEW_POST_QUEUE:
        setList(PostQueue, 1);
        return true;
    case ID_VIEW_SAVED_DOCUMENTS:
        setList(SavedDocuments, 2);
        return true;
    case ID_VIEW_REFRESH:
        view_.refresh(false);
        return true;
    default:
        return false;
    }
}

bool CMainFrame::isEnabled(int id) const {
    switch (id) {
    // The edit commands have no handler.
    case ID_EDIT_UNDO:
    case ID_EDIT_CUT:
    case ID_EDIT_COPY:
    case ID_EDIT_PASTE:
        return false;
    default:
        return true;
    }
}

bool CMainFrame::isChecked(int id) const {
    switch (id) {
    case ID_VIEW_APPLICATIONS:
        return view_.getKind() == Applications;
    case ID_VIEW_POST_QUEUE:
        return view_.getKind() == PostQueue;
    case ID_VIEW_SAVED_DOCUMENTS:
        return view_.getKind() == SavedDocuments;
    case ID_FORCE_OFFLINE:
        return store::NetworkStatus(services_.probe).isForceOffline();
    default:
        return false;
    }
}

void CMainFrame::onTimer(int id) {
    switch (id) {
    case 1:
        checkNetworkChange();
        break;
    case 2:
        indicator_.tick();
        break;
    case 3:
        // Posts that wait go out on this schedule too, not only when the network comes back.
        if (lastOnlineState_ == 1 && repostAllowed())
            services_.queue.push({WorkItem::SEND_DUE_POSTS, u""});
        services_.queue.push({WorkItem::SYNCHRONISE, u"Timer Sync"});
        break;
    case 4:
        services_.queue.push({WorkItem::PURGE, u"Timer Purge"});
        break;
    default:
        break;
    }
}

void CMainFrame::checkNetworkChange() {
    if (!shutDown_)
        watch_.request();
}

std::u16string CMainFrame::statusText(NetworkWatch::Reading reading) {
    return reading.forced ? u"Forced Offline" : reading.online ? u"Online" : u"Offline";
}

void CMainFrame::applyNetworkState(NetworkWatch::Reading reading) {
    if (!started_ || shutDown_)
        return;
    if (reading.online) {
        // The network has just come back, or is there at the program's start: send what waited for
        // it (also what an earlier run left), unless the user said not to.
        if (lastOnlineState_ != 1 && repostAllowed())
            services_.queue.push({WorkItem::SEND_POSTS, u""});
        window_.showTrayIcon(FrameWindow::TrayOperation::TRAY_MODIFY, ICON_ONLINE, TIP_ONLINE);
    } else {
        window_.showTrayIcon(FrameWindow::TrayOperation::TRAY_MODIFY, ICON_OFFLINE, TIP_OFFLINE);
    }
    // The first reading shows its state too, online or not.
    if (lastOnlineState_ == 2 || (lastOnlineState_ != 0) != reading.online)
        window_.setStatusText(statusText(reading));
    lastOnlineState_ = reading.online ? 1 : 0;
}

bool CMainFrame::repostAllowed() {
    return CKovaApp::getRegistryDword(store::NetworkStatus::KEY, u"repostOnResume", 1) != 0;
}

void CMainFrame::OnForceOffline() {
    try {
        store::NetworkStatus status(services_.probe);
        status.setForceOffline(!status.isForceOffline());
    } catch (...) {
        // The next reading shows the state as it stands.
    }
    checkNetworkChange();
}

void CMainFrame::OnPostNow() {
    if (postNowRunning_)
        return;
    postNowRunning_ = true;
    {
        CPostProgress dialog(services_.dispatcher);
        services_.listeners.set(dialog.listener());
        services_.queue.push({WorkItem::SEND_POSTS, u""});
        window_.runPostProgress(dialog);
        // A report still under way holds the dialog's listener, not the dialog: it is dropped.
        services_.listeners.set(view_.listener());
    }
    postNowRunning_ = false;
    view_.refresh(false);
}

void CMainFrame::OnSettings() {
    CSettings sheet(services_.prompt, u"Settings", 0, [this] { view_.refresh(false); });
    window_.runSettings(sheet);
}

} // namespace admin
