// The engine's host in the client library: logging, entities, instances and global variables.
#include "browser/engine/Win32HostPlatformInterface.h"

#include "browser/common/ConnectorException.h"
#include "browser/common/ProtoFilter.h"
#include "browser/pages/ConnectorPageServices.h"
#include "browser/pages/ConnectorSAXHandler.h"
#include "browser/pages/EntityErrorHandler.h"
#include "browser/pages/LinkRewriter.h"
#include "platform/ReadOnlyThread.h"
#include "platform/Text.h"
#include "store/base/Clock.h"
#include "store/log/Log.h"
#include "store/net/KovaController.h"
#include "store/net/NetworkStatus.h"
#include "store/net/xurl.h"
#include "store/pages/LocalPages.h"
#include "store/registry/InstallPath.h"
#include "store/xmlio/PrettyXml.h"
#include "store/xmlio/SecureXml.h"
#include "xforms/XFormsProcessor.h"
#include "xforms/actions/XFECoreActions.h"
#include "xforms/common/XFEType.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFE.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/model/XFEModel.h"
#include "xforms/model/XXPathEvaluator.h"

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/XMLString.hpp>

#include <set>
#include <vector>

using namespace xercesc;
using xforms::HostPlatformException;

namespace browser {

namespace {

// A null pointer becomes an empty string, so results of DOM and SAX getters can be passed in
// unchecked, and callers treat a missing value and an empty one alike.
std::u16string text(const XMLCh *value) {
    return value ? std::u16string(value) : std::u16string();
}

std::u16string describeParseFailure(const SAXParseException &e) {
    return u"Received parse warning \"" + text(e.getMessage()) + u"\" at line, column (" +
           xforms::toWide(static_cast<long long>(e.getLineNumber())) + u", " +
           xforms::toWide(static_cast<long long>(e.getColumnNumber())) + u") on resource " +
           text(e.getSystemId());
}

// value as an XPath 1.0 string literal. XPath has no escapes inside a literal, so a value holding
// both quote characters is joined from pieces with concat().
std::u16string xpathLiteral(const std::u16string &value) {
    // An empty value ends here too and becomes '', which is a valid literal.
    if (value.find(u'\'') == std::u16string::npos)
        return u"'" + value + u"'";
    if (value.find(u'"') == std::u16string::npos)
        return u"\"" + value + u"\"";
    // Reached only when value holds both quote characters. For a'b"c the loop finds the apostrophe
    // at 1, adds 'a' and then "'", goes on at 2, finds no further apostrophe and adds 'b"c'. The
    // result is concat('a', "'", 'b"c'). At least two pieces come out, as concat() requires.
    std::u16string out = u"concat(";
    size_t start = 0;
    for (;;) {
        const size_t quote = value.find(u'\'', start);
        // When an apostrophe stands right at start, the piece before it is empty and is left out.
        // In the last round quote is npos, and substr cuts the oversized length down to the rest
        // of the value.
        if (quote != start)
            out += u"'" + value.substr(start, quote - start) + u"', ";
        if (quote == std::u16string::npos)
            break;
        out += u"\"'\", ";
        start = quote + 1;
        // A value ending in an apostrophe stops here; another round would add an empty piece.
        if (start == value.size())
            break;
    }
    // Each piece was written with a comma and a space after it, so the last two characters go
    // before the closing bracket.
    out.erase(out.size() - 2);
    return out + u")";
}

// Every node of the subtree at node, node included, without recursion (documents may be deep).
void addSubtree(DOMNode *node, std::set<DOMNode *> &keep) {
    // An explicit stack of nodes still to visit takes the place of recursion. Attributes are not
    // children and so are not added; they stay with their element because prune() walks children
    // only.
    std::vector<DOMNode *> todo{node};
    while (!todo.empty()) {
        DOMNode *n = todo.back();
        todo.pop_back();
        keep.insert(n);
        for (DOMNode *child = n->getFirstChild(); child; child = child->getNextSibling())
            todo.push_back(child);
    }
}

// In the DOM an attribute has no parent node. Its owner element is returned instead, so a walk
// upwards from a selected attribute reaches the elements around it.
DOMNode *parentOf(DOMNode *node) {
    if (node->getNodeType() == DOMNode::ATTRIBUTE_NODE)
        return static_cast<DOMAttr *>(node)->getOwnerElement();
    return node->getParentNode();
}

// Removes from document every node that is not kept; the children of a kept node are examined in
// the order they had before any removal.
void prune(DOMDocument *document, const std::set<DOMNode *> &keep) {
    // The document node is the starting point and is not itself looked up in keep. Below it, a
    // node that is not kept goes with everything under it, so keep must hold the ancestors of each
    // node that is to survive.
    std::vector<DOMNode *> todo{document};
    while (!todo.empty()) {
        DOMNode *node = todo.back();
        todo.pop_back();
        // The children are listed first because removing a child clears its sibling link, which
        // would end a direct walk early.
        std::vector<DOMNode *> children;
        for (DOMNode *child = node->getFirstChild(); child; child = child->getNextSibling())
            children.push_back(child);
        for (DOMNode *child : children) {
            if (keep.count(child)) {
                todo.push_back(child);
            } else {
                node->removeChild(child);
                // removeChild() only detaches the node; release() gives its memory back to the
                // document.
                child->release();
            }
        }
    }
}

} // namespace

// The level goes to the base class and also into engineLevel, the limit that write() and kept()
// compare message levels with.
Win32HostPlatformInterface::Win32HostPlatformInterface(HostedPage &page, int32_t level, store::Log &log)
    : HostPlatformInterface(level), hosted(page), engineLevel(level), engineLog(log) {}

Win32HostPlatformInterface::~Win32HostPlatformInterface() = default;

// Logging ------------------------------------------------------------------------------------------

void Win32HostPlatformInterface::processLog(store::LogLevel level, const std::u16string &message,
                                            const std::u16string &module) {
    // Messages of this host go to the log under the fixed component name and are measured against
    // the log's own level. Messages of the engine go through write() and are measured against
    // engineLevel.
    if (engineLog.isEnabled(level))
        engineLog.log(level, message, u"Connector", module);
}

void Win32HostPlatformInterface::write(const std::u16string &source, const std::u16string &message,
                                       xforms::LogLevel level) {
    // The companion file records the engine's own level number.
    const int32_t number = static_cast<int32_t>(level);
    // A lower number is more severe, so a message passes when its number is at most engineLevel. A
    // negative number is raised to 0 first, because the cast to an unsigned type would turn -1
    // into 4294967295.
    if (number <= engineLevel)
        engineLog.writeXml(store::LogLevel{static_cast<uint32_t>(number < 0 ? 0 : number)}, message, u"xfp",
                           source);
}

void Win32HostPlatformInterface::collectError(const std::u16string &source, const std::u16string &message,
                                              xforms::LogLevel level) {
    // Errors and warnings are gathered whatever engineLevel is, so errorText may hold messages
    // that the log file lacks.
    if (level == xforms::LogLevel::ERROR || level == xforms::LogLevel::WARNING)
        errorText += u" -- " + source + u":" + message;
}

// True when a message has a use at all: errors and warnings for errorText, the others only if
// write() would let them through. A warning can therefore be kept here and still be turned away by
// write().
bool Win32HostPlatformInterface::kept(xforms::LogLevel level) const {
    return level == xforms::LogLevel::ERROR || level == xforms::LogLevel::WARNING ||
           static_cast<int32_t>(level) <= engineLevel;
}

// Finishes a message begun with beginPending(). Its text is streamed in by the caller after that
// method has returned, so it can be collected and written only at the next logging call or at
// flushLog().
void Win32HostPlatformInterface::flushPendingLog() {
    if (!pending)
        return;
    pending = false;
    // A message begun but left empty is dropped. No call to kept() is needed, since collectError()
    // and write() each test the level themselves.
    if (!pendingMessage.empty()) {
        collectError(pendingSource, pendingMessage.str(), pendingLevel);
        write(pendingSource, pendingMessage.str(), pendingLevel);
    }
    pendingMessage.clear();
}

xforms::WideStringStream &Win32HostPlatformInterface::beginPending(const std::u16string &source,
                                                                   xforms::LogLevel level) {
    // One stream serves all messages built this way, so the previous one must be written out
    // before its text, source and level are overwritten. The returned reference is meant to be
    // filled before the next logging call, which flushes and clears it.
    flushPendingLog();
    pendingSource = source;
    pendingLevel = level;
    pending = true;
    pendingMessage.clear();
    return pendingMessage;
}

void Win32HostPlatformInterface::logMessage(const std::u16string &source, const std::u16string &message,
                                            xforms::LogLevel level) {
    // The flush comes before the level test: a pending message is older than this one and must be
    // written first, even when this one is dropped.
    flushPendingLog();
    if (!kept(level))
        return;
    collectError(source, message, level);
    write(source, message, level);
}

void Win32HostPlatformInterface::logStream(const char16_t *source, xforms::WideStringStream &message,
                                           xforms::LogLevel level) {
    flushPendingLog();
    // An empty stream leaves no entry, but the pending message before it has already been flushed.
    if (message.empty() || !kept(level))
        return;
    collectError(text(source), message.str(), level);
    write(text(source), message.str(), level);
}

void Win32HostPlatformInterface::log(const char16_t *source, const char16_t *message,
                                     xforms::LogLevel level) {
    // The engine logs at every step of an event's dispatch: a message neither collected nor written
    // is not made into strings.
    if (!kept(level)) {
        // The discarded message still ends the pending one, just as a logged message would.
        flushPendingLog();
        return;
    }
    logMessage(text(source), text(message), level);
}

xforms::WideStringStream &Win32HostPlatformInterface::beginLogMessage(const std::u16string &source, int32_t,
                                                                      xforms::LogLevel level) {
    // The level is not tested here; a message that is too detailed is still built and is dropped
    // when it is flushed.
    return beginPending(source, level);
}

xforms::WideStringStream &Win32HostPlatformInterface::beginLog(const char16_t *source, int32_t,
                                                               xforms::LogLevel level) {
    return beginPending(text(source), level);
}

// Unlike logMessage(), this only writes: an error logged this way does not reach errorText.
void Win32HostPlatformInterface::logString(const char16_t *source, const std::u16string &message,
                                           xforms::LogLevel level) {
    flushPendingLog();
    write(text(source), message, level);
}

void Win32HostPlatformInterface::flushLog() {
    flushPendingLog();
}

// Logs at error level and then throws through refuse(), so it does not return. Callers rely on
// this and use a pointer straight after the check that called fail(). Where a failure is already
// logged, or should be logged at another level, refuse() is called directly.
void Win32HostPlatformInterface::fail(const std::u16string &message, const std::u16string &module) {
    processLog(store::LogLevel::ERROR, message, module);
    refuse(message, module);
}

void Win32HostPlatformInterface::refuse(const std::u16string &message, const std::u16string &module) {
    // The engine reports a host failure by its own event name alone; collected here, the failure's
    // text reaches the error page too.
    errorText += u" -- " + module + u":" + message;
    throw HostPlatformException(message);
}

// Files, texts, submissions ------------------------------------------------------------------------

std::u16string Win32HostPlatformInterface::saveToFile(const std::u16string &) {
    return std::u16string();
}

std::u16string Win32HostPlatformInterface::readText(const char16_t *) {
    return std::u16string();
}

// Called at the start of submit(), loadDocument() and saveDocument(), before they change anything.
// It throws directly instead of through refuse(), so nothing is added to errorText.
void Win32HostPlatformInterface::refuseAhead(const std::u16string &what, const std::u16string &module) {
    if (platform::ReadOnlyThread::refuses(platform::toUtf8(what), true))
        throw HostPlatformException(what + u" is not made by a page rendered ahead of its opening (" +
                                    module + u")");
}

// The order matters: a page rendered ahead gets its own actions even if real ones are attached,
// then an object set on this host comes before the one of the hosted page. The last choice is a
// fallback member, so callers receive a usable object without a null check.
PageActions &Win32HostPlatformInterface::getPageActions() {
    if (platform::ReadOnlyThread::refuses("an action on the page", true))
        return aheadActions;
    if (pageActions)
        return *pageActions;
    return hosted.actions ? *hosted.actions : unattachedActions;
}

void Win32HostPlatformInterface::submitReplaceNone(DOMElement *, DOMNode *) {}

// The result is not looked at here because submit() throws on failure. It returns with an empty
// address when the post was queued or cancelled offline and there is no next document to show.
void Win32HostPlatformInterface::submitReplaceAll(DOMElement *submission, DOMNode *node) {
    store::PostResult result;
    std::u16string address;
    submit(submission, node, true, result, address);
    // An empty address would drop the page's changes for nothing: the page stays.
    if (!address.empty())
        getPageActions().setPendingNavigation(address);
}

void Win32HostPlatformInterface::submitReplaceInstance(DOMElement *, DOMNode *) {}

namespace {

bool equalsNoCase(const std::u16string &a, const char16_t *b) {
    return XMLString::compareIString(a.c_str(), b) == 0;
}

// A missing attribute gives an empty string, so callers cannot tell it from one written with an
// empty value.
std::u16string clientAttribute(DOMElement *element, const char16_t *name) {
    return text(element->getAttributeNS(xforms::CLIENT_NAMESPACE, name));
}

// These texts are stored in the post next to its status code by setState(). The cancel text is
// used when the user declines a retry and also when the page's offline policy drops the post.
const char16_t *const IN_SUBMISSION = u"Current post is in the middle of being submitted or modified.";
const char16_t *const CANCELLED =
    u"User cancel request has been received for current post due to submission failure.";
const char16_t *const SAVED = u"Post is saved until edited or submitted by user.";

// The admin program's post lists are read again; a missing or silent admin program changes nothing.
void notifyAdmin(int64_t kind) {
    // Only the controller's own exception is swallowed; any other passes to the caller.
    try {
        store::KovaController().notify(kind);
    } catch (const store::KovaControllerException &) {
        // Not running or not answering: it reads the lists afresh when it starts, so nothing is lost.
    }
}

// A post of the queue handed out by the submit queue or a result, deleted with its scope. The
// queue's own failures become registry failures.
std::unique_ptr<store::PostInfo> queuedPost(store::InstanceSubmitManager &queue, const std::u16string &name) {
    try {
        return std::unique_ptr<store::PostInfo>(queue.getQueuedPostInfo(name));
    } catch (const store::InstanceSubmitManagerException &e) {
        throw store::RegistryException(e.getCode(), e.getMessage());
    }
}

// Null covers both a result without a post and a post that could not be fetched, so callers must
// test the pointer before using it.
std::unique_ptr<store::PostInfo> resultPost(const store::PostResult &result) {
    if (!result.hasPostInfo())
        return nullptr;
    try {
        return std::unique_ptr<store::PostInfo>(result.getPostInfo());
    } catch (const store::PostResultException &) {
        return nullptr; // the result holds no post
    }
}

// Code and text describe one state and are changed together, so that a post does not carry the
// text of an earlier state.
void setState(store::PostInfo &post, int32_t code, const std::u16string &message) {
    post.setStatusCode(code);
    post.setStatusMsg(message);
}

} // namespace

// Gives null when there is no processor, no document or no instance element; callers then skip the
// work that needs an instance. "First" means document order.
DOMElement *Win32HostPlatformInterface::firstPageInstance() {
    xforms::XFormsProcessor *processor = hosted.processor;
    DOMDocument *page = processor ? processor->getDocument() : nullptr;
    DOMNodeList *instances =
        page ? page->getElementsByTagNameNS(xforms::XFORMS_NAMESPACE, u"instance") : nullptr;
    return instances && instances->getLength() > 0 ? static_cast<DOMElement *>(instances->item(0)) : nullptr;
}

// Serializes the node and parses the text again, which gives a document of its own holding just
// the submitted part. The returned parser owns that document, so it must outlive each use of it.
// On failure this throws and does not return null.
std::unique_ptr<XercesDOMParser> Win32HostPlatformInterface::dataOf(const DOMNode *node,
                                                                    const std::u16string &module) {
    XMLCh *serialized = serializeSubmission(node);
    if (!serialized)
        fail(u"The instance data could not be serialized.", module);
    // The parser reads bytes, so the wide text is converted to UTF-8 first. The serialized buffer
    // can then be released, because bytes is a separate copy.
    const std::string bytes = platform::toUtf8(serialized);
    XMLString::release(&serialized);
    auto parser = std::make_unique<XercesDOMParser>();
    parser->setDoNamespaces(true);
    store::secureParser(*parser);
    // The input source does not take over the buffer, so bytes has to stay alive and unchanged
    // until the parse is done.
    MemBufInputSource source(reinterpret_cast<const XMLByte *>(bytes.data()), bytes.size(), u"data");
    // A declaration inside the text may name another encoding than the one just produced. The
    // encoding set here takes precedence over it.
    source.setEncoding(u"UTF-8");
    try {
        parser->parse(source);
    } catch (...) {
        fail(u"The instance data could not be serialized.", module);
    }
    // A parse can also end without an exception and leave no root element; that counts as the same
    // failure.
    if (!parser->getDocument() || !parser->getDocument()->getDocumentElement())
        fail(u"The instance data could not be serialized.", module);
    return parser;
}

// Sends or queues the data and puts the address to show next in out. Failures end in an exception.
// A normal return with out still empty means there is nothing to navigate to, as with a post
// queued offline that has no next document.
void Win32HostPlatformInterface::submit(DOMElement *submission, DOMNode *node, bool returnDocument,
                                        store::PostResult &result, std::u16string &out) {
    const char16_t *MODULE = u"submit";
    refuseAhead(u"a submission", MODULE);
    // Any other value, or none, leaves NONE: a post made offline then simply stays in the queue.
    enum class Policy { NONE, DISABLE, IGNORE } policy = Policy::NONE;
    const std::u16string offline = clientAttribute(submission, u"offlinePost");
    if (equalsNoCase(offline, u"disable"))
        policy = Policy::DISABLE;
    else if (equalsNoCase(offline, u"ignore"))
        policy = Policy::IGNORE;

    xforms::XFEModel *model = nullptr;
    const std::u16string parameters = clientAttribute(submission, u"parameters");
    // The variables are taken before anything is sent, while the instance still holds what the
    // user entered, so the next page can refer to them. The model found on the way is used again
    // for the ref attribute below.
    if (!parameters.empty()) {
        if (DOMElement *instance = firstPageInstance()) {
            processGlobalVars(instance, parameters);
            if (auto *e = static_cast<xforms::XFEInstance *>(
                    xforms::XFE::fromNode(instance, xforms::TYPE_INSTANCE)))
                model = e->getModel();
        }
    }
    // The post is filed under the application the page names; a page fetched over the network is
    // otherwise known only by its address.
    std::u16string appName;
    if (DOMElement *root = pageRoot())
        appName = clientAttribute(root, u"appname");
    // The name from the page's root element wins; the hosted page's own name is used only when the
    // attribute is missing or empty.
    if (appName.empty())
        appName = hosted.appName;
    std::u16string postAddress;
    hosted.links->resolveURL(text(submission->getAttribute(u"action")), false, postAddress);
    const std::u16string nextDocument = clientAttribute(submission, u"nextdocument");

    // A get submission carries no instance data. It becomes a plain load of the address, the queue
    // is not touched and result stays as the caller passed it.
    if (equalsNoCase(text(submission->getAttribute(u"method")), u"get")) {
        executeLoadDocument(nextDocument, postAddress, out);
        return;
    }

    // A ref replaces the node handed in by the engine with the one it selects from the page's
    // first instance. Without it the engine's node is sent.
    const std::u16string ref = text(submission->getAttribute(u"ref"));
    if (!ref.empty()) {
        processLog(
            store::LogLevel::DEBUG5,
            u"This submission has a ref, trying to run the value of the ref attribute against the instance",
            MODULE);
        DOMElement *instance = firstPageInstance();
        auto *element =
            instance
                ? static_cast<xforms::XFEInstance *>(xforms::XFE::fromNode(instance, xforms::TYPE_INSTANCE))
                : nullptr;
        // The model is still unset when the submission has no parameters attribute, because only
        // that branch looked it up.
        if (!model && element)
            model = element->getModel();
        std::vector<DOMNode *> nodes;
        const std::u16string failed = u"The xpath expression: " + ref + u"failed.";
        try {
            // A missing model is thrown inside the try block so that it takes the same path as a
            // failing expression: logged, then refused with the same text.
            if (!model)
                throw HostPlatformException(failed);
            auto selected = model->evaluateXPath(element, ref, nullptr);
            if (selected)
                nodes = selected->getNodes();
        } catch (...) {
            processLog(store::LogLevel::DEBUG1, failed, MODULE);
            refuse(failed, MODULE);
        }
        if (nodes.empty()) {
            const std::u16string empty =
                u"The nodeset returned from the xpath evaluation of the ref attribute is of 0 size";
            processLog(store::LogLevel::DEBUG1, empty, MODULE);
            refuse(empty, MODULE);
        }
        // Only the first selected node is sent. If ref selects three elements, the second and
        // third are not part of the post.
        node = nodes.front();
    }

    // The parser in data owns the document that the queue calls below receive, so it is kept until
    // the end of the method.
    std::unique_ptr<XercesDOMParser> data = dataOf(node, MODULE);
    ConnectorPageServices services;
    store::InstanceSubmitManager queue(services);
    std::u16string single;
    // There are three ways to send: update the queued post that this page shows, reuse the post
    // already queued for the same page if the submission allows a single entry, or make a new one.
    // The queue is searched only in the second case, and single is filled only when a record
    // matches.
    try {
        if (hosted.usesPostInstance && !hosted.postName.empty()) {
            // The page shows a queued post: that post takes the data and is sent again.
            std::unique_ptr<store::PostInfo> post = queuedPost(queue, hosted.postName);
            post->saveInstanceData(data.get());
            post->setPostUrl(postAddress);
            queue.submitQueuedPost(*post, result, true);
        } else if (equalsNoCase(clientAttribute(submission, u"postqueue-entries"), u"single") &&
                   findNameByValue(queue, u"docUrl", hosted.url, single)) {
            std::unique_ptr<store::PostInfo> post = queuedPost(queue, single);
            post->saveInstanceData(data.get());
            queue.submitQueuedPost(*post, result, true);
        } else {
            queue.submitNewPost(appName, hosted.url, postAddress, returnDocument, data.get(), result);
        }
    } catch (const store::Exception &e) {
        // A failure of the store is turned into an ordinary failed result. Its status is neither
        // the transport nor the offline one, so it ends in the general error at the bottom of this
        // method.
        processLog(store::LogLevel::ERROR, e.getMessage(), MODULE);
        result.clear();
        result.setSuccess(false);
        result.setStatus(store::PostResult::REGISTRY_FAILED);
    }

    std::unique_ptr<store::PostInfo> post = resultPost(result);
    if (result.isSuccess() && post) {
        // The post's state is remembered because it is overwritten while the answer is being
        // stored. If it cannot be read, the values restored later are 0 and an empty text.
        int32_t code = 0;
        std::u16string message;
        try {
            code = post->getStatusCode();
            message = post->getStatusMsg();
        } catch (const store::Exception &e) {
            processLog(store::LogLevel::ERROR,
                       u"The state of the post could not be read before caching the answer: " +
                           e.getMessage(),
                       MODULE);
        }
        // The post counts as in progress until the answer is in the store; both the success path
        // and the failure path below put the earlier state back.
        setState(*post, store::PostInfo::IN_PROGRESS, IN_SUBMISSION);
        store::xurl answer(postAddress);
        // The answer lives in the client's own space: plf for http, plfs for https.
        answer.replaceScheme(store::xurl::CACHE);
        try {
            cacheAnswer(result, answer);
        } catch (const store::Exception &e) {
            // The state must be restored before fail(), which throws; otherwise the post would
            // stay marked as in progress.
            setState(*post, code, message);
            fail(u"The answer of the server could not be stored: " + e.getMessage(), MODULE);
        }
        out = answer;
        setState(*post, code, message);
        // The notice is sent after the state has been restored, so the lists read again show the
        // final state of the post.
        notifyAdmin(store::REFRESH_SUBMITTED);
        return;
    }
    const int32_t status = result.getStatus();
    if (status == store::PostResult::TRANSPORT_FAILED && post) {
        // The post is in the queue already. Yes leaves it there for a later attempt; no marks it
        // as cancelled.
        const bool keep = getPageActions().confirmMessage(
            u"Posting the document failed.  Do you want to save this post to retry later?");
        if (!keep)
            setState(*post, store::PostInfo::CANCELLED, CANCELLED);
        // Without an HTTP status no server answered: the connection itself failed.
        const bool answered = result.getCode() >= 100;
        const std::u16string failure =
            answered ? u"The server returned a " + xforms::toWide(static_cast<long long>(result.getCode())) +
                           u" error code"
            : keep ? u"The server could not be reached. The post is kept and will be sent again later."
                   : u"The server could not be reached.";
        processLog(store::LogLevel::ERROR, failure, MODULE);
        // The error page is set before refuse(), because that call throws.
        showErrorPage(answered ? u"HTTP Error" : u"Connection Error", failure);
        refuse(failure, MODULE);
    }
    if (status == store::PostResult::OFFLINE && post) {
        // With the disable policy the user is told, the post is cancelled and the method returns
        // normally. As out is empty, the page stays open with its data.
        if (policy == Policy::DISABLE) {
            getPageActions().alert(u"The application will not allow this post to be submitted offline.");
            setState(*post, store::PostInfo::CANCELLED, CANCELLED);
            notifyAdmin(store::REFRESH_SUBMITTED);
            return;
        }
        // The ignore policy also cancels the post, but without a message, and still goes on to the
        // next document.
        if (policy == Policy::IGNORE)
            setState(*post, store::PostInfo::CANCELLED, CANCELLED);
        // The admin program lists the queued post whether or not a page of the application is
        // shown in the answer's place.
        notifyAdmin(store::REFRESH_SUBMITTED);
        if (!nextDocument.empty()) {
            // The lookup writes to a local string, so a failed search leaves out empty and the
            // page is not left.
            std::u16string found;
            if (getNextDocURL(nextDocument, found)) {
                out = found;
                return;
            }
            processLog(store::LogLevel::DEBUG5, u"Couldn't find cached file associated.", MODULE);
        }
        return;
    }
    // Whatever is left ends here: a store failure, an unexpected status, or a result without the
    // post that the branches above need.
    const std::u16string failure = u"There was an error during instance posting.";
    processLog(store::LogLevel::ERROR, failure, MODULE);
    showErrorPage(u"Unknown Error", failure);
    refuse(failure, MODULE);
}

// Stores the server's answer under the given address so that the page can be opened from there.
// The first function copies the bytes, the second sets the properties of the entry.
void Win32HostPlatformInterface::cacheAnswer(const store::PostResult &result, const std::u16string &address) {
    store::Stream *response = result.getResponseStream();
    // An answer without a content type is stored as a form.
    const std::u16string type =
        result.getContentType().empty() ? std::u16string(store::FORM_MIME_TYPE) : result.getContentType();
    store::NamedStream entry(address);
    entry.replaceDocument(
        [&](store::FileStream &file) {
            // Without a response stream nothing is copied; the properties of the entry are still
            // set by the second function.
            if (!response)
                return;
            response->open();
            // Whatever has been read from the stream before, the copy starts at its first byte.
            response->rewind();
            char buffer[512];
            for (;;) {
                // count goes in as the room in the buffer and comes back as the number of bytes
                // read, so it must be set anew in each round. With full reads, 1200 bytes arrive
                // as 512, 512 and 176, and the next read gives 0 and ends the loop.
                uint32_t count = sizeof buffer;
                response->read(buffer, count);
                if (count == 0)
                    break;
                file.writeFully(buffer, count);
            }
            response->close();
        },
        [&](bool) {
            entry.setContentType(type);
            // 1000000 seconds from now is about eleven and a half days.
            entry.setTtl(store::Clock::current().seconds() + 1000000);
            entry.setDocType(store::FileMapping::ONE_TIME);
            entry.setRetrieved(true);
            entry.setJustRetrieved(true);
        });
}

void Win32HostPlatformInterface::showErrorPage(const std::u16string &subject, const std::u16string &message) {
    // The page is only noted for later navigation. This call returns, and the caller can still
    // throw its own error.
    getPageActions().setPendingNavigation(ProtoFilter::errorPageUrl(subject, message));
}

// Finds the address that a load leads to and returns it in out; the navigation itself is left to
// the caller.
void Win32HostPlatformInterface::executeLoadDocument(const std::u16string &nextDocument,
                                                     const std::u16string &address, std::u16string &out) {
    const char16_t *MODULE = u"executeLoadDocument";
    // nextdocument counts only while offline. Online, or when it is empty, the address is loaded
    // instead. Offline with a name that cannot be found is an error, with no second try at the
    // address.
    if (!nextDocument.empty() && !store::NetworkStatus().isOnline()) {
        if (getNextDocURL(nextDocument, out))
            return;
        const std::u16string failure = u"Couldn't find cached file associated with App/Form: \"" +
                                       nextDocument + u"\" for offline document navigation.";
        processLog(store::LogLevel::DEBUG1, failure, MODULE);
        refuse(failure, MODULE);
    }
    processLog(store::LogLevel::DEBUG3, u"Trying to load uri: " + address, MODULE);
    // Addresses of post data are handed on as they are, without being opened here.
    const int type = store::xurl(address).getType();
    if (type == store::xurl::POSTDATA || type == store::xurl::POSTDATA_SECURE) {
        out = address;
        return;
    }
    // Opening the document here brings up a failure while the current page is still shown, and
    // gives the name of its entry for the navigation.
    std::unique_ptr<store::DocumentStream> stream = openDocumentStream(address, MODULE);
    try {
        // A permanent document keeps its lifetime and is not marked. The mark has to be set after
        // openDocumentStream(), which clears it on each opening; the later opening for the page
        // itself will clear it again.
        if (stream->getDocType() != store::FileMapping::PERMANENT) {
            stream->setTtl(store::Clock::current().seconds() + 1000000);
            stream->setOneTimeRead(true);
        }
        // The entry's own name is returned, which need not equal the address asked for.
        out = stream->getEntryName();
    } catch (const store::Exception &e) {
        fail(e.getMessage(), MODULE);
    }
    stream->close();
}

// Expects application/form, split at the first slash: "orders/new/form" looks for the form
// "new/form" in "orders". With nothing before the slash, getStoreURL() falls back to the hosted
// page's application. False means a badly formed name or no match, and it is up to the caller
// whether that is an error.
bool Win32HostPlatformInterface::getNextDocURL(const std::u16string &nextDocument, std::u16string &out) {
    const char16_t *MODULE = u"getNextDocURL";
    processLog(store::LogLevel::DEBUG3, u"Trying to load nextdocument: " + nextDocument, MODULE);
    const size_t slash = nextDocument.find(u'/');
    if (slash == std::u16string::npos) {
        processLog(store::LogLevel::ERROR, u"The nextdocument parameter is not properly formatted", MODULE);
        return false;
    }
    return getStoreURL(nextDocument.substr(slash + 1), nextDocument.substr(0, slash), true, out);
}

void Win32HostPlatformInterface::loadDocument(DOMElement *load) {
    const char16_t *MODULE = u"loadDocument";
    refuseAhead(u"a load", MODULE);
    std::u16string target;
    // The engine's load element is asked first. The plain attribute serves when there is no such
    // element or it has no resource.
    if (auto *element = static_cast<xforms::XFELoad *>(xforms::XFE::fromNode(load, xforms::TYPE_LOAD)))
        target = element->getResource();
    if (target.empty())
        target = text(load->getAttribute(u"resource"));
    if (target.empty()) {
        // A load without a target is only logged. It does not throw, so the page stays usable.
        processLog(store::LogLevel::ERROR, u"Trying to load document, but target is null", MODULE);
        return;
    }
    std::u16string address, out;
    hosted.links->resolveURL(target, false, address);
    const std::u16string parameters = clientAttribute(load, u"parameters");
    // Values for the next page are taken before the load. When the page has no instance, the
    // parameters are skipped and the load still takes place.
    if (!parameters.empty())
        if (DOMElement *instance = firstPageInstance())
            processGlobalVars(instance, parameters);
    executeLoadDocument(clientAttribute(load, u"nextdocument"), address, out);
    if (!out.empty())
        getPageActions().setPendingNavigation(out);
}

// Overwrites the data of the post this page was opened from, so hosted.postName must not be empty.
// An empty name means that the names stored with the post stay as they are.
void Win32HostPlatformInterface::saveIntoPost(XercesDOMParser &data, const std::u16string &name,
                                              const std::u16string &appName, const std::u16string &docName) {
    ConnectorPageServices services;
    store::InstanceSubmitManager queue(services);
    std::unique_ptr<store::PostInfo> post = queuedPost(queue, hosted.postName);
    post->saveInstanceData(&data);
    if (!name.empty()) {
        post->setDisplayName(name);
        post->setAppName(appName);
        post->setDocName(docName);
    }
    setState(*post, store::PostInfo::SAVED, SAVED);
}

// Gives the root only if it is an html element, since only there are the application and document
// names looked for. A node made without namespace support has no local name, so its tag name is
// compared instead.
DOMElement *Win32HostPlatformInterface::pageRoot() {
    xforms::XFormsProcessor *processor = hosted.processor;
    DOMElement *root =
        processor && processor->getDocument() ? processor->getDocument()->getDocumentElement() : nullptr;
    if (root && equalsNoCase(text(root->getLocalName() ? root->getLocalName() : root->getTagName()), u"html"))
        return root;
    return nullptr;
}

void Win32HostPlatformInterface::saveDocument(DOMElement *save, xforms::XFormsDocument *document) {
    const char16_t *MODULE = u"saveDocument";
    refuseAhead(u"a save", MODULE);
    std::u16string appName, docName;
    if (DOMElement *root = pageRoot()) {
        appName = clientAttribute(root, u"appname");
        docName = clientAttribute(root, u"docname");
    }
    const std::u16string instanceName = clientAttribute(save, u"instanceName");
    // The first instance is the fallback. The search stops at the first one whose id equals
    // instanceName, ignoring case, so a name that matches nothing saves the first instance.
    xforms::XFEInstance *chosen = nullptr;
    if (document) {
        for (xforms::XFE *e : document->getElementsByType(xforms::TYPE_INSTANCE)) {
            auto *instance = static_cast<xforms::XFEInstance *>(e);
            if (!chosen)
                chosen = instance;
            if (!instanceName.empty() &&
                equalsNoCase(text(instance->getElement()->getAttribute(u"id")), instanceName.c_str())) {
                chosen = instance;
                break;
            }
        }
    }
    if (!chosen || !chosen->getDocument())
        fail(u"There is no instance to save.", MODULE);
    // The data is copied before any dialog opens, so what is saved is the state at the time of the
    // save action.
    std::unique_ptr<XercesDOMParser> data = dataOf(chosen->getDocument(), MODULE);

    // True when the page was itself opened from a saved post. Saving then updates that post;
    // otherwise a new one is created at the end.
    const bool saved = hosted.isSavedDocument && !hosted.postName.empty();
    // With a savename the existing post is updated without asking, under the name it already has.
    // The value of the attribute itself is not used.
    if (saved && !clientAttribute(save, u"savename").empty()) {
        saveIntoPost(*data, u"", appName, docName);
        return;
    }
    std::u16string proposed;
    if (saved) {
        try {
            ConnectorPageServices services;
            store::InstanceSubmitManager queue(services);
            // A post saved without a display name proposes none.
            proposed = queuedPost(queue, hosted.postName)->findDisplayName().value_or(u"");
        } catch (const store::Exception &) {
            proposed.clear(); // the post cannot be read: no name is proposed
        }
    }
    std::u16string prompt = u"Please enter a filename:", name = proposed;
    ConnectorPageServices services;
    store::InstanceSubmitManager queue(services);
    // The loop ends when the user cancels, keeps the proposed name or enters a free one. If
    // "report" is taken, the prompt changes and the question is asked again, with "report" still
    // in name.
    for (;;) {
        if (!getPageActions().requestDocumentName(prompt, name))
            return;
        if (name.empty()) {
            // The dialog takes no empty name: it says so and asks again.
            getPageActions().alert(u"Please enter a valid document name to save as");
            continue;
        }
        // This test must come before the search for clashes: the post's own display name is in the
        // queue and would be reported as taken.
        if (saved && name == proposed) {
            saveIntoPost(*data, u"", appName, docName);
            notifyAdmin(store::REFRESH_SAVED);
            return;
        }
        // The search has to return the name of the matching record, but only whether there is one
        // matters here.
        std::u16string clash;
        if (!findNameByValue(queue, u"displayName", name, clash))
            break;
        prompt = u"There already exists a file saved under this name, choose another one:";
    }
    // A saved document given a new name stays the same post and is renamed; no second copy is
    // made.
    if (saved) {
        saveIntoPost(*data, name, appName, docName);
        return;
    }
    store::NamedStream *entry = hosted.entry;
    if (!entry)
        fail(u"The page has no cache entry to save with.", MODULE);
    // The new post refers to this entry by name, so the page has to stay in the store. It gets the
    // largest 32-bit expiry value and the permanent type, which also keeps executeLoadDocument()
    // from marking it as read once.
    entry->setTtl(0xffffffffu);
    entry->setDocType(store::FileMapping::PERMANENT);
    entry->setRetrieved(true);
    store::PostResult result;
    queue.createNewPost(hosted.appName, entry->getEntryName(), u"", true, data.get(), result);
    std::unique_ptr<store::PostInfo> post = resultPost(result);
    // resultPost() gives null when no post was created, and the lines below use the pointer.
    if (!post)
        fail(u"The document could not be saved.", MODULE);
    // createNewPost() takes neither the display name nor the document name, so both are added to
    // the finished post.
    post->setDisplayName(name);
    post->setDocName(docName);
    setState(*post, store::PostInfo::SAVED, SAVED);
    notifyAdmin(store::REFRESH_SAVED);
}

// Entities -----------------------------------------------------------------------------------------

InputSource *Win32HostPlatformInterface::resolveEntity(const XMLCh *const, const XMLCh *const systemId) {
    // The flag holds for one opening only. It is cleared before the document is opened, so the
    // entities named inside that document are resolved in the usual way. The parser becomes the
    // owner of the returned source, hence the release().
    if (hosted.isReturnDocument) {
        // The page is the document a server returned for a post: its store name, opened as it is.
        hosted.isReturnDocument = false;
        return openEntity(text(systemId), false).release();
    }
    return openEntity(text(systemId), true).release();
}

// Opens a document and wraps it as parser input. With resolve the name is first made absolute and
// checked; without it the name is used as a store name exactly as given. While captureMark is set,
// the name is also used unchanged.
std::unique_ptr<store::StreamInputSource>
Win32HostPlatformInterface::openEntity(const std::u16string &systemId, bool resolve) {
    std::u16string address = systemId;
    // The page itself is the address the browser opened, and is opened under exactly that name (the
    // name its cached copy has). What a page names is resolved against it and must lie in the
    // client's own space or the web.
    if (resolve && !captureMark) {
        hosted.links->resolveURL(systemId, false, address);
        try {
            EntityErrorHandler::requireEntityAddress(address, u"resolveEntity");
        } catch (const ConnectorException &e) {
            refuse(e.getMessage(), u"resolveEntity");
        }
    }
    processLog(store::LogLevel::DEBUG5, u"Attempting to open :" + address, u"resolveEntity");
    std::unique_ptr<store::DocumentStream> stream = openDocumentStream(address, u"resolveEntity");
    // Opening may leave the stream at another position, and the parser must see the document from
    // its first byte.
    stream->rewind();
    // The plain pointer is kept because the next line passes ownership to the source, and the
    // capture below still needs the stream.
    store::DocumentStream *opened = stream.get();
    auto source = std::make_unique<store::StreamInputSource>(stream.release());
    // The parser resolves relative names against the system id and reports it in errors, so it
    // must be the address that was really opened.
    source->setSystemId(address.c_str());
    // A requested capture applies to this one opening. The source gives up ownership before
    // capturedStream takes it, as otherwise both would delete the stream. The source goes on
    // reading from it, so capturedStream must be left alone until parsing is over.
    if (captureMark) {
        captureMark = false;
        source->releaseStream();
        capturedStream.reset(opened);
    }
    processLog(store::LogLevel::DEBUG5, u"Successfully opened :" + address, u"resolveEntity");
    return source;
}

// Shared by entities and loads. A failed opening is turned into the host's exception, so callers
// get an open stream and need no null check.
std::unique_ptr<store::DocumentStream>
Win32HostPlatformInterface::openDocumentStream(const std::u16string &address, const std::u16string &module) {
    std::unique_ptr<store::DocumentStream> stream;
    try {
        stream = EntityErrorHandler::openDocument(address, module);
    } catch (const ConnectorException &e) {
        refuse(e.getMessage(), module);
    }
    try {
        // Opening uses up the one-time mark. Code that wants the document marked has to set it
        // again afterwards, as executeLoadDocument() does.
        if (stream->isOneTimeRead())
            stream->setOneTimeRead(false);
    } catch (const store::Exception &) {
        // The mark could not be read or cleared: the document is served all the same.
    }
    return stream;
}

// Instances ----------------------------------------------------------------------------------------

void Win32HostPlatformInterface::prepareParser() {
    // Run before each parse of an instance, because the hosted page's parser is shared and other
    // uses may have changed its settings.
    XercesDOMParser &parser = *hosted.parser;
    // This object serves both roles: external entities come in through resolveEntity(), and fatal
    // errors reach fatalError(), which notes their position.
    parser.setEntityResolver(this);
    parser.setErrorHandler(this);
    parser.setValidationScheme(XercesDOMParser::Val_Auto);
    parser.setDoNamespaces(true);
    parser.setDoSchema(true);
    // Entity references are replaced by their content, so expressions run on the instance meet
    // plain text and elements.
    parser.setCreateEntityReferenceNodes(false);
    parser.setIncludeIgnorableWhitespace(false);
    parser.setExitOnFirstFatalError(true);
    // Comes last, so that none of the settings above can undo what it sets.
    store::secureParser(parser);
}

std::u16string Win32HostPlatformInterface::parseFailurePlace() const {
    if (!parseFailure)
        return u"";
    return u"line " + xforms::toWide(static_cast<long long>(parseFailure->getLineNumber())) + u", column " +
           xforms::toWide(static_cast<long long>(parseFailure->getColumnNumber()));
}

void Win32HostPlatformInterface::fatalError(const SAXParseException &e) {
    // The exception object is gone once the handler ends, so a copy is kept. It is made before the
    // base class is called, since that call may throw.
    parseFailure = std::make_unique<SAXParseException>(e);
    HostPlatformInterface::fatalError(e);
}

// Parses with the shared parser and returns a document with a root element, or throws. The
// document is taken away from the parser, so the caller owns it and must release it.
DOMDocument *Win32HostPlatformInterface::parseInstance(InputSource &source, const std::u16string &failureText,
                                                       const std::u16string &module) {
    XercesDOMParser &parser = *hosted.parser;
    // A position left from an earlier parse would otherwise be reported for a failure of this one.
    parseFailure.reset();
    try {
        parser.parse(source);
    } catch (const HostPlatformException &) {
        // An entity of the instance could not be opened; its text says which.
        throw;
    } catch (const SAXParseException &e) {
        fail(describeParseFailure(e), module);
    } catch (...) {
        // Reached when the parse ended with some other exception. If fatalError() noted a position
        // before that, the message can still name the line and column; otherwise the caller's
        // general text is used.
        if (parseFailure)
            fail(describeParseFailure(*parseFailure), module);
        fail(failureText, module);
    }
    DOMDocument *document = parser.adoptDocument();
    if (!document || !document->getDocumentElement()) {
        // The parser no longer owns the document after adoptDocument(), so a document without a
        // root is released here before the exception.
        if (document)
            document->release();
        fail(failureText, module);
    }
    return document;
}

void Win32HostPlatformInterface::storeResetInstance(const std::u16string &key,
                                                    store::StreamInputSource &source) {
    // The map becomes the owner of the stream while the source keeps reading from it. The source
    // must give it up first, or the stream would be deleted twice. An earlier stream under the
    // same key is deleted by the reset().
    source.releaseStream();
    resetInstances[key].reset(source.getStream());
}

DOMDocument *Win32HostPlatformInterface::loadInstance(const std::u16string &url, DOMElement *instance) {
    // The key is noted here because the stream is stored further down, in loadInstanceFrom().
    // loadResetInstance() later searches with the same url.
    currentInstanceKey = url;
    // A reopened post's data reach the engine through loadSavedInstance, for the one instance they
    // belong to; every other instance loads its own.
    if (store::NetworkStatus().isOnline()) {
        std::u16string resolved, expanded;
        // The address comes from the element's src attribute; url serves only as the key.
        // Variables are filled in after resolving, so their values have no part in how the address
        // is resolved.
        hosted.links->resolveRemoteURL(text(instance ? instance->getAttribute(u"src") : nullptr), resolved);
        replaceGlobalVars(resolved, expanded, Quoting::URL);
        return loadInstanceByName(expanded);
    }
    // Offline, the src attribute is not used. The client's own attributes on the element name a
    // stored instance and the part of it to take.
    return loadOfflineInstance(instance);
}

DOMDocument *Win32HostPlatformInterface::loadSavedInstance() {
    // Null tells the caller that the page was not opened with data of a post, which is not an
    // error.
    if (!hosted.usesPostInstance)
        return nullptr;
    // The engine keeps its own copy for a reset: nothing is kept here.
    const std::u16string source = hosted.postSource;
    prepareParser();
    std::unique_ptr<store::StreamInputSource> input = openEntity(source, false);
    return parseInstance(*input, u"There was an error trying to load instance: " + source,
                         u"loadSavedInstance");
}

DOMDocument *Win32HostPlatformInterface::loadInstanceByName(const std::u16string &address) {
    // Post data and saved documents are the client's own store names; anything else is a page's
    // address, resolved against the page.
    const bool storeName = hosted.isSavedDocument || hosted.usesPostInstance;
    return loadInstanceFrom(address, !storeName);
}

// Both branches open the same kind of source; the difference is whether the address passes through
// resolveEntity() or is taken as a store name.
DOMDocument *Win32HostPlatformInterface::loadInstanceFrom(const std::u16string &address, bool resolve) {
    prepareParser();
    std::unique_ptr<store::StreamInputSource> source;
    if (resolve)
        source.reset(static_cast<store::StreamInputSource *>(resolveEntity(nullptr, address.c_str())));
    else
        source = openEntity(address, false);
    // The stream is stored before the parse. The local source ends with this method, but the
    // stream lives on in the map for a later reset.
    storeResetInstance(currentInstanceKey, *source);
    return parseInstance(*source, u"There was an error trying to load instance: " + address, u"loadInstance");
}

// Parses the bytes kept at the first load again, so a reset needs no new request and brings back
// the data as it first arrived.
DOMDocument *Win32HostPlatformInterface::loadResetInstance(const std::u16string &url, DOMElement *) {
    prepareParser();
    auto kept = resetInstances.find(url);
    if (kept == resetInstances.end())
        fail(u"Couldn't find reset instance in hashmap: " + url, u"loadResetInstance");
    // The previous parse left the stream at its end.
    kept->second->rewind();
    store::StreamInputSource source(kept->second.get());
    // The source only borrows the stream. If it stayed the owner, it would delete the stream on
    // return, and a second reset would read from a dead pointer.
    source.releaseStream();
    source.setSystemId(url.c_str());
    return parseInstance(source, u"There was an error trying to load reset instance: " + url,
                         u"loadResetInstance");
}

DOMDocument *Win32HostPlatformInterface::loadOfflineInstance(DOMElement *instance) {
    const char16_t *MODULE = u"loadOfflineInstance";
    // A missing element is treated like a missing attribute and throws, so after the first call
    // below instance is known not to be null.
    const auto required = [&](const char16_t *name) {
        const std::u16string value =
            text(instance ? instance->getAttributeNS(xforms::CLIENT_NAMESPACE, name) : nullptr);
        if (value.empty())
            fail(u"No offline instance defined to load: the attribute " + std::u16string(name) +
                     u" was not found on the instance element..",
                 MODULE);
        return value;
    };
    const std::u16string which = required(u"offline-instance");
    const std::u16string selection = required(u"offline-xpath");
    // The post queue's own list page, generated from the registry, serves as it is.
    if (store::xurl(which).getType() == store::xurl::POSTQUEUE_PAGE)
        return loadInstanceFrom(which, false);

    std::u16string expanded;
    // Values are inserted as XPath string literals, so a value holding a quote stays one string
    // inside the expression.
    replaceGlobalVars(selection, expanded, Quoting::XPATH);
    // A DOM document is given back with release() and not with delete. The owner set up here also
    // does this when one of the checks below throws.
    std::unique_ptr<DOMDocument, void (*)(DOMDocument *)> document(loadOfflineInstanceDoc(which),
                                                                   [](DOMDocument *d) { d->release(); });
    DOMElement *root = document->getDocumentElement();
    // The selection is written with the form's prefixes.
    if (DOMElement *page = instance->getOwnerDocument()->getDocumentElement()) {
        // Declarations are copied to the root of the loaded instance, so that prefixes used in the
        // selection can be looked up there.
        DOMNamedNodeMap *attributes = page->getAttributes();
        for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
            auto *attribute = static_cast<DOMAttr *>(attributes->item(i));
            const std::u16string prefix = text(attribute->getPrefix());
            // Only declarations with a prefix are copied: xmlns:f has the prefix "xmlns" and is
            // taken, while a default declaration has no prefix and is passed over.
            if (prefix.size() == 5 && XMLString::compareIString(prefix.c_str(), u"xmlns") == 0)
                root->setAttributeNS(xforms::XMLNS_NAMESPACE, attribute->getName(), attribute->getValue());
        }
    }

