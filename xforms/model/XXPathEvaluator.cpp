// The XPath evaluator over Xalan-C: one live document view per bound document, the XForms functions
// installed once per evaluator, and a cache of compiled expressions by exact text.
#include "xforms/model/XXPathEvaluator.h"

#include "xforms/common/RunawayBounds.h"
#include "xforms/common/WideStringStream.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/XPathInstanceFunction.h"
#include "xforms/xpath/SimplePathScanner.h"
#include "xforms/xpath/XFormsXPathFunctions.h"
#include "xforms/xpath/XPathLexical.h"
#include "xforms/xpath/XPathTarvSprintfFunction.h"

#include <algorithm>

#include <xalanc/DOMSupport/DOMServices.hpp>
#include <xalanc/PlatformSupport/XSLException.hpp>
#include <xalanc/XPath/MutableNodeRefList.hpp>
#include <xalanc/XPath/XObjectFactoryDefault.hpp>
#include <xalanc/XPath/XPathExecutionContextDefault.hpp>
#include <xalanc/XPath/XalanXPathException.hpp>
#include <xalanc/XSLT/FunctionCurrent.hpp>
#include <xalanc/XalanDOM/XalanDocument.hpp>
#include <xalanc/XalanDOM/XalanElement.hpp>

namespace xforms {

namespace {

xalanc::MemoryManager &memory() {
    return xalanc::XalanMemMgrs::getDefaultXercesMemMgr();
}

xalanc::XalanDOMString xalanString(const std::u16string &s) {
    return xalanc::XalanDOMString(s.c_str(), memory(), xalanc::XalanDOMString::size_type(s.size()));
}

std::u16string wide(const xalanc::XalanDOMString &s) {
    return std::u16string(s.c_str(), s.length());
}

// Keeps the view's evaluation bracket balanced whatever the evaluation throws.
class Evaluation {
public:
    explicit Evaluation(LiveDocument &view) : view_(view) { view_.beginEvaluation(); }
    ~Evaluation() { view_.endEvaluation(); }
    Evaluation(const Evaluation &) = delete;
    Evaluation &operator=(const Evaluation &) = delete;

private:
    LiveDocument &view_;
};

// Xalan refuses a unary minus that follows another ("--1"), which XPath reads as -(-1). A run of
// minuses becomes one minus when odd, and number() of its operand when even: the same value.
void rewriteNegations(std::u16string &text) {
    bool candidate = false;
    for (size_t i = text.find(u'-'); i != std::u16string::npos && !candidate; i = text.find(u'-', i + 1)) {
        size_t next = i + 1;
        while (next < text.size() && isXPathSpace(text[next]))
            ++next;
        candidate = next < text.size() && text[next] == u'-';
    }
    if (!candidate)
        return;
    static const SimplePathScanner scanner(u"");
    struct Edit {
        size_t begin, end;
        const char16_t *replacement;
    };
    std::vector<Edit> edits;
    for (const SimplePathScanner::Negation &run : scanner.negations(text)) {
        const bool odd = run.minuses % 2 != 0;
        edits.push_back({run.begin, run.operandBegin, odd ? u"-" : u"number("});
        if (!odd)
            edits.push_back({run.operandEnd, run.operandEnd, u")"});
    }
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit &a, const Edit &b) { return a.begin < b.begin; });
    std::u16string out;
    size_t copied = 0;
    for (const Edit &edit : edits) {
        out.append(text, copied, edit.begin - copied);
        out.append(edit.replacement);
        copied = edit.end;
    }
    out.append(text, copied, std::u16string::npos);
    text = std::move(out);
}

// Xalan's words about an expression it cannot compile, without the dump of the expression and its
// tokens that follows them: that is the text the engine compiled, not the page's.
std::u16string parserWords(std::u16string text) {
    const size_t dump = text.find(u"expression = '");
    if (dump != std::u16string::npos)
        text.erase(dump);
    while (!text.empty() && isXPathSpace(text.back()))
        text.pop_back();
    return text;
}

} // namespace

