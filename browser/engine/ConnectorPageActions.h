// The page's answers as the live page gives them: navigations go to the Connector's event bridge
// (they end the current event), questions, notices and the save-name request go to the page's window
// through the browser controller and the page's DOM manipulator. Without a live page it answers as
// DetachedPageActions does.
#pragma once

#include "browser/common/PageActions.h"

namespace browser {

class Connector;

class ConnectorPageActions : public PageActions {
public:
    explicit ConnectorPageActions(Connector &connector) : connector_(connector) {}

    void setPendingNavigation(const std::u16string &url) override;
    std::u16string getPendingNavigation() const override;
    bool confirmMessage(const std::u16string &text) override;
    void alert(const std::u16string &text) override;
    // The window's prompt, asked again while the answer is empty is left to the host.
    bool requestDocumentName(const std::u16string &prompt, std::u16string &name) override;

private:
    Connector &connector_;
    DetachedPageActions detached_;
};

} // namespace browser
