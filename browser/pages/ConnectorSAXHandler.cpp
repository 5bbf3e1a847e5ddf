// The page scan and the registered-form check.
#include "browser/pages/ConnectorSAXHandler.h"

#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/FormList.h"
#include "store/apps/InstanceList.h"
#include "store/cache/SourceInfo.h"
#include "store/deploy/DocumentStream.h"
#include "store/xmlio/SecureXml.h"
#include "store/xmlio/StreamInputSource.h"
#include "xforms/common/XFormsNamespaces.h"

#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/util/RefVectorOf.hpp>

#include <memory>

using namespace xercesc;

namespace browser {

namespace {

// Folds only the letters A to Z, so "DocName" becomes "docname" and letters outside ASCII keep
// their case. Null gives an empty string.
std::u16string lower(const XMLCh *value) {
    std::u16string s = value ? value : u"";
    for (auto &c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

// Equal ignoring case, and only when both are present and non-empty.
bool sameName(const XMLCh *a, const XMLCh *b) {
    // Without this test two absent values would count as equal, since lower turns null into an
    // empty string.
    if (!a || !b || !*a || !*b)
        return false;
    return lower(a) == lower(b);
}

} // namespace

// Runs ahead of the parser's constructor only because xmlStarted is declared before saxParser;
// members are built in the order of their declaration.
ConnectorSAXHandler::XmlStarted::XmlStarted() {
    store::initializeXml();
}

ConnectorSAXHandler::ConnectorSAXHandler() {
    saxParser.setValidationScheme(SAXParser::Val_Never);
    saxParser.setDoNamespaces(true);
    store::secureParser(saxParser);
    // The parser holds plain pointers to this object and to errorHandler from here on, so the
    // object must stay where it was made; its copy operations are deleted.
    saxParser.installAdvDocHandler(this);
    saxParser.setErrorHandler(&errorHandler);
}

ConnectorSAXHandler::~ConnectorSAXHandler() = default;

// Clears the flags alone. The names keep their text here, and scanPage empties them itself before
// each scan.
void ConnectorSAXHandler::resetDocument() {
    htmlSeen = hasAppName = hasDocName = false;
}

void ConnectorSAXHandler::startElement(const XMLElementDecl &elemDecl, const unsigned int, const XMLCh *const,
                                       const RefVectorOf<XMLAttr> &attrList, const XMLSize_t attrCount,
                                       const bool, const bool) {
    // Compares the local name in any case and ignores the element's namespace, so a plain "HTML"
    // start tag counts too. Elements before it leave no trace.
    if (!sameName(elemDecl.getBaseName(), u"html"))
        return;
    // Ends the loop in scanPage once the current parse step returns.
    htmlSeen = true;
    // attrCount is the number of valid entries. The scanner reuses the vector between elements, so
    // it can hold more than belong to this one.
    for (XMLSize_t i = 0; i < attrCount && i < attrList.size(); ++i) {
        const XMLAttr *attribute = attrList.elementAt(i);
        // An attribute carries only the number of its namespace; the parser that read it has the
        // text. An attribute without a namespace has no text that could match and is passed over.
        const XMLCh *uri = saxParser.getURIText(attribute->getURIId());
        if (!sameName(uri, xforms::CLIENT_NAMESPACE))
            continue;
        if (sameName(attribute->getName(), u"docname")) {
            // Presence and value are kept apart: docname='' sets the flag with an empty name, and
            // scanPage still counts it as declared.
            hasDocName = true;
            docName = attribute->getValue() ? attribute->getValue() : u"";
        } else if (sameName(attribute->getName(), u"appname")) {
            hasAppName = true;
            appName = attribute->getValue() ? attribute->getValue() : u"";
        }
    }
}

bool ConnectorSAXHandler::scanPage(store::Stream &page, std::u16string &outAppName,
                                   std::u16string &outDocName) {
    XMLPScanToken token;
    try {
        if (!page.isOpen())
            page.open();
        // The scan starts at the first byte wherever an earlier reader or writer left the stream.
        page.rewind();
        store::StreamInputSource source(&page);
        // The page belongs to the caller, so the source must give up its claim before it goes out
        // of scope.
        source.releaseStream();
        // A page read from its document stream: the parser's reports name its address.
        if (const auto *document = dynamic_cast<const store::DocumentStream *>(&page))
            source.setSystemId(document->getUrl().c_str());
        // One scanner serves many pages. A flag left from the page before would stop the loop at
        // once and return that page's answer.
        htmlSeen = hasAppName = hasDocName = false;
        appName.clear();
        docName.clear();
        saxParser.setDoNamespaces(true);
        // parseFirst gets through the prolog and parseNext takes one piece of markup at a time,
        // which is what lets the loop stop at the html start tag.
        bool more = saxParser.parseFirst(source, token);
        while (more && !htmlSeen)
            more = saxParser.parseNext(token);
        // Abandon the progressive parse so the parser lets go of the source.
        saxParser.parseReset(token);
        // Leaves the caller's strings untouched. Past this point they are both overwritten, even
        // if one name is missing: a page with only appname='crm' gives "crm", an empty document
        // name and false.
        if (!htmlSeen)
            return false;
        outAppName = appName;
        outDocName = docName;
        return hasAppName && hasDocName;
    } catch (...) {
        try {
            saxParser.parseReset(token);
        } catch (...) {
            // Only tidies the parser after the failure that already gives the answer, false.
        }
        return false;
    }
}

bool findStoredSource(const std::u16string &appName, bool forms, const std::u16string &name,
                      std::u16string &source) {
    // Goes from the application list to one application, then to its form or instance list, then
    // to the first record whose key is name. source is written only on a match.
    store::AppList apps;
    store::RegObj *found = nullptr;
    if (!apps.find(appName, found))
        return false;
    // find hands over the record through a raw pointer, so it is owned from here and freed on
    // every way out.
    std::unique_ptr<store::RegObj> record(found);
    auto *app = dynamic_cast<store::AppInfo *>(record.get());
    if (!app)
        return false;
    // Both branches are cast to the common base because the conditional operator needs a single
    // type. The list is owned here, and so is each entry that next returns.
    std::unique_ptr<store::RegList> list(forms ? static_cast<store::RegList *>(app->getFormList())
                                               : static_cast<store::RegList *>(app->getInstanceList()));
    for (list->reset(); list->hasNext();) {
        std::unique_ptr<store::RegObj> entry(list->next());
        // An exact comparison, unlike the page scan's names: "Main" does not find "main".
        if (entry->keyName() == name) {
            // The cast is unchecked and relies on the entries of both lists being SourceInfo
            // records.
            source = static_cast<store::SourceInfo &>(*entry).getSource();
            return true;
        }
    }
    return false;
}

bool findRegisteredForm(const std::u16string &appName, const std::u16string &docName,
                        const std::u16string &source, bool compareSource) {
    try {
        std::u16string stored;
        if (!findStoredSource(appName, true, docName, stored))
            return false;
        return !compareSource || stored != source;
    } catch (...) {
        // A registry that cannot be read holds no registered form.
        return false;
    }
}

} // namespace browser
