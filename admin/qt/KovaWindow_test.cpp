// The admin program's window under Qt's offscreen platform: the main window with each list, the
// settings sheet and the dialogs, drawn and kept as screenshots (build/test/artifacts/kova/); the
// client library's requests answered through Qt's event loop, also inside a modal dialog.
#include "admin/base/CKovaApp.h"
#include "admin/frame/CMainFrame.h"
#include "admin/qt/Dialogs.h"
#include "admin/qt/HelpWindow.h"
#include "admin/qt/KovaProgram.h"
#include "admin/qt/ListCtrlTable.h"
#include "admin/qt/MainWindow.h"
#include "admin/qt/QtPrompt.h"
#include "admin/qt/QtUiDispatcher.h"
#include "admin/testing/AdminTestBed.h"
#include "admin/testing/RecordingLauncher.h"
#include "admin/testing/ScriptedPrompt.h"
#include "admin/ui/ListCtrlHelper.h"
#include "store/net/KovaController.h"
#include "store/posts/PostInfo.h"
#include "store/registry/Registry.h"
#include "tests/support/FakeNetProbe.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

using namespace admin;
using namespace std::chrono_literals;
using store::PostInfo;

namespace {

// One application object for the whole test program, on the offscreen platform.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Qt chooses its platform plugin while QApplication is constructed, so the variable has to
        // be set first. The last argument lets it replace a value the environment already holds.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps referring to argc and argv for as long as it lives, so they are
        // static: locals would be gone when SetUp returns.
        static int argc = 1;
        static char name[] = "kova-tests";
        static char *argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    // Ends the application after the last test and while main is still running, not at whatever
    // moment the test framework frees its environments.
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
// This runs while statics are initialised, before main. The test framework takes ownership of the
// object, so nothing here deletes it; the variable exists only to make the call happen.
[[maybe_unused]] const auto *environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Where the screenshots go: artifacts/kova below the build folder.
QString artifact(const QString &name) {
    // Without TVX_BUILD_DIR the path is relative to the current folder, so "main-saved.png"
    // becomes "./artifacts/kova/main-saved.png". mkpath also succeeds for a folder that exists, so
    // each call can repeat it.
    const char *build = std::getenv("TVX_BUILD_DIR");
    const QString dir = QString::fromUtf8(build ? build : ".") + QStringLiteral("/artifacts/kova");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// Runs the event loop until done holds or the bound passes.
bool processUntil(const std::function<bool()> &done, std::chrono::milliseconds bound = 10s) {
    // A steady clock keeps the bound right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        // done is asked before the clock, so a condition that already holds succeeds even with a
        // bound of zero.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The 20 ms limit brings each pass back to the two checks even while new events keep
        // arriving.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// A left click in the middle of a widget, as the window system delivers it.
void click(QWidget *widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // Qt wants the position both in the widget and on the screen. For a release the set of
        // buttons still held is empty, because the button that went up no longer counts.
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers at once on this thread, through the application's event filters, so
        // the event may live on the stack; a posted event would have to be allocated.
        QApplication::sendEvent(widget, &event);
    }
    // Handles whatever the click left queued, so the caller sees its result.
    QCoreApplication::processEvents();
}

// Titles in column order, without surrounding blanks. Callers read them with value(0), which gives
// an empty string instead of failing when there are no columns.
QStringList headers(adminqt::ListCtrlTable &table) {
    QStringList titles;
    for (int c = 0; c < table.columnCount(); ++c)
        titles << table.headerItem()->text(c).trimmed();
    return titles;
}

// A real MainWindow and CMainFrame joined as in the program, over a test bed and a fake network
// probe. Every test gets fresh objects and starts the frame itself, so it can put posts and
// applications in place before the list is first filled.
class KovaWindowTest : public ::testing::Test {
protected:
    // The probe is prepared before any test calls startUp, so the first network reading finds an
    // adapter and a ping reply. attach needs a finished frame, because it takes the list model
    // from the frame's view.
    KovaWindowTest() {
        probe.adapters = {"10.1.2.3"};
        probe.defaultPing = platform::PING_REPLY;
        window.attach(frame);
        prompt.setOwner(&window);
    }
    // Members are destroyed in reverse order, which puts the frame before the window. Without
    // detach here the table would still be alive then, and its destructor would reach for the list
    // model of a frame already gone.
    ~KovaWindowTest() override {
        frame.OnExit();
        window.detach();
    }
    // Starts the frame and shows its window at that size.
    void showWindow(int width, int height) {
        ASSERT_EQ(frame.startUp(), CMainFrame::StartResult::STARTED);
        frame.loadWindowPlacement();
        // The test's size is set after the placement is loaded, since a loaded placement could
        // replace it.
        window.resize(width, height);
        window.show();
        // No menu has been opened yet, so the enabled and checked states are asked for once by
        // hand.
        window.updateCommands();
    }
    // Adds an application, two waiting posts and a saved document, as the client leaves them.
    void seed() {
        bed.addInstance(u"crm", u"orders", u"", "");
        {
            // add returns an owned object under its base type, and the cast relies on an AppList
            // making AppInfo objects. The inner block ends the life of both before the posts are
            // added.
            store::AppList apps;
            std::unique_ptr<store::RegObj> app(apps.add(u"crm"));
            auto &info = static_cast<store::AppInfo &>(*app);
            info.setVersion(u"1.2");
            info.setUrl(u"plf://127.0.0.1/crm/main.xhtml");
        }
        // The second argument is the number of tries already made: none for the first post, two
        // for the failed one. These two become the rows of the post queue, while the saved
        // document below is a row of its own list.
        bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"));
        bed.addPost(PostInfo::SEND_FAILED, 2, bed.url("/orders"));
        // addPost returns the post's ID, which finds the post again to name it. The Save Name
        // column is expected to show this name.
        const std::u16string saved = bed.addPost(PostInfo::SAVED, 0, bed.url("/orders"));
        bed.post(saved)->setStringValue(u"displayName", u"Order draft");
    }

    // The order of these members matters. runDirEnv needs the path of runDir, opener needs
    // launcher and prompt, and frame is built from most of the others. Destruction runs backwards,
    // so the frame goes before anything it was given.
    admin::testing::AdminTestBed bed;
    testsupport::TempDir runDir;
    // TVX_RUN_DIR names a temporary folder while the fixture lives, so tests do not share a run
    // folder.
    testsupport::ScopedEnv runDirEnv{"TVX_RUN_DIR", runDir.path().string()};
    adminqt::QtUiDispatcher ui;
    adminqt::QtPrompt prompt;
    admin::testing::RecordingLauncher launcher;
    DocumentOpener opener{launcher, prompt};
    testsupport::FakeNetProbe probe;
    PostProgressListenerSlot listeners;
    WorkQueue queue;
    adminqt::MainWindow window;
    // Designated initialisers have to follow the order in which the struct declares its members,
    // so a new entry goes where its member stands.
    CMainFrame frame{{.window = window,
                      .prompt = prompt,
                      .opener = opener,
                      .dispatcher = ui,
                      .manager = bed.manager,
                      .probe = probe,
                      .queue = queue,
                      .listeners = listeners}};
};

// One window is taken through its lists, forced offline, hidden and brought back. The steps build
// on each other: each starts from the list and state the one before it left.
TEST_F(KovaWindowTest, MainWindowShowsEachList) {
    seed();
    showWindow(760, 300);
    // The first reading shows the state in the status bar and the online icon.
    frame.checkNetworkChange();
    // The state text may arrive only through the event loop. Waiting for any text, and not for
    // "Online" itself, makes a wrong state fail with that text in the report instead of a
    // time-out.
    ASSERT_TRUE(processUntil([&] { return !window.stateLabel()->text().isEmpty(); }));
    EXPECT_EQ(window.stateLabel()->text(), QStringLiteral("Online"));
    EXPECT_EQ(window.trayIconId(), CMainFrame::ICON_ONLINE);
    EXPECT_EQ(window.trayTip(), CMainFrame::TIP_ONLINE);

    // The first start shows the post queue with its columns.
    adminqt::ListCtrlTable &table = *window.list();
    EXPECT_EQ(window.viewBox()->currentText(), QStringLiteral("Post queue"));
    EXPECT_TRUE(window.action(ID_VIEW_POST_QUEUE)->isChecked());
    EXPECT_EQ(headers(table).value(0), QStringLiteral("Post ID"));
    // Three posts are stored, but the saved one does not count as waiting.
    EXPECT_EQ(table.topLevelItemCount(), 2);
    EXPECT_TRUE(window.grab().save(artifact(QStringLiteral("main-post-queue.png"))));

    // entry is the index in the "View:" box. The post queue was checked above, so the cases cover
    // the entries on either side of it, 0 and 2.
    struct Case {
        int entry;
        int rows;
        QString firstHeader, firstCell, file;
    } cases[] = {
        {0, 1, QStringLiteral("Application"), QStringLiteral("crm"), QStringLiteral("main-applications.png")},
        {2, 1, QStringLiteral("Save Name"), QStringLiteral("Order draft"), QStringLiteral("main-saved.png")}};
    for (const Case &c : cases) {
        // As the user picks the entry in the "View:" box.
        window.viewBox()->setCurrentIndex(c.entry);
        // setCurrentIndex alone does not send activated, which Qt keeps for a user's choice, and
        // the window listens to activated only. Without this emit OnViewSelect would not be called
        // and the old list would stay.
        emit window.viewBox()->activated(c.entry);
        QCoreApplication::processEvents();
        // An assertion and not an expectation, because item 0 is dereferenced below.
        ASSERT_EQ(table.topLevelItemCount(), c.rows) << c.file.toStdString();
        EXPECT_EQ(headers(table).value(0), c.firstHeader);
        EXPECT_EQ(table.topLevelItem(0)->text(0), c.firstCell);
        EXPECT_FALSE(table.topLevelItem(0)->icon(0).isNull());
        EXPECT_TRUE(window.grab().save(artifact(c.file)));
    }
    // The last case chose the saved documents in the box, and the menu's check mark has to have
    // followed it.
    EXPECT_TRUE(window.action(ID_VIEW_SAVED_DOCUMENTS)->isChecked());
    EXPECT_FALSE(window.action(ID_EDIT_COPY)->isEnabled());

    // Force offline from the toolbar's menu entry: the check mark and the tray follow.
    window.action(ID_FORCE_OFFLINE)->trigger();
    // The check mark is right at once, because the action's handler ends with updateCommands; the
    // tray icon is given time to follow through the event loop.
    EXPECT_TRUE(window.action(ID_FORCE_OFFLINE)->isChecked());
    ASSERT_TRUE(processUntil([&] { return window.trayIconId() == CMainFrame::ICON_OFFLINE; }));
    EXPECT_EQ(window.stateLabel()->text(), QStringLiteral("Forced Offline"));
    // The other direction: a choice in the menu has to move the box.
    window.action(ID_VIEW_APPLICATIONS)->trigger();
    EXPECT_EQ(window.viewBox()->currentIndex(), 0);
    EXPECT_TRUE(window.grab().save(artifact(QStringLiteral("main-forced-offline.png"))));

    // The close box hides; the client library's show request brings the window back.
    window.close();
    // close sends a close event, which the window ignores and passes to the frame, so the window
    // is hidden but still usable.
    EXPECT_FALSE(window.isVisible());
    // show waits for its answer, and the answer is given by this thread's event loop. Called
    // directly it would block the loop it waits for, so it runs on another thread while
    // processUntil keeps events moving.
    auto show = std::async(std::launch::async, [] { return store::KovaController().show(0); });
    // Waiting for zero seconds only asks whether the result is there.
    ASSERT_TRUE(processUntil([&] { return show.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(show.get(), 1);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(KovaWindowTest, TheFirstStartShowsEveryToolbarButton) {
    // No placement stored: the window comes up at its first size, which holds both bars whole.
    ASSERT_EQ(frame.startUp(), CMainFrame::StartResult::STARTED);
    frame.loadWindowPlacement();
    window.show();
    ASSERT_TRUE(processUntil([&] { return window.isVisible(); }));
    QCoreApplication::processEvents();
    // The width may exceed the default, because the constructor widens the window when its two
    // bars need more. The height is never adjusted there, so it must match exactly.
    EXPECT_GE(window.width(), CMainFrame::DEFAULT_WIDTH);
    EXPECT_EQ(window.height(), CMainFrame::DEFAULT_HEIGHT);
    int buttons = 0;
    for (QToolBar *bar : window.findChildren<QToolBar *>()) {
        for (QAction *a : bar->actions()) {
            // Separators have a widget in the bar too, so they are excluded by name; an action
            // without a widget has nothing to measure.
            QWidget *shown = bar->widgetForAction(a);
            if (a->isSeparator() || !shown)
                continue;
            ++buttons;
            EXPECT_TRUE(shown->isVisible()) << a->text().toStdString();
            // The button's right edge in the window's coordinates: a button 60 wide that starts at
            // x 300 ends at 360, and the window must be at least that wide.
            EXPECT_LE(shown->mapTo(&window, QPoint(shown->width(), 0)).x(), window.width())
                << a->text().toStdString();
        }
        // A bar too narrow for its buttons shows its extension button instead of the rest.
        for (QToolButton *more : bar->findChildren<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
            EXPECT_FALSE(more->isVisible());
    }
    // Two come from the view bar, its label and its box, and seven from the toolbar. The count
    // also makes the test fail if the loop found no buttons to check.
    EXPECT_GE(buttons, 9);
    EXPECT_TRUE(window.grab().save(artifact(QStringLiteral("main-first-size.png"))));
}

TEST_F(KovaWindowTest, RequestsAreAnsweredWhileAModalDialogIsOpen) {
    ASSERT_EQ(frame.startUp(), CMainFrame::StartResult::STARTED);
    frame.loadWindowPlacement();
    // The list starts empty and the post is stored only afterwards, so the one row counted later
    // must come from the refresh request.
    ASSERT_EQ(window.list()->topLevelItemCount(), 0);
    bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/orders"));
    std::future<int64_t> refresh;
    // No list has -1 rows, so the last check also fails if the timer never got to read the list.
    int rowsInDialog = -1;
    // Inside the settings sheet's own event loop, the client library submits and tells the window.
    QTimer::singleShot(0, [&] {
        // A timer of 0 ms fires only when an event loop runs, here the one that
        // onCommand(ID_SETTINGS) starts below. The request again needs its own thread, since this
        // one has to answer it.
        refresh = std::async(std::launch::async,
                             [] { return store::KovaController().notify(store::REFRESH_SUBMITTED); });
        // Waiting on the future here would stop the loop that must answer, so a timer looks every
        // 10 ms. poll is captured by value because the local pointer is gone when the timer fires;
        // the other locals live on while the test is inside onCommand.
        QTimer *poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (refresh.wait_for(0s) != std::future_status::ready)
                return;
            // Stopped first, so the timer cannot fire again while the dialog closes, and the rows
            // are counted while it is still open.
            poll->stop();
            rowsInDialog = window.list()->topLevelItemCount();
            // Rejecting the visible dialog ends its event loop, and only that lets onCommand
            // return to the test.
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible())
                    dialog->reject();
        });
        poll->start(10);
    });
    // Blocks until the timer above has closed the sheet, so refresh has been assigned by the time
    // it is read.
    frame.onCommand(ID_SETTINGS);
    EXPECT_EQ(refresh.get(), 1);
    EXPECT_EQ(rowsInDialog, 1);
}

TEST_F(KovaWindowTest, SettingsSheetAndDialogs) {
    // Stored before the sheet is made, so the push page finds the value whenever it reads.
    CKovaApp::setRegistryString(u"Software\\Tarvex\\Xforms\\Push", u"pushServer", u"http://127.0.0.1:9/push");
    admin::testing::ScriptedPrompt boxes;
    CSettings sheet(boxes);
    adminqt::SettingsDialog dialog(sheet);
    dialog.resize(560, 440);
    // show returns at once where exec would wait for the user, so the test keeps control of the
    // dialog.
    dialog.show();
    auto *tabs = dialog.findChild<QTabWidget *>();
    ASSERT_TRUE(tabs);
    // The loop uses i both as tab index and as page number, so the two counts have to agree first.
    ASSERT_EQ(tabs->count(), CSettings::PAGE_COUNT);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
        EXPECT_TRUE(sheet.page(i).shown);
        EXPECT_EQ(tabs->tabText(i), QString::fromStdU16String(sheet.page(i).caption));
        EXPECT_TRUE(dialog.grab().save(artifact(QStringLiteral("settings-%1.png").arg(i))));
    }
    // The push page read its server; OK writes what the pages hold.
    QLineEdit *server = nullptr;
    // The field is found by its content. Tab 3 is the push page, and if it had not read the stored
    // address no field would start with "http" and the assertion below would fail.
    for (QLineEdit *edit : tabs->widget(3)->findChildren<QLineEdit *>())
        if (edit->text().startsWith(QStringLiteral("http")))
            server = edit;
    ASSERT_TRUE(server);
    server->setText(QStringLiteral("http://127.0.0.1:9/other"));
    dialog.accept();
    // The last argument is what comes back when no value is stored, so an empty result would mean
    // that nothing was written.
    EXPECT_EQ(CKovaApp::getRegistryString(u"Software\\Tarvex\\Xforms\\Push", u"pushServer", u""),
              u"http://127.0.0.1:9/other");

    // The post progress dialog with its details, and the application properties.
    CPostProgress progress(ui);
    adminqt::PostProgressDialog progressDialog(progress);
    // No posting runs here: the model is filled by hand, and sync then carries its state to the
    // widgets.
    progress.statusLine = u"Completed: Posts Scanned=1 (Succ=1 Failed=0).";
    progress.progressPosition = 100;
    ListCtrlHelper(progress.postList)
        .addRow(-1, {u"p1", u"crm", u"Submitted (offline)", u"Sent", u"1", u"20", u"http://mid/orders"});
    progressDialog.sync();
    // The box switches the details on. The check below reads the model, which shows that the
    // widget's change arrived there.
    progressDialog.findChild<QCheckBox *>()->setChecked(true);
    progressDialog.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(progress.showDetails);
    EXPECT_TRUE(progressDialog.grab().save(artifact(QStringLiteral("post-progress.png"))));
    // Closing the dialog has to tell the model too, or it would go on believing that it has a
    // window.
    progressDialog.reject();
    EXPECT_FALSE(progress.windowExists());

    // The application "crm" has to be stored before the properties dialog looks it up by appName;
    // nothing earlier in this test needs it.
    seed();
    CAppInfo info(boxes, opener);
    info.appName = u"crm";
    adminqt::AppInfoDialog infoDialog(info);
    infoDialog.show();
    QCoreApplication::processEvents();
    // This is the version seed stored, so it has come through the registry and not from the test's
    // own model.
    EXPECT_EQ(info.versionText, u"1.2");
    EXPECT_TRUE(infoDialog.grab().save(artifact(QStringLiteral("app-properties.png"))));
}

TEST_F(KovaWindowTest, SettingsOkWithoutChangesKeepsWhatIsStored) {
    testsupport::TempDir config;
    // The start-on-login entry made below then goes to a temporary folder and leaves the real
    // user's configuration alone.
    testsupport::ScopedEnv configHome("XDG_CONFIG_HOME", config.path().string());
    ASSERT_TRUE(CKovaApp::setRegistryDword(u"Software\\Tarvex\\Xforms", u"promptOnDelete", 1));
    // With false as first argument the call sets the entry to the second; with true it only asks
    // whether the entry is there. The next line and the check after OK use the asking form.
    CSettings_General::setStartOnLogin(false, true);
    ASSERT_TRUE(CSettings_General::setStartOnLogin(true, false));

    admin::testing::ScriptedPrompt boxes;
    CSettings sheet(boxes);
    adminqt::SettingsDialog dialog(sheet);
    dialog.resize(560, 440);
    dialog.show();
    QCoreApplication::processEvents();
    // The page the sheet opens on shows the stored values.
    auto *tabs = dialog.findChild<QTabWidget *>();
    ASSERT_TRUE(tabs);
    QStringList checked;
    for (QCheckBox *box : tabs->widget(0)->findChildren<QCheckBox *>())
        if (box->isChecked())
            checked << box->text();
    // Comparing the whole list also catches a box that is checked although nothing stored says so.
    EXPECT_EQ(checked, (QStringList{QStringLiteral("Start KOVA on login"),
                                    QStringLiteral("Prompt when deleting item")}));
    EXPECT_TRUE(dialog.grab().save(artifact(QStringLiteral("settings-general-stored.png"))));
    // The Offline page's third choice reads as it should.
    tabs->setCurrentIndex(1);
    QStringList choices;
    for (QRadioButton *option : tabs->widget(1)->findChildren<QRadioButton *>())
        choices << option->text();
    EXPECT_TRUE(choices.contains(QStringLiteral("Add failed posts to the queue automatically")))
        << choices.join(',').toStdString();
    EXPECT_TRUE(dialog.grab().save(artifact(QStringLiteral("settings-offline-stored.png"))));

    dialog.accept();
    // 7 is the fallback for a missing value. Reading 1 here proves that the stored value survived
    // OK, and reading 7 for repostOnResume below proves that OK did not create it.
    EXPECT_EQ(CKovaApp::getRegistryDword(u"Software\\Tarvex\\Xforms", u"promptOnDelete", 7), 1u);
    EXPECT_TRUE(CSettings_General::setStartOnLogin(true, false)) << "the start-on-login entry stays";
    EXPECT_EQ(CKovaApp::getRegistryDword(u"Software\\Tarvex\\Xforms\\Network", u"repostOnResume", 7), 7u)
        << "nothing the user left alone is written";
}

TEST_F(KovaWindowTest, APostWithoutTriesLeftSaysSoAndCanBeSentAgain) {
    // Post now pressed four times while offline leaves a post with four tries and still queued.
    const std::u16string spent = bed.addPost(PostInfo::KEPT_OFFLINE, 4, bed.url("/orders"));
    bed.addPost(PostInfo::KEPT_OFFLINE, 1, bed.url("/orders"));
    showWindow(900, 240);
    adminqt::ListCtrlTable &table = *window.list();
    ASSERT_EQ(table.topLevelItemCount(), 2);
    QTreeWidgetItem *row = table.topLevelItem(0);
    // Everything below speaks of row 0, so the test stops here if that is not the spent post.
    ASSERT_EQ(row->text(0), QString::fromStdU16String(spent));
    EXPECT_EQ(row->text(2), QStringLiteral("Not sent (too many retries)"));
    // The size hint is the width the cell needs for its text. The cast is needed because
    // ListCtrlTable has its own model(), which returns the admin list and hides Qt's.
    EXPECT_GE(table.columnWidth(2),
              table.sizeHintForIndex(static_cast<QTreeWidget &>(table).model()->index(0, 2)).width())
        << "the status is shown in full";
    const QColor red = row->foreground(2).color();
    // The table paints alert rows with red 0xb0 and green 0x10, which are 176 and 16. The bounds
    // accept that and still leave room for another shade of red.
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 60);
    EXPECT_EQ(table.topLevelItem(1)->text(2), QStringLiteral("Pending"));
    EXPECT_NE(table.topLevelItem(1)->foreground(2).color(), red);
    EXPECT_TRUE(window.grab().save(artifact(QStringLiteral("main-post-given-up.png"))));

    // Submit now on it: its tries come back and it is queued for sending.
    row->setSelected(true);
    // Selecting the item has already passed the selection to the model, which the command works
    // on. The command may rebuild the rows and delete their items, so row is not used again and
    // item 0 is fetched anew.
    frame.onCommand(ID_QUEUE_SUBMIT_NOW);
    // The post had four tries; submitting it by hand has to set the count back to zero.
    EXPECT_EQ(bed.post(spent)->getLongValue(u"tryCount"), 0);
    ASSERT_EQ(table.topLevelItem(0)->text(2), QStringLiteral("Pending"));
    EXPECT_NE(table.topLevelItem(0)->foreground(2).color(), red);
    EXPECT_TRUE(window.grab().save(artifact(QStringLiteral("main-post-sent-again.png"))));
}

// Help is asked for in each way the program offers: F1, the menu, a click in context help and the
// dialogs' own buttons. Each step checks the page title, so it has to open a page other than the
// one before it to prove anything.
TEST_F(KovaWindowTest, HelpOpensAtThePageOfWhatIsShown) {
    seed();
    showWindow(760, 300);
    EXPECT_TRUE(window.action(ID_HELP)->isEnabled());
    EXPECT_EQ(window.action(ID_HELP)->shortcut(), QKeySequence(Qt::Key_F1));

    // F1 on the post queue.
    window.action(ID_HELP)->trigger();
    adminqt::HelpWindow *help = adminqt::HelpWindow::current();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->pageTitle(), QStringLiteral("The post queue"));
    EXPECT_TRUE(help->browser()->toPlainText().contains(QStringLiteral("Not sent (too many retries)")));
    EXPECT_TRUE(help->grab().save(artifact(QStringLiteral("help-post-queue.png"))));
    // Help Topics: the contents, whose links lead on.
    window.action(ID_HELP_FINDER)->trigger();
    EXPECT_EQ(help->pageTitle(), QStringLiteral("KOVA Help"));
    // Setting the source stands for following a link. The browser records it in its history, which
    // is what lets backward return to the contents.
    help->browser()->setSource(QUrl(QStringLiteral("settings-push.html")));
    EXPECT_EQ(help->pageTitle(), QStringLiteral("Settings: Push"));
    help->browser()->backward();
    EXPECT_EQ(help->pageTitle(), QStringLiteral("KOVA Help"));
    EXPECT_TRUE(help->grab().save(artifact(QStringLiteral("help-contents.png"))));

    // Context help: the toolbar's Help, then a click on the Post button.
    window.action(-ID_CONTEXT_HELP)->trigger();
    // A negative id names the toolbar button's own action, a positive one the menu's.
    ASSERT_TRUE(adminqt::ContextHelp::active());
    QToolButton *post = nullptr;
    // A button that a toolbar makes for an action has it as its default action, which tells the
    // Post button from the others.
    for (QToolButton *button : window.findChildren<QToolButton *>())
        if (button->defaultAction() == window.action(-ID_POST_NOW))
            post = button;
    ASSERT_TRUE(post);
    // Real mouse events are sent because the button's own click() would bypass them and simply run
    // the command.
    click(post);
    EXPECT_FALSE(adminqt::ContextHelp::active());
    // The window is asked for again because help may have been opened in a new one.
    help = adminqt::HelpWindow::current();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->pageTitle(), QStringLiteral("The KOVA window"));
    EXPECT_EQ(help->browser()->source().fragment(), QStringLiteral("post-now"));
    EXPECT_TRUE(help->grab().save(artifact(QStringLiteral("help-context-post-now.png"))));
    EXPECT_EQ(bed.mid.hits("/orders"), 0u) << "the click asked for help and did not post";
    // ... and on the list, whose page follows the list shown.
    window.action(ID_VIEW_APPLICATIONS)->trigger();
    window.action(ID_CONTEXT_HELP)->trigger();
    // In a scroll area the mouse lands on the viewport and not on the list itself, so this also
    // checks that help finds its way from there to the list.
    click(window.list()->viewport());
    EXPECT_EQ(adminqt::HelpWindow::current()->pageTitle(), QStringLiteral("Applications"));
    // Escape ends context help without help.
    window.action(ID_CONTEXT_HELP)->trigger();
    // The key goes to the list, where the keyboard would send it, and must be caught before the
    // list handles it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window.list(), &escape);
    EXPECT_FALSE(adminqt::ContextHelp::active());
    // The title is unchanged, so Escape did not open a page of its own.
    EXPECT_EQ(adminqt::HelpWindow::current()->pageTitle(), QStringLiteral("Applications"));

