// The nodes one step of a simple path selects from one start node all have the same depth (an
// attribute one below its element), so none lies inside another: taken context by context, their
// children (or attributes) are in document order and distinct, and so are their parents once
// repeats, which can only follow one another, are dropped. The walk goes depth first, each node's
// selection finished before the next node's, which yields the same order, reads the DOM in the
// order it was built and needs no list per step. It reads the DOM, which Xalan's view mirrors node
// for node, and selects and reads what Xalan does, where Xalan departs from XPath included.
// Between evaluations a path keeps the nodes it selected for as long as Xerces counts no change
// of structure in the document, so a recalculation after a value change reads values only.
// Predicates filter the candidates of one start at a time, which keeps them in order; each is
// decided from the candidate, its place among them and their number alone, so a step costs what
// its candidates cost, and [n] stops at the n-th. Comparisons follow XPath's (and Xalan's) rules
// for a node-set against a literal: some node's string-value equals the string, or some node's
// number compares true with the number (relations always compare numbers).
#include "xforms/xpath/SimplePathEvaluator.h"

#include "xforms/common/DomParts.h"
#include "xforms/xpath/InstanceRoot.h"
#include "xforms/xpath/XFormsXPathFunctions.h"
#include "xforms/xpath/XPathLexical.h"

#include <algorithm>
#include <unordered_set>

#include <xalanc/PlatformSupport/DoubleSupport.hpp>
#include <xalanc/PlatformSupport/XSLException.hpp>
#include <xalanc/XPath/MutableNodeRefList.hpp>
#include <xalanc/XPath/XObjectFactory.hpp>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/util/XMLString.hpp>

namespace xforms {

namespace {

using xalanc::XPathExpression;
using xercesc::DOMNode;

constexpr size_t PREFETCH_DISTANCE = 8;
// Parents with at least this many children get an index of their element children by name, kept
// while the document's structure does not change; at most this many parents are indexed at once.
constexpr size_t MIN_INDEXED_CHILDREN = 64;
constexpr size_t MAX_INDEXED_PARENTS = 256;
// Steps with at most this many predicates, none of them last(), filter as they go.
constexpr size_t MAX_STREAMED_PREDICATES = 8;

xalanc::MemoryManager &memory() {
    return xalanc::XalanMemMgrs::getDefaultXercesMemMgr();
}

bool equals(const XMLCh *a, const std::u16string &b) {
    return xercesc::XMLString::equals(a ? a : u"", b.c_str());
}

// Text in a string-value: text nodes and CDATA sections.
bool isText(const DOMNode *n) {
    return n->getNodeType() == DOMNode::TEXT_NODE || n->getNodeType() == DOMNode::CDATA_SECTION_NODE;
}

// Namespace declarations are no attributes in XPath's tree; Xalan knows them by their names.
bool isNamespaceDeclaration(const DOMNode *attribute) {
    const XMLCh *name = attribute->getNodeName();
    return xercesc::XMLString::equals(name, u"xmlns") || xercesc::XMLString::startsWith(name, u"xmlns:");
}

// The text of the descendants of node in document order: an element's string-value. Like Xalan,
// which the result must equal, it leaves out what entity references hold.
void appendDescendantText(const DOMNode *node, std::u16string &out) {
    for (const DOMNode *c = node->getFirstChild(); c; c = c->getNextSibling()) {
        if (isText(c)) {
            if (const XMLCh *data = c->getNodeValue())
                out += data;
        } else if (c->getNodeType() == DOMNode::ELEMENT_NODE) {
            appendDescendantText(c, out);
        }
    }
}

// The node whose string-value is node's and that is quickest to read: the text of an element that
// holds nothing else, which stays its only child while the document's structure does not change.
DOMNode *valueNode(DOMNode *node) {
    if (node->getNodeType() != DOMNode::ELEMENT_NODE)
        return node;
    DOMNode *first = node->getFirstChild();
    return first && isText(first) && !first->getNextSibling() ? first : node;
}

// XPath's number() of the node's string-value.
double numberOf(const DOMNode *node, std::u16string &buffer) {
    const XMLCh *text = nullptr;
    if (node->getNodeType() == DOMNode::ELEMENT_NODE || node->getNodeType() == DOMNode::DOCUMENT_NODE) {
        buffer.clear();
        appendDescendantText(node, buffer);
        text = buffer.c_str();
    } else {
        text = node->getNodeValue();
    }
    return xalanc::DoubleSupport::toDouble(text ? text : u"", memory());
}

// The string-value of node, in buffer where it has to be put together.
const XMLCh *stringValue(const DOMNode *node, std::u16string &buffer) {
    const DOMNode *holder = valueNode(const_cast<DOMNode *>(node));
    if (holder->getNodeType() == DOMNode::ELEMENT_NODE || holder->getNodeType() == DOMNode::DOCUMENT_NODE) {
        buffer.clear();
        appendDescendantText(holder, buffer);
        return buffer.c_str();
    }
    const XMLCh *value = holder->getNodeValue();
    return value ? value : u"";
}

// Hands first and the siblings after it to take until take answers false. Each node's memory is
// asked for while the one before is handled (its subtree searched by a predicate, for one): the
// nodes lie apart, and reading each would wait for it.
template <class Take> void eachSibling(DOMNode *first, Take &&take) {
    for (DOMNode *n = first; n;) {
        DOMNode *next = n->getNextSibling();
        if (next)
            __builtin_prefetch(next);
        if (!take(n))
            return;
        n = next;
    }
}

// Hands the descendants of node to take in document order (none for an attribute, whose DOM node
// holds its text as a child), until take answers false; false then.
template <class Take> bool eachDescendant(DOMNode *node, Take &&take) {
    if (node->getNodeType() == DOMNode::ATTRIBUTE_NODE)
        return true;
    DOMNode *n = node->getFirstChild();
    while (n) {
        if (!take(n))
            return false;
        if (DOMNode *child = n->getFirstChild()) {
            n = child;
            continue;
        }
        while (n != node && !n->getNextSibling())
            n = n->getParentNode();
        if (n == node)
            break;
        n = n->getNextSibling();
    }
    return true;
}

// The parent in XPath's tree: none for an instance element, which stands for its instance's root.
DOMNode *parentOf(DOMNode *node) {
    if (node->getNodeType() == DOMNode::ATTRIBUTE_NODE)
        return static_cast<xercesc::DOMAttr *>(node)->getOwnerElement();
    return isInstanceRoot(node) ? nullptr : parentNodeOf(node);
}

bool compareNumbers(int op, double a, double b) {
    using D = xalanc::DoubleSupport;
    switch (op) {
    case XPathExpression::eOP_EQUALS:
        return D::equal(a, b);
    case XPathExpression::eOP_NOTEQUALS:
        return D::notEqual(a, b);
    case XPathExpression::eOP_LT:
        return D::lessThan(a, b);
    case XPathExpression::eOP_LTE:
        return D::lessThanOrEqual(a, b);
    case XPathExpression::eOP_GT:
        return D::greaterThan(a, b);
    default:
        return D::greaterThanOrEqual(a, b);
    }
}

// The operator with its operands swapped: 3 > q is q < 3.
int swapped(int op) {
    switch (op) {
    case XPathExpression::eOP_LT:
        return XPathExpression::eOP_GT;
    case XPathExpression::eOP_LTE:
        return XPathExpression::eOP_GTE;
    case XPathExpression::eOP_GT:
        return XPathExpression::eOP_LT;
    case XPathExpression::eOP_GTE:
        return XPathExpression::eOP_LTE;
    default:
        return op;
    }
}

bool isComparison(int op) {
    return op >= XPathExpression::eOP_NOTEQUALS && op <= XPathExpression::eOP_GT;
}

bool tokenIs(const XPathExpression &expression, int index, const char16_t *text) {
    if (index < 0 || XPathExpression::TokenQueueSizeType(index) >= expression.tokenQueueSize())
        return false;
    return expression.getToken(index)->str() == text;
}

// The count of structural changes (children inserted or removed anywhere) of the node's document,
// which Xerces keeps to refresh its own node lists; false for a document of another implementation.
bool structuralChanges(const DOMNode *node, int &changes) {
    const DOMNode *document = node->getNodeType() == DOMNode::DOCUMENT_NODE ? node : node->getOwnerDocument();
    const auto *impl = dynamic_cast<const xercesc::DOMDocumentImpl *>(document);
    if (!impl)
        return false;
    changes = impl->changes();
    return true;
}

bool isBlank(const std::u16string &text, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (!isXPathSpace(text[i]))
            return false;
    return true;
}

std::u16string tokenText(const XPathExpression &expression, int index) {
    const xalanc::XalanDOMString &s = expression.getToken(index)->str();
    return std::u16string(s.c_str(), s.length());
}

} // namespace

// One of the three functions: kind says what it makes of the nodes (PATH, SUM or COUNT).
class SimplePathEvaluator::Function : public XFormsFunction<SimplePathEvaluator::Function> {
public:
    Function(const SimplePathEvaluator *owner, const char16_t *kind) : owner_(owner), kind_(kind) {}
    Function(const Function &) = default;

