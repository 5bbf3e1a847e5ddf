// The engine's one way into XPath: binds Xalan to a DOM document, installs the XForms functions,
// compiles each expression text once, evaluates from a context node and converts the result.
#pragma once

#include "xforms/FunctionNameRewriter.h"
#include "xforms/XXPath.h"
#include "xforms/XXPathResult.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <xalanc/PlatformSupport/PrefixResolver.hpp>
#include <xalanc/XPath/Function.hpp>
#include <xalanc/XPath/XPathConstructionContextDefault.hpp>
#include <xalanc/XPath/XPathEnvSupportDefault.hpp>
#include <xalanc/XPath/XPathProcessorImpl.hpp>
#include <xalanc/XercesParserLiaison/XercesDOMSupport.hpp>
#include <xalanc/XercesParserLiaison/XercesParserLiaison.hpp>
#include <xercesc/dom/DOMDocument.hpp>

namespace xforms {

class HostPlatformInterface;
class XFormsDocument;

class XXPathEvaluator {
public:
    // The prefix that unprefixed XForms calls are given before compilation. It always resolves to
    // the XForms namespace, so the functions work whatever the page binds (or leaves unbound).
    static constexpr const char16_t *INTERNAL_PREFIX = u"_tarvXF";

    // owner: the page document (may be none), the prefix resolver and the document instance() and
    // index() search. Xalan's XPath support must be initialised for the process.
    XXPathEvaluator(XFormsDocument *owner, HostPlatformInterface *host);
    virtual ~XXPathEvaluator();
    XXPathEvaluator(const XXPathEvaluator &) = delete;
    XXPathEvaluator &operator=(const XXPathEvaluator &) = delete;

    // A further prefix that names the XForms namespace in expressions (the host's look-ups use
    // "xforms" on documents that may not declare it).
    void setXFormsPrefix(const std::u16string &prefix);

    // Binds the evaluator to a document. Called again with the same document it makes nodes added or
    // removed since visible and keeps the compiled expressions; another document empties the cache.
    void resetEnvironment(xercesc::DOMDocument *document);

    // None before resetEnvironment. Compilation failures throw XFormsException code 4; failures
    // during execution (Xalan's, or the XForms functions') reach the caller.
    std::unique_ptr<XXPathResult> evaluate(const std::u16string &expression, xercesc::DOMNode *context);
    // The list becomes the context node list: position() and last() refer to it.
    std::unique_ptr<XXPathResult> evaluate(const std::u16string &expression, xercesc::DOMNode *context,
                                           const std::vector<xercesc::DOMNode *> &contextList);

    // Every distinct node the expression's location paths read from the context node; valid until
    // the next call.
    const std::vector<xercesc::DOMNode *> &computeDependentNodeSets(const std::u16string &expression,
                                                                    xercesc::DOMNode *context);

    // The evaluator's view of a node of the bound document (as of the last resetEnvironment), or
    // none; the instance() function hands such nodes back to Xalan.
    xalanc::XalanNode *mapNode(xercesc::DOMNode *node) const;

    // Number of compiled expressions held (each distinct text is compiled once per bound document).
    size_t getCompiledCount() const { return compiled_.size(); }

private:
    // Resolves the engine's prefixes to the XForms namespace and everything else through the page
    // (or the bound document's root element).
    class XFormsPrefixResolver : public xalanc::PrefixResolver {
    public:
        XFormsPrefixResolver();
        const xalanc::XalanDOMString *
        getNamespaceForPrefix(const xalanc::XalanDOMString &prefix) const override;
        const xalanc::XalanDOMString &getURI() const override;

        const xalanc::PrefixResolver *base = nullptr;
        xalanc::XalanDOMString internal;
        xalanc::XalanDOMString extra;
        xalanc::XalanDOMString xformsNamespace;
        xalanc::XalanDOMString empty;
    };

    // Compilation errors become exceptions carrying Xalan's message; nothing is printed to the
    // console, where the default context writes them.
    class CompileContext : public xalanc::XPathConstructionContextDefault {
    public:
        using xalanc::XPathConstructionContextDefault::XPathConstructionContextDefault;
        void problem(eSource source, eClassification classification, const xalanc::XalanDOMString &msg,
                     const xalanc::Locator *locator, const xalanc::XalanNode *sourceNode) override;
        void problem(eSource source, eClassification classification, const xalanc::XalanDOMString &msg,
                     const xalanc::XalanNode *sourceNode) override;
    };

    void installFunctions();
    XXPath &getXPath(const std::u16string &expression);
    xalanc::XalanNode *mapContext(xercesc::DOMNode *context) const;
    std::unique_ptr<XXPathResult> run(const std::u16string &expression, xercesc::DOMNode *context,
                                      const std::vector<xercesc::DOMNode *> *contextList);
    void log(const char16_t *message, int level) const;

    XFormsDocument *owner_;
    bool ready_ = false;
    std::map<std::u16string, std::unique_ptr<XXPath>> compiled_;
    std::map<std::u16string, std::unique_ptr<xalanc::Function>> functions_;
    HostPlatformInterface *host_;
    std::u16string xformsPrefix_;
    xercesc::DOMDocument *domDocument_ = nullptr;
    xalanc::XalanDocument *xalanDocument_ = nullptr;
    // Xalan 1.12's DOM support is built on a parser liaison, so both are made per bound document.
    std::unique_ptr<xalanc::XercesParserLiaison> parserLiaison_;
    std::unique_ptr<xalanc::XercesDOMSupport> domSupport_;
    xalanc::XercesDocumentWrapper *documentWrapper_ = nullptr;
    xalanc::XPathProcessorImpl processor_;
    xalanc::XPathEnvSupportDefault envSupport_;
    CompileContext constructionContext_;
    std::unique_ptr<xalanc::PrefixResolver> ownResolver_;
    XFormsPrefixResolver prefixResolver_;
    FunctionNameRewriter functionNames_;
    std::vector<xercesc::DOMNode *> dependentNodes_;
};

} // namespace xforms
