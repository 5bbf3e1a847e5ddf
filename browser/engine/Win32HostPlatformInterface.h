// The XForms engine's host inside the client library: the engine's log messages go to the process
// log's XML companion, every document the engine asks for comes through the document cache and the
// network, and instances load online, offline (a stored instance pruned to a selection) or again for
// a reset. Submission, loading and saving are carried out on the engine's behalf.
#pragma once

#include "browser/common/PageActions.h"
#include "browser/engine/HostedPage.h"
#include "store/base/Iterator.h"
#include "store/deploy/DocumentStream.h"
#include "store/log/Log.h"
#include "store/submit/InstanceSubmitManager.h"
#include "store/xmlio/StreamInputSource.h"
#include "xforms/host/HostPlatformInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <xercesc/sax/SAXParseException.hpp>

namespace browser {

class Win32HostPlatformInterface : public xforms::HostPlatformInterface {
public:
    // page: the record of the page served, kept by its Connector (which owns this host); level: the
    // engine log level, which filters the messages written into the XML companion of log (where the
    // host's own lines go too).
    Win32HostPlatformInterface(HostedPage &page, int32_t level, store::Log &log = store::Log::instance());
    ~Win32HostPlatformInterface() override;

    // The page itself when the Connector asked for its capture; otherwise the system id resolved
    // against the page. Failures (an address outside the plf and http(s) space among them) are
    // HostPlatformExceptions.
    xercesc::InputSource *resolveEntity(const XMLCh *const publicId, const XMLCh *const systemId) override;

    void logMessage(const std::u16string &source, const std::u16string &message,
                    xforms::LogLevel level) override;
    void logStream(const char16_t *source, xforms::WideStringStream &message,
                   xforms::LogLevel level) override;
    void log(const char16_t *source, const char16_t *message, xforms::LogLevel level) override;
    xforms::WideStringStream &beginLogMessage(const std::u16string &source, int32_t flag,
                                              xforms::LogLevel level) override;
    xforms::WideStringStream &beginLog(const char16_t *source, int32_t flag, xforms::LogLevel level) override;
    // Written like log, but never collected as an error.
    void logString(const char16_t *source, const std::u16string &message, xforms::LogLevel level) override;

    // Stores nothing: no trace or page source of the engine is written to a file.
    std::u16string saveToFile(const std::u16string &text) override;
    bool keepsSavedTexts() const override { return false; }
    xercesc::DOMDocument *loadInstance(const std::u16string &url, xercesc::DOMElement *instance) override;
    // The document first loaded for url on this page, parsed again.
    xercesc::DOMDocument *loadResetInstance(const std::u16string &url,
                                            xercesc::DOMElement *instance) override;
    // Empty: an element's own text stays in force.
    std::u16string readText(const char16_t *url) override;
    // Sends nothing.
    void submitReplaceNone(xercesc::DOMElement *submission, xercesc::DOMNode *instanceRoot) override;
    // Posts the data (submit) and, when there is a page to show, has the browser go there.
    void submitReplaceAll(xercesc::DOMElement *submission, xercesc::DOMNode *instanceRoot) override;
    // Sends nothing and leaves the page where it is.
    void submitReplaceInstance(xercesc::DOMElement *submission, xercesc::DOMNode *instanceRoot) override;
    void hook(void *, void *) override {}
    // The browser goes to the load element's target (its engine value, else its resource), fetched
    // or taken from the cache; without a target nothing happens.
    void loadDocument(xercesc::DOMElement *load) override;
    // Keeps an instance of the page as a saved document (a post in state 8) under a name the page's
    // user gives; a page opened as a saved document with "savename" is saved again without asking.
    void saveDocument(xercesc::DOMElement *save, xforms::XFormsDocument *document) override;
    // The data of the queued or saved post the page shows, or none.
    xercesc::DOMDocument *loadSavedInstance() override;

    // The page's answers to questions and navigations; none: the page record's (the live page). Not
    // owned.
    void setPageActions(PageActions *actions) { pageActions = actions; }
    // Work done ahead of the page's opening has no page yet: it is refused, and detached actions
    // stand in meanwhile.
    PageActions &getPageActions();

