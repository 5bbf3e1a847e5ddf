// The host of the XForms engine for one form page. It owns what a page needs (the engine's host
// platform, the DOM parser and its entity handler, the link rewriter, the page scanner) and the
// state of the page it rendered last; render turns a form page's address into the page the browser
// shows: a freshly fetched page of a registered application is rewritten for offline use and its
// resources downloaded, then a new XFormsProcessor is started on it. The process renders each page
// on a Connector of its own (PageEngines); all of them are used under the engine's lock.
#pragma once

#include "browser/common/PageRenderer.h"
#include "browser/engine/ConnectorPageActions.h"
#include "browser/engine/EventBridge.h"
#include "browser/engine/HostedPage.h"
#include "browser/engine/Win32HostPlatformInterface.h"
#include "browser/live/BrowserController.h"
#include "browser/pages/ConnectorSAXHandler.h"
#include "browser/pages/EntityErrorHandler.h"
#include "browser/pages/LinkRewriter.h"
#include "browser/render/ControllableNode.h"
#include "store/base/Iterator.h"
#include "store/deploy/DocumentStream.h"
#include "xforms/XFormsProcessor.h"

#include <memory>
#include <optional>
#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

namespace browser {

class Connector : public PageRenderer, public NodeEventHandler, public PageEngine {
public:
    // The registry key and value of the engine log level.
    static constexpr const char16_t *LOG_KEY = u"Software\\Tarvex\\Xforms\\Log";
    static constexpr const char16_t *ENGINE_LEVEL_VALUE = u"xfplevel";

    Connector();
    ~Connector() override;
    Connector(const Connector &) = delete;
    Connector &operator=(const Connector &) = delete;

    // Failures are ConnectorExceptions (code 0: the engine could not load or start the page, with
    // the engine errors the host collected; code 2: a document could not be opened) and what link
    // rewriting and downloads throw.
    void render(const std::u16string &url, const std::u16string &appName, store::Stream &out) override;
    // The form at url shown for the queued post postName: its data as the instance, or the document
    // the server returned for it.
    void renderPosted(const std::u16string &url, const std::u16string &postName,
                      const std::u16string &appName, store::Stream &out) override;
    // Renders the page at url for an opening still to come, on a thread that may only read (a
    // platform::ReadOnlyThread lives on it): what showing a page changes in the store (its expiry)
    // waits for showRenderedAhead. Fails as render does.
    void renderAhead(const std::u16string &url, const std::u16string &appName, store::Stream &out);
    // The page rendered ahead is the one the browser shows now. Store failures pass on.
    void showRenderedAhead();
    // Whether the page's runtime state is still the controller's under its browser id.
    bool holdsItsPage() const;
    // A page rendered but never shown: its runtime state goes from the controller.
    void dropUnshownPage();
    // Drops the current page: its processor, cache entry and reset copies.
    void reset();
    // The page shown last forgets this engine (a late event of it finds no engine and no node);
    // the engine itself stays as it is until reset or destroyed.
    void leavePage();

    // The page's expiry meta element ("Expires", any case, in the XHTML or XHTML 2 namespace) applied
    // to its cache entry: "0" expires it at once, a date sets it (a malformed one counts as expired),
    // an empty content changes nothing.
    static void applyExpires(xercesc::DOMDocument *document, store::NamedStream *entry);
    // The content of the page's expiry meta element, or none without one.
    static std::optional<std::u16string> expiresOf(xercesc::DOMDocument *document);
    // An expiry meta element's content applied to the cache entry, as applyExpires does.
    static void applyExpiry(const std::u16string &content, store::NamedStream *entry);

    // Page events of the current page's nodes, handed to the event bridge with the page's processor.
    void handleEvent(int32_t browserId, int32_t eventsMask, InstructionList &instructions,
                     ControllableNodeImpl &node) override;
    void handleSelectEvent(int32_t browserId, const SelectValue &value, InstructionList &instructions,
                           ControllableNodeImpl &node) override;

    // Events of the rendered page in progress (one may wait on the network meanwhile).
    void eventBegins() override { ++runningEvents; }
    void eventEnds() override { --runningEvents; }
    bool isRunningEvents() const { return runningEvents > 0; }

    Win32HostPlatformInterface &getHost() { return *host; }
    // What the host knows of the current page, as this Connector keeps it.
    HostedPage &getHostedPage() { return hosted; }
    EventBridge &getEventBridge() { return *eventBridge; }
    RuntimeState *getRuntimeState() { return runtimeState; }
    xercesc::XercesDOMParser &getParser() { return *parser; }
    LinkRewriter &getLinkRewriter() { return linkRewriter; }
    // The current page's cache entry, or none before the first page.
    store::NamedStream *getPageEntry() { return pageEntry.get(); }
    // The current page's processor, or none.
    xforms::XFormsProcessor *getProcessor() { return processor.get(); }
    std::u16string getAppName() const { return hosted.appName; }
    std::u16string getUrl() const { return hosted.url; }
    std::u16string getPostSource() const { return hosted.postSource; }
    // The queued post whose data or answer the page shows (renderPosted), else empty.
    std::u16string getPostName() const { return hosted.postName; }
    bool usesPostInstance() const { return hosted.usesPostInstance; }
    bool isSavedDocument() const { return hosted.isSavedDocument; }
    bool isReturnDocument() const { return hosted.isReturnDocument; }
    void clearReturnDocument() { hosted.isReturnDocument = false; }

private:
    void renderPage(const std::u16string &url, const std::u16string &appName, const std::u16string *postName,
                    store::Stream &out);
    void takePost(const std::u16string &postName, std::u16string &page);
    // A page just fetched that names a registered form: its links rewritten, its resources downloaded.
    void prepareFreshPage(const std::u16string &url);
    xercesc::DOMDocument *createProcessor(const std::u16string &url);
    // The rendering step: the page the engine made, written into out as the browser receives it.
    void renderDocument(xercesc::DOMDocument *document, store::Stream &out);

    // What the host knows of the current page; declared first, since the host reads it to its end.
    HostedPage hosted;
    LinkRewriter linkRewriter;
    ConnectorSAXHandler pageScanner;
    std::unique_ptr<Win32HostPlatformInterface> host;
    std::unique_ptr<EntityErrorHandler> entityHandler;
    std::unique_ptr<EventBridge> eventBridge;
    // The live page's answers to the host's questions and navigations.
    std::unique_ptr<ConnectorPageActions> liveActions;
    std::unique_ptr<xercesc::XercesDOMParser> parser;
    // Declared after parser and host: the processor's document goes first.
    std::unique_ptr<xforms::XFormsProcessor> processor;
    // The controllable nodes of the current page's controls, and the page's runtime state once
    // rendered.
    ControllableNodeList nodes;
    RuntimeState *runtimeState = nullptr;
    int32_t runtimeStateId = 0;
    int32_t runningEvents = 0;
    std::unique_ptr<store::NamedStream> pageEntry;

    // Rendered ahead of its opening and not shown yet, with the expiry its page sets when shown.
    bool ahead_ = false;
    std::optional<std::u16string> aheadExpires_;
};

} // namespace browser
