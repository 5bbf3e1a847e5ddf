// Checks instance data against the schemas a model names and the XForms datatypes: whole instances by
// schema validation or by their xsi:type attributes, and node sets against one datatype for binds.
#pragma once

#include "xforms/host/LogLevel.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/validators/datatype/DatatypeValidator.hpp>

namespace xforms {

class HostPlatformInterface;
class ValidatingReader;
class ValidationPathTracker;

// The system id the built-in XForms datatypes schema is served under.
inline constexpr const char16_t *BUILTIN_XFORMS_SCHEMA_ID = u"xforms-xsd://builtin-xforms-schema";

class InstanceValidator : public xercesc::ErrorHandler, public xercesc::EntityResolver {
public:
    enum Mode : int32_t { SCHEMA_VALIDATION = 0, XSI_TYPE_CHECK = 1, NODESET_TYPE_CHECK = 2 };

    // Loads the built-in XForms datatypes as the schema of the XForms namespace.
    explicit InstanceValidator(HostPlatformInterface *host);
    ~InstanceValidator() override;
    InstanceValidator(const InstanceValidator &) = delete;
    InstanceValidator &operator=(const InstanceValidator &) = delete;

    // The target namespace of the schema loaded from a system id or URL (through the host); empty
    // when nothing was loaded (the schema could not be read or does not parse: hasLoaded tells it
    // from a schema without target namespace). A second schema for a namespace fails with code 11.
    std::u16string loadSchema(const std::u16string &systemId);
    // Loads a schema element of the page, found by the model through "#id".
    std::u16string addInlineSchema(const xercesc::DOMElement *schema, const std::u16string &id);

    // The nodes of the instance below root found invalid (owned here, valid until the next call).
    // usesXsiType: whether the instance met an xsi:type attribute when its data was wrapped.
    const std::vector<xercesc::DOMNode *> &instanceIsValid(xercesc::DOMElement *root, bool usesXsiType);
    // out = the nodes whose text is not of the type; a type that cannot be found (no schema for its
    // namespace, no such type) makes every node invalid.
    void checkNSType(std::vector<xercesc::DOMNode *> &out, const std::vector<xercesc::DOMNode *> &nodes,
                     const std::u16string &localName, const std::u16string &namespaceURI);
    // The same for the nodes to check among a node-set of `total` nodes (the number the log names);
    // false when the type could not be found, every node to check then being reported.
    bool checkNSType(std::vector<xercesc::DOMNode *> &out, const std::vector<xercesc::DOMNode *> &toCheck,
                     size_t total, const std::u16string &localName, const std::u16string &namespaceURI);

    // Whether the schema of this system id (a URL, or internalSchemaId of an inline one) is in force.
    bool hasLoaded(const std::u16string &systemId) const;
    bool hasSchemaFor(const std::u16string &namespaceURI) const;
    std::u16string getSchemaLocation(const std::u16string &namespaceURI) const;
    // The target namespace of the schema read last, also of one refused as a second for its namespace.
    const std::u16string &getLastNamespace() const { return lastNamespace_; }
    int32_t getMode() const { return mode_; }

    void warning(const xercesc::SAXParseException &e) override;
    void error(const xercesc::SAXParseException &e) override;
    void fatalError(const xercesc::SAXParseException &e) override;
    void resetErrors() override {}
    xercesc::InputSource *resolveEntity(const XMLCh *const publicId, const XMLCh *const systemId) override;

    // "xsd://internal/" + hash of the element name + "/" + id.
    static std::u16string internalSchemaId(const xercesc::DOMElement *schema, const std::u16string &id);

private:
    // One open element below the document element: the n-th (from 0) child element of its parent
    // with this namespace and local name.
    struct Step {
        std::u16string namespaceURI;
        std::u16string localName;
        unsigned n;
    };
    struct RecordedError {
        std::u16string path; // for the log
        std::vector<Step> steps;
        bool inDocument; // false when no element was open (nothing to point at)
        std::u16string message;
    };
    friend class ValidationPathTracker;

    // The built-in XForms schema, loaded before anything else uses the reader's grammars: most
    // pages never need it (no type, no schema), and reading it costs about as much as starting a
    // page of a hundred items. It counts as loaded all along.
    void loadBuiltinSchema();
    std::u16string readSchema(const std::u16string &systemId);
    void recordError(const xercesc::SAXParseException &e);
    void validateWithSchemas(xercesc::DOMElement *root);
    void mapErrorsToNodes(xercesc::DOMElement *root);
    // reporting: the element open when the error was reported (marked when no candidate matches).
    void resolveErrorNode(const std::vector<xercesc::DOMNode *> &candidates, const std::u16string &message,
                          xercesc::DOMElement *reporting);
    void validateXsiTypes(xercesc::DOMElement *root, bool usesXsiType);
    bool checkType(const xercesc::DOMNode *node, const std::u16string &namespaceURI,
                   const std::u16string &localName);
    // The datatype for namespace and local name among the loaded schemas and the built-in types.
    xercesc::DatatypeValidator *findDatatype(const std::u16string &namespaceURI,
                                             const std::u16string &localName);
    void log(const std::u16string &message, LogLevel level);
    // Inside a handler: logs the exception being handled as a failed validation, by its kind.
    void logValidationFailure();

    HostPlatformInterface *host_;
    std::unique_ptr<ValidatingReader> reader_;
    std::unique_ptr<ValidationPathTracker> pathBuilder_;
    bool builtinLoaded_ = false;
    std::map<std::u16string, std::u16string> schemaLocations_;
    std::u16string lastNamespace_;
    std::map<std::u16string, std::u16string> internalSchemas_;
    std::u16string schemaLocationList_;
    int32_t mode_ = SCHEMA_VALIDATION;
    unsigned loadFatalErrors_ = 0; // fatal errors reported since the current schema load began
    std::vector<RecordedError> recordedErrors_;
    std::vector<xercesc::DOMNode *> invalidNodes_;
};

// The text a node's value is checked as: an attribute's value, an element's own text children.
std::u16string nodeText(const xercesc::DOMNode *node);

} // namespace xforms
