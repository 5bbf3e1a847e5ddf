// Parser construction with host-routed entity resolution and an entity-expansion limit.
#include "xforms/SecureParser.h"

#include "xforms/HostPlatformInterface.h"
#include "xforms/XFormsRuntime.h"

#include <xercesc/util/SecurityManager.hpp>

using namespace xercesc;

namespace xforms {

// Builds DOM parsers that share one process-wide expansion limit and, when a host is given, send
// entity requests and parse errors to it.
SecurityManager &parserSecurityManager() {
    // Shared by every parser; never changed after set-up.
    static SecurityManager manager;
    // The comma expression turns a void call into an initialiser, so the limit is set once, on the
    // first call.
    static bool configured = (manager.setEntityExpansionLimit(ENTITY_EXPANSION_LIMIT), true);
    (void)configured;
    return manager;
}

std::unique_ptr<XercesDOMParser> createSecureParser(HostPlatformInterface *host) {
    initializeXFormsRuntime();
    auto parser = std::make_unique<XercesDOMParser>();
    parser->setValidationScheme(XercesDOMParser::Val_Never);
    parser->setDoNamespaces(true);
    parser->setDoSchema(true);
    parser->setIncludeIgnorableWhitespace(false);
    parser->setCreateEntityReferenceNodes(true);
    parser->setExitOnFirstFatalError(true);
    parser->setDisableDefaultEntityResolution(true);
    parser->setSecurityManager(&parserSecurityManager());
    // The parser does not take ownership of the host, which must therefore outlive it.
    if (host) {
        parser->setEntityResolver(host);
        parser->setErrorHandler(host);
    }
    return parser;
}

} // namespace xforms