    std::vector<DOMNode *> selected;
    try {
        xforms::XXPathEvaluator evaluator(nullptr, this);
        evaluator.setXFormsPrefix(u"xforms");
        evaluator.resetEnvironment(document.get());
        std::unique_ptr<xforms::XXPathResult> result = evaluator.evaluate(expanded, document.get());
        // A null result leaves the selection empty and is reported by the check on the root below.
        if (result)
            selected = result->getNodes();
    } catch (...) {
        // The page's own text is logged, never the values placed into it.
        fail(u"There was an error running xpath: " + selection, MODULE);
    }
    std::set<DOMNode *> keep;
    // For the selection /orders/order[2] the set gets the second order with everything under it,
    // then orders and the document. prune() then removes the first order and the text between
    // them.
    for (DOMNode *node : selected) {
        addSubtree(node, keep);
        // The walk can stop at the first ancestor already in the set, because that one's own
        // ancestors were added together with it.
        for (DOMNode *up = parentOf(node); up && !keep.count(up); up = parentOf(up))
            keep.insert(up);
    }
    // Any selected node below the root brings the root into the set, so a missing root means that
    // nothing was selected. Pruning would then leave an empty document.
    if (!keep.count(root))
        fail(u"The offline selection " + selection + u" selected nothing in the instance " + which, MODULE);
    prune(document.get(), keep);
    dumpOfflineInstance(document.get());
    // The caller becomes the owner; the local owner lets go without releasing the document.
    return document.release();
}