XXPathEvaluator::XFormsPrefixResolver::XFormsPrefixResolver()
    : internal(INTERNAL_PREFIX, memory()), extra(memory()), xformsNamespace(XFORMS_NAMESPACE, memory()),
      pathPrefix(SimplePathEvaluator::PREFIX, memory()),
      pathNamespace(SimplePathEvaluator::NAMESPACE, memory()), xmlPrefix(u"xml", memory()),
      xmlNamespace(XML_NAMESPACE, memory()), empty(memory()) {}

const xalanc::XalanDOMString *
XXPathEvaluator::XFormsPrefixResolver::getNamespaceForPrefix(const xalanc::XalanDOMString &prefix) const {
    if (prefix == internal)
        return &xformsNamespace;
    if (prefix == pathPrefix)
        return &pathNamespace;
    // Bound in every document without a declaration, and never to anything else.
    if (prefix == xmlPrefix)
        return &xmlNamespace;
    const xalanc::XalanDOMString *found = base ? base->getNamespaceForPrefix(prefix) : nullptr;
    if (!found && !extra.empty() && prefix == extra)
        return &xformsNamespace;
    return found;
}

const xalanc::XalanDOMString &XXPathEvaluator::XFormsPrefixResolver::getURI() const {
    return base ? base->getURI() : empty;
}

const xalanc::XalanDOMString *
XXPathEvaluator::RootPrefixResolver::getNamespaceForPrefix(const xalanc::XalanDOMString &prefix) const {
    const xalanc::XalanElement *root = document_.getDocumentElement();
    return root ? xalanc::DOMServices::getNamespaceForPrefix(prefix, *root) : nullptr;
}

const xalanc::XalanDOMString &XXPathEvaluator::RootPrefixResolver::getURI() const {
    static const xalanc::XalanDOMString none(xalanc::XalanMemMgrs::getDummyMemMgr());
    return none;
}

void XXPathEvaluator::CompileContext::problem(eSource, eClassification classification,
                                              const xalanc::XalanDOMString &msg,
                                              const xalanc::Locator *locator, const xalanc::XalanNode *) {
    if (classification == eError)
        throw xalanc::XalanXPathException(msg, getMemoryManager(), locator);
}

void XXPathEvaluator::CompileContext::problem(eSource source, eClassification classification,
                                              const xalanc::XalanDOMString &msg,
                                              const xalanc::XalanNode *node) {
    problem(source, classification, msg, nullptr, node);
}

XXPathEvaluator::XXPathEvaluator(XFormsDocument *owner, HostPlatformInterface *host)
    : owner_(owner), host_(host), constructionContext_(memory()) {
    installFunctions();
}

XXPathEvaluator::~XXPathEvaluator() {
    log(u"~XXPathEvaluator", LogLevel::RETRIEVAL);
    // Compiled expressions refer to the construction context and the documents: release them first.
    compiled_.clear();
    simplePaths_.clear();
    functions_.clear();
    ownResolver_.reset();
    view_.reset();
}

void XXPathEvaluator::log(const char16_t *message, LogLevel level) const {
    if (host_)
        host_->log(u"XXPathEvaluator", message, level);
}

