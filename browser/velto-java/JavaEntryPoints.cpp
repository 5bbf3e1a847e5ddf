// The entry points of libvelto-java.so, the client library of the Java engine: its protocol handler
// renders form pages through the Java engine bridge, its event objects carry the calendar box, and
// the bridge renders and asks the user through this library's controller. No MIME filter is made
// or registered.
#include "browser/frontdoor/ModuleEntryPoints.h"

#include "browser/frontdoor/CsarnetModule.h"
#include "browser/java/JavaPageController.h"
#include "browser/java/JavaPageRenderer.h"
#include "browser/java/JavaVeltoEventProc.h"

namespace browser {

namespace {

JavaBrowserController &controller() {
    static JavaBrowserController instance;
    return instance;
}

PageRenderer &renderer() {
    static JavaPageRenderer instance;
    return instance;
}

// The controller the bridge renders through, installed before the first page.
void installPageController() {
    static JavaPageController pages(controller());
    sarnet::BrowserController::install(&pages);
}

} // namespace

const platform::com::Module &entryModule() {
    static const platform::com::Module instance = [] {
        installPageController();
        return CsarnetModule::makeWithoutFilters(
            modulePath(), renderer, [](com::IUnknown *outer, const com::Guid &iid, void **object) {
                return com::createObject<CJavaVeltoEventProc>(outer, iid, object, controller());
            });
    }();
    return instance;
}

} // namespace browser
