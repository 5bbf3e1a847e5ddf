// The admin program's main frame as a model: one instance at a time, the recorded window the client
// library talks to, the tray icon's state, the four timers, the network watch, the commands of the
// menus and the toolbar with their check marks, Post now, the list shown and the stored placement.
// The window system's main window draws it and passes its events in (FrameWindow).
#pragma once

#include "admin/base/ActivityIndicator.h"
#include "admin/base/ResourceIds.h"
#include "admin/frame/FrameWindow.h"
#include "admin/jobs/NetworkWatch.h"
#include "admin/jobs/WorkerThread.h"
#include "admin/sync/PushThread.h"
#include "admin/ui/ItemListView.h"
#include "admin/ui/UiGate.h"
#include "admin/ui/UiThreadPrompt.h"
#include "platform/FileLock.h"
#include "platform/Ipc.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace store {
class InstanceSubmitManager;
}

namespace admin {

class CMainFrame {
public:
    static constexpr const char16_t *KEY = u"Software\\Tarvex\\Xforms\\Kova";
    static constexpr const char16_t *TITLE = u"KOVA";
    static constexpr const char16_t *TIP_ONLINE = u"KOVA - online";
    static constexpr const char16_t *TIP_OFFLINE = u"KOVA - offline";
    static constexpr int ICON_ONLINE = 130;
    static constexpr int ICON_OFFLINE = 131;
    // The default size of a window without a stored placement.
    static constexpr int DEFAULT_WIDTH = 450;
    static constexpr int DEFAULT_HEIGHT = 300;
    // The "View:" box's entries, in order.
    static constexpr std::array<const char16_t *, 3> VIEW_ENTRIES{u"Applications", u"Post queue",
                                                                  u"Saved Documents"};
    // The timers: network check, animation step, synchronisation, purge.
    struct Timer {
        int id;
        std::chrono::milliseconds interval;
    };
    static constexpr std::array<Timer, 4> TIMERS{{{1, std::chrono::milliseconds(3000)},
                                                  {2, std::chrono::milliseconds(600)},
                                                  {3, std::chrono::milliseconds(60000)},
                                                  {4, std::chrono::milliseconds(3600000)}}};
    // How long a request of the client library waits for the UI thread to take it up.
    static constexpr std::chrono::milliseconds REQUEST_START_LIMIT{4000};

    struct Services {
        FrameWindow &window;
        // Message boxes on the UI thread.
        UserPrompt &prompt;
        DocumentOpener &opener;
        UiDispatcher &dispatcher;
        // Sends the queued posts for the worker thread.
        store::InstanceSubmitManager &manager;
        // What the network watch measures with.
        platform::NetProbe &probe;
        WorkQueue &queue = workQueue();
        PostProgressListenerSlot &listeners = currentPostProgressListener();
        Sleeper &sleeper = systemSleeper();
    };

    enum class StartResult {
        STARTED,      // this is the running admin program
        ANOTHER_RUNS, // another one runs: this one ends quietly, having changed nothing
        FAILED        // the program cannot be reached by others (no private run folder, no socket)
    };

    // Made on the UI thread; nothing runs before startUp.
    explicit CMainFrame(Services services);
    // Runs the exit steps when they have not run.
    ~CMainFrame();
    CMainFrame(const CMainFrame &) = delete;
    CMainFrame &operator=(const CMainFrame &) = delete;

    // The single-instance rule and the start of the services: the lock of the run folder, then the
    // recorded window's probe (answered by the process recorded with it); then this window is
    // recorded, the tray icon added and the worker and push threads started. Anything but STARTED
    // has asked the window to quit.
    StartResult startUp();
    bool started() const { return started_; }
    // Why startUp failed, naming the folder or socket and what is wrong with it; empty otherwise.
    const std::string &failure() const { return failure_; }
    // The handle the client library reaches this program under; 0 before startUp.
    uint32_t windowHandle() const { return endpoint_.handle(); }

    // The stored placement and list: a valid one moves the window (never showing it) and selects
    // its list (an unknown kind selects the post queue); none selects the post queue.
    void loadWindowPlacement();
    void saveWindowPlacement();

    // A command of the menus, the toolbar or the tray; false when neither the view nor the frame
    // handles it. The view is offered every command first.
    bool onCommand(int id);
    // The update state of a command's menu item and button.
    bool isEnabled(int id) const;
    bool isChecked(int id) const;
    // The help context of what the window shows: the page of the list shown.
    uint32_t helpContext() const;

    // A timer's tick; the window runs the TIMERS. The synchronisation timer's tick, while online, also
    // queues the schedule's send of the posts that are due.
    void onTimer(int id);
    // The close box and the system menu's Close: only hide.
    void onClose() { window_.hideWindow(); }
    // The tray icon double-clicked.
    void onTrayDoubleClick() { onCommand(ID_TRAY_OPEN); }
    // The user chose an entry of the "View:" box.
    void OnViewSelect(int entry);
    // Shows that kind of list (any number; only 0 to 2 fill rows) and chooses its entry in the box.
    void selectView(int kind);

    // The client library's request (wParam; lParam is not used), handled on the UI thread; always 1.
    int64_t OnAdminRequest(int64_t wParam, int64_t lParam);

    // Asks the network watch to measure; the reading is applied on the UI thread.
    void checkNetworkChange();
    // A reading applied: the repost at the start and on resume, the tray icon and the state text.
    void applyNetworkState(NetworkWatch::Reading reading);
    void OnForceOffline();
    // Runs the progress dialog modally while the worker sends every queued post; nothing while it
    // is already open.
    void OnPostNow();
    void OnSettings();
    // The exit steps, then the window is asked to quit.
    void OnExit();

    ItemListView &view() { return view_; }
    ActivityIndicator &indicator() { return indicator_; }
    // 2 until the first reading, then 1 online, 0 offline.
    int lastOnlineState() const { return lastOnlineState_; }
    bool postNowRunning() const { return postNowRunning_; }
    // The state pane's text for a reading.
    static std::u16string statusText(NetworkWatch::Reading reading);

private:
    void shutdown();
    // Whether waiting posts are sent without the user asking (repostOnResume, 1 when missing).
    static bool repostAllowed();
    void setList(int kind, int entry);
    int64_t onMessage(uint32_t message, int64_t wParam, int64_t lParam);
    // Whether the window recorded in the registry answers the probe from the process recorded with it.
    static bool recordedInstanceAnswers();

    Services services_;
    FrameWindow &window_;
    ActivityIndicator indicator_;
    ItemListView view_;
    UiGate gate_;
    UiThreadPrompt pushPrompt_;
    std::shared_ptr<UiTarget<CMainFrame>> target_;
    std::optional<platform::FileLock> lock_;
    platform::MessageWindow endpoint_;
    NetworkWatch watch_;
    WorkerThread worker_;
    PushThread pusher_;
    int lastOnlineState_ = 2;
    bool postNowRunning_ = false;
    bool started_ = false;
    bool shutDown_ = false;
    std::string failure_;
};

} // namespace admin