    // A submission of node as a queued post, sent at once when online: the server's answer is cached
    // under the post address in the client's own scheme and becomes out (the page to show next). A
    // method "get" loads the address instead. The form's offline policy ("offlinePost") and
    // "nextdocument" decide what an offline submission does. Failures are HostPlatformExceptions.
    void submit(xercesc::DOMElement *submission, xercesc::DOMNode *node, bool returnDocument,
                store::PostResult &result, std::u16string &out);
    // out: the cache name of the document at address (fetched or taken from the cache, and kept for
    // one more reading), the address itself for post data, or, offline, the form nextDocument
    // ("Application/Form") names.
    void executeLoadDocument(const std::u16string &nextDocument, const std::u16string &address,
                             std::u16string &out);
    // The local address of the deployed form nextDocument ("Application/Form") names.
    bool getNextDocURL(const std::u16string &nextDocument, std::u16string &out);

    // Remembers the parse failure before the engine's handling ends the parse, so that an instance
    // that does not parse is reported with its line and column.
    void fatalError(const xercesc::SAXParseException &e) override;

    // The next entity opened is the page: its stream stays with the host (getCapturedStream).
    void captureNextStream() { captureMark = true; }
    // The captured page stream, handed over; none when nothing was captured.
    std::unique_ptr<store::DocumentStream> getCapturedStream() { return std::move(capturedStream); }
    void clearErrors() { errorText.clear(); }
    // Writes (and collects) the message begun last, which otherwise waits for the next log call.
    void flushLog();
    // " -- source:message" for every error and warning the engine logged since clearErrors, and
    // " -- operation:message" for every failure of the host towards the engine.
    const std::u16string &getErrors() const { return errorText; }
    // Where the last fatal parse error since clearParseFailure was, as a person looks for it
    // ("line 7, column 27"); empty when there was none.
    std::u16string parseFailurePlace() const;
    void clearParseFailure() { parseFailure.reset(); }
    void clearResetInstances() { resetInstances.clear(); }
    // A new page: values set before the page that led here are dropped (see globalVariables).
    void beginPage();
    // The values the page of previous (another page's host) set, for the next page of this one.
    void takeVariablesOf(const Win32HostPlatformInterface &previous);

    // The document at address, opened; a kept document (a returned or navigated page) loses that
    // mark, so it is served once more and then behaves like any other entry. Failures are logged
    // under module and thrown as HostPlatformException.
    std::unique_ptr<store::DocumentStream> openDocumentStream(const std::u16string &address,
                                                              const std::u16string &module);
    // Walks a registry list from its start; name becomes the name of the last record whose string
    // value valueName equals value. Records that cannot be read are skipped.
    static bool findNameByValue(store::Iterator &list, const std::u16string &valueName,
                                const std::u16string &value, std::u16string &name);

    // Whether deployed application appName (empty: the page's own) has a form (forms
    // set) or an instance named id; out is its local address.
    bool getStoreURL(const std::u16string &id, const std::u16string &appName, bool forms,
                     std::u16string &out);

    // Sets the global variables "name=xpath;..." from the model of instance: each variable takes the
    // string value of the first node its expression selects.
    void processGlobalVars(xercesc::DOMElement *instance, const std::u16string &parameters);
    // How a variable's value is written into the text it is placed in.
    enum class Quoting {
        // Percent-encoded: a value never changes an address's host, path or query.
        URL,
        // An XPath string literal (taking the place of quotes written around the reference), so a
        // value never changes what the expression selects by.
        XPATH,
    };
    // expression with every "${name}" replaced by the variable's value. A "$" that does not start a
    // reference, or a name without value, throws HostPlatformException.
    void replaceGlobalVars(const std::u16string &expression, std::u16string &out, Quoting quoting);

    // The document at a system id as an input source over its stream; resolve: resolved against the
    // page and required to lie in the plf and http(s) space (a page's own names), else opened as it
    // is (the client's own store names).
    std::unique_ptr<store::StreamInputSource> openEntity(const std::u16string &systemId, bool resolve);
    xercesc::DOMDocument *loadInstanceByName(const std::u16string &address);
    // The instance the page names for offline use: a shared instance of a deployed application
    // ("offline-instance", App/Instance) pruned to what "offline-xpath" selects, or the post queue.
    xercesc::DOMDocument *loadOfflineInstance(xercesc::DOMElement *instance);
    xercesc::DOMDocument *loadOfflineInstanceDoc(const std::u16string &identifier);

