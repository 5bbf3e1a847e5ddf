// The admin program's main window: menu bar, the "View:" box and the toolbar, the list, the status
// bar with the online state and the activity animation, and the notification-area icon. It draws
// the main frame's model and hands every command, timer tick and click to it.
#pragma once

#include "admin/frame/CMainFrame.h"
#include "admin/frame/FrameWindow.h"

#include <QMainWindow>
#include <QSystemTrayIcon>

#include <map>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;

namespace adminqt {

class ListCtrlTable;

class MainWindow : public QMainWindow, public admin::FrameWindow {
public:
    MainWindow();
    ~MainWindow() override;

    // The frame drawn; set once, before the frame starts up. The window then builds its list.
    void attach(admin::CMainFrame &frame);
    // Lets go of the frame (its timers and list go) before the frame itself goes.
    void detach();
    // Starts the frame's four timers.
    void startTimers();
    // Brings every menu item and button up to date with the frame's enabled and checked state.
    void updateCommands();

    // What the window shows, for tests and for the program's own use.
    QAction *action(int id) const;
    QComboBox *viewBox() const { return viewBox_; }
    ListCtrlTable *list() const { return list_; }
    QLabel *stateLabel() const { return state_; }
    QSystemTrayIcon *tray() const { return tray_; }
    // The tray icon's picture id (130/131) and tip as last set; 0 while there is no icon.
    int trayIconId() const { return trayIconId_; }
    std::u16string trayTip() const { return trayTip_; }

    // FrameWindow
    void showAndActivate() override;
    void hideWindow() override;
    void showTrayIcon(TrayOperation operation, int icon, const std::u16string &tip) override;
    void setStatusText(const std::u16string &text) override;
    void selectViewEntry(int entry) override;
    void activityChanged() override;
    std::optional<admin::WindowPlacement> getWindowPlacement() override;
    void setWindowPlacement(const admin::WindowPlacement &placement) override;
    void runPostProgress(admin::CPostProgress &dialog) override;
    void runSettings(admin::CSettings &sheet) override;
    void runAppInfo(admin::CAppInfo &dialog) override;
    void runAbout() override;
    void showHelp(uint32_t context) override;
    void enterContextHelp() override;
    void quit() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QAction *makeAction(int id, const QString &text, const QString &tip = QString());
    QMenu *addMenu(const QString &title, std::initializer_list<int> ids);
    void onListContextMenu(const QPoint &at);

    admin::CMainFrame *frame_ = nullptr;
    std::map<int, QAction *> actions_;
    QComboBox *viewBox_ = nullptr;
    ListCtrlTable *list_ = nullptr;
    QLabel *state_ = nullptr;
    QLabel *activity_ = nullptr;
    QSystemTrayIcon *tray_ = nullptr;
    QMenu *trayMenu_ = nullptr;
    int trayIconId_ = 0;
    std::u16string trayTip_;
    std::vector<QTimer *> timers_;
};

} // namespace adminqt