void Win32HostPlatformInterface::dumpOfflineInstance(DOMDocument *document) {
    // Instance data are the user's: a copy is kept only when tracing, private, inside the store.
    if (!engineLog.isEnabled(store::LogLevel::DEBUG5))
        return;
    // The copy is only an aid for tracing, so a failure to write it is logged and the instance is
    // still loaded.
    try {
        const std::u16string path = store::getInstallPath(true) + u"store/" + OFFLINE_DUMP_FILE;
        if (!store::replaceXmlFile(path, document, true, 0600))
            processLog(store::LogLevel::DEBUG2, u"The offline instance could not be written to " + path,
                       u"loadOfflineInstance");
    } catch (const store::Exception &e) {
        processLog(store::LogLevel::DEBUG2, u"The offline instance could not be written: " + e.getMessage(),
                   u"loadOfflineInstance");
    }
}

// Takes application/instance, split at the first slash, and returns the parsed document. Each
// failure throws, so the caller does not check for null.
DOMDocument *Win32HostPlatformInterface::loadOfflineInstanceDoc(const std::u16string &identifier) {
    const char16_t *MODULE = u"loadOfflineInstanceDoc";
    if (identifier.empty())
        fail(u"No application defined to load shared instance from", MODULE);
    const size_t slash = identifier.find(u'/');
    if (slash == std::u16string::npos)
        fail(u"Offline instance url not properly formed: " + identifier +
                 u" did not contain an '/' in the ApplicationName/InstanceName identifier.",
             MODULE);
    const std::u16string application = identifier.substr(0, slash);
    std::u16string address;
    // The false asks for a stored instance; getNextDocURL() passes true to look for a form in the
    // same way.
    if (!getStoreURL(identifier.substr(slash + 1), application, false, address))
        fail(u"There is no instance named " + identifier + u" under app " + application, MODULE);
    DOMDocument *document = loadInstanceByName(address);
    if (!document)
        fail(u"Could not load instance from url" + identifier, MODULE);
    return document;
}