    xalanc::XObjectPtr execute(xalanc::XPathExecutionContext &ec, xalanc::XalanNode *context,
                               const Args &args, const xalanc::Locator *locator) const override {
        if (args.empty() || args.size() > 2 ||
            (args.size() == 2 && args[1]->getType() != xalanc::XObject::eTypeNodeSet))
            fail(ec, context, locator);
        const double number = args[0]->num(ec);
        if (!(number >= 0 && number < double(owner_->paths_.size())))
            fail(ec, context, locator);
        const Path &path = owner_->paths_[size_t(number)];
        double count = 0;
        double sum = 0;
        std::u16string buffer;
        xalanc::XPathExecutionContext::BorrowReturnMutableNodeRefList result(ec);
        std::function<void(DOMNode *)> emit;
        if (kind_ == COUNT)
            emit = [&count](DOMNode *) { ++count; };
        else if (kind_ == SUM)
            emit = [&sum, &buffer](DOMNode *n) {
                sum = xalanc::DoubleSupport::add(sum, numberOf(valueNode(n), buffer));
            };
        else
            emit = [&result, this](DOMNode *n) {
                if (xalanc::XalanNode *x = owner_->toXalan_(n))
                    result->addNode(x);
            };
        // A sum reads each node's string-value, through the node that holds it.
        const bool values = kind_ == SUM;
        if (args.size() == 1)
            owner_->walk(path, owner_->toDOM_(context), emit, values);
        else
            walkFromEach(path, args[1]->nodeset(), ec, emit, values);
        if (kind_ == COUNT)
            return ec.getXObjectFactory().createNumber(count);
        if (kind_ == SUM)
            return ec.getXObjectFactory().createNumber(sum);
        result->setDocumentOrder();
        return ec.getXObjectFactory().createNodeSet(result);
    }

