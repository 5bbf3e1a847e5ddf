// The help set is a Qt resource (qrc:/help/), so it is always there with the program; pages link to
// one another and to their parts by name.
#include "admin/qt/HelpWindow.h"

#include "admin/qt/QtText.h"
#include "admin/ui/HelpTopics.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace adminqt {

// Shows help pages in one shared window and runs a mode in which the next click picks the topic.
// Callers give open() a context number, which HelpTopics turns into a page name for the browser.
// ContextHelp::enter installs an event filter on the whole application; a mouse press is traced to
// a context number, the mode ends and open() is called. The shared pointer is a QPointer, so it
// turns null by itself when the window is destroyed on closing.
QPointer<HelpWindow> HelpWindow::current_;

HelpWindow::HelpWindow(QWidget *owner) : QWidget(owner, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("KOVA Help"));
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    auto *contents = new QPushButton(QStringLiteral("Contents"), this);
    auto *back = new QPushButton(QStringLiteral("Back"), this);
    auto *forward = new QPushButton(QStringLiteral("Forward"), this);
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addStretch();
    layout->addLayout(buttons);
    browser_ = new QTextBrowser(this);
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(false);
    layout->addWidget(browser_, 1);
    // Both start disabled because the browser has no history yet; its signals switch them from
    // then on.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(contents, &QPushButton::clicked, this, [this] { showPage(admin::HelpTopics::CONTENTS); });
    connect(browser_, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(QStringLiteral("KOVA Help - ") + pageTitle()); });
    resize(520, 440);
}

HelpWindow *HelpWindow::open(uint32_t context, QWidget *owner) {
    if (current_ && current_->parentWidget() != owner) {
        // Owned by another window, the help could not be used beside a modal owner: made anew.
        current_->close();
        // With WA_DeleteOnClose, close() merely schedules the deletion, and current_ would still
        // be set at the next test. Deleting at once clears it, so a new window is made for the new
        // owner.
        delete current_.data();
    }
    if (!current_)
        current_ = new HelpWindow(owner);
    current_->showPage(context);
    return current_;
}

HelpWindow *HelpWindow::current() {
    return current_;
}

void HelpWindow::showPage(uint32_t context) {
    browser_->setSource(
        QUrl(QStringLiteral("qrc:/help/") + QString::fromStdString(admin::HelpTopics::pageFor(context))));
    QWidget::show();
    // A window that was already open may lie behind others, where show() alone would not bring it
    // forward.
    raise();
    activateWindow();
}

QString HelpWindow::pageTitle() const {
    return browser_->documentTitle();
}

namespace {

class ContextHelpFilter : public QObject {
public:
    explicit ContextHelpFilter(std::function<uint32_t(QWidget *)> contextOf)
        : QObject(qApp), contextOf_(std::move(contextOf)) {
        // Override cursors form a stack, so this one needs exactly one restore, which finish()
        // does.
        QApplication::setOverrideCursor(Qt::WhatsThisCursor);
        qApp->installEventFilter(this);
    }
    // The filter goes with the application at the latest; the mode ends by finish.
    ~ContextHelpFilter() override {
        // Deletion is deferred, so a new filter may have been entered before this one is
        // destroyed; its pointer must not be cleared.
        if (instance == this)
            instance = nullptr;
    }
    static ContextHelpFilter *instance;

protected:
    bool eventFilter(QObject *target, QEvent *event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            finish();
            return true;
        }
        // A filter on the application also sees presses sent to objects that are not widgets, such
        // as the native window's QWindow. Those must pass, or the press would never reach the
        // widget under the pointer.
        if (event->type() != QEvent::MouseButtonPress || !target->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(target);
        // The menu bar opens its menus as usual, so that a menu item can be chosen.
        if (widget->inherits("QMenuBar"))
            return false;
        const uint32_t context = contextAt(widget, static_cast<QMouseEvent *>(event)->position().toPoint());
        if (auto *menu = qobject_cast<QMenu *>(widget))
            menu->close();
        QWidget *owner =
            QApplication::activeModalWidget() ? QApplication::activeModalWidget() : widget->window();
        finish();
        HelpWindow::open(context, owner);
        // Swallows the press so that the clicked control does not act on it.
        return true;
    }

private:
    // The nearest answer wins. A menu item under the pointer comes first, then each widget from
    // the clicked one up to its window: a tool button's action, the helpContext property, then the
    // callback, where 0 means no answer. A plain label in a box whose property is 12 gives 12.
    uint32_t contextAt(QWidget *widget, QPoint at) const {
        if (auto *menu = qobject_cast<QMenu *>(widget))
            if (QAction *item = menu->actionAt(at); item && item->data().isValid())
                return admin::HelpTopics::command(item->data().toInt());
        for (QWidget *w = widget; w; w = w->parentWidget()) {
            if (auto *button = qobject_cast<QToolButton *>(w))
                if (QAction *a = button->defaultAction(); a && a->data().isValid())
                    return admin::HelpTopics::command(a->data().toInt());
            const QVariant own = w->property("helpContext");
            if (own.isValid())
                return own.toUInt();
            if (contextOf_)
                if (uint32_t context = contextOf_(w))
                    return context;
            if (w->isWindow())
                break;
        }
        return admin::HelpTopics::MAIN_WINDOW;
    }
    // Ends the mode at once; the object itself goes later, as it may be inside its own filter call.
    void finish() {
        instance = nullptr;
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
        deleteLater();
    }

    std::function<uint32_t(QWidget *)> contextOf_;
};

ContextHelpFilter *ContextHelpFilter::instance = nullptr;

} // namespace

void ContextHelp::enter(std::function<uint32_t(QWidget *)> contextOf) {
    // Entering again while the mode is on changes nothing, and the new callback is dropped; a
    // second filter would push a second cursor.
    if (!ContextHelpFilter::instance)
        ContextHelpFilter::instance = new ContextHelpFilter(std::move(contextOf));
}

bool ContextHelp::active() {
    return ContextHelpFilter::instance != nullptr;
}

} // namespace adminqt
