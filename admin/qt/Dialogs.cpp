// Each dialog builds its widgets once and copies between them and its model: models hold every
// rule, the widgets only show and collect.
#include "admin/qt/Dialogs.h"

#include "admin/qt/HelpWindow.h"
#include "admin/qt/ListCtrlTable.h"
#include "admin/qt/QtText.h"
#include "admin/ui/HelpTopics.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace adminqt {

namespace {

// Puts three dialogs over models that the caller owns and that must outlive them, as they are held
// by reference. The progress dialog polls: a timer copies the model's fields into the widgets, and
// button clicks go to the model. The settings sheet registers a load and a store function for each
// tab; a page loads at its first showing and stores on OK if it was shown. The application
// properties are copied once, while the dialog is constructed. The small helpers here build
// labels, option groups and the F1 shortcut for them.
QLabel *staticText(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A group of option buttons whose ids are their indexes; a choice outside them checks none.
QButtonGroup *optionGroup(QGroupBox *box, const auto &texts) {
    // The group and the layout belong to the box, so they are destroyed with it and callers need
    // not keep or delete them.
    auto *group = new QButtonGroup(box);
    auto *layout = new QVBoxLayout(box);
    int id = 0;
    for (const char16_t *text : texts) {
        auto *button = new QRadioButton(qs(text), box);
        // Ids count up from 0 in the order of the texts, so checkedId() can go straight into the
        // model as an index: the third text has id 2. Reordering the texts changes what a stored
        // number selects.
        group->addButton(button, id++);
        layout->addWidget(button);
    }
    return group;
}

// F1 in the dialog opens its help.
void helpOnF1(QDialog *dialog, const std::function<void()> &help) {
    // The shortcut is a child of the dialog and keeps its own copy of the function, so whatever
    // that function captures must live as long as the dialog.
    auto *key = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
    QObject::connect(key, &QShortcut::activated, dialog, help);
}

// An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while the
// buttons are set one by one. With ids 0 to 2, an id of 5 leaves them all unchecked and
// checkedId() at -1. Setting a button this way does not emit idClicked, so handlers for user
// clicks do not run.
void choose(QButtonGroup *group, int id) {
    group->setExclusive(false);
    for (QAbstractButton *button : group->buttons())
        button->setChecked(group->id(button) == id);
    group->setExclusive(true);
}

} // namespace

// ---- Post Progress

PostProgressDialog::PostProgressDialog(admin::CPostProgress &model, QWidget *parent)
    : QDialog(parent), model_(model) {
    setWindowTitle(qs(admin::CPostProgress::CAPTION));
    // The model is initialised before windowHeight is read for the size and before the first
    // sync(), so both see its opening state.
    model_.OnInitDialog();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Overall Progress"), this));
    progress_ = new QProgressBar(this);
    layout->addWidget(progress_);
    status_ = staticText(this);
    layout->addWidget(status_);
    auto *current = new QGroupBox(QStringLiteral("Current Post"), this);
    auto *form = new QFormLayout(current);
    postId_ = staticText(current);
    application_ = staticText(current);
    message_ = staticText(current);
    retries_ = staticText(current);
    form->addRow(QStringLiteral("PostID:"), postId_);
    form->addRow(QStringLiteral("Application:"), application_);
    form->addRow(QStringLiteral("Message:"), message_);
    form->addRow(QStringLiteral("Retries:"), retries_);
    layout->addWidget(current);
    auto *buttons = new QHBoxLayout;
    details_ = new QCheckBox(QStringLiteral("Show Details"), this);
    buttons->addWidget(details_);
    buttons->addStretch();
    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    auto *help = new QPushButton(QStringLiteral("Help"), this);
    connect(help, &QPushButton::clicked, this,
            [this] { HelpWindow::open(admin::HelpTopics::POST_PROGRESS, this); });
    helpOnF1(this, [this] { HelpWindow::open(admin::HelpTopics::POST_PROGRESS, this); });
    buttons->addWidget(stop_);
    buttons->addWidget(close);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    list_ = new ListCtrlTable(model_.postList, this);
    // Hidden at first to agree with the details box, which starts unchecked; the toggled handler
    // keeps the two in step from then on.
    list_->setVisible(false);
    layout->addWidget(list_, 1);
    // Stopping neither closes the dialog nor disables the button here. The button follows
    // stopEnabled at the next sync().
    connect(stop_, &QPushButton::clicked, this, [this] { model_.OnStop(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(details_, &QCheckBox::toggled, this, [this](bool on) {
        // The flag is set before OnShowDetails() so that the model works from the new state, and
        // windowHeight is read after the call to pick up any change it made.
        model_.showDetails = on;
        model_.OnShowDetails();
        list_->setVisible(on);
        resize(width(), model_.windowHeight);
        adjustSize();
    });
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &PostProgressDialog::sync);
    // Ten refreshes a second. The timer is a child of the dialog, so it cannot fire into one that
    // has been destroyed.
    timer->start(100);
    resize(420, model_.windowHeight);
    // Fills the widgets at once rather than leaving them blank until the first tick.
    sync();
}

void PostProgressDialog::sync() {
    // A QProgressBar with the range 0 to 0 shows a busy animation, so a range of 0 or less becomes
    // 0 to 100. The range goes in before the value because the bar ignores a value outside its
    // current range: going from a range of 100 to 500, a position of 300 set first would be lost.
    progress_->setRange(0, model_.progressRange > 0 ? model_.progressRange : 100);
    progress_->setValue(model_.progressPosition);
    status_->setText(qs(model_.statusLine));
    postId_->setText(qs(model_.currentPostId));
    application_->setText(qs(model_.currentApplication));
    message_->setText(qs(model_.currentMessage));
    retries_->setText(qs(model_.currentRetries));
    stop_->setEnabled(model_.stopEnabled);
}

// The Close button, Escape and the window's own close control all arrive here through reject(), so
// OnClose() is called from one place. The model hears of it before QDialog hides the dialog and
// reports the result.
void PostProgressDialog::done(int result) {
    model_.OnClose();
    QDialog::done(result);
}

// ---- Settings

SettingsDialog::SettingsDialog(admin::CSettings &model, QWidget *parent) : QDialog(parent), model_(model) {
    setWindowTitle(qs(model_.caption));
    auto *layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);

    {
        auto *page = new QWidget;
        auto *v = new QVBoxLayout(page);
        auto *startOnLogin = new QCheckBox(qs(admin::CSettings_General::START_ON_LOGIN_LABEL), page);
        auto *promptOnDelete = new QCheckBox(qs(admin::CSettings_General::PROMPT_ON_DELETE_LABEL), page);
        v->addWidget(startOnLogin);
        v->addWidget(promptOnDelete);
        v->addStretch();
        // The reference names a part of the model, not a local object, so the functions below may
        // capture it by reference and still use it after this block ends. The widget pointers are
        // captured by value for the same reason: the local variables holding them are gone by
        // then.
        admin::CSettings_General &m = model_.general;
        addPage(
            page,
            [=, &m] {
                startOnLogin->setChecked(m.startOnLogin);
                promptOnDelete->setChecked(m.promptOnDelete);
            },
            [=, &m] {
                m.startOnLogin = startOnLogin->isChecked();
                m.promptOnDelete = promptOnDelete->isChecked();
            });
    }
    {
        auto *page = new QWidget;
        auto *v = new QVBoxLayout(page);
        auto *readOnly = new QCheckBox(QStringLiteral("Only read from shared instance"), page);
        auto *repost =
            new QCheckBox(QStringLiteral("Automatically process pending posts  when network resumes"), page);
        v->addWidget(readOnly);
        v->addWidget(repost);
        auto *apps = new QGroupBox(QStringLiteral("Offline Applications"), page);
        auto *appsLayout = new QVBoxLayout(apps);
        auto *background = new QCheckBox(QStringLiteral("Download applications in background"), apps);
        auto *ignoreVersion =
            new QCheckBox(QStringLiteral("Disable offline application version check"), apps);
        appsLayout->addWidget(background);
        appsLayout->addWidget(ignoreVersion);
        v->addWidget(apps);
        auto *queue = new QGroupBox(QStringLiteral("Offline Post Queue"), page);
        QButtonGroup *postMode = optionGroup(queue, admin::CSettings_Offline::POST_MODES);
        v->addWidget(queue);
        auto *store = new QGroupBox(QStringLiteral("Persistent Store"), page);
        auto *storeLayout = new QHBoxLayout(store);
        auto *note = new QLabel(qs(admin::CSettings_Offline::DELETE_FILES_NOTE), store);
        note->setWordWrap(true);
        auto *deleteFiles = new QPushButton(QStringLiteral("Delete Files..."), store);
        storeLayout->addWidget(note, 1);
        storeLayout->addWidget(deleteFiles);
        v->addWidget(store);
        v->addStretch();
        admin::CSettings_Offline &m = model_.offline;
        // Runs at the click, independently of the load and store functions; it does not wait for
        // OK.
        connect(deleteFiles, &QPushButton::clicked, this, [&m] { m.OnDeleteFiles(); });
        addPage(
            page,
            [=, &m] {
                readOnly->setChecked(m.instanceReadOnly);
                repost->setChecked(m.repostOnResume);
                background->setChecked(m.xadBackgroundDownload);
                ignoreVersion->setChecked(m.xadIgnoreVersion);
                choose(postMode, m.postMode);
            },
            [=, &m] {
                m.instanceReadOnly = readOnly->isChecked();
                m.repostOnResume = repost->isChecked();
                m.xadBackgroundDownload = background->isChecked();
                m.xadIgnoreVersion = ignoreVersion->isChecked();
                // With no button checked, checkedId() is -1. That happens when the model held a
                // mode that matches no button, and the model then keeps its value instead of
                // receiving -1.
                if (postMode->checkedId() >= 0)
                    m.postMode = postMode->checkedId();
            });
    }
    {
        auto *page = new QWidget;
        auto *v = new QVBoxLayout(page);
        auto *disable = new QCheckBox(QStringLiteral("Disable synchronization support"), page);
        v->addWidget(disable);
        auto *automatic = new QGroupBox(QStringLiteral("Automatic Synchronization"), page);
        QButtonGroup *options = optionGroup(automatic, admin::CSettings_Sync::AUTOMATIC_OPTIONS);
        v->addWidget(automatic);
        v->addStretch();
        admin::CSettings_Sync &m = model_.sync;
        addPage(
            page,
            [=, &m] {
                disable->setChecked(m.disableSync);
                choose(options, m.automaticSync);
            },
            [=, &m] { m.disableSync = disable->isChecked(); });
    }
    {
        auto *page = new QWidget;
        auto *v = new QVBoxLayout(page);
        auto *modeBox = new QGroupBox(QStringLiteral("Push Mode"), page);
        QButtonGroup *mode = optionGroup(modeBox, admin::CSettings_Push::PUSH_MODES);
        v->addWidget(modeBox);
        auto *serverBox = new QGroupBox(QStringLiteral("Push Server"), page);
        auto *form = new QFormLayout(serverBox);
        auto *server = new QLineEdit(serverBox);
        auto *interval = new QLineEdit(serverBox);
        form->addRow(QStringLiteral("Server URL"), server);
        form->addRow(QStringLiteral("Reconnect Interval (secs)"), interval);
        v->addWidget(serverBox);
        v->addStretch();
        admin::CSettings_Push &m = model_.push;
        // Copies the model's decision on whether the server fields can be edited. It is needed
        // both after a click and after loading, since loading does not run the click handler.
        const auto follow = [=, &m] {
            server->setEnabled(m.serverControlsEnabled);
            interval->setEnabled(m.serverControlsEnabled);
        };
        connect(mode, &QButtonGroup::idClicked, this, [=, &m](int id) {
            // The new mode must be in the model before OnModeChanged() runs, and follow() comes
            // last so that it reads serverControlsEnabled after that call. The mode therefore
            // reaches the model at the click, ahead of OK.
            m.pushMode = id;
            m.OnModeChanged();
            follow();
        });
        addPage(
            page,
            [=, &m] {
                choose(mode, m.pushMode);
                server->setText(qs(m.pushServer));
                interval->setText(qs(m.reconnectInterval));
                follow();
            },
            [=, &m] {
                if (mode->checkedId() >= 0)
                    m.pushMode = mode->checkedId();
                m.pushServer = us(server->text());
                m.reconnectInterval = us(interval->text());
            });
    }
    {
        auto *page = new QWidget;
        auto *form = new QFormLayout(page);
        auto *level = new QComboBox(page);
        // Items are added in the order of LEVELS, so the combo box index is the level number in
        // both directions.
        for (const char16_t *text : admin::CSettings_Logging::LEVELS)
            level->addItem(qs(text));
        auto *file = new QLineEdit(page);
        auto *browse = new QPushButton(QStringLiteral("Browse..."), page);
        auto *fileRow = new QHBoxLayout;
        fileRow->addWidget(file, 1);
        fileRow->addWidget(browse);
        form->addRow(QStringLiteral("Log Level:"), level);
        form->addRow(QStringLiteral("Log File Name"), fileRow);
        admin::CSettings_Logging &m = model_.logging;
        connect(browse, &QPushButton::clicked, this, [=, &m] {
            const QString chosen = QFileDialog::getSaveFileName(
                page, QString(), file->text(),
                QStringLiteral("HTML Files (*.htm*);;Text Files (*.txt);;All Files (*)"));
            // An empty name means the user cancelled; the model and the field stay as they were.
            if (chosen.isEmpty())
                return;
            const QFileInfo info(chosen);
            QString name = info.fileName();
            // The default extension is added when the chosen name has none: "trace" gets it, while
            // "trace.txt" is left alone.
            if (info.suffix().isEmpty())
                name += QLatin1Char('.') + qs(admin::CSettings_Logging::BROWSE_EXTENSION);
            m.OnBrowse(us(info.path()), us(name));
            // The field is refilled from the model because the store function reads the field back
            // on OK; a stale text there would overwrite the browsed name.
            file->setText(qs(m.filename));
        });
        addPage(
            page,
            [=, &m] {
                // A level outside the list selects nothing: with five entries, a level of 5 gives
                // index -1. The store function skips a negative index, so such a level survives OK
                // unless the user picks another.
                level->setCurrentIndex(m.level >= 0 && m.level < level->count() ? m.level : -1);
                file->setText(qs(m.filename));
            },
            [=, &m] {
                if (level->currentIndex() >= 0)
                    m.level = level->currentIndex();
                m.filename = us(file->text());
            });
    }

    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Help (and F1) opens the help of the page in front.
    const auto help = [this] { HelpWindow::open(model_.page(tabs_->currentIndex()).helpContext(), this); };
    connect(buttons, &QDialogButtonBox::helpRequested, this, help);
    helpOnF1(this, help);
    // Connected after the pages are added, because adding the first tab already emits
    // currentChanged, and showPage() must not reach the model before open().
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { showPage(index); });
    model_.open();
    // Called directly because the first tab may already be the current one, in which case no
    // signal would come to fill it.
    showPage(model_.activePage());
}

// The position in the three lists is also the tab index and the model's page number: the first
// call makes the size 1 and so takes the caption of page 0. Calls must therefore follow the
// model's page order, and there must be PAGE_COUNT of them, as showPage() and accept() index the
// lists up to that count.
void SettingsDialog::addPage(QWidget *page, std::function<void()> load, std::function<void()> store) {
    loads_.push_back(std::move(load));
    stores_.push_back(std::move(store));
    filled_.push_back(false);
    tabs_->addTab(page, qs(model_.page(static_cast<int>(loads_.size()) - 1).caption));
}

void SettingsDialog::showPage(int index) {
    // QTabWidget reports -1 when it has no current tab, which must not be used as an index.
    if (index < 0 || index >= admin::CSettings::PAGE_COUNT)
        return;
    // The model reads a page's values when it is first shown (also when the sheet opens on it); the
    // widgets are filled from them once, so that OK takes back what the user left or changed.
    model_.showPage(index);
    // Loading again on a later visit would wipe out edits the user has made but not yet confirmed.
    if (!filled_[index]) {
        filled_[index] = true;
        loads_[index]();
    }
    // Changing the tab emits currentChanged, which enters this method again with the same index.
    // By then the page is filled and the tab is current, so the inner call goes no further than
    // the model's showPage().
    if (tabs_->currentIndex() != index)
        tabs_->setCurrentIndex(index);
}

// A page that was never shown still has blank widgets, and storing them would replace good values
// in the model. If the user saw pages 0 and 3, those two are stored and the others keep what the
// model has. The stores come before OnOK() so that it works on the collected values.
void SettingsDialog::accept() {
    for (int i = 0; i < admin::CSettings::PAGE_COUNT; ++i)
        if (filled_[i])
            stores_[i]();
    model_.OnOK();
    QDialog::accept();
}

// ---- Application Properties

AppInfoDialog::AppInfoDialog(admin::CAppInfo &model, QWidget *parent) : QDialog(parent), model_(model) {
    setWindowTitle(qs(admin::CAppInfo::CAPTION));
    auto *layout = new QVBoxLayout(this);
    auto *app = new QGroupBox(QStringLiteral("Application"), this);
    auto *form = new QFormLayout(app);
    auto *name = staticText(app);
    auto *version = staticText(app);
    auto *start = staticText(app);
    form->addRow(QStringLiteral("Name:"), name);
    form->addRow(QStringLiteral("Version:"), version);
    form->addRow(QStringLiteral("Start Page:"), start);
    layout->addWidget(app);
    layout->addWidget(new QLabel(QStringLiteral("Components:"), this));
    auto *components = new ListCtrlTable(model_.componentList, this);
    layout->addWidget(components, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const auto help = [this] { HelpWindow::open(admin::HelpTopics::APP_PROPERTIES, this); };
    connect(buttons, &QDialogButtonBox::helpRequested, this, help);
    helpOnF1(this, help);
    // The clicked item and column are dropped; the model is told just that a double click
    // happened.
    connect(components, &QTreeWidget::itemDoubleClicked, this, [this] { model_.OnComponentDblClk(); });
    // Must come before the three texts are read, as they are copied a single time and nothing
    // refreshes them later.
    model_.OnInitDialog();
    name->setText(qs(model_.nameText));
    version->setText(qs(model_.versionText));
    start->setText(qs(model_.startPageText));
    resize(560, 360);
}

} // namespace adminqt
