// The Java engine's pages rendered from their copies in the renderer's DOM, and the questions to the
// user.
#include "browser/java/JavaPageController.h"

#include "browser/java/MirrorNode.h"
#include "store/base/Exception.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/util/PlatformUtils.hpp>

namespace browser {

JavaPageController::JavaPageController(JavaBrowserController &controller) : controller_(controller) {
    xercesc::XMLPlatformUtils::Initialize();
}

JavaPageController::~JavaPageController() {
    // The runtime states' nodes and copies belong to the XML library.
    for (const int32_t browserId : rendered_)
        controller_.removeBrowser(browserId);
    xercesc::XMLPlatformUtils::Terminate();
}

namespace {

MirrorPage *pageOf(const RuntimeState *state) {
    return state && state->renderingProcessor
               ? dynamic_cast<MirrorPage *>(&state->renderingProcessor->getNodeFactory())
               : nullptr;
}

} // namespace

int32_t JavaPageController::render(Node *root, store::Stream &out) {
    auto page = std::make_unique<MirrorPage>(callback_);
    xercesc::DOMElement *copy = page->copyPage(root);
    if (!copy)
        throw store::Exception(store::Exception::GENERAL, u"The page has no element to render");
    RuntimeState *state = controller_.render(copy, std::move(page), out);
    // Ids handed out again belong to new pages; the ids of states gone need no removal.
    for (auto it = rendered_.begin(); it != rendered_.end();)
        it = controller_.getRuntimeState(*it) ? std::next(it) : rendered_.erase(it);
    rendered_.insert(state->browserId);
    return state->browserId;
}

void JavaPageController::forgetBrowser(int32_t browserId) {
    // The page stays shown (its event object holds its runtime state), but none of its nodes is
    // found or reaches its mirror any more.
    RuntimeState *state = controller_.getRuntimeState(browserId);
    if (MirrorPage *page = pageOf(state)) {
        page->detachAll();
        state->renderingProcessor->reset();
    }
}

xercesc::DOMDocument *JavaPageController::pageDocument(int32_t browserId) const {
    const MirrorPage *page = pageOf(controller_.getRuntimeState(browserId));
    return page ? page->document() : nullptr;
}

RuntimeState *JavaPageController::shown(int32_t browserId) const {
    RuntimeState *state = controller_.getRuntimeState(browserId);
    if (!state)
        throw BrowserControllerException::of(BrowserControllerException::NO_RUNTIME_STATE);
    return state;
}

void JavaPageController::alert(int32_t browserId, const std::u16string &text) {
    controller_.alert(shown(browserId), text);
}

bool JavaPageController::confirmMessage(int32_t browserId, const std::u16string &question) {
    return controller_.confirmMessage(shown(browserId), question);
}

bool JavaPageController::prompt(int32_t browserId, const std::u16string &text, std::u16string &answer) {
    return controller_.prompt(shown(browserId), text, answer);
}

} // namespace browser
