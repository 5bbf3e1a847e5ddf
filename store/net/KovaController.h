// The sending side of the window message to the admin program: finds its main window through the
// values it records under the registry key Kova and tells it what changed in the shared store.
#pragma once

#include <cstdint>
#include <string>

namespace store {

// The message's request codes (its wParam).
enum AdminRequest : int64_t {
    ADMIN_PROBE = 0,     // is the admin program there? it answers 1
    ADMIN_SHOW = 1,      // show and raise the main window
    ADMIN_REFRESH = 2,   // reload the list; lParam says what changed (AdminRefreshKind)
    ADMIN_SHOW_LIST = 3, // answered 1, nothing done
};

// What changed, the lParam of ADMIN_REFRESH.
enum AdminRefreshKind : int64_t {
    REFRESH_DEPLOYED = 0,  // an application was deployed
    REFRESH_SUBMITTED = 1, // a submission was made or queued
    REFRESH_SAVED = 3,     // a document was saved
};

class KovaController {
public:
    // The window message: WM_USER + 32.
    static constexpr uint32_t MESSAGE = 0x420;
    // The registry key of the admin program's recorded window, below the system's root.
    static constexpr const char16_t *KEY = u"Software\\Tarvex\\Xforms\\Kova";

    // The window recorded in the registry (missing or unreadable values give 0); a probe goes before
    // every request.
    KovaController();
    // That window, without probes.
    explicit KovaController(uint32_t window);

    // -1 when there is no window; otherwise the receiver's answer, 0 when it is gone or does not
    // answer in time.
    int64_t send(int64_t wParam, int64_t lParam);
    // Whether the admin program answers a probe.
    bool ping();
    // ping when flag is false; the answer is not used.
    void pingUnless(bool flag);
    // The requests; each throws KovaControllerException 0 when no window is recorded.
    int64_t show(int64_t value);
    int64_t notify(int64_t kind);
    int64_t showList();

    // The admin program records its window and process id at start-up and clears them at exit.
    static void storeWindowHandle(uint32_t window);
    static void storePid(int32_t pid);

    uint32_t getWindow() const { return window_; }
    int32_t getPid() const { return pid_; }

private:
    int64_t request(int64_t wParam, int64_t lParam, const char16_t *failure);

    uint32_t window_ = 0;
    int32_t pid_ = 0;
    bool probeFirst_ = false;
};

} // namespace store
