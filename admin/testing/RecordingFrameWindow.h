// A main window for tests: records what the frame asked of it, and runs each modal dialog through a
// hook the test sets (the dialog's window exists while the hook runs).
#pragma once

#include "admin/frame/FrameWindow.h"
#include "admin/ui/CPostProgress.h"
#include "admin/ui/CSettings.h"

#include <functional>
#include <string>
#include <vector>

namespace admin::testing {

// Stands in for the main window by turning the frame's requests into public fields: counters,
// lists of arguments in call order, and the latest visibility and placement. A test drives the
// frame, then reads those fields. The post progress and settings dialogs are opened for real and
// handed to a hook, so the test can act on them while they are up. There is no locking, so the
// calls and the reads must not overlap across threads.
class RecordingFrameWindow : public FrameWindow {
public:
    struct Tray {
        TrayOperation operation;
        int icon;
        std::u16string tip;
        // Lets a test compare the whole tray vector with an expected one, field by field.
        bool operator==(const Tray &) const = default;
    };

    void showAndActivate() override {
        ++shown;
        visible = true;
    }
    void hideWindow() override { visible = false; }
    void showTrayIcon(TrayOperation operation, int icon, const std::u16string &tip) override {
        tray.push_back({operation, icon, tip});
    }
    void setStatusText(const std::u16string &text) override { statusTexts.push_back(text); }
    void selectViewEntry(int entry) override { viewEntries.push_back(entry); }
    void activityChanged() override { ++activityChanges; }
    std::optional<WindowPlacement> getWindowPlacement() override { return placement; }
    void setWindowPlacement(const WindowPlacement &p) override {
        placement = p;
        // The count tells a test that a placement was set even when it equals the one already
        // held.
        ++placementsSet;
    }
    void runPostProgress(CPostProgress &dialog) override {
        ++postProgressRuns;
        // This has to precede the hook: it marks the window as existing, and reports that run
        // before that are dropped.
        dialog.OnInitDialog();
        if (onPostProgress)
            onPostProgress(dialog);
        // Harmless when the hook has already closed the dialog, because OnClose returns early once
        // the window is gone.
        dialog.OnClose();
    }
    void runSettings(CSettings &sheet) override {
        ++settingsRuns;
        sheet.open();
        if (onSettings)
            onSettings(sheet);
    }
    void runAppInfo(CAppInfo &) override { ++appInfoRuns; }
    void runAbout() override { ++aboutRuns; }
    void showHelp(uint32_t context) override { helpShown.push_back(context); }
    void enterContextHelp() override { ++contextHelpModes; }
    void quit() override { ++quits; }

    int shown = 0;
    bool visible = false;
    std::vector<Tray> tray;
    std::vector<std::u16string> statusTexts;
    std::vector<int> viewEntries;
    int activityChanges = 0;
    // Starts with a value so that the frame finds a placement; a test resets it to std::nullopt to
    // play a window that has none.
    std::optional<WindowPlacement> placement = WindowPlacement{0, 1, -1, -1, -1, -1, 0, 0, 450, 300};
    int placementsSet = 0;
    int postProgressRuns = 0, settingsRuns = 0, appInfoRuns = 0, aboutRuns = 0, quits = 0;
    std::vector<uint32_t> helpShown;
    int contextHelpModes = 0;
    std::function<void(CPostProgress &)> onPostProgress;
    std::function<void(CSettings &)> onSettings;
};

} // namespace admin::testing
