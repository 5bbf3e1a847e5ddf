// The admin program's help window: the pages of the help set built into the program, shown in a
// browser pane with Contents, Back and Forward; and context help, where the next click names the part
// of a window whose help is wanted.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QTextBrowser;

namespace adminqt {

class HelpWindow : public QWidget {
public:
    // Shows the page of a help context in the one help window, made or moved to be owned by owner
    // (the window that asks: so it can be used while owner is modal, and goes with it).
    static HelpWindow *open(uint32_t context, QWidget *owner);
    // The help window now, or none.
    static HelpWindow *current();

    QTextBrowser *browser() const { return browser_; }
    // The title of the page shown.
    QString pageTitle() const;

private:
    explicit HelpWindow(QWidget *owner);
    void showPage(uint32_t context);

    QTextBrowser *browser_;
    static QPointer<HelpWindow> current_;
};

// Context help: until the next click, the cursor asks "which part?"; the click is not passed on but
// opens the help of the part clicked: the nearest widget up from it with a help context (the
// "helpContext" property, or a tool button's or menu item's command). Escape ends it without help.
class ContextHelp {
public:
    // Starts the mode; contextOf may name a context for a widget that carries none.
    static void enter(std::function<uint32_t(QWidget *)> contextOf = nullptr);
    static bool active();
};

} // namespace adminqt
