// What the engine's host asks of the page whose event it is handling: where the browser goes when
// the event ends, a question, a notice and the name of a document to save. The live page answers
// them in the browser; tests answer from a script (browser/testing/ScriptedPageActions.h).
#pragma once

#include <string>

namespace browser {

class PageActions {
public:
    virtual ~PageActions() = default;

    // The browser goes to url once the current event ends, instead of applying the event's changes.
    virtual void setPendingNavigation(const std::u16string &url) = 0;
    // The navigation set during the current event; empty when none.
    virtual std::u16string getPendingNavigation() const = 0;
    // A yes/no question; true for yes.
    virtual bool confirmMessage(const std::u16string &text) = 0;
    virtual void alert(const std::u16string &text) = 0;
    // Asks for the name of a document to save, starting from name: false when the user cancels
    // (name unchanged), else true with the name entered, never empty.
    virtual bool requestDocumentName(const std::u16string &prompt, std::u16string &name) = 0;
};

// Stands in while no page is attached: navigations are kept, questions are answered yes, notices
// are dropped and no name is given (a save is cancelled).
class DetachedPageActions : public PageActions {
public:
    void setPendingNavigation(const std::u16string &url) override { navigation_ = url; }
    std::u16string getPendingNavigation() const override { return navigation_; }
    bool confirmMessage(const std::u16string &) override { return true; }
    void alert(const std::u16string &) override {}
    bool requestDocumentName(const std::u16string &, std::u16string &) override { return false; }

private:
    std::u16string navigation_;
};

} // namespace browser
