// The Connector: the engine of one form page, from its rendering to the events of the page.
#include "browser/engine/Connector.h"

#include "browser/common/ConnectorException.h"
#include "browser/common/EngineLock.h"
#include "browser/pages/ConnectorPageServices.h"
#include "platform/ReadOnlyThread.h"
#include "platform/Text.h"
#include "store/deploy/DeployList.h"
#include "store/log/Log.h"
#include "store/net/HttpDate.h"
#include "store/registry/Registry.h"
#include "store/submit/InstanceSubmitManager.h"
#include "store/xmlio/SecureXml.h"
#include "xforms/common/XFormsRuntime.h"

#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

using namespace xercesc;

namespace browser {

namespace {

void log(store::LogLevel level, const std::u16string &text) {
    store::Log &log = store::Log::instance();
    if (log.isEnabled(level))
        log.log(level, text, u"Connector", u"Connector");
}

int32_t engineLogLevel() {
    // No level recorded, or none readable: level 0, the default, writes no engine messages.
    return store::Registry::readLongAt(platform::HKEY_LOCAL_MACHINE, Connector::LOG_KEY,
                                       Connector::ENGINE_LEVEL_VALUE, 0);
}

// An attribute of a meta element: in the element's own namespace first, then without namespace.
std::u16string metaAttribute(DOMElement *meta, const char16_t *name) {
    const XMLCh *value = meta->getAttributeNS(meta->getNamespaceURI(), name);
    if (!value || !*value)
        value = meta->getAttribute(name);
    return value ? std::u16string(value) : std::u16string();
}

} // namespace

Connector::Connector() {
    // The controller is made first so that it outlives a Connector that lives to the process's end:
    // the Connector's reset still reaches the page's runtime state.
    BrowserController::instance();
    store::initializeXml();
    xforms::initializeXFormsRuntime();
    host = std::make_unique<Win32HostPlatformInterface>(hosted, engineLogLevel());
    entityHandler = std::make_unique<EntityErrorHandler>();
    eventBridge = std::make_unique<EventBridge>(host.get());
    liveActions = std::make_unique<ConnectorPageActions>(hosted);
    nodes.setEventHandler(this);
    parser = std::make_unique<XercesDOMParser>();
    parser->setValidationScheme(XercesDOMParser::Val_Never);
    store::secureParser(*parser);
    hosted.parser = parser.get();
    hosted.links = &linkRewriter;
    hosted.actions = liveActions.get();
    hosted.bridge = eventBridge.get();
}

Connector::~Connector() {
    reset();
}

void Connector::render(const std::u16string &pageUrl, const std::u16string &pageApp, store::Stream &out) {
    const auto engine = lockEngine();
    renderPage(pageUrl, pageApp, nullptr, out);
}

void Connector::renderPosted(const std::u16string &pageUrl, const std::u16string &postName,
                             const std::u16string &pageApp, store::Stream &out) {
    const auto engine = lockEngine();
    renderPage(pageUrl, pageApp, &postName, out);
}

void Connector::renderAhead(const std::u16string &pageUrl, const std::u16string &pageApp,
                            store::Stream &out) {
    const auto engine = lockEngine();
    ahead_ = true;
    renderPage(pageUrl, pageApp, nullptr, out);
}

void Connector::showRenderedAhead() {
    log(store::LogLevel::DEBUG5, u"Connector: Showing the page rendered ahead for url: " + hosted.url);
    if (ahead_ && aheadExpires_ && pageEntry)
        applyExpiry(*aheadExpires_, pageEntry.get());
    ahead_ = false;
    aheadExpires_.reset();
}

bool Connector::holdsItsPage() const {
    return runtimeState && BrowserController::instance().getRuntimeState(runtimeStateId) == runtimeState;
}

void Connector::dropUnshownPage() {
    if (holdsItsPage())
        BrowserController::instance().removeBrowser(runtimeStateId);
    runtimeState = hosted.runtimeState = nullptr;
}

void Connector::leavePage() {
    // The previous page may still be shown: its state forgets the nodes that go now, so that a late
    // event of that page finds no node instead of a deleted one.
    if (runtimeState && BrowserController::instance().getRuntimeState(runtimeStateId) == runtimeState) {
        runtimeState->engine = nullptr;
        runtimeState->pendingInstructions.clear();
        if (runtimeState->renderingProcessor)
            runtimeState->renderingProcessor->reset();
    }
    runtimeState = hosted.runtimeState = nullptr;
}

void Connector::reset() {
    leavePage();
    // The nodes point into the engine's page, so they go first.
    nodes.clear();
    processor.reset();
    pageEntry.reset();
    hosted.processor = nullptr;
    hosted.entry = nullptr;
    host->clearResetInstances();
    host->beginPage();
}

void Connector::renderPage(const std::u16string &pageUrl, const std::u16string &pageApp,
                           const std::u16string *posted, store::Stream &out) {
    hosted.url = pageUrl;
    hosted.appName = pageApp;
    hosted.postSource.clear();
    hosted.postName = posted ? *posted : std::u16string();
    hosted.usesPostInstance = hosted.isSavedDocument = hosted.isReturnDocument = false;
    reset();

    std::u16string trying =
        (ahead_ ? u"Connector: Rendering ahead of its opening url: " : u"Connector: Trying to render url: ") +
        hosted.url;
    std::u16string page = hosted.url;
    if (posted) {
        trying += u" - with PostInfo Name " + *posted;
        log(store::LogLevel::DEBUG5, trying);
        takePost(*posted, page);
    }
    linkRewriter.setBaseURL(hosted.url);
    prepareFreshPage(hosted.url);
    if (!posted)
        log(store::LogLevel::DEBUG5, trying);
    DOMDocument *document = createProcessor(page);
    renderDocument(document, out);
}

void Connector::takePost(const std::u16string &postName, std::u16string &page) {
    // A post that cannot be found or read leaves the page as it is, shown without post data.
    try {
        ConnectorPageServices services;
        store::InstanceSubmitManager queue(services);
        std::unique_ptr<store::PostInfo> post(queue.getQueuedPostInfo(postName));
        const std::u16string source = post->getSource();
        const int32_t status = post->getStatusCode();
        if (status == store::PostInfo::SENT_LATER && post->isReturnDoc()) {
            hosted.isReturnDocument = true;
            page = source;
            return;
        }
        hosted.postSource = source;
        hosted.usesPostInstance = true;
        hosted.isSavedDocument = status == store::PostInfo::SAVED;
    } catch (const store::Exception &e) {
        log(store::LogLevel::ERROR, u"Connector: The post " + postName +
                                        u" could not be read, the page is shown without it: " +
                                        e.getMessage());
    } catch (...) {
        log(store::LogLevel::ERROR,
            u"Connector: The post " + postName + u" could not be read, the page is shown without it.");
    }
}

void Connector::prepareFreshPage(const std::u16string &pageUrl) {
    std::unique_ptr<store::DocumentStream> stream;
    bool fresh = false;
    try {
        stream = std::make_unique<store::DocumentStream>(pageUrl);
        fresh = stream->isJustRetrieved();
    } catch (const store::RegistryException &) {
        fresh = false; // no record, or one never marked: not a page just fetched
    }
    if (!fresh)
        return;
    // A page just fetched is rewritten for offline use when it is shown, never ahead of it.
    if (platform::ReadOnlyThread::refuses("a page just fetched"))
        throw ConnectorException(ConnectorException::OPEN_FAILED,
                                 u"A page just fetched is not rendered ahead of its opening: " + pageUrl);
    stream->setJustRetrieved(false);
    // The scan reads the copy just fetched; opening the document stream instead would fetch an
    // expired page once more only to read two attributes.
    std::u16string scannedApp, scannedDoc;
    bool named = false;
    try {
        stream->store::FileStream::open();
        named = pageScanner.scanPage(*stream, scannedApp, scannedDoc);
    } catch (const store::Exception &) {
        named = false; // a copy that cannot be read names no registered application
    }
    stream.reset();
    if (!named || !findRegisteredForm(scannedApp, scannedDoc, pageUrl, true))
        return;
    // The page named a registered application: its resources are recorded with that application,
    // and the application is the one whose downloads complete.
    entityHandler->setLinkRewriter(&linkRewriter);
    linkRewriter.setName(scannedApp);
    linkRewriter.resetMode();
    linkRewriter.rewriteDocument(pageUrl, *parser, *entityHandler);
    ConnectorPageServices services;
    store::DeployList().processDownloads(scannedApp, services);
}

DOMDocument *Connector::createProcessor(const std::u16string &page) {
    pageEntry.reset();
    hosted.entry = nullptr;
    host->captureNextStream();
    // A message the previous page began belongs to that page, not to this page's errors.
    host->flushLog();
    host->clearErrors();
    host->clearParseFailure();
    const auto failed = [this](const std::u16string &message) {
        // The engine's last message may still wait in the host; it is often the reason.
        host->flushLog();
        processor.reset();
        hosted.processor = nullptr;
        host->getCapturedStream();
        return ConnectorException(ConnectorException::PAGE_FAILED, message + host->getErrors());
    };
    try {
        processor = std::make_unique<xforms::XFormsProcessor>(page, host.get());
        hosted.processor = processor.get();
        processor->start();
    } catch (const xforms::XFormsException &e) {
        // A page that is not well-formed: where, as the page's author looks for it.
        const std::u16string place = host->parseFailurePlace();
        throw failed(place.empty() ? e.getMessage() : e.getMessage() + u" (at " + place + u")");
    } catch (...) {
        throw failed(u"Unhandled exception during XFormsProcessor creation/initial parse.");
    }
    pageEntry = host->getCapturedStream();
    hosted.entry = pageEntry.get();
    DOMDocument *document = processor->getDocument();
    // A page rendered ahead changes its cache entry when it is shown.
    if (ahead_)
        aheadExpires_ = expiresOf(document);
    else
        applyExpires(document, pageEntry.get());
    return document;
}

void Connector::applyExpires(DOMDocument *document, store::NamedStream *entry) {
    if (!entry)
        return;
    if (const std::optional<std::u16string> content = expiresOf(document))
        applyExpiry(*content, entry);
}

void Connector::applyExpiry(const std::u16string &content, store::NamedStream *entry) {
    if (!content.empty())
        entry->setTtl(content == u"0" ? 0 : store::cacheTtl(store::parseHttpDate(content)));
}

std::optional<std::u16string> Connector::expiresOf(DOMDocument *document) {
    if (!document)
        return std::nullopt;
    // The XHTML meta elements in document order, else the XHTML 2 ones: one walk down the tree,
    // which (unlike a node list's) never asks a node for its parent, a costly call in this DOM.
    std::vector<DOMElement *> metas, metas2;
    std::vector<DOMNode *> next{document->getDocumentElement()};
    while (!next.empty()) {
        DOMNode *node = next.back();
        next.pop_back();
        if (!node)
            continue;
        if (node->getNextSibling())
            next.push_back(node->getNextSibling());
        if (node->getNodeType() != DOMNode::ELEMENT_NODE)
            continue;
        if (node->getFirstChild())
            next.push_back(node->getFirstChild());
        if (!XMLString::equals(node->getLocalName(), u"meta"))
            continue;
        if (XMLString::equals(node->getNamespaceURI(), u"http://www.w3.org/1999/xhtml"))
            metas.push_back(static_cast<DOMElement *>(node));
        else if (XMLString::equals(node->getNamespaceURI(), u"http://www.w3.org/2002/06/xhtml2"))
            metas2.push_back(static_cast<DOMElement *>(node));
    }
    for (DOMElement *meta : metas.empty() ? metas2 : metas) {
        if (platform::equalsAsciiNoCase(metaAttribute(meta, u"http-equiv"), u"Expires"))
            return metaAttribute(meta, u"content");
    }
    return std::nullopt;
}

void Connector::renderDocument(DOMDocument *document, store::Stream &out) {
    // The page's first messages wait in its runtime state until its event object binds.
    InstructionList initial;
    eventBridge->processInitialChangeInstructions(initial, *processor, processor->getChangeList());
    runtimeState = BrowserController::instance().render(
        document->getDocumentElement(), std::make_unique<ListNodeFactory>(nodes, hosted.url), out);
    hosted.runtimeState = runtimeState;
    runtimeState->pendingInstructions = std::move(initial);
    runtimeState->engine = this;
    runtimeStateId = runtimeState->browserId;
}

void Connector::handleEvent(int32_t browserId, int32_t eventsMask, InstructionList &instructions,
                            ControllableNodeImpl &node) {
    eventBridge->handleEvent(browserId, eventsMask, instructions, node, processor.get());
}

void Connector::handleSelectEvent(int32_t browserId, const SelectValue &value, InstructionList &instructions,
                                  ControllableNodeImpl &node) {
    eventBridge->handleSelectEvent(browserId, value, instructions, node, processor.get());
}

} // namespace browser
