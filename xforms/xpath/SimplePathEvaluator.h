// Linear evaluation of simple location paths (see SimplePathScanner). Xalan merges the nodes each
// step finds from each context into document order one node at a time, which grows with the square
// of the node-set: sum(../item/amount) over 10,000 items costs tens of milliseconds. Before an
// expression is compiled, its simple paths, and the sum() and count() calls over them, are rewritten
// into calls of engine functions that walk the DOM once in document order (the sum and the count
// without making a node-set at all); the rest of the expression, and every other expression, stays
// with Xalan. A step may carry predicates of a few kinds, each decided from the node it filters:
// a number ([1]: the position, also as [position() = 1]), [last()], [true()] and [false()], a path
// from the node alone ([q]: some node), such a path or "." compared with a literal number or string
// ([@id='x'], [q > 3], [. != 0]) or its number() compared with one ([number(q) > 3]), and "and" and
// "or" of the kinds that look at the node alone ([q > 3 and p = 2]). Besides the child, attribute,
// self and parent axes, a path may take one step down the descendants (//amount, descendant::x),
// followed by attribute and self steps only, and steps on the following-sibling axis.
#pragma once

#include "xforms/xpath/SimplePathScanner.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

    // What a rewritten text is as a whole: one call of a path from the context node, of its sum or
    // of its count, which the evaluator may run without Xalan (evaluate).
    enum Whole { WHOLE_NONE, WHOLE_PATH, WHOLE_SUM, WHOLE_COUNT };
    struct Rewritten {
        Whole whole = WHOLE_NONE;
        size_t path = 0;
    };

    // Rewrites the simple paths of text into calls. Each path is compiled alone first, with the
    // resolver the whole expression is compiled with, so its names resolve as they would in place;
    // a path that does not compile, or whose compiled form is not made of simple steps, stays (and
    // the simple paths inside its predicates are rewritten instead). everyPath: also the paths
    // that gain nothing from the walk alone (SimplePathScanner::scan).
    Rewritten rewrite(std::u16string &text, xalanc::XPathProcessor &processor,
                      xalanc::XPathConstructionContext &context, const xalanc::PrefixResolver &resolver,
                      bool everyPath = false);

    // Whether rewrite with everyPath rewrites more paths of text than without.
    bool walksMoreWithEveryPath(const std::u16string &text) const {
        return scanner_.scan(text, true).size() != scanner_.scan(text).size();
    }

    // A whole-text call, evaluated from the context node: the nodes of the path in document order
    // (nodes), or the number of its sum or count.
    void evaluate(size_t path, xercesc::DOMNode *context, std::vector<xercesc::DOMNode *> &nodes) const;
    double evaluateNumber(const Rewritten &call, xercesc::DOMNode *context) const;

    // Whether the nodes the path selects follow from the document's structure alone (names and
    // places): no predicate compares values.
    bool selectsByStructure(size_t path) const {
        return path < paths_.size() && !paths_[path].comparesValues;
    }

    // What the path's predicates read besides the nodes it selects, in the order Xalan's analysis
    // of the path as written finds them: step by step, each start's candidates for every predicate
    // in turn, the nodes the predicate's path selects from each candidate. Nothing for a path
    // without such predicates.
    void reads(size_t path, const std::vector<xercesc::DOMNode *> &starts,
               const std::function<void(xercesc::DOMNode *)> &record) const;

    // XPath's number() and string() of one node, and XPath's comparison of two numbers (op one of
    // XPathExpression::eOP_NOTEQUALS ... eOP_GT), as the walked paths read and compare them; the
    // string is put together in buffer where it has to be.
    static double numberOfNode(const xercesc::DOMNode *node);
    static const XMLCh *stringOfNode(const xercesc::DOMNode *node, std::u16string &buffer);
    static bool compare(int op, double a, double b);
    // op with its operands swapped: 3 > q is q < 3.
    static int swappedComparison(int op);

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
    struct Predicate;
    struct Step {
        // XPathExpression::eFROM_CHILDREN, _ATTRIBUTES, _SELF, _PARENT, _FOLLOWING_SIBLINGS,
        // _DESCENDANTS, or _DESCENDANTS_OR_SELF with node() and no predicate before a child step
        // (descendsToNext)
        int axis;
        TestKind test;
        bool anyLocalName;
        bool anyNamespace;
        std::u16string localName;
        std::u16string namespaceURI; // empty: none
        std::vector<Predicate> predicates;
        bool needsSize = false; // a predicate is last(): the candidates are counted before any is decided
        // A predicate is a position or last(): at most one candidate of each start passes.
        bool keepsOne = false;
        // descendant-or-self::node() before a child step none of whose predicates counts positions,
        // which the walk takes as one step down the descendants ("//amount").
        bool descendsToNext = false;
    };
    struct Route {
        bool fromRoot = false;
        std::vector<Step> steps;
    };
    struct Predicate {
        enum Kind {
            POSITION, // [n]
            LAST,     // [last()]
            EXISTS,   // [path]: the path selects a node from the candidate
            COMPARE,  // [path OP literal]: some node the path selects compares true
            CONSTANT, // [true()], [false()]: number 1 keeps every candidate, 0 none
            AND,      // [a and b]: operands of the kinds that look at the candidate alone
            OR,       // [a or b]: the same
        };
        Kind kind = POSITION;
        double number = 0; // POSITION: n; COMPARE with a number literal: the literal; CONSTANT
        int op = 0;        // COMPARE: XPathExpression::eOP_EQUALS ... eOP_GT, as path OP literal
        bool literalIsNumber = false;
        std::u16string literal; // COMPARE with a string literal
        // COMPARE as number(path) OP literal: the number of the first node the path selects (NaN
        // for none) against the literal's number, whatever the operator.
        bool firstNumber = false;
        Route route;                     // EXISTS and COMPARE: from the candidate, "." as self::node()
        std::vector<Predicate> operands; // AND and OR, in the order written
    };
    struct Path : Route {
        // Whether the nodes may be kept between evaluations: no step on the attribute axis, whose
        // removals the document does not count among its changes, and no predicate that reads
        // values.
        bool keepable = true;
        // Whether a predicate reads nodes (EXISTS or COMPARE), which the dependency analysis lists,
        // and whether one compares their values (COMPARE).
        bool readsMore = false;
        bool comparesValues = false;
        // Per step with predicates, the candidates of one start while the predicates filter them.
        mutable std::vector<std::vector<xercesc::DOMNode *>> candidates;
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
    // The location path at pos of a compiled form into route; false when it is not made of simple
    // steps (with predicates of the kinds above where predicates is set).
    static bool readRoute(const xalanc::XPathExpression &map, int pos, Route &route, bool predicates,
                          Path *owner);
    static bool readPredicate(const xalanc::XPathExpression &map, int pos, int end, Predicate &predicate);
    // Whether the walk keeps the route's nodes in document order (see readRoute); marks the
    // descendant-or-self steps it takes together with the next.
    static bool readsInOrder(Route &route);
    // Whether the predicate reads nodes besides the candidate (EXISTS or COMPARE, also as an
    // operand), and whether it compares their values.
    static bool readsNodes(const Predicate &predicate);
    static bool comparesNodes(const Predicate &predicate);
    // Hands each route the predicate reads through to take, in the order written.
    template <class Take> static void eachRoute(const Predicate &predicate, Take &&take);
    static bool matches(const Step &step, const xercesc::DOMNode *node);
    // matches, where the node is one the step reaches on its own axis: an instance element there
    // is the root of its instance (see InstanceRoot.h).
    static bool matchesAsXPathNode(const Step &step, const xercesc::DOMNode *node);
    // Hands each node the path selects from start to emit, in document order; with values, it may
    // hand instead a node with the same string-value (an element's only text).
    void walk(const Path &path, xercesc::DOMNode *start, const std::function<void(xercesc::DOMNode *)> &emit,
              bool values = false) const;
    // candidates: a list per step of route for the steps with predicates.
    void visit(const Route &route, std::vector<std::vector<xercesc::DOMNode *>> &candidates, size_t level,
               xercesc::DOMNode *node, std::vector<xercesc::DOMNode *> &lastParents,
               const std::function<void(xercesc::DOMNode *)> &emit) const;
    void visitRest(const Route &route, std::vector<std::vector<xercesc::DOMNode *>> &candidates, size_t level,
                   size_t from, xercesc::DOMNode *node, size_t *positions,
                   std::vector<xercesc::DOMNode *> &lastParents,
                   const std::function<void(xercesc::DOMNode *)> &emit) const;
    // The candidates of one step from node (its axis and node test), each handed to take until
    // it answers false.
    template <class Take> static void candidatesOf(const Step &step, xercesc::DOMNode *node, Take &&take);
    // Keeps the candidates that every predicate of the step from the from-th on accepts, in order.
    static void filter(const Step &step, std::vector<xercesc::DOMNode *> &candidates, size_t from);
    static bool accepts(const Predicate &predicate, xercesc::DOMNode *node, size_t position, size_t size);
    // Whether the route selects from node some node that test accepts (parents are not told apart:
    // visiting one twice changes no answer).
    template <class Test>
    static bool anyNode(const Route &route, size_t level, xercesc::DOMNode *node, Test &&test);

    // The element children of parent with the step's local name, in document order, from an index
    // kept for parents with many children while their document's structure does not change; none
    // (nullptr) where the children are read one by one.
    const std::vector<xercesc::DOMNode *> *childrenNamed(xercesc::DOMNode *parent, const Step &step) const;
    struct ChildIndex {
        int changes = 0;
        std::unordered_map<std::u16string_view, std::vector<xercesc::DOMNode *>> byName;
    };

    SimplePathScanner scanner_;
    std::vector<Path> paths_;
    mutable std::unordered_map<const xercesc::DOMNode *, ChildIndex> childIndex_;
    std::vector<std::unique_ptr<Function>> functions_;
    ToDOM toDOM_;
    ToXalan toXalan_;
};

} // namespace xforms