    static const char16_t *usage() {
        return u"The engine's path functions take a path number and, optionally, the node-set the path "
               u"starts from";
    }

private:
    // instance() gives one root at most; should a start set hold more, the lists of its nodes may
    // interleave and Xalan merges them.
    void walkFromEach(const Path &path, const xalanc::NodeRefListBase &starts,
                      xalanc::XPathExecutionContext &ec, const std::function<void(DOMNode *)> &emit,
                      bool values) const {
        if (starts.getLength() <= 1) {
            if (starts.getLength() == 1)
                owner_->walk(path, owner_->toDOM_(starts.item(0)), emit, values);
            return;
        }
        xalanc::MutableNodeRefList merged(ec.getMemoryManager());
        for (xalanc::NodeRefListBase::size_type i = 0; i < starts.getLength(); ++i) {
            xalanc::MutableNodeRefList list(ec.getMemoryManager());
            owner_->walk(path, owner_->toDOM_(starts.item(i)), [&](DOMNode *n) {
                if (xalanc::XalanNode *x = owner_->toXalan_(n))
                    list.addNode(x);
            });
            list.setDocumentOrder();
            merged.addNodesInDocOrder(list, ec);
        }
        for (xalanc::NodeRefListBase::size_type i = 0; i < merged.getLength(); ++i)
            emit(owner_->toDOM_(merged.item(i)));
    }

