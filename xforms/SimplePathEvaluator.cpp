// The nodes one step of a simple path selects from one start node all have the same depth (an
// attribute one below its element), so none lies inside another: taken context by context, their
// children (or attributes) are in document order and distinct, and so are their parents once
// repeats, which can only follow one another, are dropped. The walk goes depth first, each node's
// selection finished before the next node's, which yields the same order, reads the DOM in the
// order it was built and needs no list per step. It reads the DOM, which Xalan's view mirrors node
// for node, and selects and reads what Xalan does, where Xalan departs from XPath included.
// Between evaluations a path keeps the nodes it selected for as long as Xerces counts no change
// of structure in the document, so a recalculation after a value change reads values only.
#include "xforms/SimplePathEvaluator.h"

#include "xforms/XFormsXPathFunctions.h"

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
}

void SimplePathEvaluator::truncate(size_t mark) {
    if (mark < paths_.size())
        paths_.resize(mark);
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

void SimplePathEvaluator::walk(const Path &path, DOMNode *start, const std::function<void(DOMNode *)> &emit,
                               bool values) const {
    if (start && path.fromRoot && start->getNodeType() != DOMNode::DOCUMENT_NODE)
        start = start->getOwnerDocument();
    if (!start)
        return;
    std::vector<DOMNode *> lastParents(path.steps.size(), nullptr);
    int changes = 0;
    if (!path.keepable || !structuralChanges(start, changes)) {
        visit(path, 0, start, lastParents, emit);
        return;
    }
    // Values change far more often than structure: while no child was inserted or removed, the
    // nodes are those of the last walk, and only their values are read again.
    if (!path.kept || path.keptStart != start || path.keptChanges != changes) {
        path.kept = false;
        path.keptNodes.clear();
        path.keptValues.clear();
        visit(path, 0, start, lastParents, [&path](DOMNode *n) {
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

void SimplePathEvaluator::visit(const Path &path, size_t level, DOMNode *node,
                                std::vector<DOMNode *> &lastParents,
                                const std::function<void(DOMNode *)> &emit) const {
    if (level == path.steps.size()) {
        emit(node);
        return;
    }
    const Step &step = path.steps[level];
    switch (step.axis) {
    case XPathExpression::eFROM_CHILDREN:
        // An attribute has no children in XPath's tree, though its DOM node holds its text.
        if (node->getNodeType() != DOMNode::ATTRIBUTE_NODE)
            for (DOMNode *n = node->getFirstChild(); n; n = n->getNextSibling())
                if (matches(step, n))
                    visit(path, level + 1, n, lastParents, emit);
        break;
    case XPathExpression::eFROM_ATTRIBUTES:
        if (node->getNodeType() == DOMNode::ELEMENT_NODE) {
            const xercesc::DOMNamedNodeMap *attributes = node->getAttributes();
            const XMLSize_t count = attributes ? attributes->getLength() : 0;
            for (XMLSize_t i = 0; i < count; ++i) {
                DOMNode *a = attributes->item(i);
                if (!isNamespaceDeclaration(a) && matches(step, a))
                    visit(path, level + 1, a, lastParents, emit);
            }
        }
        break;
    case XPathExpression::eFROM_PARENT: {
        DOMNode *parent = node->getNodeType() == DOMNode::ATTRIBUTE_NODE
                              ? static_cast<xercesc::DOMAttr *>(node)->getOwnerElement()
                              : node->getParentNode();
        // Siblings reach the same parent one after another: it is visited once.
        if (parent && parent != lastParents[level] && matches(step, parent)) {
            lastParents[level] = parent;
            visit(path, level + 1, parent, lastParents, emit);
        }
        break;
    }
    default: // self
        if (matches(step, node))
            visit(path, level + 1, node, lastParents, emit);
        break;
    }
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
    const int size = int(map.opCodeMapSize());
    auto slot = [&](int i) {
        return i >= 0 && i < size ? map.getOpCodeMapValue(i) : XPathExpression::eENDOP;
    };
    if (slot(0) != XPathExpression::eOP_XPATH || slot(2) != XPathExpression::eOP_LOCATIONPATH)
        return false;
    const int end = 2 + slot(3) - 1;
    int p = 4;
    while (p < end) {
        const int axis = slot(p);
        const int length = slot(p + 1);
        const int test = slot(p + 3);
        // Without predicates a step ends where its node test does.
        if (length <= 3 || length != slot(p + 2))
            return false;
        if (axis == XPathExpression::eFROM_ROOT) {
            if (p != 4 || test != XPathExpression::eNODETYPE_ROOT)
                return false;
            path.fromRoot = true;
            p += length;
            continue;
        }
        if (axis != XPathExpression::eFROM_CHILDREN && axis != XPathExpression::eFROM_ATTRIBUTES &&
            axis != XPathExpression::eFROM_SELF && axis != XPathExpression::eFROM_PARENT)
            return false;
        Step step{axis, TEST_NODE, true, true, {}, {}};
        if (test == XPathExpression::eNODETYPE_TEXT) {
            step.test = TEST_TEXT;
        } else if (test == XPathExpression::eNODENAME && length == 6) {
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
        if (axis == XPathExpression::eFROM_ATTRIBUTES)
            path.keepable = false;
        path.steps.push_back(std::move(step));
        p += length;
    }
    return p == end && slot(end) == XPathExpression::eENDOP && !path.steps.empty();
}

void SimplePathEvaluator::rewrite(std::u16string &text, xalanc::XPathProcessor &processor,
                                  xalanc::XPathConstructionContext &context,
                                  const xalanc::PrefixResolver &resolver) {
    const std::vector<SimplePathScanner::Path> found = scanner_.scan(text);
    if (found.empty())
        return;
    std::u16string out;
    size_t copied = 0;
    for (const SimplePathScanner::Path &span : found) {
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
        paths_.push_back(std::move(path));
    }
    out.append(text, copied, std::u16string::npos);
    text = std::move(out);
}

} // namespace xforms
