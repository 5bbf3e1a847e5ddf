// The reader of application deployment descriptors (XAD): one SAX pass collects the application,
// its forms and instances; only a descriptor that parsed whole and names everything it must is then
// registered in the application list and queued for download in the deploy list.
#pragma once

#include "store/base/Exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

namespace store {

class AppInfo;

// The namespace of descriptor elements. The Java-engine build's reader takes only elements of it;
// the reader of the C++ build goes by local names whatever the namespace.
inline constexpr const char16_t *XAD_NAMESPACE = u"urn:tarvex:hlbw-internal:xad.1.0";

class XADParser {
public:
    // The source is kept by the caller.
    explicit XADParser(xercesc::InputSource &source);
    virtual ~XADParser();

    // Parses and registers. Throws XADException (1200 reader failure, 1201 not well-formed,
    // 1203 other failure, 1204 a descriptor that misses or misnames what it must name) or Exception
    // (1202 "Old XAD Version", registry failures).
    virtual void parseXAD();
    // Parses and refuses as parseXAD does, and registers nothing: whether the text is a descriptor.
    void checkXAD();
    virtual void getFirstForm(std::u16string &url, std::u16string &appName);
    virtual void setFirstForm(const std::u16string &url, const std::u16string &appName);
    // The descriptor's own URL, the base of its relative href values.
    virtual void setDescriptorUrl(const std::u16string &url);
    // The descriptor URL's parts; the port is the scheme's default when the URL names none.
    virtual void splitUrl(std::u16string &scheme, std::u16string &host, std::u16string &port,
                          std::u16string &path);

    // Compares two version texts: dot-separated parts compare as numbers when both are decimal
    // ("10" after "9", "1.10" after "1.9"), otherwise as texts; missing parts count as 0.
    // Negative, 0 or positive as a sorts before, equal to or after b.
    static int compareVersions(const std::u16string &a, const std::u16string &b);
    // Whether a name from a descriptor may name a record: no "\" (it would reach into other keys),
    // no "..", no control characters, not empty.
    static bool isAcceptableName(const std::u16string &name);

protected:
    // A reader of its own kind (another XML library), which overrides parseXAD.
    XADParser() = default;

private:
    void parse(bool registering);

    xercesc::InputSource *source_ = nullptr;
    std::u16string firstForm_;
    std::u16string appName_;
    std::u16string descriptorUrl_;
};

// What a reader makes of a descriptor beyond its format: the Java-engine build takes only elements
// of the XAD namespace and refuses an application already registered, whatever its version.
struct XADRules {
    bool xadNamespaceOnly = false;
    bool refuseInstalled = false;
};

class XADHandler : public xercesc::DefaultHandler {
public:
    using Attribute = std::pair<std::u16string, std::u16string>; // local name, value

    // Reads xadIgnoreVersion once.
    explicit XADHandler(XADParser &parser, XADRules rules = {});
    ~XADHandler() override;

    void startElement(const XMLCh *uri, const XMLCh *localName, const XMLCh *qName,
                      const xercesc::Attributes &attributes) override;
    void warning(const xercesc::SAXParseException &e) override;
    void error(const xercesc::SAXParseException &e) override;
    void fatalError(const xercesc::SAXParseException &e) override;

    // The same for a reader on another XML library: one element, and the end of a parse that failed.
    void element(const std::u16string &uri, const std::u16string &localName,
                 const std::vector<Attribute> &attributes);
    void failed(const std::u16string &message);

    // After the parse: refuses a descriptor that failed to parse or is incomplete, then registers
    // the elements in document order.
    void registerAll();
    // After the parse: refuses a descriptor that failed to parse or is incomplete (XADException).
    void check() const;

private:
    enum class Kind { Application, Form, Instance };
    // One element's own attributes: nothing carries over from an earlier element.
    struct Element {
        Kind kind;
        std::u16string name, version, midTierURI, midTierQP, id, href, syncRef;
        int32_t syncTTL = 0;
    };

    void registerApplication(const Element &e);
    void registerForm(const Element &e);
    void registerInstance(const Element &e);
    std::u16string resolveHref(const std::u16string &href);
    void queue(const std::u16string &url);

    XADParser &parser_;
    const XADRules rules_;
    std::vector<Element> elements_;
    std::u16string fatalMessage_;
    bool failed_ = false;
    bool ignoreVersion_ = false;
    bool firstFormPending_ = true;
    // A newer version re-queues every document it names, known ids included: their pages changed.
    bool requeueAll_ = false;
    std::unique_ptr<AppInfo> current_;
    std::u16string currentName_;
};

} // namespace store