    const SimplePathEvaluator *owner_;
    const char16_t *kind_;
};

SimplePathEvaluator::SimplePathEvaluator(const std::u16string &instanceFunction)
    : scanner_(instanceFunction) {
    for (const char16_t *kind : {PATH, SUM, COUNT})
        functions_.push_back(std::make_unique<Function>(this, kind));
}

SimplePathEvaluator::~SimplePathEvaluator() = default;

std::vector<std::pair<std::u16string, const xalanc::Function *>> SimplePathEvaluator::getFunctions() const {
    return {{PATH, functions_[0].get()}, {SUM, functions_[1].get()}, {COUNT, functions_[2].get()}};
}

void SimplePathEvaluator::bind(ToDOM toDOM, ToXalan toXalan) {
    toDOM_ = std::move(toDOM);
    toXalan_ = std::move(toXalan);
    childIndex_.clear();
}

const std::vector<DOMNode *> *SimplePathEvaluator::childrenNamed(DOMNode *parent, const Step &step) const {
    int changes = 0;
    if (parent->getNodeType() == DOMNode::ATTRIBUTE_NODE || !structuralChanges(parent, changes))
        return nullptr;
    auto found = childIndex_.find(parent);
    if (found == childIndex_.end() || found->second.changes != changes) {
        size_t count = 0;
        for (DOMNode *c = parent->getFirstChild(); c && count < MIN_INDEXED_CHILDREN; c = c->getNextSibling())
            ++count;
        if (count < MIN_INDEXED_CHILDREN) {
            if (found != childIndex_.end())
                childIndex_.erase(found);
            return nullptr;
        }
        if (childIndex_.size() >= MAX_INDEXED_PARENTS)
            childIndex_.clear();
        ChildIndex &index = childIndex_[parent];
        index.changes = changes;
        index.byName.clear();
        for (DOMNode *c = parent->getFirstChild(); c; c = c->getNextSibling())
            if (c->getNodeType() == DOMNode::ELEMENT_NODE) {
                const XMLCh *local = c->getLocalName();
                if (!local || !*local)
                    local = c->getNodeName();
                index.byName[std::u16string_view(local ? local : u"")].push_back(c);
            }
        found = childIndex_.find(parent);
    }
    static const std::vector<DOMNode *> none;
    auto named = found->second.byName.find(step.localName);
    return named == found->second.byName.end() ? &none : &named->second;
}

void SimplePathEvaluator::truncate(size_t mark) {
    if (mark < paths_.size())
        paths_.resize(mark);
}

double SimplePathEvaluator::numberOfNode(const DOMNode *node) {
    std::u16string buffer;
    return numberOf(valueNode(const_cast<DOMNode *>(node)), buffer);
}

const XMLCh *SimplePathEvaluator::stringOfNode(const DOMNode *node, std::u16string &buffer) {
    return stringValue(node, buffer);
}

bool SimplePathEvaluator::compare(int op, double a, double b) {
    return compareNumbers(op, a, b);
}

int SimplePathEvaluator::swappedComparison(int op) {
    return swapped(op);
}

bool SimplePathEvaluator::isCall(const XPathExpression &expression, int pos) {
    if (pos < 0 || pos + 3 >= int(expression.opCodeMapSize()) ||
        expression.getOpCodeMapValue(pos) != XPathExpression::eOP_EXTFUNCTION ||
        !tokenIs(expression, expression.getOpCodeMapValue(pos + 2), NAMESPACE))
        return false;
    const int name = expression.getOpCodeMapValue(pos + 3);
    return tokenIs(expression, name, PATH) || tokenIs(expression, name, SUM) ||
           tokenIs(expression, name, COUNT);
}

bool SimplePathEvaluator::isPathCall(const XPathExpression &expression, int pos) {
    return isCall(expression, pos) && tokenIs(expression, expression.getOpCodeMapValue(pos + 3), PATH);
}

bool SimplePathEvaluator::matches(const Step &step, const DOMNode *node) {
    switch (step.test) {
    case TEST_NODE:
        return true;
    case TEST_TEXT:
        // Xalan's text() selects no CDATA section; the walk selects what Xalan does.
        return node->getNodeType() == DOMNode::TEXT_NODE;
    case TEST_NAME:
        break;
    }
    // A name test selects the axis's principal node type: attributes on the attribute axis,
    // elements on the others.
    const auto type =
        step.axis == XPathExpression::eFROM_ATTRIBUTES ? DOMNode::ATTRIBUTE_NODE : DOMNode::ELEMENT_NODE;
    if (node->getNodeType() != type)
        return false;
    if (!step.anyLocalName) {
        const XMLCh *local = node->getLocalName();
        if (!local || !*local)
            local = node->getNodeName();
        if (!equals(local, step.localName))
            return false;
    }
    return step.anyNamespace || equals(node->getNamespaceURI(), step.namespaceURI);
}

template <class Take> void SimplePathEvaluator::candidatesOf(const Step &step, DOMNode *node, Take &&take) {
    switch (step.axis) {
    case XPathExpression::eFROM_CHILDREN:
        // An attribute has no children in XPath's tree, though its DOM node holds its text.
        if (node->getNodeType() != DOMNode::ATTRIBUTE_NODE)
            eachSibling(node->getFirstChild(), [&](DOMNode *n) { return !matches(step, n) || take(n); });
        break;
    case XPathExpression::eFROM_ATTRIBUTES:
        if (node->getNodeType() == DOMNode::ELEMENT_NODE) {
            const xercesc::DOMNamedNodeMap *attributes = node->getAttributes();
            XMLSize_t count = attributes ? attributes->getLength() : 0;
            // An instance element's own attributes are the engine's, not its instance's.
            if (count && isInstanceRoot(node))
                count = 0;
            for (XMLSize_t i = 0; i < count; ++i) {
                DOMNode *a = attributes->item(i);
                if (!isNamespaceDeclaration(a) && matches(step, a) && !take(a))
                    return;
            }
        }
        break;
    case XPathExpression::eFROM_PARENT:
        if (DOMNode *parent = parentOf(node); parent && matchesAsXPathNode(step, parent))
            take(parent);
        break;
    case XPathExpression::eFROM_FOLLOWING_SIBLINGS:
        if (node->getNodeType() != DOMNode::ATTRIBUTE_NODE && !isInstanceRoot(node))
            eachSibling(node->getNextSibling(), [&](DOMNode *n) { return !matches(step, n) || take(n); });
        break;
    case XPathExpression::eFROM_DESCENDANTS_OR_SELF:
        if (matchesAsXPathNode(step, node) && !take(node))
            return;
        [[fallthrough]];
    case XPathExpression::eFROM_DESCENDANTS:
        eachDescendant(node, [&](DOMNode *n) { return !matches(step, n) || take(n); });
        break;
    default: // self
        if (matchesAsXPathNode(step, node))
            take(node);
        break;
    }
}

bool SimplePathEvaluator::matchesAsXPathNode(const Step &step, const DOMNode *node) {
    // An instance element is a root node to XPath: node() selects it, no name test does.
    return matches(step, node) && (step.test == TEST_NODE || !isInstanceRoot(node));
}

template <class Test>
bool SimplePathEvaluator::anyNode(const Route &route, size_t level, DOMNode *node, Test &&test) {
    if (level == 0 && route.fromRoot)
        node = xpathRootOf(node);
    if (level == route.steps.size())
        return test(node);
    bool found = false;
    candidatesOf(route.steps[level], node, [&](DOMNode *n) {
        found = anyNode(route, level + 1, n, test);
        return !found;
    });
    return found;
}

bool SimplePathEvaluator::accepts(const Predicate &predicate, DOMNode *node, size_t position, size_t size) {
    switch (predicate.kind) {
    case Predicate::POSITION:
        return xalanc::DoubleSupport::equal(double(position), predicate.number);
    case Predicate::LAST:
        return position == size;
    case Predicate::EXISTS:
        return anyNode(predicate.route, 0, node, [](DOMNode *) { return true; });
    case Predicate::CONSTANT:
        return predicate.number != 0;
    case Predicate::AND:
        for (const Predicate &operand : predicate.operands)
            if (!accepts(operand, node, position, size))
                return false;
        return true;
    case Predicate::OR:
        for (const Predicate &operand : predicate.operands)
            if (accepts(operand, node, position, size))
                return true;
        return false;
    case Predicate::COMPARE:
        break;
    }
    std::u16string buffer;
    if (predicate.firstNumber) {
        // The first node in document order, which the depth-first search meets first.
        double value = xalanc::DoubleSupport::getNaN();
        anyNode(predicate.route, 0, node, [&](DOMNode *n) {
            value = xalanc::DoubleSupport::toDouble(stringValue(n, buffer), memory());
            return true;
        });
        return compareNumbers(predicate.op, value, predicate.number);
    }
    return anyNode(predicate.route, 0, node, [&](DOMNode *n) {
        const XMLCh *value = stringValue(n, buffer);
        if (!predicate.literalIsNumber &&
            (predicate.op == XPathExpression::eOP_EQUALS || predicate.op == XPathExpression::eOP_NOTEQUALS))
            return xercesc::XMLString::equals(value, predicate.literal.c_str()) ==
                   (predicate.op == XPathExpression::eOP_EQUALS);
        return compareNumbers(predicate.op, xalanc::DoubleSupport::toDouble(value, memory()),
                              predicate.number);
    });
}

void SimplePathEvaluator::filter(const Step &step, std::vector<DOMNode *> &candidates, size_t from) {
    for (size_t p = from; p < step.predicates.size(); ++p) {
        const size_t size = candidates.size();
        size_t kept = 0;
        for (size_t i = 0; i < size; ++i)
            if (accepts(step.predicates[p], candidates[i], i + 1, size))
                candidates[kept++] = candidates[i];
        candidates.resize(kept);
    }
}

void SimplePathEvaluator::walk(const Path &path, DOMNode *start, const std::function<void(DOMNode *)> &emit,
                               bool values) const {
    if (start && path.fromRoot)
        start = xpathRootOf(start);
    if (!start)
        return;
    std::vector<DOMNode *> lastParents(path.steps.size(), nullptr);
    int changes = 0;
    if (!path.keepable || !structuralChanges(start, changes)) {
        visit(path, path.candidates, 0, start, lastParents, emit);
        return;
    }
    // Values change far more often than structure: while no child was inserted or removed, the
    // nodes are those of the last walk, and only their values are read again.
    if (!path.kept || path.keptStart != start || path.keptChanges != changes) {
        path.kept = false;
        path.keptNodes.clear();
        path.keptValues.clear();
        visit(path, path.candidates, 0, start, lastParents, [&path](DOMNode *n) {
            path.keptNodes.push_back(n);
            path.keptValues.push_back(valueNode(n));
        });
        path.kept = true;
        path.keptStart = start;
        path.keptChanges = changes;
    }
    // The nodes lie apart in memory and reading each waits for it: ask for a few ahead.
    const std::vector<DOMNode *> &nodes = values ? path.keptValues : path.keptNodes;
    const size_t count = nodes.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + PREFETCH_DISTANCE < count)
            __builtin_prefetch(nodes[i + PREFETCH_DISTANCE]);
        emit(nodes[i]);
    }
}

