// Parser settings for documents that come from servers.
#include "store/xmlio/SecureXml.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

using namespace xercesc;

namespace store {

namespace {

// Ties start and end of the library to one object's lifetime, so that the two calls stay paired.
struct XmlRuntime {
    XmlRuntime() { XMLPlatformUtils::Initialize(); }
    ~XmlRuntime() { XMLPlatformUtils::Terminate(); }
};

SecurityManager &securityManager() {
    // Shared by every parser of the process and never changed after set-up.
    static SecurityManager manager;
    // The static's initialiser runs once, even with several threads arriving together; the comma
    // expression only gives it a value to hold.
    static const bool configured = (manager.setEntityExpansionLimit(ENTITY_EXPANSION_LIMIT), true);
    (void)configured;
    return manager;
}

} // namespace

void initializeXml() {
    // Constructed by the first call; later calls find it in place and do nothing.
    static XmlRuntime runtime;
}

// Leaves the parser's external DTD setting alone, unlike the SAX overload below.
void secureParser(XercesDOMParser &parser) {
    parser.setDisableDefaultEntityResolution(true);
    // The parser keeps the bare pointer, which is why the manager is a static.
    parser.setSecurityManager(&securityManager());
}

void secureParser(SAXParser &parser) {
    parser.setDisableDefaultEntityResolution(true);
    parser.setLoadExternalDTD(false);
    parser.setSecurityManager(&securityManager());
}

void secureReader(SAX2XMLReader &reader) {
    reader.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader.setProperty(XMLUni::fgXercesSecurityManager, &securityManager());
}

} // namespace store
