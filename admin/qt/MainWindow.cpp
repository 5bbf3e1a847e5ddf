// Every QAction carries its command id; a click goes to CMainFrame::onCommand, which offers it to
// the list first. Enabled and checked states are asked of the frame whenever a menu opens, after
// every command and with the animation's timer, as a window system's idle update would.
#include "admin/qt/MainWindow.h"

#include "admin/qt/Dialogs.h"
#include "admin/qt/HelpWindow.h"
#include "admin/qt/ListCtrlTable.h"
#include "admin/qt/Pictures.h"
#include "admin/qt/QtText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace adminqt {

using namespace admin;

// Builds all actions, menus and bars before there is a frame, so the handlers test frame_, which
// attach sets later. The actions come first because menus and toolbar look them up by id, and an
// id without an action would give a null pointer.
MainWindow::MainWindow() {
    setWindowTitle(qs(CMainFrame::TITLE));
    setWindowIcon(programIcon(CMainFrame::ICON_ONLINE));

    QStyle *look = style();
    makeAction(ID_FILE_OPEN, QStringLiteral("Open"), QStringLiteral("Open item"))
        ->setIcon(look->standardIcon(QStyle::SP_DialogOpenButton));
    makeAction(ID_POST_NOW, QStringLiteral("Post now..."), QStringLiteral("Send queued posts"))
        ->setIcon(look->standardIcon(QStyle::SP_ArrowUp));
    makeAction(ID_SETTINGS, QStringLiteral("Settings..."));
    makeAction(ID_APP_EXIT, QStringLiteral("E&xit"));
    makeAction(ID_EDIT_UNDO, QStringLiteral("&Undo"))->setShortcut(QKeySequence::Undo);
    makeAction(ID_EDIT_CUT, QStringLiteral("Cu&t"))->setShortcut(QKeySequence::Cut);
    makeAction(ID_EDIT_COPY, QStringLiteral("&Copy"))->setShortcut(QKeySequence::Copy);
    makeAction(ID_EDIT_PASTE, QStringLiteral("&Paste"))->setShortcut(QKeySequence::Paste);
    makeAction(ID_EDIT_DELETE, QStringLiteral("Delete"), QStringLiteral("Delete item"))
        ->setIcon(look->standardIcon(QStyle::SP_TrashIcon));
    makeAction(ID_FORCE_OFFLINE, QStringLiteral("Force Offline"), QStringLiteral("Force offline"))
        ->setIcon(programIcon(CMainFrame::ICON_OFFLINE));
    makeAction(ID_VIEW_PROPERTIES, QStringLiteral("Properties..."), QStringLiteral("Properties"))
        ->setIcon(look->standardIcon(QStyle::SP_FileDialogDetailedView));
    makeAction(ID_VIEW_TOOLBAR, QStringLiteral("&Toolbar"));
    makeAction(ID_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"));
    makeAction(ID_VIEW_APPLICATIONS, QStringLiteral("Applications"));
    makeAction(ID_VIEW_POST_QUEUE, QStringLiteral("Post Queue"));
    makeAction(ID_VIEW_SAVED_DOCUMENTS, QStringLiteral("Saved Documents"));
    makeAction(ID_VIEW_REFRESH, QStringLiteral("Refresh"), QStringLiteral("Refresh view"))
        ->setIcon(look->standardIcon(QStyle::SP_BrowserReload));
    action(ID_VIEW_REFRESH)->setShortcut(Qt::Key_F5);
    makeAction(ID_HELP_FINDER, QStringLiteral("&Help Topics"));
    makeAction(ID_APP_ABOUT, QStringLiteral("&About KOVA"));
    makeAction(ID_CONTEXT_HELP, QStringLiteral("Help"))
        ->setIcon(look->standardIcon(QStyle::SP_DialogHelpButton));
    makeAction(ID_HELP, QStringLiteral("Help"))->setShortcut(Qt::Key_F1);
    action(ID_CONTEXT_HELP)->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    // F1 and Shift+F1 are in no menu: the window itself holds them so that their keys work.
    addAction(action(ID_HELP));
    addAction(action(ID_CONTEXT_HELP));
    // The tray menu's own entries.
    makeAction(ID_TRAY_ABOUT, QStringLiteral("About Brevanta..."));
    makeAction(ID_TRAY_HELP, QStringLiteral("Help"));
    makeAction(ID_TRAY_OPEN, QStringLiteral("Open"));
    makeAction(ID_TRAY_SETTINGS, QStringLiteral("Settings..."));
    makeAction(ID_TRAY_FORCE_OFFLINE, QStringLiteral("Force offline"));
    makeAction(ID_TRAY_EXIT, QStringLiteral("Exit"));
    // Has to come before the toolbar is built, since its buttons copy this setting from the menu's
    // actions.
    for (int id : {ID_FORCE_OFFLINE, ID_VIEW_APPLICATIONS, ID_VIEW_POST_QUEUE, ID_VIEW_SAVED_DOCUMENTS,
                   ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR})
        action(id)->setCheckable(true);

    // A 0 in these lists stands for a separator.
    addMenu(QStringLiteral("File"), {ID_FILE_OPEN, ID_POST_NOW, ID_SETTINGS, 0, ID_APP_EXIT});
    addMenu(QStringLiteral("Edit"), {ID_EDIT_UNDO, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE,
                                     ID_EDIT_DELETE, 0, ID_FORCE_OFFLINE, 0, ID_VIEW_PROPERTIES});
    addMenu(QStringLiteral("View"), {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, 0, ID_VIEW_APPLICATIONS,
                                     ID_VIEW_POST_QUEUE, ID_VIEW_SAVED_DOCUMENTS, 0, ID_VIEW_REFRESH});
    addMenu(QStringLiteral("Help"), {ID_HELP_FINDER, 0, ID_APP_ABOUT});

    // The "View:" box, then the toolbar, side by side at the top.
    auto *viewBar = addToolBar(QStringLiteral("View"));
    viewBar->setMovable(false);
    viewBar->addWidget(new QLabel(QStringLiteral(" View: "), viewBar));
    viewBox_ = new QComboBox(viewBar);
    for (const char16_t *entry : CMainFrame::VIEW_ENTRIES)
        viewBox_->addItem(qs(entry));
    viewBar->addWidget(viewBox_);
    // activated is sent only for a user's choice. selectViewEntry can therefore move the box for
    // the frame without the choice coming back here as a new one.
    connect(viewBox_, &QComboBox::activated, this, [this](int entry) {
        if (frame_)
            frame_->OnViewSelect(entry);
        updateCommands();
    });
    auto *tools = addToolBar(QStringLiteral("Toolbar"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tools->setIconSize(QSize(16, 16));
    const std::pair<int, const char *> buttons[] = {{ID_VIEW_REFRESH, "Refresh"},
                                                    {ID_POST_NOW, "Post"},
                                                    {ID_FILE_OPEN, "Open"},
                                                    {ID_EDIT_DELETE, "Delete"},
                                                    {ID_VIEW_PROPERTIES, "Properties"},
                                                    {0, nullptr},
                                                    {ID_FORCE_OFFLINE, "Offline"},
                                                    {0, nullptr},
                                                    {ID_CONTEXT_HELP, "Help"}};
    for (const auto &[id, text] : buttons) {
        if (id == 0) {
            tools->addSeparator();
            continue;
        }
        // The button gets an action of its own because its text is shorter than the menu's, "Post"
        // for "Post now...".
        QAction *button = tools->addAction(action(id)->icon(), QString::fromLatin1(text));
        button->setCheckable(action(id)->isCheckable());
        button->setData(id);
        connect(button, &QAction::triggered, action(id), [this, id] {
            if (frame_)
                frame_->onCommand(id);
            updateCommands();
        });
        // Menu and button actions share one map, with the sign telling them apart: for a command
        // 5, action(5) is the menu's and action(-5) the button's. Ids must therefore be positive,
        // which also leaves 0 free for separators.
        actions_.emplace(-id, button); // the button's own action, kept in step with the menu's
    }
    connect(action(ID_VIEW_TOOLBAR), &QAction::toggled, tools, &QToolBar::setVisible);
    connect(action(ID_VIEW_STATUS_BAR), &QAction::toggled, statusBar(), &QStatusBar::setVisible);

    state_ = new QLabel(this);
    state_->setMinimumWidth(110);
    activity_ = new QLabel(this);
    activity_->setFixedSize(18, 16);
    statusBar()->addPermanentWidget(state_);
    statusBar()->addPermanentWidget(activity_);
    // There is no frame yet, so this draws the resting picture.
    activityChanged();

    trayMenu_ = new QMenu(this);
    // "Post now" is the same action as in the File menu, so its state needs no separate care.
    for (int id : std::initializer_list<int>{ID_TRAY_ABOUT, ID_TRAY_HELP, 0, ID_TRAY_OPEN, ID_TRAY_SETTINGS,
                                             ID_TRAY_FORCE_OFFLINE, ID_POST_NOW, 0, ID_TRAY_EXIT}) {
        if (id == 0)
            trayMenu_->addSeparator();
        else
            trayMenu_->addAction(action(id));
    }
    connect(trayMenu_, &QMenu::aboutToShow, this, &MainWindow::updateCommands);

    // The frame's default size, widened where the two bars, whose buttons carry their text, need
    // more: the first start shows every button.
    const int margins = 2 * style()->pixelMetric(QStyle::PM_ToolBarFrameWidth) + 16;
    resize(std::max(CMainFrame::DEFAULT_WIDTH,
                    viewBar->sizeHint().width() + tools->sizeHint().width() + margins),
           CMainFrame::DEFAULT_HEIGHT);
}

// detach finds nothing left to delete if it was called before. Without it the table would go only
// with the window's children, when the frame and its list may be gone.
MainWindow::~MainWindow() {
    detach();
    if (tray_)
        tray_->hide();
}

QAction *MainWindow::makeAction(int id, const QString &text, const QString &tip) {
    auto *a = new QAction(text, this);
    // The id also travels with the action itself, beside its key in the map.
    a->setData(id);
    if (!tip.isEmpty())
        a->setStatusTip(tip);
    // triggered comes from a click, a shortcut or trigger(), but not from setChecked.
    // updateCommands can therefore set check marks without sending the commands again.
    connect(a, &QAction::triggered, this, [this, id] {
        // The toolbar and status bar switches are the window's own business.
        if (frame_ && id != ID_VIEW_TOOLBAR && id != ID_VIEW_STATUS_BAR)
            frame_->onCommand(id);
        updateCommands();
    });
    actions_.emplace(id, a);
    return a;
}

// Gives null for an unknown id. A negative id finds the toolbar button's action.
QAction *MainWindow::action(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu *MainWindow::addMenu(const QString &title, std::initializer_list<int> ids) {
    QMenu *menu = menuBar()->addMenu(title);
    for (int id : ids) {
        if (id == 0)
            menu->addSeparator();
        else
            menu->addAction(action(id));
    }
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::updateCommands);
    return menu;
}

// The frame and its list must stay alive until detach, since the table holds a reference to the
// list.
void MainWindow::attach(CMainFrame &frame) {
    frame_ = &frame;
    list_ = new ListCtrlTable(frame.view().list(), this);
    setCentralWidget(list_);
    connect(list_, &QWidget::customContextMenuRequested, this, &MainWindow::onListContextMenu);
    // frame_ is used untested here because the table that sends the signal exists only between
    // attach and detach.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
        frame_->view().OnLButtonDblClk();
        updateCommands();
    });
}

// The order matters. The timers go first because their handlers use frame_ without a test, and the
// table goes while the list model is still there for its destructor to unhook from.
void MainWindow::detach() {
    for (QTimer *timer : timers_)
        delete timer;
    timers_.clear();
    delete list_;
    list_ = nullptr;
    frame_ = nullptr;
}

// Must follow attach, since the first tick already uses the frame. Each timer carries its id by
// value into its handler.
void MainWindow::startTimers() {
    for (const CMainFrame::Timer &t : CMainFrame::TIMERS) {
        auto *timer = new QTimer(this);
        const int id = t.id;
        connect(timer, &QTimer::timeout, this, [this, id] {
            frame_->onTimer(id);
            // This timer serves as the idle update: a state that changed without a command, for
            // instance through a new selection, reaches the menus and buttons at its next tick.
            if (id == 2)
                updateCommands();
        });
        timer->start(t.interval);
        timers_.push_back(timer);
    }
}

void MainWindow::updateCommands() {
    if (!frame_)
        return;
    for (const auto &[key, a] : actions_) {
        // Turns a button's key back into its command, so both actions of one command get the same
        // state.
        const int id = key < 0 ? -key : key;
        if (id == ID_VIEW_TOOLBAR || id == ID_VIEW_STATUS_BAR)
            continue;
        a->setEnabled(frame_->isEnabled(id));
        if (a->isCheckable())
            a->setChecked(frame_->isChecked(id));
    }
    action(ID_VIEW_TOOLBAR)->setChecked(true);
    // A hidden window hides its bars as well, which must not be read as the bar being switched
    // off, so the mark is set while the window is not visible.
    action(ID_VIEW_STATUS_BAR)->setChecked(statusBar()->isVisible() || !isVisible());
}

void MainWindow::onListContextMenu(const QPoint &at) {
    // Null means that there is no menu for this place.
    const std::vector<MenuItem> *items = frame_->view().OnRClick();
    if (!items)
        return;
    QMenu menu(this);
    for (const MenuItem &item : *items) {
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction *a = menu.addAction(qs(item.text));
        a->setData(item.id);
    }
    // exec runs its own event loop and returns null if the menu is dismissed. The entries are
    // connected to nothing, so the command is sent once, from here. The point arrives in the
    // viewport's coordinates and has to be mapped from there.
    if (QAction *chosen = menu.exec(list_->viewport()->mapToGlobal(at))) {
        frame_->onCommand(chosen->data().toInt());
        updateCommands();
    }
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // The close box hides the window; the program goes on in the tray. Only Exit ends it.
    event->ignore();
    // Without a frame nobody else would react, so the window hides itself.
    if (frame_)
        frame_->onClose();
    else
        hide();
}

void MainWindow::showAndActivate() {
    // show would leave a minimized window minimized, so that case is restored explicitly.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::hideWindow() {
    hide();
}

void MainWindow::showTrayIcon(TrayOperation operation, int icon, const std::u16string &tip) {
    // The icon is only hidden; the object stays and is used again by the next add.
    if (operation == TrayOperation::TRAY_DELETE) {
        if (tray_)
            tray_->hide();
        trayIconId_ = 0;
        trayTip_.clear();
        return;
    }
    // Made at first use, so a program that never adds an icon has no tray object. It borrows the
    // menu the constructor built.
    if (!tray_) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(trayMenu_);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick && frame_)
                frame_->onTrayDoubleClick();
        });
    }
    tray_->setIcon(programIcon(icon));
    tray_->setToolTip(qs(tip));
    // Where the desktop has no tray nothing is shown, but the icon and tip are still recorded
    // below. A change to an existing icon needs no new show.
    if (operation == TrayOperation::TRAY_ADD && QSystemTrayIcon::isSystemTrayAvailable())
        tray_->show();
    setWindowIcon(programIcon(icon));
    trayIconId_ = icon;
    trayTip_ = tip;
}

