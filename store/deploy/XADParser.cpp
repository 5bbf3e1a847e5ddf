// The reader of application deployment descriptors.
#include "store/deploy/XADParser.h"

#include "platform/Inet.h"
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/AppMidtier.h"
#include "store/apps/FormInfo.h"
#include "store/apps/FormList.h"
#include "store/apps/InstanceInfo.h"
#include "store/apps/InstanceList.h"
#include "store/deploy/DeployList.h"
#include "store/log/Log.h"
#include "store/net/ResolveURL.h"
#include "store/net/UrlSyntax.h"
#include "store/net/xurl.h"
#include "store/registry/Registry.h"
#include "store/xmlio/SecureXml.h"

#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <climits>

using namespace xercesc;

namespace store {

namespace {

void log(LogLevel level, const std::u16string &text) {
    Log::instance().write(level, text);
}

// Xerces hands over null for a missing string, and building a std::u16string from null is
// undefined, so null becomes the empty string here.
std::u16string text(const XMLCh *value) {
    return value ? std::u16string(value) : std::u16string();
}

std::u16string decimalText(int64_t n) {
    return platform::toUtf16(std::to_string(n));
}

// An empty part counts as not decimal, so a version such as "1..2" has its middle part compared as
// text in compareVersions.
bool isDecimal(const std::u16string &part) {
    if (part.empty())
        return false;
    for (char16_t c : part)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Splits at every dot and keeps empty parts: "1.2" gives "1" and "2", "1." gives "1" and "", and
// an empty version gives one empty part. The result therefore has at least one element.
std::vector<std::u16string> versionParts(const std::u16string &version) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = version.find(u'.', start);
        parts.push_back(version.substr(start, dot == std::u16string::npos ? dot : dot - start));
        if (dot == std::u16string::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

// Compares digit strings without converting them, so a part of any length cannot overflow. With
// leading zeros stripped, the longer string is the larger number, and equal lengths order as text:
// "010" against "9" becomes "10" against "9" and gives 1. A part of zeros alone becomes empty, so
// "0" and "000" are equal. Both arguments must have passed isDecimal.
int compareNumbers(std::u16string a, std::u16string b) {
    a.erase(0, std::min(a.find_first_not_of(u'0'), a.size()));
    b.erase(0, std::min(b.find_first_not_of(u'0'), b.size()));
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// The decimal number at the start of the value: leading blanks and a sign allowed, 0 when none;
// out-of-range numbers are clamped.
int32_t leadingNumber(const std::u16string &value) {
    size_t i = 0;
    while (i < value.size() &&
           (value[i] == u' ' || value[i] == u'\t' || value[i] == u'\n' || value[i] == u'\r'))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == u'+' || value[i] == u'-'))
        negative = value[i++] == u'-';
    int64_t n = 0;
    for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
        // Once past INT32_MAX, n is held at 2147483648, so further digits cannot overflow the
        // 64-bit value. That number still exceeds the positive limit, so "99999999999" ends as
        // 2147483647, while its negative is exactly INT32_MIN.
        n = n * 10 + (value[i] - u'0');
        if (n > INT32_MAX)
            n = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        n = -n;
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(n);
}

// Forms and instances record their source in this form, while the download queue gets the address
// with its own scheme. Both must start from the same resolved address, or the record would point
// at an entry the download never fills.
std::u16string cacheForm(const std::u16string &url) {
    xurl u(url);
    u.replaceScheme(xurl::CACHE);
    return u.toString();
}

// Builds the exception without throwing it, so call sites write "throw invalid(...)" and the
// compiler sees that the path ends there.
XADException invalid(const std::u16string &message) {
    return XADException(XADException::REFUSED, u"plfxad:  " + message);
}

} // namespace

// ---- XADParser ----

XADParser::XADParser(InputSource &source) : source_(&source) {}

XADParser::~XADParser() = default;

// Parses and registers. When it returns normally, the registry changes are committed and
// getFirstForm names the application.
void XADParser::parseXAD() {
    log(LogLevel::DEBUG5, u"plfxad:  parseXAD");
    parse(true);
}

// Runs the same parse and the same checks as parseXAD but leaves out registration, so the first
// form and application name held by this object stay as they were.
void XADParser::checkXAD() {
    log(LogLevel::DEBUG5, u"plfxad:  checkXAD");
    parse(false);
}

// Works in two phases: the handler collects elements while the reader runs, and only after the
// whole descriptor has been read are they checked and, if asked, registered. Nothing is written
// during the SAX callbacks, so an error near the end of the descriptor cannot follow a partial
// registration. The handler lives for one call, while results meant for the caller are stored in
// this object through setFirstForm.
void XADParser::parse(bool registering) {
    // A reader of another kind has no Xerces-C source and reads in its own parseXAD.
    if (!source_)
        throw XADException(XADException::UNKNOWN_ERROR, u"plfxad:  unknown SAX parse error");
    log(LogLevel::DEBUG5, u"plfxad:  initializing");
    // Xerces must be initialized before its reader factory is used.
    initializeXml();
    try {
        std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
        XADHandler handler(*this);
        log(LogLevel::DEBUG5, u"plfxad:  set doc handler");
        reader->setContentHandler(&handler);
        log(LogLevel::DEBUG5, u"plfxad:  set error handler");
        reader->setErrorHandler(&handler);
        // Descriptors come from servers: no DTD or entity is fetched, expansion is bounded.
        reader->setEntityResolver(nullptr);
        secureReader(*reader);
        log(LogLevel::DEBUG5, u"plfxad:  turn on namespaces");
        reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
        log(LogLevel::DEBUG5, u"plfxad:  begin real parse");
        // Returning from here does not mean the descriptor was well-formed: fatalError records the
        // failure instead of throwing, and check reports it afterwards.
        reader->parse(*source_);
        log(LogLevel::DEBUG5, u"plfxad:  finish parse");
        if (registering)
            handler.registerAll();
        else
            handler.check();
    } catch (const XMLException &e) {
        log(LogLevel::ERROR, u"XMLException");
        log(LogLevel::ERROR, text(e.getMessage()));
        throw XADException(XADException::READER_FAILED, text(e.getMessage()));
    } catch (const SAXParseException &e) {
        log(LogLevel::ERROR, u"SAXParseException");
        log(LogLevel::ERROR, text(e.getMessage()));
        throw XADException(XADException::NOT_WELL_FORMED, text(e.getMessage()));
    } catch (const XADException &e) {
        log(LogLevel::ERROR, u"plfxad:  error " + decimalText(e.getCode()) + u" " + e.getMessage());
        throw;
    } catch (const Exception &e) {
        // Refusals by version arrive here, since registerApplication throws them as plain
        // Exception with the OLD_VERSION code. They are logged at debug level only, and the caller
        // gets the same code and message.
        log(LogLevel::DEBUG5, u"plfxad:  error " + decimalText(e.getCode()));
        throw Exception(e.getCode(), e.getMessage());
    } catch (...) {
        throw XADException(XADException::UNKNOWN_ERROR, u"plfxad:  unknown SAX parse error");
    }
}

// Also meaningful after parseXAD threw OLD_VERSION: the refusal stores the installed application's
// start page first. The address is empty when the application has no form or no recorded start
// page.
void XADParser::getFirstForm(std::u16string &url, std::u16string &appName) {
    log(LogLevel::DEBUG5, u"plfxad:  getting first form");
    url = firstForm_;
    appName = appName_;
}

void XADParser::setFirstForm(const std::u16string &url, const std::u16string &appName) {
    firstForm_ = url;
    appName_ = appName;
}

void XADParser::setDescriptorUrl(const std::u16string &url) {
    descriptorUrl_ = url;
}

// Leaves all four parts empty when the descriptor address is unset or cannot be split. resolveHref
// tests the empty scheme to tell that there is no base address.
void XADParser::splitUrl(std::u16string &scheme, std::u16string &host, std::u16string &port,
                         std::u16string &path) {
    scheme.clear();
    host.clear();
    port.clear();
    path.clear();
    const auto parts = platform::crackUrl(platform::toUtf8(descriptorUrl_));
    if (!parts)
        return;
    scheme = platform::toUtf16(parts->scheme);
    host = platform::toUtf16(parts->host);
    path = platform::toUtf16(parts->path);
    // The scheme's own default port: a secure descriptor's links stay on 443.
    if (parts->port != 0)
        port = decimalText(parts->port);
    else
        port = defaultPort(scheme).empty() ? u"80" : defaultPort(scheme);
}

// Compares part by part from the left, and the first difference decides. The shorter version is
// padded with "0", so "1.2" equals "1.2.0", and "1.10" is newer than "1.9" because 10 and 9
// compare as numbers. If either part is not decimal, both compare as text: "2b" ranks above "10".
int XADParser::compareVersions(const std::u16string &a, const std::u16string &b) {
    const auto pa = versionParts(a);
    const auto pb = versionParts(b);
    for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const std::u16string x = i < pa.size() ? pa[i] : u"0";
        const std::u16string y = i < pb.size() ? pb[i] : u"0";
        int c;
        if (isDecimal(x) && isDecimal(y))
            c = compareNumbers(x, y);
        else
            c = x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
        if (c != 0)
            return c;
    }
    return 0;
}

// Two dots in a row are refused anywhere in the name, so "a..b" fails as well as "..".
bool XADParser::isAcceptableName(const std::u16string &name) {
    return RegObj::isValidName(name) && name.find(u"..") == std::u16string::npos;
}

// ---- XADHandler ----

XADHandler::XADHandler(XADParser &parser, XADRules rules) : parser_(parser), rules_(rules) {
    // A missing key or value leaves the version check on; a nonzero value turns it off.
    Registry root;
    ignoreVersion_ = root.openExisting(platform::HKEY_LOCAL_MACHINE, std::u16string(REGISTRY_ROOT)) &&
                     root.readLong(u"xadIgnoreVersion", 0) != 0;
}

XADHandler::~XADHandler() = default;

// Copies names and values into strings because the Xerces attribute list is valid only during this
// callback, while the elements are used after the parse.
void XADHandler::startElement(const XMLCh *uri, const XMLCh *localName, const XMLCh *,
                              const Attributes &attributes) {
    std::vector<Attribute> values;
    values.reserve(attributes.getLength());
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
        values.emplace_back(text(attributes.getLocalName(i)), text(attributes.getValue(i)));
    element(text(uri), text(localName), values);
}

// Appends to a flat list in document order. Nesting is not recorded: a form or instance belongs to
// the nearest application before it in the list, so the order must be kept. Unknown elements and
// attributes are skipped without an error.
void XADHandler::element(const std::u16string &uri, const std::u16string &local,
                         const std::vector<Attribute> &attributes) {
    log(LogLevel::DEBUG5, u"plfxad:  start element");
    if (rules_.xadNamespaceOnly && uri != XAD_NAMESPACE) {
        log(LogLevel::DEBUG3, u"Ignoring element:  not in XAD namespace");
        return;
    }
    Element e;
    if (local == u"application")
        e.kind = Kind::Application;
    else if (local == u"form")
        e.kind = Kind::Form;
    else if (local == u"instance")
        e.kind = Kind::Instance;
    else
        return;
    for (const auto &[name, value] : attributes) {
        if (e.kind == Kind::Application) {
            if (name == u"name")
                e.name = value;
            else if (name == u"version")
                e.version = value;
            else if (name == u"midTierURI")
                e.midTierURI = value;
            else if (name == u"midTierQP")
                e.midTierQP = value;
        } else {
            if (name == u"id")
                e.id = value;
            else if (name == u"href")
                e.href = value;
            else if (e.kind == Kind::Instance && name == u"syncRef")
                e.syncRef = value;
            else if (e.kind == Kind::Instance && name == u"syncTTL")
                e.syncTTL = leadingNumber(value);
        }
    }
    elements_.push_back(std::move(e));
}

void XADHandler::warning(const SAXParseException &e) {
    log(LogLevel::DEBUG2, u"xadHandler:   warning -- " + text(e.getMessage()));
}

// Recoverable errors, such as validity errors, are logged and do not stop registration; only fatal
// ones do, through failed.
void XADHandler::error(const SAXParseException &e) {
    log(LogLevel::ERROR, u"xadHandler:   error -- " + text(e.getMessage()));
}

void XADHandler::fatalError(const SAXParseException &e) {
    log(LogLevel::ERROR, u"xadHandler:   fatalError -- " + text(e.getMessage()));
    failed(text(e.getMessage()));
}

// Keeps the first message, since later failures are often consequences of it. Nothing is thrown
// here; check raises the stored message once the reader has returned.
void XADHandler::failed(const std::u16string &message) {
    if (!failed_) {
        failed_ = true;
        fatalMessage_ = message;
    }
}

// Changes nothing, so checkXAD can run it alone and registerAll can run it before its first write.
// It stops at the first element that breaks a rule.
void XADHandler::check() const {
    // A descriptor that did not parse whole (not well-formed, an entity it may not fetch, too many
    // expansions) registers nothing: a half-registered application cannot deploy.
    if (failed_)
        throw XADException(XADException::NOT_WELL_FORMED, fatalMessage_);
    // Set by an application and never cleared, so it proves that each later form or instance has
    // an application to belong to. The register methods rely on this when they use current_
    // without testing it.
    bool haveApplication = false;
    for (const Element &e : elements_) {
        switch (e.kind) {
        case Kind::Application:
            if (!XADParser::isAcceptableName(e.name))
                throw invalid(e.name.empty() ? u"application without name"
                                             : u"application name refused: " + e.name);
            // The mid-tier every address is rebased onto must itself be in the web.
            if (!e.midTierURI.empty() &&
                (!isWebOrClientReference(e.midTierURI) || referenceSchemeLength(e.midTierURI) == 0))
                throw invalid(u"application mid-tier refused: " + e.midTierURI);
            haveApplication = true;
            break;
        case Kind::Form:
        case Kind::Instance: {
            const std::u16string what = e.kind == Kind::Form ? u"form" : u"instance";
            if (!haveApplication)
                throw invalid(what + u" before any application");
            if (e.id.empty())
                throw invalid(what + u" without id");
            if (!XADParser::isAcceptableName(e.id))
                throw invalid(what + u" id refused: " + e.id);
            if (e.href.empty())
                throw invalid(what + u" " + e.id + u" without href");
            // A file: or javascript: address would become a page the client opens or fetches.
            if (!isWebOrClientReference(e.href))
                throw invalid(what + u" " + e.id + u" address refused: " + e.href);
            break;
        }
        }
    }
    // Also reached when the descriptor is well-formed but its elements were all skipped, for
    // instance for being in another namespace.
    if (!haveApplication)
        throw invalid(u"no application in the descriptor");
}

// Must run after the parse has ended. The transaction covers the registry only: a first form
// already given to the parser stays there when an exception ends the loop, which is how a refusal
// can still name the installed application's start page.
void XADHandler::registerAll() {
    check();
    // All or nothing: a registry failure on the way (an address the registry cannot hold) or the
    // program's end leaves no half-registered application that later descriptors would be refused
    // against.
    RegistryTransaction transaction;
    for (const Element &e : elements_) {
        switch (e.kind) {
        case Kind::Application:
            registerApplication(e);
            break;
        case Kind::Form:
            registerForm(e);
            break;
        case Kind::Instance:
            registerInstance(e);
            break;
        }
    }
    transaction.commit();
}

// Makes e the current application for the forms and instances that follow. An unknown name gets a
// new record, a registered one with an older version is updated in place, and with the version
// check off the old record is removed and a new one added.
void XADHandler::registerApplication(const Element &e) {
    log(LogLevel::DEBUG3, u"xad:  register app " + e.name + u" version " + e.version);
    // The previous application's state must go first: an empty current_ is what later tells that a
    // record has to be added, and a leftover requeueAll_ would queue known addresses again.
    current_.reset();
    requeueAll_ = false;
    AppList apps;
    RegObj *found = nullptr;
    if (apps.find(e.name, found)) {
        std::unique_ptr<RegObj> record(found);
        auto *app = dynamic_cast<AppInfo *>(record.get());
        if (!app)
            throw RegListException(RegListException::OTHER_KIND,
                                   u"The application list made a record of another kind.");
        // A refusal still names the registered application's start page, which the browser shows.
        auto refuse = [&](const char16_t *message) {
            // No start page recorded: the refusal names no first form.
            parser_.setFirstForm(app->findUrl().value_or(u""), e.name);
            throw Exception(XADException::OLD_VERSION, message);
        };
        if (!ignoreVersion_) {
            if (rules_.refuseInstalled)
                refuse(u"Application already installed");
            // No version registered: any descriptor counts as newer.
            const std::u16string registered = app->findVersion().value_or(u"");
            // Only a newer descriptor changes a registered application.
            if (XADParser::compareVersions(e.version, registered) <= 0)
                refuse(u"Old XAD Version");
            // Ownership moves from record to current_. Releasing first keeps the two from deleting
            // the same object; app still points to it.
            record.release();
            current_.reset(app);
            // A newer version may have changed content behind unchanged ids, so known forms and
            // instances are downloaded again too.
            requeueAll_ = true;
        } else {
            // current_ stays empty on this path, so the block below adds a fresh record under the
            // same name.
            app->remove();
        }
    }
    if (!current_) {
        std::unique_ptr<RegObj> added(apps.add(e.name));
        auto *app = dynamic_cast<AppInfo *>(added.get());
        if (!app)
            throw RegListException(RegListException::OTHER_KIND,
                                   u"The application list made a record of another kind.");
        added.release();
        current_.reset(app);
    }
    // resolveHref and queue work by this name, so it must be set before the application's first
    // form or instance is registered.
    currentName_ = e.name;
    // The caller learns the application even when it has no form (instances only): its downloads
    // are run and completed by that name.
    if (firstFormPending_)
        parser_.setFirstForm(u"", e.name);
    current_->setVersion(e.version);
    // An omitted mid-tier address or parameter string leaves the value already stored in an
    // updated record.
    if (!e.midTierURI.empty())
        current_->setMidtierURI(e.midTierURI);
    if (!e.midTierQP.empty())
        current_->setMidtierParams(e.midTierQP);
    // Cleared even for an application that was complete before, because its downloads are about to
    // be queued.
    current_->setDownloadComplete(false);
}

// Order matters: the link is first made absolute against the descriptor's address, then moved to
// the application's mid-tier, and only the final result is tested. check saw just the raw href, so
// this test covers what the two steps made of it. Throwing here abandons the whole transaction.
std::u16string XADHandler::resolveHref(const std::u16string &href) {
    std::u16string scheme, host, port, path;
    parser_.splitUrl(scheme, host, port, path);
    // Without a usable descriptor address the href is taken as it stands.
    xurl url(scheme.empty() ? href : resolveURL(scheme, host, port, path, href));
    mapToApplicationMidtier(url, currentName_);
    // Whatever the descriptor's own address and mid-tier made of it, it must lead into the web or
    // the client's own space.
    const int type = url.getType();
    if (type != xurl::PLF && type != xurl::PLFS && type != xurl::HTTP_URL && type != xurl::HTTPS_URL)
        throw invalid(u"address refused: " + url.toString());
    return url.toString();
}

void XADHandler::queue(const std::u16string &url) {
    DeployList list;
    // One download per address: forms and instances of the application that share one are queued
    // once (an entry already deployed but not yet purged is queued again).
    DeployInfo *found = nullptr;
    if (list.findBySource(url, found)) {
        std::unique_ptr<DeployInfo> queued(found);
        // An entry for the same address under another application does not count, so this
        // application gets its own.
        if (queued->getAppName() == currentName_) {
            if (queued->getStatus() == DeployInfo::DEPLOYED) {
                // The retry count restarts with the status, so failures of the earlier download do
                // not count against the new one.
                queued->setStatus(DeployInfo::PENDING);
                queued->setRetryCount(0);
            }
            // An entry of this application in any other state is left as it is, with its retry
            // count.
            return;
        }
    }
    std::unique_ptr<DeployInfo> entry(list.addSource(url, currentName_));
}

void XADHandler::registerForm(const Element &e) {
    const std::u16string formUrl = resolveHref(e.href);
    log(LogLevel::DEBUG3, u"xad:  register form " + formUrl);
    std::unique_ptr<FormList> forms(current_->getFormList());
    RegObj *existing = nullptr;
    // Must be asked before add, after which the id would be found in any case. Only the answer
    // matters, so the record handed back is deleted at once; deleting null is harmless.
    const bool known = forms->find(e.id, existing);
    delete existing;
    std::unique_ptr<RegObj> record(forms->add(e.id));
    auto *form = dynamic_cast<FormInfo *>(record.get());
    if (!form)
        throw RegListException(RegListException::OTHER_KIND, u"The form list made a record of another kind.");
    form->setSource(cacheForm(formUrl));
    // The first form in document order becomes the start page. It is stored under its resolved
    // address, not the cache form, and clearing the flag keeps later forms and applications from
    // replacing what the caller is told.
    if (firstFormPending_) {
        firstFormPending_ = false;
        current_->setUrl(formUrl);
        parser_.setFirstForm(formUrl, currentName_);
    }
    // A known form is queued only when a newer version is being registered, so repeating an id
    // within a new application does not queue a second address for it.
    if (!known || requeueAll_)
        queue(formUrl);
}

// Follows the same steps as registerForm, with synchronization settings in place of the start
// page: an instance never becomes the first form.
void XADHandler::registerInstance(const Element &e) {
    const std::u16string instanceUrl = resolveHref(e.href);
    log(LogLevel::DEBUG3, u"xad:  register instance " + instanceUrl);
    std::unique_ptr<InstanceList> instances(current_->getInstanceList());
    RegObj *existing = nullptr;
    const bool known = instances->find(e.id, existing);
    delete existing;
    std::unique_ptr<RegObj> record(instances->add(e.id));
    auto *instance = dynamic_cast<InstanceInfo *>(record.get());
    if (!instance)
        throw RegListException(RegListException::OTHER_KIND,
                               u"The instance list made a record of another kind.");
    instance->setSource(cacheForm(instanceUrl));
    // An empty reference is not mapped to the mid-tier, but it is still stored, so an update that
    // drops syncRef replaces the earlier value.
    xurl syncRef(e.syncRef);
    if (!e.syncRef.empty())
        mapToApplicationMidtier(syncRef, currentName_);
    instance->setSyncRef(syncRef.toString());
    instance->setSyncTTL(e.syncTTL);
    if (!known || requeueAll_)
        queue(instanceUrl);
}

} // namespace store