void SimplePathEvaluator::visit(const Route &route, std::vector<std::vector<DOMNode *>> &candidates,
                                size_t level, DOMNode *node, std::vector<DOMNode *> &lastParents,
                                const std::function<void(DOMNode *)> &emit) const {
    if (level > 0 && route.steps[level - 1].axis == XPathExpression::eFROM_FOLLOWING_SIBLINGS &&
        route.steps[level - 1].keepsOne) {
        // Siblings that come one after another pick the same node or later ones: a repeat of the
        // one picked last is dropped.
        if (node == lastParents[level - 1])
            return;
        lastParents[level - 1] = node;
    }
    if (level == route.steps.size()) {
        emit(node);
        return;
    }
    const Step &step = route.steps[level];
    if (step.axis == XPathExpression::eFROM_PARENT ||
        (step.axis == XPathExpression::eFROM_FOLLOWING_SIBLINGS && !step.keepsOne)) {
        // Siblings reach the same parent one after another: it is visited once. The first of them
        // has every sibling the others have after it.
        DOMNode *parent = parentOf(node);
        if (!parent || parent == lastParents[level])
            return;
        lastParents[level] = parent;
    }
    if (step.descendsToNext) {
        // The children of node and of its descendants that the next step takes are the descendants
        // it takes, met in document order; its predicates look at each node alone.
        const Step &child = route.steps[level + 1];
        eachDescendant(node, [&](DOMNode *n) {
            if (matches(child, n) &&
                std::all_of(child.predicates.begin(), child.predicates.end(),
                            [n](const Predicate &predicate) { return accepts(predicate, n, 0, 0); }))
                visit(route, candidates, level + 2, n, lastParents, emit);
            return true;
        });
        return;
    }
    if (step.predicates.empty()) {
        // A name among many children (a binding "v123" among thousands of fields) is looked up.
        if (step.axis == XPathExpression::eFROM_CHILDREN && step.test == TEST_NAME && !step.anyLocalName)
            if (const std::vector<DOMNode *> *named = childrenNamed(node, step)) {
                for (DOMNode *n : *named)
                    if (matches(step, n))
                        visit(route, candidates, level + 1, n, lastParents, emit);
                return;
            }
        candidatesOf(step, node, [&](DOMNode *n) {
            visit(route, candidates, level + 1, n, lastParents, emit);
            return true;
        });
        return;
    }
    if (!step.needsSize && step.predicates.size() <= MAX_STREAMED_PREDICATES) {
        // Without last(), each candidate is decided as it comes, while its nodes are at hand: its
        // place among the candidates each predicate sees is the count of those before it that
        // passed the predicates before. Once a position is behind, nothing later can pass.
        size_t positions[MAX_STREAMED_PREDICATES] = {};
        candidatesOf(step, node, [&](DOMNode *n) {
            for (size_t p = 0; p < step.predicates.size(); ++p) {
                const Predicate &predicate = step.predicates[p];
                const size_t position = ++positions[p];
                if (!accepts(predicate, n, position, 0))
                    return predicate.kind != Predicate::POSITION || double(position) < predicate.number;
                if (predicate.kind == Predicate::POSITION) {
                    visitRest(route, candidates, level, p + 1, n, positions, lastParents, emit);
                    return false;
                }
            }
            visit(route, candidates, level + 1, n, lastParents, emit);
            return true;
        });
        return;
    }
    // The candidates of this start, filtered; the next step runs from each survivor. Each level
    // has its list: the walk below this one fills only deeper ones.
    std::vector<DOMNode *> &found = candidates[level];
    found.clear();
    candidatesOf(step, node, [&](DOMNode *n) {
        found.push_back(n);
        return true;
    });
    filter(step, found, 0);
    for (DOMNode *n : found)
        visit(route, candidates, level + 1, n, lastParents, emit);
}

void SimplePathEvaluator::visitRest(const Route &route, std::vector<std::vector<DOMNode *>> &candidates,
                                    size_t level, size_t from, DOMNode *node, size_t *positions,
                                    std::vector<DOMNode *> &lastParents,
                                    const std::function<void(DOMNode *)> &emit) const {
    // The one candidate that passed a position: the predicates after it see it first.
    const Step &step = route.steps[level];
    for (size_t p = from; p < step.predicates.size(); ++p)
        if (!accepts(step.predicates[p], node, ++positions[p], 0))
            return;
    visit(route, candidates, level + 1, node, lastParents, emit);
}

void SimplePathEvaluator::evaluate(size_t path, DOMNode *context, std::vector<DOMNode *> &nodes) const {
    walk(paths_.at(path), context, [&nodes](DOMNode *n) { nodes.push_back(n); });
}

