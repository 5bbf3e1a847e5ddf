// Compiled expressions and their dependency analysis. The analysis walks the op-code map of the
// compiled expression and executes each location path alone (Xalan's protected executeMore and
// step functions, reached through a subclass).
#include "xforms/xpath/XXPath.h"

#include "xforms/host/HostPlatformInterface.h"
#include "xforms/xpath/LiveDocument.h"
#include "xforms/xpath/SimplePathEvaluator.h"
#include "xforms/xpath/XXPathResult.h"

#include <unordered_set>

#include <xalanc/PlatformSupport/XalanMemoryManagerDefault.hpp>
#include <xalanc/XPath/ElementPrefixResolverProxy.hpp>
#include <xalanc/XPath/XObjectFactoryDefault.hpp>
#include <xalanc/XPath/XPathExecutionContextDefault.hpp>
#include <xalanc/XPath/XPathExpression.hpp>
#include <xalanc/XalanDOM/XalanDocument.hpp>
#include <xalanc/XalanDOM/XalanElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

namespace xforms {

namespace {

using xalanc::XPathExpression;
using Pos = xalanc::XPath::OpCodeMapPositionType;

// Gives the analysis the pieces of Xalan's evaluator that run one step of a path at a time.
class AnalysableXPath : public xalanc::XPath {
public:
    // Finds the DOM nodes that a compiled expression reads from a context node. A scan of the
    // op-code map picks out location paths and walked path calls; each is run alone and its result
    // recorded, and then its predicates are followed from the nodes they filter, which can lead to
    // further paths. Recorded nodes keep first-seen order without duplicates, and each computation
    // clears the previous set. setEnvironment has to come before computeDependentNodeSets, which
    // otherwise leaves the set empty; expressions with a formula use a separate entry that asks
    // the formula for its reads.
    AnalysableXPath() : xalanc::XPath(xalanc::XalanMemMgrs::getDefaultXercesMemMgr()) {}

    using xalanc::XPath::executeMore;
    using xalanc::XPath::findNodeSet;
    using xalanc::XPath::predicates;

    // The nodes one axis step selects from one context node, before its predicates.
    Pos axisStep(xalanc::XPathExecutionContext &ec, xalanc::XalanNode *context, Pos pos, int op,
                 xalanc::MutableNodeRefList &found) const {
        // Each function puts the selected nodes into found and returns the op-code position behind
        // the step, where the caller looks for predicates.
        switch (op) {
        case XPathExpression::eFROM_ROOT:
            return findRoot(ec, context, pos, op, found);
        case XPathExpression::eFROM_PARENT:
            return findParent(ec, context, pos, op, found);
        case XPathExpression::eFROM_SELF:
            return findSelf(ec, context, pos, op, found);
        case XPathExpression::eFROM_ANCESTORS:
            return findAncestors(ec, context, pos, op, found);
        case XPathExpression::eFROM_ANCESTORS_OR_SELF:
            return findAncestorsOrSelf(ec, context, pos, op, found);
        case XPathExpression::eFROM_ATTRIBUTES:
            return findAttributes(ec, context, pos, op, found);
        case XPathExpression::eFROM_CHILDREN:
            return findChildren(ec, context, pos, op, found);
        case XPathExpression::eFROM_DESCENDANTS:
        case XPathExpression::eFROM_DESCENDANTS_OR_SELF:
            return findDescendants(ec, context, pos, op, found);
        case XPathExpression::eFROM_FOLLOWING:
            return findFollowing(ec, context, pos, op, found);
        case XPathExpression::eFROM_FOLLOWING_SIBLINGS:
            return findFollowingSiblings(ec, context, pos, op, found);
        case XPathExpression::eFROM_PRECEDING:
            return findPreceeding(ec, context, pos, op, found);
        case XPathExpression::eFROM_PRECEDING_SIBLINGS:
            return findPreceedingSiblings(ec, context, pos, op, found);
        case XPathExpression::eFROM_NAMESPACE:
            return findNamespace(ec, context, pos, op, found);
        default:
            return findNodesOnUnknownAxis(ec, context, pos, op, found);
        }
    }
};

// Relies on Xalan numbering its axis op codes as one unbroken range from ancestors to root.
bool isAxis(int op) {
    return op >= XPathExpression::eFROM_ANCESTORS && op <= XPathExpression::eFROM_ROOT;
}

bool isPredicate(int op) {
    return op == XPathExpression::eOP_PREDICATE || op == XPathExpression::eOP_PREDICATE_WITH_POSITION;
}

// Null becomes the empty string, because a std::u16string must not be built from a null pointer.
std::u16string text(const XMLCh *s) {
    return s ? std::u16string(s) : std::u16string();
}

} // namespace

// One run of the analysis: the per-run execution context and the collected nodes.
class XXPath::Analysis {
public:
    // The downcast holds because both getXPath overloads create an AnalysableXPath.
    Analysis(XXPath &owner, xalanc::XPathExecutionContext &ec)
        : owner_(owner), xpath_(static_cast<const AnalysableXPath &>(owner.getXPath())), ec_(ec),
          map_(xpath_.getExpression()) {}

