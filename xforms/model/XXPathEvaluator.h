// The engine's one way into XPath: binds Xalan to a live view of a DOM document, installs the XForms
// functions, compiles each expression text once, evaluates from a context node and converts the result.
#pragma once

#include "xforms/xpath/FunctionNameRewriter.h"
#include "xforms/xpath/LiveDocument.h"
#include "xforms/xpath/SimplePathEvaluator.h"
#include "xforms/xpath/XXPath.h"
#include "xforms/xpath/XXPathResult.h"

#include "xforms/host/LogLevel.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <xalanc/PlatformSupport/PrefixResolver.hpp>
#include <xalanc/XPath/Function.hpp>
#include <xalanc/XPath/XPathConstructionContextDefault.hpp>
#include <xalanc/XPath/XPathEnvSupportDefault.hpp>
#include <xalanc/XPath/XPathProcessorImpl.hpp>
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

    // Binds the evaluator to a document. The view follows the document as it changes, so binding
    // the same document again costs nothing and keeps the compiled expressions; another document
    // empties the cache.
    void resetEnvironment(xercesc::DOMDocument *document);
    // To be called before a subtree of the bound document is released: the view forgets its nodes,
    // whose memory the DOM hands to the nodes it makes next.
    void forgetNodes(xercesc::DOMNode *node);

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

    // The evaluator's view of a node in the bound document, or none (no binding, another
    // document, a node outside the document tree); the instance() function hands such nodes to Xalan.
    xalanc::XalanNode *mapNode(xercesc::DOMNode *node) const;

    // Whether the expression, compiled already, is one walked path whose nodes follow from the
    // document's structure alone (no predicate compares values): after values alone changed it
    // selects what it selected before. False for any other expression, and one not compiled yet.
    bool selectsByStructure(const std::u16string &expression) const;

    // Number of compiled expressions held (each distinct text is compiled once per bound document).
    size_t getCompiledCount() const { return compiled_.size(); }
    // Number of location paths in them that the engine walks itself (see SimplePathEvaluator).
    size_t getWalkedPathCount() const { return simplePaths_.size(); }
    // Whether the expression, compiled already, is evaluated without Xalan as a whole (see
    // SimpleFormula).
    bool isFormula(const std::u16string &expression) const;

private:
    // Resolves the engine's prefixes to the XForms namespace, `xml` to the XML namespace and
    // everything else through the page (or the bound document's root element).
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
        xalanc::XalanDOMString pathPrefix;
        xalanc::XalanDOMString pathNamespace;
        xalanc::XalanDOMString xmlPrefix;
        xalanc::XalanDOMString xmlNamespace;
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

    // Resolves prefixes against the bound document's root element as it is when asked.
    class RootPrefixResolver : public xalanc::PrefixResolver {
    public:
        explicit RootPrefixResolver(const LiveDocument &document) : document_(document) {}
        const xalanc::XalanDOMString *
        getNamespaceForPrefix(const xalanc::XalanDOMString &prefix) const override;
        const xalanc::XalanDOMString &getURI() const override;

    private:
        const LiveDocument &document_;
    };

    void installFunctions();
    XXPath &getXPath(const std::u16string &expression);
    // The expression compiled with every simple path walked, when it is then a formula (see
    // SimpleFormula), one path or a sum or count of one; none otherwise, with nothing kept.
    std::unique_ptr<XXPath> compileFormula(const std::u16string &text);
    // An empty compiled expression over this evaluator's view, DOM support and walked paths.
    std::unique_ptr<XXPath> newXPath();
    // The node to evaluate from: the given one, else the document element; none (logged) when the
    // document has no element yet. A node outside the document throws code 4.
    xercesc::DOMNode *contextNode(xercesc::DOMNode *context) const;
    std::unique_ptr<XXPathResult> run(const std::u16string &expression, xercesc::DOMNode *context,
                                      const std::vector<xercesc::DOMNode *> *contextList);
    void log(const char16_t *message, LogLevel level) const;

    XFormsDocument *owner_;
    bool ready_ = false;
    std::map<std::u16string, std::unique_ptr<XXPath>> compiled_;
    std::map<std::u16string, std::unique_ptr<xalanc::Function>> functions_;
    HostPlatformInterface *host_;
    std::u16string xformsPrefix_;
    xercesc::DOMDocument *domDocument_ = nullptr;
    std::unique_ptr<LiveDocument> view_;
    LiveDOMSupport domSupport_;
    xalanc::XPathProcessorImpl processor_;
    xalanc::XPathEnvSupportDefault envSupport_;
    CompileContext constructionContext_;
    std::unique_ptr<xalanc::PrefixResolver> ownResolver_;
    XFormsPrefixResolver prefixResolver_;
    FunctionNameRewriter functionNames_;
    SimplePathEvaluator simplePaths_{std::u16string(INTERNAL_PREFIX) + u":instance"};
    std::vector<xercesc::DOMNode *> dependentNodes_;
};

} // namespace xforms
