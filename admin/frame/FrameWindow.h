// What the admin program's main window does for the frame's rules: the frame decides, the window
// shows. The window system's implementation draws; tests record.
#pragma once

#include "admin/ui/WindowPlacement.h"

#include <cstdint>
#include <optional>
#include <string>

namespace admin {

class CAppInfo;
class CPostProgress;
class CSettings;

class FrameWindow {
public:
    enum class TrayOperation { TRAY_ADD, TRAY_MODIFY, TRAY_DELETE };

    virtual ~FrameWindow() = default;

    // Shows the window in its normal state, activates it and raises it, without moving or sizing it.
    virtual void showAndActivate() = 0;
    // Hides the window (the close box); the program goes on in the tray.
    virtual void hideWindow() = 0;
    // Adds, changes or removes the notification-area icon: its picture (an icon id) and tip.
    virtual void showTrayIcon(TrayOperation operation, int icon, const std::u16string &tip) = 0;
    // The online-state pane of the status bar.
    virtual void setStatusText(const std::u16string &text) = 0;
    // The entry chosen in the "View:" box.
    virtual void selectViewEntry(int entry) = 0;
    // The activity animation changed; the window repaints its pane. Called on the UI thread.
    virtual void activityChanged() = 0;

    // The window's placement now; none when it cannot be had.
    virtual std::optional<WindowPlacement> getWindowPlacement() = 0;
    // Moves and sizes the window; never shows it.
    virtual void setWindowPlacement(const WindowPlacement &placement) = 0;

    // The modal dialogs: each returns when the user has closed it.
    virtual void runPostProgress(CPostProgress &dialog) = 0;
    virtual void runSettings(CSettings &sheet) = 0;
    virtual void runAppInfo(CAppInfo &dialog) = 0;
    virtual void runAbout() = 0;

    // Opens the help set at the page that answers a help context (HelpTopics).
    virtual void showHelp(uint32_t context) = 0;
    // Context help: the next click on a part of the window opens the help for that part.
    virtual void enterContextHelp() = 0;

    // Ends the program's event loop once the current handler has returned.
    virtual void quit() = 0;
};

} // namespace admin
