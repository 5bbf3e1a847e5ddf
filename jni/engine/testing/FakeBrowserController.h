// A browser controller for the bridge's tests: renders a converted page as its printed markup,
// keeps each page's control mirrors by unique ID under its browser id, delivers page events the way
// the browser controller does (an exception becomes the error page), and answers the questions to
// the user from a script.
#pragma once

#include "jni/engine/BrowserController.h"
#include "jni/engine/BrowserInstruction.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sarnet::testing {

class FakeBrowserController : public BrowserController {
public:
    // Installs itself for its lifetime.
    FakeBrowserController();
    ~FakeBrowserController() override;

    void setRenderCallback(RenderCallback callback) override { callback_ = callback; }
    int32_t render(Node *root, store::Stream &out) override;
    void forgetBrowser(int32_t browserId) override { pages_.erase(browserId); }
    void alert(int32_t browserId, const std::u16string &text) override;
    bool confirmMessage(int32_t browserId, const std::u16string &question) override;
    bool prompt(int32_t browserId, const std::u16string &text, std::u16string &answer) override;

    // One page event: the page's node of that id gets the value and the event. Nothing happens for
    // a page or node the controller does not hold.
    InstructionList event(int32_t browserId, const std::u16string &nodeId, int32_t mask,
                          const std::u16string *value);
    ControllableNode *node(int32_t browserId, const std::u16string &id) const;

    // Scripted answers, oldest first: a confirmation without one says no; a prompt without one is
    // cancelled.
    std::deque<bool> confirmations;
    std::deque<std::optional<std::u16string>> promptAnswers;

    // What the user was shown: "alert <text>", "confirm <text>", "prompt <text> [<proposed>]".
    std::vector<std::u16string> shown;
    std::vector<std::string> rendered;
    std::optional<std::u16string> errorPage;

private:
    RenderCallback callback_ = nullptr;
    int32_t lastId_ = 0;
    std::map<int32_t, std::map<std::u16string, ControllableNode *>> pages_;
};

} // namespace sarnet::testing
