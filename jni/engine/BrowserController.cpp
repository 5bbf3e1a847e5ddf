// The process's browser controller as installed by the browser integration.
#include "jni/engine/BrowserController.h"

#include "store/base/Exception.h"

namespace sarnet {

namespace {

BrowserController *current = nullptr;

} // namespace

BrowserController &BrowserController::instance() {
    if (!current)
        throw store::Exception(store::Exception::GENERAL, u"No browser controller is installed");
    return *current;
}

void BrowserController::install(BrowserController *controller) {
    current = controller;
}

bool BrowserController::installed() {
    return current != nullptr;
}

} // namespace sarnet
