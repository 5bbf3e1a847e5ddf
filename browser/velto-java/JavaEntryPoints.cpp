// The entry points of libvelto-java.so, the client library of the Java engine: its protocol handler
// renders form pages through the Java engine bridge, its event objects carry the calendar box, and
// the bridge renders and asks the user through this library's controller. No MIME filter is made
// or registered.
#include "browser/frontdoor/ModuleEntryPoints.h"

#include "browser/frontdoor/CsarnetModule.h"
#include "browser/frontdoor/XADDeployment.h"
#include "browser/java/JavaPageController.h"
#include "browser/java/JavaPageRenderer.h"
#include "browser/java/JavaVeltoEventProc.h"
#include "store/log/Log.h"
#include "store/quill/XADParser.h"

namespace browser {

namespace {

// This build runs no engine whose messages would go to the log's companion file: its log is the HTML
// list alone, chosen as the library is loaded, before its first line.
[[maybe_unused]] const bool htmlLogOnly = [] {
    store::Log::keepFiles(store::Log::Files::HTML_ONLY);
    return true;
}();

JavaBrowserController &controller() {
    static JavaBrowserController instance;
    return instance;
}

PageRenderer &renderer() {
    static JavaPageRenderer instance;
    return instance;
}

// The controller the bridge renders through, installed before the first page, and the reader of
// this build's descriptors (quillxml), named before the first deployment.
void installPageController() {
    static JavaPageController pages(controller());
    sarnet::BrowserController::install(&pages);
    javaEngineDescriptors().read = store::quill::readDescriptor;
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