void XXPathEvaluator::installFunctions() {
    functions_[u"if"] = std::make_unique<XPathIfFunction>();
    functions_[u"boolean-from-string"] = std::make_unique<XPathBooleanFromStringFunction>();
    functions_[u"now"] = std::make_unique<XPathNowFunction>(host_);
    functions_[u"property"] = std::make_unique<XPathPropertyFunction>();
    functions_[u"min"] = std::make_unique<XPathMinFunction>();
    functions_[u"max"] = std::make_unique<XPathMaxFunction>();
    functions_[u"avg"] = std::make_unique<XPathAvgFunction>();
    functions_[u"count-non-empty"] = std::make_unique<XPathCountNonEmptyFunction>();
    functions_[u"months"] = std::make_unique<XPathMonthsFunction>();
    functions_[u"seconds"] = std::make_unique<XPathSecondsFunction>();
    functions_[u"days-from-date"] = std::make_unique<XPathDaysFromDateFunction>();
    functions_[u"seconds-from-dateTime"] = std::make_unique<XPathSecondsFromDateTimeFunction>();
    functions_[u"instance"] = std::make_unique<XPathInstanceFunction>(owner_);
    functions_[u"index"] = std::make_unique<XPathIndexFunction>(owner_);
    functions_[u"tarv-sprintf"] = std::make_unique<XPathTarvSprintfFunction>();
    functions_[u"current"] = std::make_unique<xalanc::FunctionCurrent>();
    const xalanc::XalanDOMString ns(XFORMS_NAMESPACE, memory());
    for (const auto &[name, function] : functions_)
        envSupport_.installExternalFunctionLocal(ns, xalanString(name), *function);
    const xalanc::XalanDOMString paths(SimplePathEvaluator::NAMESPACE, memory());
    for (const auto &[name, function] : simplePaths_.getFunctions())
        envSupport_.installExternalFunctionLocal(paths, xalanString(name), *function);
}

void XXPathEvaluator::setXFormsPrefix(const std::u16string &prefix) {
    xformsPrefix_ = prefix;
    prefixResolver_.extra = xalanString(prefix);
}

void XXPathEvaluator::resetEnvironment(xercesc::DOMDocument *document) {
    if (ready_ && document == domDocument_)
        return;
    // Expressions never outlive the document they were compiled for.
    compiled_.clear();
    simplePaths_.clear();
    constructionContext_.reset();
    ownResolver_.reset();
    prefixResolver_.base = nullptr;
    view_.reset();
    ready_ = false;
    domDocument_ = document;
    if (!document)
        return;
    view_ = std::make_unique<LiveDocument>(document);
    simplePaths_.bind([view = view_.get()](const xalanc::XalanNode *n) { return view->toDOM(n); },
                      [view = view_.get()](const xercesc::DOMNode *n) { return view->map(n); });
    ready_ = true;
    if (owner_) {
        // The page resolves the prefixes of its own expressions, in the scope of the element whose
        // expression is evaluated.
        prefixResolver_.base = owner_;
        return;
    }
    ownResolver_ = std::make_unique<RootPrefixResolver>(*view_);
    prefixResolver_.base = ownResolver_.get();
}

void XXPathEvaluator::forgetNodes(xercesc::DOMNode *node) {
    if (ready_ && node && (node == domDocument_ || node->getOwnerDocument() == domDocument_))
        view_->forget(node);
}

XXPath &XXPathEvaluator::getXPath(const std::u16string &expression) {
    auto hit = compiled_.find(expression);
    if (hit != compiled_.end())
        return *hit->second;
    // Compiling, analysing and evaluating recurse as deep as the expression nests: a page's
    // expression too deep for the stack fails here, as a compilation error.
    if (xpathNestingDepth(expression) > MAX_EXPRESSION_DEPTH) {
        const std::u16string message = u"the expression nests deeper than " +
                                       widenAscii(std::to_string(MAX_EXPRESSION_DEPTH)) + u" levels";
        log((u"Caught exception trying to initialize XPath: " + message).c_str(), LogLevel::ERROR);
        throw XFormsException(u"Caught exception creating XPath: " + message, XFormsException::COMPUTE);
    }
    std::u16string text = expression;
    rewriteNegations(text);
    functionNames_.rewrite(text, INTERNAL_PREFIX);
    const size_t walkedBefore = simplePaths_.size();
    std::unique_ptr<XXPath> formula;
    if (simplePaths_.walksMoreWithEveryPath(text))
        formula = compileFormula(text);
    if (formula) {
        XXPath &compiled = *formula;
        compiled_.emplace(expression, std::move(formula));
        return compiled;
    }
    std::unique_ptr<XXPath> xpath = newXPath();
    std::u16string walked = text;
    const SimplePathEvaluator::Rewritten whole =
        simplePaths_.rewrite(walked, processor_, constructionContext_, prefixResolver_);
    try {
        try {
            processor_.initXPath(xpath->getXPath(), constructionContext_, xalanString(walked),
                                 prefixResolver_);
            xpath->setWhole(whole);
            xpath->setFormula(SimpleFormula::read(xpath->getXPath().getExpression(), simplePaths_));
        } catch (...) {
            // Whatever failed in the rewritten text fails in the text as written too, and is
            // reported from there, in the page's own terms.
            simplePaths_.truncate(walkedBefore);
            if (walked == text)
                throw;
            xpath = newXPath();
            processor_.initXPath(xpath->getXPath(), constructionContext_, xalanString(text), prefixResolver_);
        }
    } catch (const xalanc::XSLException &e) {
        const std::u16string message = parserWords(wide(e.getMessage()));
        log((u"Caught exception trying to initialize XPath: " + message).c_str(), LogLevel::ERROR);
        throw XFormsException(u"Caught exception creating XPath: " + message, XFormsException::COMPUTE);
    } catch (...) {
        log((u"Caught unknown exception trying to initialize XPath: " + expression).c_str(), LogLevel::ERROR);
        throw XFormsException(u"Caught exception creating XPath", XFormsException::COMPUTE);
    }
    XXPath &compiled = *xpath;
    compiled_.emplace(expression, std::move(xpath));
    return compiled;
}