double SimplePathEvaluator::evaluateNumber(const Rewritten &call, DOMNode *context) const {
    const Path &path = paths_.at(call.path);
    double result = 0;
    if (call.whole == WHOLE_COUNT) {
        walk(path, context, [&result](DOMNode *) { ++result; });
    } else {
        std::u16string buffer;
        walk(
            path, context,
            [&result, &buffer](DOMNode *n) {
                result = xalanc::DoubleSupport::add(result, numberOf(valueNode(n), buffer));
            },
            true);
    }
    return result;
}

void SimplePathEvaluator::reads(size_t number, const std::vector<DOMNode *> &starts,
                                const std::function<void(DOMNode *)> &record) const {
    if (number >= paths_.size() || !paths_[number].readsMore)
        return;
    const Path &path = paths_[number];
    std::vector<DOMNode *> current;
    for (DOMNode *start : starts)
        if (start)
            current.push_back(path.fromRoot ? xpathRootOf(start) : start);
    std::vector<DOMNode *> found;
    std::vector<std::vector<DOMNode *>> none;
    for (const Step &step : path.steps) {
        std::vector<DOMNode *> next;
        std::unordered_set<DOMNode *> seen;
        for (DOMNode *c : current) {
            found.clear();
            candidatesOf(step, c, [&found](DOMNode *n) {
                found.push_back(n);
                return true;
            });
            for (const Predicate &predicate : step.predicates)
                eachRoute(predicate, [&](const Route &route) {
                    std::vector<DOMNode *> lastParents(route.steps.size(), nullptr);
                    for (DOMNode *candidate : found) {
                        std::fill(lastParents.begin(), lastParents.end(), nullptr);
                        DOMNode *from = route.fromRoot ? xpathRootOf(candidate) : candidate;
                        visit(route, none, 0, from, lastParents, record);
                    }
                });
            filter(step, found, 0);
            for (DOMNode *n : found)
                if (seen.insert(n).second)
                    next.push_back(n);
        }
        current = std::move(next);
        if (current.empty())
            break;
    }
}

bool SimplePathEvaluator::readsNodes(const Predicate &predicate) {
    if (predicate.kind == Predicate::AND || predicate.kind == Predicate::OR)
        return std::any_of(predicate.operands.begin(), predicate.operands.end(), readsNodes);
    return predicate.kind == Predicate::EXISTS || predicate.kind == Predicate::COMPARE;
}

bool SimplePathEvaluator::comparesNodes(const Predicate &predicate) {
    if (predicate.kind == Predicate::AND || predicate.kind == Predicate::OR)
        return std::any_of(predicate.operands.begin(), predicate.operands.end(), comparesNodes);
    return predicate.kind == Predicate::COMPARE;
}

template <class Take> void SimplePathEvaluator::eachRoute(const Predicate &predicate, Take &&take) {
    if (predicate.kind == Predicate::AND || predicate.kind == Predicate::OR) {
        for (const Predicate &operand : predicate.operands)
            eachRoute(operand, take);
    } else if (predicate.kind == Predicate::EXISTS || predicate.kind == Predicate::COMPARE) {
        take(predicate.route);
    }
}