// Looks up the address of a stored form or instance. An empty application name stands for the
// hosted page's own. Both "not found" and "could not be read" give false, and the caller decides
// how serious that is.
bool Win32HostPlatformInterface::getStoreURL(const std::u16string &id, const std::u16string &appName,
                                             bool forms, std::u16string &out) {
    const std::u16string application = appName.empty() ? hosted.appName : appName;
    processLog(store::LogLevel::DEBUG5,
               u"calling getStoreURL with id = " + id + u", appName = " + application +
                   u", looking for form is " + (forms ? u"1" : u"0"),
               u"getStoreURL");
    try {
        return findStoredSource(application, forms, id, out);
    } catch (const store::Exception &) {
        // An application that cannot be read holds nothing to be found.
        return false;
    }
}

// Global variables ---------------------------------------------------------------------------------

void Win32HostPlatformInterface::beginPage() {
    // A variable lives through one change of page. Set on page 3, it is kept when page 4 begins,
    // since 3 is not below 3, and can be used there. When page 5 begins, 3 is below 4 and it is
    // erased.
    for (auto it = globalVariables.begin(); it != globalVariables.end();)
        it = it->second.page < pageNumber ? globalVariables.erase(it) : std::next(it);
    ++pageNumber;
}

// Reads name=expression pairs separated by semicolons and stores each result under its name for
// the page that follows.
void Win32HostPlatformInterface::processGlobalVars(DOMElement *instance, const std::u16string &parameters) {
    const char16_t *MODULE = u"processGlobalVars";
    processLog(store::LogLevel::DEBUG3,
               u"Trying to parse parameters into key/value pairs, parameter string is " + parameters, MODULE);
    auto *element =
        static_cast<xforms::XFEInstance *>(xforms::XFE::fromNode(instance, xforms::TYPE_INSTANCE));
    xforms::XFEModel *model = element ? element->getModel() : nullptr;
    size_t start = 0;
    // The comparison includes the end, so "a=/x;" gives one last empty piece, which is skipped.
    // The loop still ends, because start then moves past the size.
    while (start <= parameters.size()) {
        size_t end = parameters.find(u';', start);
        if (end == std::u16string::npos)
            end = parameters.size();
        const std::u16string piece = parameters.substr(start, end - start);
        start = end + 1;
        // The name ends at the first equals sign, so the expression may contain more of them:
        // id=/a/b[@k='1'] gives the name id and the rest unchanged. A semicolon cannot occur in an
        // expression, since the text is split there first.
        const size_t equals = piece.find(u'=');
        // A piece without an equals sign is skipped without a message.
        if (piece.empty() || equals == std::u16string::npos)
            continue;
        const std::u16string name = piece.substr(0, equals), expression = piece.substr(equals + 1);
        processLog(store::LogLevel::DEBUG3, u"Running xpath " + expression + u" for parameter " + name,
                   MODULE);
        try {
            if (!model)
                throw HostPlatformException(u"no model");
            // "id=/order/@no" is run as string(/order/@no[position() = 1]), which gives the text
            // of the first match. No match gives an empty string, and the variable is still set.
            auto result =
                model->evaluateXPath(element, u"string(" + expression + u"[position() = 1])", nullptr);
            // A later value replaces an earlier one of the same name, and the current page number
            // restarts its lifetime.
            globalVariables[name] = {result ? result->getString() : std::u16string(), pageNumber};
        } catch (...) {
            // One failing expression does not stop the others. The name keeps the value it had
            // before, if any.
            processLog(store::LogLevel::ERROR, u"There was an error running xpath: " + expression, MODULE);
        }
    }
}