    // Every location path in [from, to), each run from every node of contexts.
    void range(int from, int to, const std::vector<xalanc::XalanNode *> &contexts) {
        for (int p : collectLocationPaths(map_, from, to))
            path(p, contexts);
    }

private:
    int slot(int i) const { return map_.getOpCodeMapValue(i); }
    // The analysis counts in offsets from the map's first op code and converts to Xalan's position
    // type only for calls into Xalan; index is the way back.
    Pos at(int i) const { return map_.getInitialOpCodePosition() + i; }
    int index(Pos p) const { return int(p - map_.getInitialOpCodePosition()); }

    void path(int pos, const std::vector<xalanc::XalanNode *> &contexts) {
        // collectLocationPaths also returns walked path calls, so any other op here is one of
        // those.
        if (slot(pos) != XPathExpression::eOP_LOCATIONPATH) {
            // A walked path reads the nodes it selects, and what its predicates read.
            for (xalanc::XalanNode *c : contexts)
                record(walkedNodes(c, pos));
            walkedReads(pos, contexts);
            return;
        }
        // The result of the whole path is recorded here. The loop below records none of the nodes
        // its steps pass through; it repeats the path only to learn from which nodes the
        // predicates and filter arguments are evaluated.
        for (xalanc::XalanNode *c : contexts)
            record(xpath_.executeMore(c, at(pos), ec_));
        // The slot after the op holds the length counted from the op itself: a path at 10 with
        // length 12 has its end marker at 21.
        const int end = pos + slot(pos + 1) - 1; // the path's end marker
        std::vector<xalanc::XalanNode *> current = contexts;
        int p = pos + 2;
        while (p < end && slot(p) != XPathExpression::eENDOP && !current.empty()) {
            const int op = slot(p);
            std::vector<xalanc::XalanNode *> next;
            // Different context nodes can select the same node, as two siblings do with their
            // parent; keeping it once spares the later steps repeated work.
            std::unordered_set<xalanc::XalanNode *> seen;
            int after = p;
            for (xalanc::XalanNode *c : current) {
                xalanc::MutableNodeRefList found(xalanc::XalanMemMgrs::getDefaultXercesMemMgr());
                if (isAxis(op)) {
                    after = index(xpath_.axisStep(ec_, c, at(p), op, found));
                } else {
                    // A filter expression opening the path (instance('a'), a group): paths in its
                    // arguments run from the path's own context.
                    range(p, p + stepLength(p), {c});
                    after = index(xpath_.findNodeSet(ec_, c, at(p), op, found));
                }
                if (isPredicate(slot(after))) {
                    std::vector<xalanc::XalanNode *> candidates;
                    for (xalanc::NodeRefListBase::size_type i = 0; i < found.getLength(); ++i)
                        candidates.push_back(found.item(i));
                    // The candidates are copied before the filtering below changes found. Every
                    // predicate's paths run from all of them, also from nodes that an earlier
                    // predicate drops, so with a[b][c] the c children of an a without b are
                    // recorded too. The two slots skipped are the op and its length.
                    for (int q = after; isPredicate(slot(q)); q += slot(q + 1))
                        range(q + 2, q + slot(q + 1) - 1, candidates);
                    // Only now are the predicates applied, so the next step starts from the
                    // surviving nodes and behind the last predicate.
                    after = index(xpath_.predicates(ec_, at(after), found));
                }
                for (xalanc::NodeRefListBase::size_type i = 0; i < found.getLength(); ++i)
                    if (seen.insert(found.item(i)).second)
                        next.push_back(found.item(i));
            }
            if (after <= p)
                break; // never loop on an op the step functions did not consume
            current = std::move(next);
            p = after;
        }
    }