std::unique_ptr<XXPath> XXPathEvaluator::newXPath() {
    auto xpath = std::make_unique<XXPath>(host_);
    xpath->setEnvironment(view_.get(), &domSupport_, &simplePaths_);
    return xpath;
}

std::unique_ptr<XXPath> XXPathEvaluator::compileFormula(const std::u16string &text) {
    // Paths whose steps select one node from each context, such as the operands of "../q * ../p"
    // or a bind's "total", gain nothing from the walk where Xalan evaluates the expression; in a
    // formula, or alone, the engine evaluates them and no Xalan view of the nodes they pass is made.
    const size_t walkedBefore = simplePaths_.size();
    std::u16string walked = text;
    const SimplePathEvaluator::Rewritten whole =
        simplePaths_.rewrite(walked, processor_, constructionContext_, prefixResolver_, true);
    std::unique_ptr<XXPath> xpath = newXPath();
    // One call as a whole (a form's ref such as "v12" or "../item/q") is evaluated and analysed
    // without Xalan: compiling the call would only give the formula back.
    if (std::unique_ptr<SimpleFormula> formula = SimpleFormula::ofWhole(whole, simplePaths_)) {
        xpath->setWhole(whole);
        xpath->setFormula(std::move(formula));
        return xpath;
    }
    try {
        processor_.initXPath(xpath->getXPath(), constructionContext_, xalanString(walked), prefixResolver_);
        std::unique_ptr<SimpleFormula> formula =
            SimpleFormula::read(xpath->getXPath().getExpression(), simplePaths_);
        if (formula) {
            xpath->setWhole(whole);
            xpath->setFormula(std::move(formula));
            return xpath;
        }
    } catch (...) {
        // Compiling the text the usual way reports the failure.
    }
    simplePaths_.truncate(walkedBefore);
    return nullptr;
}

bool XXPathEvaluator::selectsByStructure(const std::u16string &expression) const {
    auto hit = compiled_.find(expression);
    if (hit == compiled_.end())
        return false;
    const SimplePathEvaluator::Rewritten &whole = hit->second->getWhole();
    return whole.whole == SimplePathEvaluator::WHOLE_PATH && simplePaths_.selectsByStructure(whole.path);
}

bool XXPathEvaluator::isFormula(const std::u16string &expression) const {
    auto hit = compiled_.find(expression);
    return hit != compiled_.end() && hit->second->getFormula();
}