// The two hosts count their pages separately, so a copied value gets this host's number. Variables
// the previous host still held from an earlier page are left behind.
void Win32HostPlatformInterface::takeVariablesOf(const Win32HostPlatformInterface &previous) {
    // What the previous host's page set serves this host's first page, and goes with its second.
    for (const auto &[name, variable] : previous.globalVariables)
        if (variable.page == previous.pageNumber)
            globalVariables[name] = {variable.value, pageNumber};
}

std::u16string Win32HostPlatformInterface::variable(const std::u16string &name,
                                                    const std::u16string &expression) {
    // A page written to take the previous page's values is never rendered ahead of its opening.
    if (platform::ReadOnlyThread::refuses("a value of the previous page", true))
        refuse(u"No value of a previous page is taken ahead of an opening: " + name, u"replaceGlobalVars");
    // An unknown name is an error and is not replaced by an empty text, since that would quietly
    // change the address or selection being built. A variable that was set to an empty string is
    // found and used.
    auto found = globalVariables.find(name);
    if (found == globalVariables.end()) {
        processLog(store::LogLevel::ERROR, u"xpath expression: " + expression + u", wasn't properly formed",
                   u"replaceGlobalVars");
        refuse(u"Couldn't find key: " + name, u"replaceGlobalVars");
    }
    return found->second.value;
}