    // The nodes of the walked path that the call at pos runs; a sum or count call reads the nodes
    // the path call gives for the same arguments.
    xalanc::XObjectPtr walkedNodes(xalanc::XalanNode *c, int pos) {
        // A path call already returns nodes. For the others the arguments are evaluated again and
        // handed to the path function by name, because a number holds no nodes to record.
        if (SimplePathEvaluator::isPathCall(map_, pos))
            return xpath_.executeMore(c, at(pos), ec_);
        auto &mm = xalanc::XalanMemMgrs::getDefaultXercesMemMgr();
        xalanc::Function::XObjectArgVectorType args(mm);
        const int end = pos + slot(pos + 1) - 1; // the call's end marker
        // Arguments start behind four slots: op, length, namespace and name. The length test ends
        // the loop at a slot that would not advance it.
        for (int a = pos + 4; a < end && slot(a + 1) > 0; a += slot(a + 1))
            args.push_back(xpath_.executeMore(c, at(a), ec_));
        return ec_.extFunction(xalanc::XalanDOMString(SimplePathEvaluator::NAMESPACE, mm),
                               xalanc::XalanDOMString(SimplePathEvaluator::PATH, mm), c, args, nullptr);
    }

    // The nodes the predicates of the walked path that the call at pos runs read, from the
    // contexts, or from the instance() roots the call names.
    void walkedReads(int pos, const std::vector<xalanc::XalanNode *> &contexts) {
        const SimplePathEvaluator *paths = owner_.simplePaths_;
        if (!paths)
            return;
        const int end = pos + slot(pos + 1) - 1; // the call's end marker
        double number = -1;
        std::vector<xercesc::DOMNode *> starts;
        for (xalanc::XalanNode *c : contexts) {
            int arguments = 0;
            for (int a = pos + 4; a < end && slot(a + 1) > 0; a += slot(a + 1), ++arguments) {
                const xalanc::XObjectPtr value = xpath_.executeMore(c, at(a), ec_);
                // The first argument is the number under which the evaluator knows the walked
                // path; node-set arguments after it supply the starting nodes.
                if (arguments == 0) {
                    number = value->num(ec_);
                } else if (value->getType() == xalanc::XObject::eTypeNodeSet) {
                    const xalanc::NodeRefListBase &roots = value->nodeset();
                    for (xalanc::NodeRefListBase::size_type i = 0; i < roots.getLength(); ++i)
                        starts.push_back(owner_.document_->toDOM(roots.item(i)));
                }
            }
            // With the number alone, the path starts at the context node itself.
            if (arguments == 1)
                starts.push_back(owner_.document_->toDOM(c));
        }
        // The number is still -1 when there was no context or no argument, and then nothing is
        // looked up; NaN fails this test as well.
        if (number >= 0)
            paths->reads(size_t(number), starts, [this](xercesc::DOMNode *node) { recordNode(node); });
    }