xercesc::DOMNode *XXPathEvaluator::contextNode(xercesc::DOMNode *context) const {
    if (!context) {
        // A model whose instances are not loaded yet (an action of another model reaching it during
        // that model's construction) has nothing to evaluate from.
        xercesc::DOMNode *root = domDocument_->getDocumentElement();
        if (!root)
            log(u"XPath evaluated before the document holds any data - no result", LogLevel::WARNING);
        return root;
    }
    // A node of another document, or one taken out of the document tree, has no place to evaluate
    // from; evaluating from nothing would crash inside Xalan.
    if (!view_->isInDocument(context)) {
        log(u"XPath context node is not part of the evaluated document", LogLevel::ERROR);
        throw XFormsException(u"XPath context node is not part of the evaluated document",
                              XFormsException::COMPUTE);
    }
    return context;
}

xalanc::XalanNode *XXPathEvaluator::mapNode(xercesc::DOMNode *node) const {
    if (!ready_ || !view_->isInDocument(node))
        return nullptr;
    return view_->map(node);
}

std::unique_ptr<XXPathResult> XXPathEvaluator::evaluate(const std::u16string &expression,
                                                        xercesc::DOMNode *context) {
    return run(expression, context, nullptr);
}

std::unique_ptr<XXPathResult> XXPathEvaluator::evaluate(const std::u16string &expression,
                                                        xercesc::DOMNode *context,
                                                        const std::vector<xercesc::DOMNode *> &contextList) {
    return run(expression, context, &contextList);
}

std::unique_ptr<XXPathResult> XXPathEvaluator::run(const std::u16string &expression,
                                                   xercesc::DOMNode *context,
                                                   const std::vector<xercesc::DOMNode *> *contextList) {
    if (!ready_) {
        log(u"evaluate method called before resetEnvironment()", LogLevel::ERROR);
        return nullptr;
    }
    xercesc::DOMNode *start = contextNode(context);
    if (!start)
        return nullptr;
    XXPath &xpath = getXPath(expression);
    // One walked path as a whole needs nothing of Xalan's: no execution context, no node views.
    const SimplePathEvaluator::Rewritten &whole = xpath.getWhole();
    if (whole.whole == SimplePathEvaluator::WHOLE_PATH) {
        std::vector<xercesc::DOMNode *> nodes;
        simplePaths_.evaluate(whole.path, start, nodes);
        return std::make_unique<XXPathResult>(std::move(nodes));
    }
    if (whole.whole != SimplePathEvaluator::WHOLE_NONE)
        return std::make_unique<XXPathResult>(simplePaths_.evaluateNumber(whole, start));
    if (const SimpleFormula *formula = xpath.getFormula())
        return formula->evaluate(start);
    xalanc::XalanNode *node = view_->map(start);
    Evaluation evaluation(*view_);
    xalanc::XObjectFactoryDefault factory(memory(), 10, 10, 10, 5);
    xalanc::MutableNodeRefList list(memory());
    if (contextList)
        for (xercesc::DOMNode *entry : *contextList)
            list.addNode(mapNode(entry));
    // The execution context is destroyed before the factory whose objects it holds.
    xalanc::XPathExecutionContextDefault ec(envSupport_, domSupport_, factory, node,
                                            contextList ? &list : nullptr, &prefixResolver_);
    xalanc::XObjectPtr value = xpath.getXPath().execute(node, prefixResolver_, ec);
    auto result = std::make_unique<XXPathResult>(*value, ec, *view_, host_);
    value.release();
    return result;
}

const std::vector<xercesc::DOMNode *> &
XXPathEvaluator::computeDependentNodeSets(const std::u16string &expression, xercesc::DOMNode *context) {
    dependentNodes_.clear();
    if (!ready_) {
        log(u"computeDependentNodeSets method called before resetEnvironment()", LogLevel::ERROR);
        return dependentNodes_;
    }
    xercesc::DOMNode *start = contextNode(context);
    if (!start)
        return dependentNodes_;
    XXPath &xpath = getXPath(expression);
    if (xpath.getFormula()) {
        xpath.computeFormulaDependentNodeSets(start);
    } else {
        Evaluation evaluation(*view_);
        xpath.computeDependentNodeSets(envSupport_, view_->map(start));
    }
    const auto &found = xpath.getDependentNodes();
    dependentNodes_.assign(found.begin(), found.end());
    return dependentNodes_;
}

} // namespace xforms