// Replaces each ${name} in the text by the value of that variable, encoded for an address or
// written as an XPath literal. Inserted values are not searched again, so a value containing ${x}
// stays as it is.
void Win32HostPlatformInterface::replaceGlobalVars(const std::u16string &expression, std::u16string &out,
                                                   Quoting quoting) {
    const std::u16string malformed = u"xpath expression: " + expression + u", wasn't properly formed";
    std::u16string result;
    size_t at = 0;
    for (;;) {
        const size_t dollar = expression.find(u'$', at);
        if (dollar == std::u16string::npos) {
            result += expression.substr(at);
            break;
        }
        const size_t close = expression.find(u'}', dollar);
        // A dollar sign must begin a complete reference. One at the very end, one without an
        // opening brace, one that is not closed and an empty ${} all throw, so a plain dollar sign
        // cannot be written.
        if (dollar + 1 >= expression.size() || expression[dollar + 1] != u'{' ||
            close == std::u16string::npos || close == dollar + 2)
            fail(malformed, u"replaceGlobalVars");
        std::u16string before = expression.substr(at, dollar - at);
        // For ${id} with the dollar sign at 5, close is 9; the name starts at 7 and is 9 - 5 - 2 =
        // 2 characters long.
        const std::u16string value = variable(expression.substr(dollar + 2, close - dollar - 2), expression);
        at = close + 1;
        if (quoting == Quoting::URL) {
            result += before + percentEncode(value);
            continue;
        }
        // A reference the page wrote between quotes ('${id}') becomes the literal in their place.
        if (!before.empty() && (before.back() == u'\'' || before.back() == u'"') && at < expression.size() &&
            expression[at] == before.back()) {
            // xpathLiteral() brings its own quotes, so the page's pair is removed, one from each
            // side. With the value it's, [@id='${id}'] becomes [@id="it's"].
            before.pop_back();
            ++at;
        }
        result += before + xpathLiteral(value);
    }
    // Written only at the end, so out keeps its old content if a reference throws.
    out = result;
}

// Gives the name of a record whose value valueName equals value. The loop runs to the end, so with
// several matches the last one counts; without a match name is not changed.
bool Win32HostPlatformInterface::findNameByValue(store::Iterator &list, const std::u16string &valueName,
                                                 const std::u16string &value, std::u16string &name) {
    bool found = false;
    // The iterator may stand anywhere after earlier use, as in the repeated searches of
    // saveDocument(), so each search starts from the beginning.
    list.reset();
    while (list.hasNext()) {
        try {
            // The record handed out by the iterator belongs to this code and is deleted at the end
            // of each round.
            std::unique_ptr<store::RegObj> record(list.next());
            if (record && record->getStringValue(valueName) == value) {
                name = record->getName();
                found = true;
            }
        } catch (...) {
            // A record that cannot be read is skipped.
        }
    }
    return found;
}

} // namespace browser