void MainWindow::setStatusText(const std::u16string &text) {
    state_->setText(qs(text));
}

void MainWindow::selectViewEntry(int entry) {
    viewBox_->setCurrentIndex(entry);
    updateCommands();
}

void MainWindow::activityChanged() {
    if (!frame_) {
        activity_->setPixmap(activityFrame(0, 0));
        return;
    }
    const ActivityIndicator::State state = frame_->indicator().state();
    // No frames means that nothing is going on, which looks the same as having no frame window
    // attached.
    activity_->setPixmap(state.frameCount == 0 ? activityFrame(0, 0)
                                               : activityFrame(state.currentImages, state.frame));
}

std::optional<WindowPlacement> MainWindow::getWindowPlacement() {
    WindowPlacement p;
    // Hidden is tested first because a hidden window can be minimized or maximized as well.
    p.showCommand = !isVisible()    ? WindowPlacement::SHOW_HIDE
                    : isMinimized() ? WindowPlacement::SHOW_MINIMIZED
                    : isMaximized() ? WindowPlacement::SHOW_MAXIMIZED
                                    : WindowPlacement::SHOW_NORMAL;
    // For a minimized or maximized window the size to keep is the one it returns to, not the one
    // on screen.
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    p.left = normal.x();
    p.top = normal.y();
    // Right and bottom lie just outside the window: x 100 and width 760 give 860, where
    // QRect::right() would say 859. setWindowPlacement subtracts and gets 760 back, so a window
    // does not shrink with each save.
    p.right = normal.x() + normal.width();
    p.bottom = normal.y() + normal.height();
    return p;
}