bool SimplePathEvaluator::readPredicate(const XPathExpression &map, int pos, int end, Predicate &predicate) {
    const int size = int(map.opCodeMapSize());
    auto slot = [&](int i) {
        return i >= 0 && i < size ? map.getOpCodeMapValue(i) : XPathExpression::eENDOP;
    };
    // A number literal, negated or not, at i; next is what follows it.
    auto number = [&](int i, double &value, int &next) {
        bool negative = false;
        if (slot(i) == XPathExpression::eOP_NEG && slot(i + 1) == 6) {
            negative = true;
            i += 2;
        }
        if (slot(i) != XPathExpression::eOP_NUMBERLIT || slot(i + 1) != 4)
            return false;
        value = map.getNumberLiteral(slot(i + 2));
        if (negative)
            value = -value;
        next = i + 4;
        return true;
    };
    int next = 0;
    if (number(pos, predicate.number, next) && next == end) {
        predicate.kind = Predicate::POSITION;
        return true;
    }
    if (slot(pos) == XPathExpression::eOP_FUNCTION_LAST && pos + slot(pos + 1) == end) {
        predicate.kind = Predicate::LAST;
        return true;
    }
    if ((slot(pos) == XPathExpression::eOP_FUNCTION_TRUE ||
         slot(pos) == XPathExpression::eOP_FUNCTION_FALSE) &&
        pos + slot(pos + 1) == end) {
        predicate.kind = Predicate::CONSTANT;
        predicate.number = slot(pos) == XPathExpression::eOP_FUNCTION_TRUE ? 1 : 0;
        return true;
    }
    // [position() = n] and [n = position()] are [n].
    if (slot(pos) == XPathExpression::eOP_EQUALS && pos + slot(pos + 1) == end) {
        const int left = pos + 2;
        if (slot(left) == XPathExpression::eOP_FUNCTION_POSITION &&
            number(left + slot(left + 1), predicate.number, next) && next == end) {
            predicate.kind = Predicate::POSITION;
            return true;
        }
        if (number(left, predicate.number, next) && slot(next) == XPathExpression::eOP_FUNCTION_POSITION &&
            next + slot(next + 1) == end) {
            predicate.kind = Predicate::POSITION;
            return true;
        }
    }
    if (slot(pos) == XPathExpression::eOP_LOCATIONPATH) {
        predicate.kind = Predicate::EXISTS;
        return pos + slot(pos + 1) == end && readRoute(map, pos, predicate.route, false, nullptr);
    }
    // A bracketed expression is the expression.
    if (slot(pos) == XPathExpression::eOP_GROUP && pos + slot(pos + 1) == end)
        return readPredicate(map, pos + 2, end, predicate);
    // "and" and "or" of two operands, each deciding from the candidate alone: a number or last()
    // inside them is a boolean, no position.
    if ((slot(pos) == XPathExpression::eOP_AND || slot(pos) == XPathExpression::eOP_OR) &&
        pos + slot(pos + 1) == end) {
        predicate.kind = slot(pos) == XPathExpression::eOP_AND ? Predicate::AND : Predicate::OR;
        for (int operand = pos + 2; operand < end;) {
            const int operandEnd = operand + slot(operand + 1);
            Predicate inner;
            if (slot(operand + 1) <= 0 || operandEnd > end ||
                !readPredicate(map, operand, operandEnd, inner) || inner.kind == Predicate::POSITION ||
                inner.kind == Predicate::LAST)
                return false;
            predicate.operands.push_back(std::move(inner));
            operand = operandEnd;
        }
        return predicate.operands.size() == 2;
    }
    // number(path) in place of the path: the operands of number()'s call, and where it ends.
    auto numberCall = [&](int i, int &path) {
        if (slot(i) != XPathExpression::eOP_FUNCTION_NUMBER_1 ||
            slot(i + 2) != XPathExpression::eOP_LOCATIONPATH || i + 2 + slot(i + 3) != i + slot(i + 1) - 1 ||
            slot(i + slot(i + 1) - 1) != XPathExpression::eENDOP)
            return false;
        path = i + 2;
        return true;
    };
    const int op = slot(pos);
    if (!isComparison(op) || pos + slot(pos + 1) != end)
        return false;
    predicate.kind = Predicate::COMPARE;
    // One operand is a path, the other a literal; with the literal first the operator turns round.
    int left = pos + 2;
    int right = 0;
    int inner = 0;
    predicate.op = op;
    if (slot(left) == XPathExpression::eOP_LOCATIONPATH) {
        right = left + slot(left + 1);
    } else if (numberCall(left, inner)) {
        predicate.firstNumber = true;
        right = left + slot(left + 1);
        left = inner;
    } else {
        int path = slot(left) == XPathExpression::eOP_LITERAL
                       ? left + 3
                       : (number(left, predicate.number, next) ? next : -1);
        if (path < 0 || path + slot(path + 1) != end)
            return false;
        if (numberCall(path, inner)) {
            predicate.firstNumber = true;
            path = inner;
        } else if (slot(path) != XPathExpression::eOP_LOCATIONPATH) {
            return false;
        }
        right = left;
        left = path;
        predicate.op = swapped(op);
    }
    if (!readRoute(map, left, predicate.route, false, nullptr))
        return false;
    if (slot(right) == XPathExpression::eOP_LITERAL) {
        const int token = slot(right + 2);
        if (token < 0 || XPathExpression::TokenQueueSizeType(token) >= map.tokenQueueSize())
            return false;
        predicate.literal = tokenText(map, token);
        // A relation compares numbers, whatever the literal.
        predicate.number = xalanc::DoubleSupport::toDouble(predicate.literal.c_str(), memory());
        return (right + 3 == end || right < left);
    }
    predicate.literalIsNumber = true;
    return number(right, predicate.number, next) && (next == end || right < left);
}

bool SimplePathEvaluator::readRoute(const XPathExpression &map, int pos, Route &route, bool predicates,
                                    Path *owner) {
    const int size = int(map.opCodeMapSize());
    auto slot = [&](int i) {
        return i >= 0 && i < size ? map.getOpCodeMapValue(i) : XPathExpression::eENDOP;
    };
    if (slot(pos) != XPathExpression::eOP_LOCATIONPATH)
        return false;
    const int end = pos + slot(pos + 1) - 1;
    int p = pos + 2;
    while (p < end) {
        const int axis = slot(p);
        const int length = slot(p + 1);
        const int testLength = slot(p + 2);
        const int test = slot(p + 3);
        // Predicates follow the node test up to the step's end.
        if (testLength <= 3 || length < testLength || p + length > end ||
            (length != testLength && !predicates))
            return false;
        if (axis == XPathExpression::eFROM_ROOT) {
            if (p != pos + 2 || test != XPathExpression::eNODETYPE_ROOT || length != testLength)
                return false;
            route.fromRoot = true;
            p += length;
            continue;
        }
        // The axes that reach past the nodes next to the context are for the path itself, not for
        // the paths its predicates read, which the predicates search depth first.
        const bool further = axis == XPathExpression::eFROM_FOLLOWING_SIBLINGS ||
                             axis == XPathExpression::eFROM_DESCENDANTS ||
                             axis == XPathExpression::eFROM_DESCENDANTS_OR_SELF;
        if ((further && !owner) ||
            (!further && axis != XPathExpression::eFROM_CHILDREN &&
             axis != XPathExpression::eFROM_ATTRIBUTES && axis != XPathExpression::eFROM_SELF &&
             axis != XPathExpression::eFROM_PARENT))
            return false;
        Step step{axis, TEST_NODE, true, true, {}, {}, {}};
        if (test == XPathExpression::eNODETYPE_TEXT) {
            step.test = TEST_TEXT;
        } else if (test == XPathExpression::eNODENAME && testLength == 6) {
            step.test = TEST_NAME;
            const int ns = slot(p + 4);
            const int local = slot(p + 5);
            step.anyNamespace = ns == XPathExpression::eELEMWILDCARD;
            if (ns >= 0)
                step.namespaceURI = tokenText(map, ns);
            else if (ns != XPathExpression::eEMPTY && ns != XPathExpression::eELEMWILDCARD)
                return false;
            step.anyLocalName = local == XPathExpression::eELEMWILDCARD;
            // "*" alone matches any name in any namespace; "p:*" any name in p's namespace.
            if (step.anyLocalName && ns == XPathExpression::eEMPTY)
                step.anyNamespace = true;
            if (local >= 0)
                step.localName = tokenText(map, local);
            else if (!step.anyLocalName)
                return false;
        } else if (test != XPathExpression::eNODETYPE_NODE || axis == XPathExpression::eFROM_ATTRIBUTES) {
            // Xalan's attribute::node() also selects namespace declarations, which no attribute
            // test of the walk does: such a path stays with Xalan.
            return false;
        }
        for (int q = p + testLength; q < p + length;) {
            const int op = slot(q);
            const int qLength = slot(q + 1);
            if ((op != XPathExpression::eOP_PREDICATE &&
                 op != XPathExpression::eOP_PREDICATE_WITH_POSITION) ||
                qLength <= 3 || q + qLength > p + length || slot(q + qLength - 1) != XPathExpression::eENDOP)
                return false;
            Predicate predicate;
            if (!readPredicate(map, q + 2, q + qLength - 1, predicate))
                return false;
            if (owner && readsNodes(predicate)) {
                owner->keepable = false;
                owner->readsMore = true;
                owner->comparesValues = owner->comparesValues || comparesNodes(predicate);
            }
            if (predicate.kind == Predicate::LAST)
                step.needsSize = true;
            if (predicate.kind == Predicate::LAST || predicate.kind == Predicate::POSITION)
                step.keepsOne = true;
            step.predicates.push_back(std::move(predicate));
            q += qLength;
        }
        if (owner && axis == XPathExpression::eFROM_ATTRIBUTES)
            owner->keepable = false;
        route.steps.push_back(std::move(step));
        p += length;
    }
    return p == end && slot(end) == XPathExpression::eENDOP && !route.steps.empty() && readsInOrder(route);
}