    // Each settings page's Help button opens its own page, usable while the sheet is modal.
    admin::testing::ScriptedPrompt boxes;
    CSettings sheet(boxes);
    adminqt::SettingsDialog dialog(sheet, &window);
    dialog.show();
    auto *tabs = dialog.findChild<QTabWidget *>();
    // Indexed by tab, so a new settings page needs its title here in the same position.
    const char *titles[] = {"Settings: General", "Settings: Offline", "Settings: Sync", "Settings: Push",
                            "Settings: Logging"};
    QPushButton *helpButton = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Help);
    ASSERT_TRUE(helpButton);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        helpButton->click();
        help = adminqt::HelpWindow::current();
        ASSERT_TRUE(help);
        // While a modal dialog is open only its own child windows get input, so help has to be the
        // dialog's child and not the main window's.
        EXPECT_EQ(help->parentWidget(), &dialog);
        EXPECT_EQ(help->pageTitle(), QString::fromLatin1(titles[i]));
    }
    EXPECT_TRUE(help->grab().save(artifact(QStringLiteral("help-settings-logging.png"))));
    dialog.reject();

    // The properties dialog has its Help beside Cancel.
    CAppInfo info(boxes, opener);
    info.appName = u"crm";
    adminqt::AppInfoDialog infoDialog(info, &window);
    QPushButton *infoHelp = infoDialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Help);
    ASSERT_TRUE(infoHelp);
    EXPECT_TRUE(infoHelp->isEnabled());
    // click() needs an enabled button but not a visible one, so this dialog is never shown.
    infoHelp->click();
    EXPECT_EQ(adminqt::HelpWindow::current()->pageTitle(), QStringLiteral("Application Properties"));
}

// The box the program shows when its registry cannot be used, with the problem the registry reports
// for a file that is not a registry: it names the file and says what is wrong with it.
TEST(RegistryProblemBoxTest, SaysWhatIsWrongWithWhichFile) {
    testsupport::TempDir dir;
    const std::string file = (dir / "registry.db").string();
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before checkFile reads it.
    std::ofstream(file) << "settings=1\n";
    testsupport::ScopedEnv registry("TVX_REGISTRY", file);
    const auto problem = store::Registry::checkFile();
    // The problem is dereferenced next, so the test has to stop here if none was reported.
    ASSERT_TRUE(problem);
    const auto box = adminqt::registryProblemBox(problem->getMessage());
    box->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Brevanta - Registry"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    // Only the start is compared, so further detail may follow the file's name.
    EXPECT_TRUE(box->informativeText().startsWith(
        QStringLiteral("Registry file is damaged or is not a registry: ") + QString::fromStdString(file)))
        << box->informativeText().toStdString();
    EXPECT_TRUE(box->grab().save(artifact(QStringLiteral("registry-damaged.png"))));
    box->close();
}

} // namespace
