// One compiled expression of the evaluator's cache, and the analysis of the instance nodes it reads
// (the dependency graph recomputes the expression when one of them changes).
#pragma once

#include "xforms/SimplePathEvaluator.h"

#include <memory>
#include <unordered_set>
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

    // The Xalan expression that the processor compiles into.
    xalanc::XPath &getXPath();
    const xalanc::XPath &getXPath() const;

    // Runs every location path of the expression and records the distinct nodes they select.
    // A path inside a predicate runs from each node its step considers (the nodes the predicate
    // filters), not from the context node, so ../item[price > 10]/qty also reads every price.
    void computeDependentNodeSets(xalanc::XPathEnvSupport &envSupport, xalanc::XalanNode *context);
    // The nodes found by the last analysis, in the order they were first found.
    const std::vector<xercesc::DOMNode *> &getDependentNodes();

    // Positions of the location paths in [from, to) of the op-code map that are not inside another
    // location path, and of the calls that walk simple paths (see SimplePathEvaluator); the analysis
    // enters each of those itself.
    static std::vector<int> collectLocationPaths(const xalanc::XPathExpression &expression, int from, int to);

private:
    class Analysis;

    HostPlatformInterface *host_;
    std::unique_ptr<xalanc::XPath> expression_;
    bool environmentSet_ = false;
    std::unordered_set<xercesc::DOMNode *> dependencySet_;
    std::vector<xercesc::DOMNode *> dependencyOrder_;
    std::vector<xercesc::DOMNode *> dependentNodes_;
    LiveDocument *document_ = nullptr;
    xalanc::DOMSupport *domSupport_ = nullptr;
    const SimplePathEvaluator *simplePaths_ = nullptr;
    SimplePathEvaluator::Rewritten whole_;
};

} // namespace xforms