    // The file a trace-level diagnostic copy of a pruned offline instance goes to, in the store.
    static constexpr const char16_t *OFFLINE_DUMP_FILE = u"offlineInstance.xml";

private:
    // A line of the process log (category "Connector").
    void processLog(store::LogLevel level, const std::u16string &message, const std::u16string &module);
    void flushPendingLog();
    // Whether a message of the level is collected for the error page or written to the engine log.
    bool kept(xforms::LogLevel level) const;
    void collectError(const std::u16string &source, const std::u16string &message, xforms::LogLevel level);
    void write(const std::u16string &source, const std::u16string &message, xforms::LogLevel level);
    xforms::WideStringStream &beginPending(const std::u16string &source, xforms::LogLevel level);
    // Work done ahead of the page's opening does not take the step what: it throws.
    void refuseAhead(const std::u16string &what, const std::u16string &module);
    // Logs the failure text at level 2 (module), then refuses.
    [[noreturn]] void fail(const std::u16string &text, const std::u16string &module);
    // Collects the failure text as an error and throws it as HostPlatformException.
    [[noreturn]] void refuse(const std::u16string &text, const std::u16string &module);
    void prepareParser();
    // The instance at address, kept for a reset; resolve: a page's address (resolveEntity), else a
    // store name opened as it is.
    xercesc::DOMDocument *loadInstanceFrom(const std::u16string &address, bool resolve);
    void storeResetInstance(const std::u16string &key, store::StreamInputSource &source);
    // Parses source with the Connector's parser; failures become the texts of the operation.
    xercesc::DOMDocument *parseInstance(xercesc::InputSource &source, const std::u16string &failureText,
                                        const std::u16string &module);
    void dumpOfflineInstance(xercesc::DOMDocument *document);
    // The first XForms instance element of the page, or none.
    xercesc::DOMElement *firstPageInstance();
    // The form page's html element, or none.
    xercesc::DOMElement *pageRoot();
    // node's data as the submit queue takes it: serialised as a submission sends it, parsed again.
    std::unique_ptr<xercesc::XercesDOMParser> dataOf(const xercesc::DOMNode *node,
                                                     const std::u16string &module);
    // Stores the server's answer of a sent post in the cache under address.
    void cacheAnswer(const store::PostResult &result, const std::u16string &address);
    void showErrorPage(const std::u16string &subject, const std::u16string &text);
    // Saves data into the saved document the page shows (state 8), under a new name when name is
    // not empty.
    void saveIntoPost(xercesc::XercesDOMParser &data, const std::u16string &name,
                      const std::u16string &appName, const std::u16string &docName);
    std::u16string variable(const std::u16string &name, const std::u16string &expression);

    HostedPage &hosted;
    PageActions *pageActions = nullptr;
    DetachedPageActions aheadActions;
    // Stands in for a page record without actions.
    DetachedPageActions unattachedActions;
    int32_t engineLevel;
    store::Log &engineLog;

    xforms::WideStringStream pendingMessage;
    std::u16string pendingSource;
    xforms::LogLevel pendingLevel = xforms::LogLevel::TRACE;
    bool pending = false;

    // Each value carries the number of the page on which it was set. A value set on one page serves
    // the addresses of the next page (the one a load or submission of the first leads to) and is
    // dropped when the page after that begins, so no value outlives the step it was set for.
    struct Variable {
        std::u16string value;
        uint64_t page;
    };
    std::map<std::u16string, Variable> globalVariables;
    uint64_t pageNumber = 0;

    bool captureMark = false;
    std::unique_ptr<store::DocumentStream> capturedStream;
    std::u16string errorText;
    std::map<std::u16string, std::unique_ptr<store::Stream>> resetInstances;
    std::u16string currentInstanceKey;
    // The failure of the instance or page parse in progress, when it failed.
    std::unique_ptr<xercesc::SAXParseException> parseFailure;
};

} // namespace browser