void MainWindow::setWindowPlacement(const WindowPlacement &p) {
    const int width = p.right - p.left, height = p.bottom - p.top;
    // A frame that could not be shown keeps the window's size.
    if (width > 0 && height > 0)
        setGeometry(p.left, p.top, width, height);
}

// exec returns when the dialog is closed. The dialog dies here, while the model belongs to the
// caller and keeps the result.
void MainWindow::runPostProgress(CPostProgress &model) {
    PostProgressDialog dialog(model, this);
    dialog.exec();
}

void MainWindow::runSettings(CSettings &sheet) {
    SettingsDialog dialog(sheet, this);
    dialog.exec();
    // What the user set may change which commands are enabled or checked.
    updateCommands();
}

void MainWindow::runAppInfo(CAppInfo &model) {
    AppInfoDialog dialog(model, this);
    dialog.exec();
}

void MainWindow::runAbout() {
    QMessageBox::about(this, QStringLiteral("About KOVA"),
                       QStringLiteral("<b>KOVA</b> %1<br>The offline forms administrator: applications, "
                                      "saved documents and the post queue.")
                           .arg(QStringLiteral("0.1")));
}

void MainWindow::showHelp(uint32_t context) {
    // Beside a modal dialog the help belongs to the dialog, or it could not be used.
    QWidget *owner = QApplication::activeModalWidget();
    HelpWindow::open(context, owner ? owner : this);
}

void MainWindow::enterContextHelp() {
    // The function is kept and called when the user clicks, so the answer fits the list shown at
    // that moment. Widgets other than the list give 0.
    ContextHelp::enter([this](QWidget *widget) -> uint32_t {
        return frame_ && widget == list_ ? frame_->helpContext() : 0;
    });
}

void MainWindow::quit() {
    // Queued, so the handler that asked for the end can finish first. The request also waits for
    // the event loop if that is not running yet, where a direct quit would be lost.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace adminqt
