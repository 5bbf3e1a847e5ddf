// The page's answers as the live page gives them: navigations go to the page's event bridge (they
// end the current event), questions, notices and the save-name request go to the page's window
// through the browser controller and the page's DOM manipulator. Without a live page it answers as
// DetachedPageActions does.
#pragma once

#include "browser/common/PageActions.h"
#include "browser/engine/HostedPage.h"

namespace browser {

class ConnectorPageActions : public PageActions {
public:
    // page: the record of the page, whose event bridge and runtime state are used.
    explicit ConnectorPageActions(const HostedPage &page) : page_(page) {}

    void setPendingNavigation(const std::u16string &url) override;
    std::u16string getPendingNavigation() const override;
    bool confirmMessage(const std::u16string &text) override;
    void alert(const std::u16string &text) override;
    // The window's prompt, asked again while the answer is empty is left to the host.
    bool requestDocumentName(const std::u16string &prompt, std::u16string &name) override;

private:
    const HostedPage &page_;
    DetachedPageActions detached_;
};

} // namespace browser
