// One compiled expression of the evaluator's cache, and the analysis of the instance nodes it reads
// (the dependency graph recomputes the expression when one of them changes).
#pragma once

#include "xforms/common/PointerIndex.h"
#include "xforms/xpath/SimpleFormula.h"
#include "xforms/xpath/SimplePathEvaluator.h"

#include <memory>
#include <vector>

#include <xalanc/DOMSupport/DOMSupport.hpp>
#include <xalanc/XPath/MutableNodeRefList.hpp>
#include <xalanc/XPath/XPath.hpp>
#include <xalanc/XPath/XPathEnvSupport.hpp>
#include <xalanc/XPath/XPathExecutionContext.hpp>
#include <xercesc/dom/DOMNode.hpp>

namespace xforms {

class HostPlatformInterface;
class LiveDocument;

class XXPath {
public:
    explicit XXPath(HostPlatformInterface *host);
    virtual ~XXPath();
    XXPath(const XXPath &) = delete;
    XXPath &operator=(const XXPath &) = delete;

    // simplePaths: the evaluator of the paths the expression walks, whose predicates the analysis
    // asks for what they read.
    void setEnvironment(LiveDocument *document, xalanc::DOMSupport *domSupport,
                        const SimplePathEvaluator *simplePaths = nullptr);

    // Whether the expression is, as a whole, one walked path (or its sum or count) from the context
    // node, which the evaluator runs without Xalan.
    const SimplePathEvaluator::Rewritten &getWhole() const { return whole_; }
    void setWhole(const SimplePathEvaluator::Rewritten &whole) { whole_ = whole; }

    // The expression as a formula the engine evaluates without Xalan, or none.
    const SimpleFormula *getFormula() const { return formula_.get(); }
    void setFormula(std::unique_ptr<SimpleFormula> formula) { formula_ = std::move(formula); }

    // The Xalan expression that the processor compiles into (empty until compiled into).
    xalanc::XPath &getXPath();
    const xalanc::XPath &getXPath() const;

    // Runs every location path of the expression and records the distinct nodes they select.
    // A path inside a predicate runs from each node its step considers (the nodes the predicate
    // filters), not from the context node, so ../item[price > 10]/qty also reads every price.
    void computeDependentNodeSets(xalanc::XPathEnvSupport &envSupport, xalanc::XalanNode *context);
    // The same for an expression with a formula, from a node of the bound document.
    void computeFormulaDependentNodeSets(xercesc::DOMNode *context);
    // The nodes found by the last analysis, in the order they were first found.
    const std::vector<xercesc::DOMNode *> &getDependentNodes();

    // Positions of the location paths in [from, to) of the op-code map that are not inside another
    // location path, and of the calls that walk simple paths (see SimplePathEvaluator); the analysis
    // enters each of those itself.
    static std::vector<int> collectLocationPaths(const xalanc::XPathExpression &expression, int from, int to);

private:
    class Analysis;

    // Adds a node the expression reads (logged at level 4), once.
    void recordDependency(xercesc::DOMNode *node);

    HostPlatformInterface *host_;
    // Made when first asked for: an expression the engine evaluates as one walked path has none.
    mutable std::unique_ptr<xalanc::XPath> expression_;
    bool environmentSet_ = false;
    // The nodes of dependencyOrder_ (the numbers unused).
    PointerIndex<xercesc::DOMNode> dependencySet_;
    std::vector<xercesc::DOMNode *> dependencyOrder_;
    std::vector<xercesc::DOMNode *> dependentNodes_;
    LiveDocument *document_ = nullptr;
    xalanc::DOMSupport *domSupport_ = nullptr;
    const SimplePathEvaluator *simplePaths_ = nullptr;
    SimplePathEvaluator::Rewritten whole_;
    std::unique_ptr<SimpleFormula> formula_;
};

} // namespace xforms