    // Calls, variables and groups carry their length in the next slot, so the range scanned for
    // inner paths covers all their arguments. Any other op counts as a single slot.
    int stepLength(int p) const {
        const int op = slot(p);
        if (op == XPathExpression::eOP_VARIABLE || op == XPathExpression::eOP_EXTFUNCTION ||
            op == XPathExpression::eOP_FUNCTION || op == XPathExpression::eOP_GROUP)
            return slot(p + 1);
        return 1;
    }

    void record(const xalanc::XObjectPtr &value) {
        if (value.null())
            return;
        XXPathResult converted(*value, ec_, *owner_.document_, owner_.host_);
        for (xercesc::DOMNode *node : converted.getNodes())
            recordNode(node);
    }

    void recordNode(xercesc::DOMNode *node) { owner_.recordDependency(node); }

    XXPath &owner_;
    const AnalysableXPath &xpath_;
    xalanc::XPathExecutionContext &ec_;
    const XPathExpression &map_;
};

// The host may be null, so each log call tests it first. When given, it has to stay alive until
// the destructor has run, which still logs through it.
XXPath::XXPath(HostPlatformInterface *host) : host_(host) {}

XXPath::~XXPath() {
    if (host_)
        host_->log(u"XXPath", u"~XXPath called", LogLevel::RETRIEVAL);
}

// The document and the DOM support must not be null, because computeDependentNodeSets dereferences
// them after testing only environmentSet_. simplePaths may be null; the predicates of walked paths
// are then left out of the dependencies.
void XXPath::setEnvironment(LiveDocument *document, xalanc::DOMSupport *domSupport,
                            const SimplePathEvaluator *simplePaths) {
    document_ = document;
    domSupport_ = domSupport;
    simplePaths_ = simplePaths;
    environmentSet_ = true;
}

// Created on first use, and as an AnalysableXPath, because Analysis casts the reference to that
// type.
xalanc::XPath &XXPath::getXPath() {
    if (!expression_)
        expression_ = std::make_unique<AnalysableXPath>();
    return *expression_;
}
// Creates the expression as well when there is none, so even a const call may write expression_.
const xalanc::XPath &XXPath::getXPath() const {
    if (!expression_)
        expression_ = std::make_unique<AnalysableXPath>();
    return *expression_;
}

// Scans the map front to back, moving by the number of slots each op takes. Paths inside
// operators, groups and function arguments are found this way, while those inside a location path
// are not returned, since the analysis reaches them through that path.
std::vector<int> XXPath::collectLocationPaths(const XPathExpression &expression, int from, int to) {
    std::vector<int> paths;
    const int size = int(expression.opCodeMapSize());
    if (to > size)
        to = size;
    int pos = from;
    while (pos >= 0 && pos < to) {
        const int op = expression.getOpCodeMapValue(pos);
        // Tested before the switch so that a walked call is taken whole: the length slot carries
        // the scan past its arguments, which the analysis evaluates itself.
        if (SimplePathEvaluator::isCall(expression, pos)) {
            paths.push_back(pos);
            pos += expression.getOpCodeMapValue(pos + 1);
            continue;
        }
        int step;
        switch (op) {
        case XPathExpression::eOP_LOCATIONPATH:
            paths.push_back(pos);
            step = expression.getOpCodeMapValue(pos + 1); // the analysis enters the path itself
            break;
        case XPathExpression::eOP_LITERAL:
        case XPathExpression::eNODENAME:
            step = 3;
            break;
        // Moves past the header only, not the full length, so the arguments are scanned next: a
        // function at 10 with length 20 continues at 14 and not at 30.
        case XPathExpression::eOP_VARIABLE: // op, length, namespace and name tokens
        case XPathExpression::eOP_EXTFUNCTION:
        case XPathExpression::eOP_FUNCTION:
            step = 4;
            break;
        case XPathExpression::eOP_NUMBERLIT:
            step = expression.getOpCodeMapValue(pos + 1);
            break;
        case XPathExpression::eNODETYPE_PI: // the op and its token
            step = 2;
            break;
        case XPathExpression::eENDOP:
        case XPathExpression::eNODETYPE_COMMENT:
        case XPathExpression::eNODETYPE_TEXT:
        case XPathExpression::eNODETYPE_NODE:
        case XPathExpression::eNODETYPE_ROOT:
        case XPathExpression::eNODETYPE_ANYELEMENT:
            step = 1;
            break;
        default:
            // These ops are followed by their operands, so passing op and length lands on the
            // first one and both sides of a union or a sum are scanned.
            if ((op >= XPathExpression::eOP_XPATH && op <= XPathExpression::eOP_UNION) ||
                op == XPathExpression::eOP_GROUP || op == XPathExpression::eOP_ARGUMENT ||
                op == XPathExpression::eOP_PREDICATE ||
                (op >= XPathExpression::eOP_MATCHPATTERN && op <= XPathExpression::eOP_FUNCTION_CONCAT))
                step = 2;
            else if (isAxis(op))
                step = 3;
            else
                step = 0;
            break;
        }
        // An op with no known size ends the scan with the paths found so far, since a zero step
        // would loop forever.
        if (step <= 0)
            break;
        pos += step;
    }
    return paths;
}

void XXPath::computeDependentNodeSets(xalanc::XPathEnvSupport &envSupport, xalanc::XalanNode *context) {
    // Cleared before the checks, so a call that cannot compute anything leaves no nodes of an
    // earlier context behind.
    dependencySet_.clear();
    dependencyOrder_.clear();
    if (!environmentSet_ || !context)
        return;
    auto &mm = xalanc::XalanMemMgrs::getDefaultXercesMemMgr();
    xalanc::XObjectFactoryDefault factory(mm, 10, 10, 10, 5);
    // Prefixes of the paths resolve against the bound document's root element.
    xalanc::ElementPrefixResolverProxy resolver(document_->getDocumentElement(), mm);
    // Evaluation can throw partway. The nodes recorded up to then stay in the set, and the caller
    // is not told; the failure only reaches the log.
    try {
        xalanc::XPathExecutionContextDefault ec(envSupport, *domSupport_, factory, context, nullptr,
                                                &resolver);
        Analysis analysis(*this, ec);
        analysis.range(0, int(getXPath().getExpression().opCodeMapSize()), {context});
    } catch (...) {
        if (host_)
            host_->log(u"XXPath", u"Caught exception trying to evaluate dependent sets", LogLevel::ERROR);
    }
}

// Needs no environment, since the formula reads DOM nodes directly. Without a formula or a context
// the set ends up empty.
void XXPath::computeFormulaDependentNodeSets(xercesc::DOMNode *context) {
    dependencySet_.clear();
    dependencyOrder_.clear();
    if (formula_ && context)
        formula_->reads(context, [this](xercesc::DOMNode *node) { recordDependency(node); });
}

void XXPath::recordDependency(xercesc::DOMNode *node) {
    if (!node)
        return;
    // The level is tested first so that the line is not built for each node when nobody logs it.
    if (host_ && host_->isLogLevel(LogLevel::OPERATIONS)) {
        std::u16string line = u"XXPath found a dependency node called '" + text(node->getNodeName()) + u"'";
        if (node->getNodeValue())
            line += u" with value " + text(node->getNodeValue());
        host_->log(u"XXPath", line.c_str(), LogLevel::OPERATIONS);
    }
    // Only the first insertion of a node succeeds, so recording a, b, a leaves the order a, b.
    if (dependencySet_.emplace(node, 0).second)
        dependencyOrder_.push_back(node);
}

const std::vector<xercesc::DOMNode *> &XXPath::getDependentNodes() {
    // The returned reference is to a copy, so a later computation does not change what the caller
    // holds; the next call of this method does.
    dependentNodes_ = dependencyOrder_;
    return dependentNodes_;
}

} // namespace xforms
