// Linear evaluation of simple location paths (see SimplePathScanner). Xalan merges the nodes each
// step finds from each context into document order one node at a time, which grows with the square
// of the node-set: sum(../item/amount) over 10,000 items costs tens of milliseconds. Before an
// expression is compiled, its simple paths, and the sum() and count() calls over them, are rewritten
// into calls of engine functions that walk the DOM once in document order (the sum and the count
// without making a node-set at all); the rest of the expression, and every other expression, stays
// with Xalan.
#pragma once

#include "xforms/SimplePathScanner.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <xalanc/PlatformSupport/PrefixResolver.hpp>
#include <xalanc/XPath/Function.hpp>
#include <xalanc/XPath/XPath.hpp>
#include <xalanc/XPath/XPathConstructionContext.hpp>
#include <xalanc/XPath/XPathExpression.hpp>
#include <xalanc/XPath/XPathProcessor.hpp>
#include <xercesc/dom/DOMNode.hpp>

namespace xforms {

class SimplePathEvaluator {
public:
    // The rewritten expression calls PREFIX:PATH(n) for the nodes of path n from the context node,
    // PREFIX:SUM(n) and PREFIX:COUNT(n) for their sum and count, each with instance('id') as a second
    // argument when the path starts from an instance root. The evaluator resolves PREFIX itself, as
    // it does the XForms prefix it gives unprefixed calls.
    static constexpr const char16_t *PREFIX = u"_tarvXP";
    static constexpr const char16_t *NAMESPACE = u"urn:tarvex:hlbw-internal:xpath.1.0";
    static constexpr const char16_t *PATH = u"path";
    static constexpr const char16_t *SUM = u"sum";
    static constexpr const char16_t *COUNT = u"count";

    // The bound document's two views of one node: the DOM node behind a Xalan node, and the Xalan
    // node of a DOM node (none when the view does not hold it).
    using ToDOM = std::function<xercesc::DOMNode *(const xalanc::XalanNode *)>;
    using ToXalan = std::function<xalanc::XalanNode *(const xercesc::DOMNode *)>;

    // instanceFunction: the qualified name of instance() in the texts given to rewrite.
    explicit SimplePathEvaluator(const std::u16string &instanceFunction);
    ~SimplePathEvaluator();
    SimplePathEvaluator(const SimplePathEvaluator &) = delete;
    SimplePathEvaluator &operator=(const SimplePathEvaluator &) = delete;

    // The functions to install under NAMESPACE with their names; their copies use this object.
    std::vector<std::pair<std::u16string, const xalanc::Function *>> getFunctions() const;

    // Set whenever the evaluator binds a document, before anything is evaluated.
    void bind(ToDOM toDOM, ToXalan toXalan);

    // Rewrites the simple paths of text into calls. Each path is compiled alone first, with the
    // resolver the whole expression is compiled with, so its names resolve as they would in place;
    // a path that does not compile, or whose compiled form is not made of simple steps, stays.
    void rewrite(std::u16string &text, xalanc::XPathProcessor &processor,
                 xalanc::XPathConstructionContext &context, const xalanc::PrefixResolver &resolver);

    // Paths are numbered from 0 in the order they were rewritten. Paths rewritten after mark are
    // dropped by truncate(mark) (an expression that failed to compile), all of them by clear() (with
    // the compiled expressions that call them).
    size_t size() const { return paths_.size(); }
    void truncate(size_t mark);
    void clear() { truncate(0); }

    // Whether the op code at pos of a compiled expression calls one of the functions, and whether
    // that is PATH: a SUM or COUNT call reads the nodes that PATH gives for the same arguments.
    static bool isCall(const xalanc::XPathExpression &expression, int pos);
    static bool isPathCall(const xalanc::XPathExpression &expression, int pos);

private:
    class Function;
    enum TestKind { TEST_NAME, TEST_NODE, TEST_TEXT };
    struct Step {
        int axis; // XPathExpression::eFROM_CHILDREN, _ATTRIBUTES, _SELF or _PARENT
        TestKind test;
        bool anyLocalName;
        bool anyNamespace;
        std::u16string localName;
        std::u16string namespaceURI; // empty: none
    };
    struct Path {
        bool fromRoot = false;
        std::vector<Step> steps;
        // Whether the nodes may be kept between evaluations: no step on the attribute axis, whose
        // removals the document does not count among its changes.
        bool keepable = true;
        // The nodes the last walk from keptStart selected, while the document's count of
        // structural changes was keptChanges.
        mutable bool kept = false;
        mutable const xercesc::DOMNode *keptStart = nullptr;
        mutable int keptChanges = 0;
        mutable std::vector<xercesc::DOMNode *> keptNodes;
        mutable std::vector<xercesc::DOMNode *> keptValues; // what walk hands for values
    };

    static bool compile(const std::u16string &text, xalanc::XPathProcessor &processor,
                        xalanc::XPathConstructionContext &context, const xalanc::PrefixResolver &resolver,
                        Path &path);
    static bool matches(const Step &step, const xercesc::DOMNode *node);
    // Hands each node the path selects from start to emit, in document order; with values, it may
    // hand instead a node with the same string-value (an element's only text).
    void walk(const Path &path, xercesc::DOMNode *start, const std::function<void(xercesc::DOMNode *)> &emit,
              bool values = false) const;
    void visit(const Path &path, size_t level, xercesc::DOMNode *node,
               std::vector<xercesc::DOMNode *> &lastParents,
               const std::function<void(xercesc::DOMNode *)> &emit) const;

    SimplePathScanner scanner_;
    std::vector<Path> paths_;
    std::vector<std::unique_ptr<Function>> functions_;
    ToDOM toDOM_;
    ToXalan toXalan_;
};

} // namespace xforms
