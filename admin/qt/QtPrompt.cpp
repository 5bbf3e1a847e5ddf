// One modal QMessageBox per question.
#include "admin/qt/QtPrompt.h"

#include "admin/qt/QtText.h"

#include <QMessageBox>

namespace adminqt {

// Blocks in the box's own event loop until the user answers, so queued events, posted tasks among
// them, still run meanwhile. Without an owner the box is a top-level window.
admin::UserPrompt::Answer QtPrompt::messageBox(const std::u16string &text, const std::u16string &caption,
                                               Buttons buttons, Icon icon) {
    QMessageBox box(owner_);
    box.setWindowTitle(qs(caption));
    box.setText(qs(text));
    switch (icon) {
    case Icon::ERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::WARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::QUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::INFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    // A new QMessageBox has no icon, so there is nothing to set.
    case Icon::NONE:
        break;
    }
    switch (buttons) {
    case Buttons::OK:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::YES_NO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case Buttons::OK_CANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    }
    // Cancel has no case of its own and arrives at the default. Any result not named here counts
    // as declining: NO for a yes/no question, CANCEL for the other button sets.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::YES;
    case QMessageBox::No:
        return Answer::NO;
    case QMessageBox::Ok:
        return Answer::OK;
    default:
        return buttons == Buttons::YES_NO ? Answer::NO : Answer::CANCEL;
    }
}

} // namespace adminqt
