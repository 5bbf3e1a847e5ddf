// The runtime-state registry and the first rendering pass of a page.
#include "browser/BrowserController.h"

#include "store/Log.h"

namespace browser {

namespace {

void log(const std::u16string &text) {
    // Each line this file logs goes through here, so all of them reach the process log at the same
    // level, 6.
    store::Log::instance().write(6, text);
}

} // namespace

BrowserControllerException BrowserControllerException::of(int32_t code) {
    // Code 0 has its own message. All other codes share one text, so there only the code itself
    // tells the failures apart.
    if (code == 0)
        return BrowserControllerException(
            0, u"An unknown error has occured within event-handling of BrowserControl.");
    return BrowserControllerException(
        code, u"Internal error occurs in BrowserControl. Please refer to log file for detailed message.");
}

BrowserController &BrowserController::instance() {
    static BrowserController controller;
    return controller;
}

RuntimeState *BrowserController::newRuntimeState() {
    // The modulus wraps the id after MAX_BROWSER_ID: 4998 gives 4999, and 4999 gives 5000 % 5000 =
    // 0, which the next step turns into 1. So 0 is never handed out as a browser id.
    int32_t id = (lastId_ + 1) % (MAX_BROWSER_ID + 1);
    if (id == 0)
        id = 1;
    lastId_ = id;
    // An id handed out again belongs to the new page: whatever an old page left under it goes.
    auto &slot = states_[id];
    // The assignment destroys the state that held this id, with its processor, manipulator and
    // waiting instructions. A pointer to that state kept from before dangles from here on.
    slot = std::make_unique<RuntimeState>(id);
    return slot.get();
}

RuntimeState *BrowserController::getRuntimeState(int32_t browserId) const {
    // A lookup with find adds no empty slot for an unknown id. The map keeps ownership: the
    // pointer holds until the page is removed or its id comes round again.
    auto it = states_.find(browserId);
    return it == states_.end() ? nullptr : it->second.get();
}

void BrowserController::removeBrowser(int32_t browserId) {
    // An id without a state is ignored.
    states_.erase(browserId);
}

void BrowserController::removeAllBrowsers() {
    // lastId_ stays as it is, so the next page continues the numbering instead of starting again
    // at 1.
    states_.clear();
}

RuntimeState *BrowserController::render(xercesc::DOMNode *root,
                                        std::unique_ptr<ControllableNodeFactory> nodeFactory,
                                        store::Stream &out) {
    log(u"BC::BrowserController->render: Enter initial rendering pass.");
    RuntimeState *state = newRuntimeState();
    // The processor stays in a local until the page is written. If generating throws, it is
    // destroyed with the local and the state's own pointer remains null.
    auto processor = std::make_unique<NormalIERenderingProcessor>(state->browserId, std::move(nodeFactory));
    log(u"BC::BrowserController->render: Generating HTML content.");
    processor->generateAnnotatedHTML(root, out);
    const char16_t terminator = 0;
    uint32_t count = sizeof terminator;
    out.writeFully(&terminator, count);
    state->renderingProcessor = std::move(processor);
    log(u"BC::BrowserController->render: Finish initial rendering pass.");
    return state;
}

void BrowserController::getNodeTexts(int32_t browserId, int32_t nodeId, std::optional<std::u16string> &hint,
                                     std::optional<std::u16string> &help,
                                     std::optional<std::u16string> &alert) const {
    // Cleared before the first early return, so a caller that reuses its variables does not see
    // the texts of an earlier node.
    hint.reset();
    help.reset();
    alert.reset();
    const RuntimeState *state = getRuntimeState(browserId);
    // A state can exist without a processor, for example after a failed rendering.
    if (!state || !state->renderingProcessor)
        return;
    const ControllableNode *node = state->renderingProcessor->findNode(nodeId);
    const AnnotationInfo *annotation = node ? node->getAnnotation() : nullptr;
    if (!annotation)
        return;
    hint = annotation->hint;
    help = annotation->help;
    alert = annotation->alert;
}

} // namespace browser
