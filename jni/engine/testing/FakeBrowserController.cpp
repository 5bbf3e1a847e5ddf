// The tests' browser controller.
#include "jni/engine/testing/FakeBrowserController.h"

#include "jni/engine/ControllableNode.h"
#include "store/base/Exception.h"
#include "store/quill/PostInfo.h"

namespace sarnet::testing {

namespace {

// Walks the tree depth first, a parent before its children. An element for which the callback
// returns null gets no entry, but its children are still visited; of two mirrors with the same
// unique ID, the one visited later stays.
void collect(Node *node, RenderCallback callback, std::map<std::u16string, ControllableNode *> &mirrors) {
    if (node->getType() == 1)
        if (ControllableNode *mirror = callback(static_cast<Element *>(node)))
            mirrors[mirror->getUniqueID()] = mirror;
    for (Node *child = node->getFirstChild(); child; child = child->getNextSibling())
        collect(child, callback, mirrors);
}

} // namespace

FakeBrowserController::FakeBrowserController() {
    install(this);
}

FakeBrowserController::~FakeBrowserController() {
    install(nullptr);
}

// Ids start at 1 and are not reused after forgetBrowser. The page gets its entry even without a
// callback, only with no mirrors in it.
int32_t FakeBrowserController::render(Node *root, store::Stream &out) {
    const int32_t id = ++lastId_;
    auto &mirrors = pages_[id];
    if (callback_)
        collect(root, callback_, mirrors);
    const std::string markup = store::quill::printedMarkup(root);
    uint32_t length = static_cast<uint32_t>(markup.size());
    out.writeFully(markup.data(), length);
    rendered.push_back(markup);
    return id;
}

void FakeBrowserController::alert(int32_t, const std::u16string &text) {
    shown.push_back(u"alert " + text);
}

bool FakeBrowserController::confirmMessage(int32_t, const std::u16string &question) {
    shown.push_back(u"confirm " + question);
    // The question is already recorded in shown, so an unscripted one still leaves its trace.
    if (confirmations.empty())
        return false;
    const bool yes = confirmations.front();
    confirmations.pop_front();
    return yes;
}

// On entry answer holds the proposed text; it is overwritten only when true is returned.
bool FakeBrowserController::prompt(int32_t, const std::u16string &text, std::u16string &answer) {
    shown.push_back(u"prompt " + text + u" [" + answer + u"]");
    if (promptAnswers.empty())
        return false;
    std::optional<std::u16string> given = promptAnswers.front();
    promptAnswers.pop_front();
    // An empty optional is a scripted cancel and is used up like an answer; an empty string counts
    // as a given answer.
    if (!given)
        return false;
    answer = *given;
    return true;
}

ControllableNode *FakeBrowserController::node(int32_t browserId, const std::u16string &id) const {
    // Looked up with find, since operator[] would add a page for an unknown id.
    auto page = pages_.find(browserId);
    if (page == pages_.end())
        return nullptr;
    auto found = page->second.find(id);
    return found == page->second.end() ? nullptr : found->second;
}

InstructionList FakeBrowserController::event(int32_t browserId, const std::u16string &nodeId, int32_t mask,
                                             const std::u16string *value) {
    InstructionList instructions;
    ControllableNode *target = node(browserId, nodeId);
    if (!target)
        return instructions;
    try {
        // The value goes in before the event, so the handler sees it; if setValue throws, the
        // event is not delivered.
        if (value)
            target->setValue(*value);
        target->handleEvent(browserId, mask, instructions);
    } catch (const store::Exception &e) {
        // Instructions gathered before the exception are dropped, so the caller gets an empty
        // list. errorPage keeps its message through later successful events.
        instructions.clear();
        errorPage = e.getMessage();
    }
    return instructions;
}

} // namespace sarnet::testing