bool SimplePathEvaluator::readsInOrder(Route &route) {
    // The nodes one step down the descendants selects may lie inside one another, so only steps
    // that stay on each node (its attributes, itself) keep document order after it; and
    // descendant-or-self goes only with node() before a child step that counts no positions.
    bool descended = false;
    for (size_t i = 0; i < route.steps.size(); ++i) {
        Step &step = route.steps[i];
        if (descended && step.axis != XPathExpression::eFROM_ATTRIBUTES &&
            step.axis != XPathExpression::eFROM_SELF)
            return false;
        if (step.axis == XPathExpression::eFROM_DESCENDANTS_OR_SELF) {
            if (step.test != TEST_NODE || !step.predicates.empty() || i + 1 == route.steps.size() ||
                route.steps[i + 1].axis != XPathExpression::eFROM_CHILDREN || route.steps[i + 1].keepsOne)
                return false;
            step.descendsToNext = true;
            descended = true;
            ++i;
        } else if (step.axis == XPathExpression::eFROM_DESCENDANTS) {
            descended = true;
        }
    }
    return true;
}

bool SimplePathEvaluator::compile(const std::u16string &text, xalanc::XPathProcessor &processor,
                                  xalanc::XPathConstructionContext &context,
                                  const xalanc::PrefixResolver &resolver, Path &path) {
    xalanc::XPath xpath(memory());
    try {
        processor.initXPath(xpath, context, xalanc::XalanDOMString(text.c_str(), memory()), resolver);
    } catch (const xalanc::XSLException &) {
        return false; // compiling the whole expression reports it
    }
    // The compiled form must be one location path of simple steps: XPATH, LOCATIONPATH, steps, ENDOP.
    const XPathExpression &map = xpath.getExpression();
    if (map.opCodeMapSize() < 3 || map.getOpCodeMapValue(0) != XPathExpression::eOP_XPATH ||
        !readRoute(map, 2, path, true, &path))
        return false;
    path.candidates.resize(path.steps.size());
    return true;
}

SimplePathEvaluator::Rewritten SimplePathEvaluator::rewrite(std::u16string &text,
                                                            xalanc::XPathProcessor &processor,
                                                            xalanc::XPathConstructionContext &context,
                                                            const xalanc::PrefixResolver &resolver,
                                                            bool everyPath) {
    std::vector<SimplePathScanner::Path> found = scanner_.scan(text, everyPath);
    if (found.empty())
        return {};
    // A path may stand inside the predicate of another: the outer one is walked when it can be,
    // else the inner ones are.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    std::u16string out;
    size_t copied = 0;
    size_t walked = 0;
    Rewritten result;
    for (const SimplePathScanner::Path &span : found) {
        if (span.begin < copied)
            continue; // inside a path already walked
        Path path;
        if (!compile(text.substr(span.pathBegin, span.pathEnd - span.pathBegin), processor, context, resolver,
                     path))
            continue;
        const char16_t *name = span.aggregate == SimplePathScanner::AGGREGATE_SUM     ? SUM
                               : span.aggregate == SimplePathScanner::AGGREGATE_COUNT ? COUNT
                                                                                      : PATH;
        out.append(text, copied, span.begin - copied);
        out.append(PREFIX).append(u":").append(name).append(u"(");
        const std::string number = std::to_string(paths_.size());
        out.append(number.begin(), number.end());
        // An instance() call stays as written; only what follows its "/" is walked.
        if (span.fromInstance())
            out.append(u", ").append(text, span.start, span.callEnd - span.start);
        out.append(u")");
        copied = span.end;
        if (++walked == 1 && !span.fromInstance() && isBlank(text, 0, span.begin) &&
            isBlank(text, span.end, text.size())) {
            result.whole = name == SUM ? WHOLE_SUM : name == COUNT ? WHOLE_COUNT : WHOLE_PATH;
            result.path = paths_.size();
        }
        paths_.push_back(std::move(path));
    }
    if (walked != 1)
        result = {};
    out.append(text, copied, std::u16string::npos);
    text = std::move(out);
    return result;
}

} // namespace xforms
