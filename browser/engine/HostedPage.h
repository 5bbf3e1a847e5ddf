// What the engine's host needs to know of the form page it serves: the page's address and
// application, the queued post it shows, and the parts of the page the host works with. The page's
// Connector owns the record and keeps it up to date; the host and the live page's actions read it.
#pragma once

#include <string>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

namespace store {
class NamedStream;
}
namespace xforms {
class XFormsProcessor;
}

namespace browser {

class LinkRewriter;
class EventBridge;
class PageActions;
struct RuntimeState;

struct HostedPage {
    // The address the browser opened, and the deployed application it belongs to (empty: none).
    std::u16string url;
    std::u16string appName;
    // The queued post whose data or answer the page shows, else empty.
    std::u16string postName;
    // The post's data, the page's instance when usesPostInstance is set.
    std::u16string postSource;
    bool usesPostInstance = false;
    // The post is a saved document (state 8).
    bool isSavedDocument = false;
    // The page is the document a server returned for the post: the next entity the host opens is
    // that document, under its store name. The host clears it once it opened it.
    bool isReturnDocument = false;

    // The page's engine (none before the page starts or after it failed to) and its cache entry
    // (none before the first page).
    xforms::XFormsProcessor *processor = nullptr;
    store::NamedStream *entry = nullptr;
    // The parser instances are read with, and the page's link rewriter, which resolves addresses: set
    // before the host parses or resolves anything.
    xercesc::XercesDOMParser *parser = nullptr;
    LinkRewriter *links = nullptr;
    // The page's answers to questions and navigations while it is live (none: none are asked).
    PageActions *actions = nullptr;
    // The live page's actions: the event bridge that takes navigations, and the page's runtime state
    // once rendered, where questions and notices are shown.
    EventBridge *bridge = nullptr;
    RuntimeState *runtimeState = nullptr;
};

} // namespace browser
