// Nodes over the Java engine's control mirrors, the page's copies of the converted trees, and the
// conversion of the engine's instructions.
#include "browser/java/MirrorNode.h"

#include "browser/live/BrowserController.h"
#include "browser/render/AnnotationInfo.h"
#include "browser/render/BrowserInstruction.h"
#include "platform/Text.h"
#include "store/base/Exception.h"
#include "store/log/Log.h"
#include "xforms/common/XFEType.h"

#include <xercesc/dom/DOMCDATASection.hpp>
#include <xercesc/dom/DOMComment.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMText.hpp>

using namespace xercesc;

namespace browser {

namespace {

constexpr const char16_t *XMLNS_NAMESPACE = u"http://www.w3.org/2000/xmlns/";
constexpr const char16_t *XFORMS_NAMESPACE = u"http://www.w3.org/2002/xforms";

// Null becomes an empty string, which lets callers test for a missing namespace with empty().
std::u16string text(const lpxtext *value) {
    return value ? platform::toUtf16(reinterpret_cast<const char *>(value)) : std::u16string();
}

// Elements made without a namespace have no local name in the DOM, so their node name is compared
// instead. An element xforms:label made with its namespace matches "label".
bool hasLocalName(const DOMNode *node, const char16_t *name) {
    if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
        return false;
    const XMLCh *local = node->getLocalName() ? node->getLocalName() : node->getNodeName();
    return local && std::u16string_view(local) == name;
}

// The browser side's code of a Java action code: the two engines name the same kinds by different
// characters. A code the Java engine does not define stays unset and is dropped when applied.
ActionCode actionOf(sarnet::ActionCode java) {
    using Java = sarnet::ActionCode;
    switch (java) {
    case Java::DISPLAY:
        return ActionCode::DISPLAY;
    case Java::HIDE:
        return ActionCode::HIDE;
    case Java::REPLACE:
        return ActionCode::REPLACE;
    case Java::INSERT:
        return ActionCode::INSERT;
    case Java::DELETE:
        return ActionCode::DELETE;
    case Java::FOCUS:
        return ActionCode::FOCUS;
    case Java::ATTR_CHANGE:
        return ActionCode::ATTR_CHANGE;
    case Java::VALUE_CHANGE:
        return ActionCode::VALUE_CHANGE;
    case Java::MOD_MSG:
        return ActionCode::MOD_MSG;
    case Java::MODLESS_MSG:
        return ActionCode::MODLESS_MSG;
    case Java::HINT_MSG:
        return ActionCode::HINT_MSG;
    case Java::HELP_MSG:
        return ActionCode::HELP_MSG;
    case Java::ALERT_MSG:
        return ActionCode::ALERT_MSG;
    case Java::NAVIGATE:
        return ActionCode::NAVIGATE;
    case Java::DOCRENDER:
        return ActionCode::DOCRENDER;
    case Java::VIEW_CHILDLIST:
        return ActionCode::VIEW_CHILDLIST;
    case Java::UNSET:
        break;
    }
    return ActionCode::UNSET;
}

} // namespace

// The type and the repeat are read from the mirror once, here, so later questions about them need
// no mirror. Without a mirror the type is 0, which makes the node hidden and not interactive.
MirrorNode::MirrorNode(sarnet::ControllableNode *mirror, DOMNode *node, MirrorPage *page)
    : mirror_(mirror), reproducer_(mirror ? mirror->getReproducer() : nullptr), node_(node), page_(page),
      type_(mirror ? typeOf(*mirror) : 0) {}

// Case matters: 's' is a secret but 'S' a switch. An unknown letter gives 0, which
// getControllableNode takes as a control it makes no node for.
int32_t MirrorNode::typeOf(char javaType) {
    switch (javaType) {
    case 'i':
        return xforms::TYPE_INPUT;
    case 's':
        return xforms::TYPE_SECRET;
    case 't':
        return xforms::TYPE_TEXTAREA;
    case 'o':
        return xforms::TYPE_OUTPUT;
    case 'm':
        return xforms::TYPE_SELECT;
    case '1':
        return xforms::TYPE_SELECT1;
    case 'b':
        return xforms::TYPE_TRIGGER;
    case 'u':
        return xforms::TYPE_SUBMIT;
    case 'l':
        return xforms::TYPE_LABEL;
    case 'g':
        return xforms::TYPE_GROUP;
    case 'R':
        return xforms::TYPE_REPEAT_CHILD_GROUP;
    case 'S':
        return xforms::TYPE_SWITCH;
    case 'c':
        return xforms::TYPE_CASE;
    default:
        return 0;
    }
}

// Letter 'g' alone does not tell a plain group from a repeat's row; it is a row only when the
// mirror is marked as reproduced and also names its repeat. Letter 'R' keeps its own type and
// never becomes a row here.
int32_t MirrorNode::typeOf(const sarnet::ControllableNode &mirror) {
    const int32_t type = typeOf(mirror.getXFormsType());
    // A group that is a repeat's row is written as a row of its repeat.
    if (type == xforms::TYPE_GROUP && mirror.isReproducedChild() && mirror.getReproducer())
        return xforms::TYPE_REPEAT_CHILD;
    return type;
}

void MirrorNode::setAnnotation(std::unique_ptr<AnnotationInfo> annotation) {
    annotation_ = std::move(annotation);
}

bool MirrorNode::isInteractive() const {
    return type_ != 0 &&
           (xforms::isFormControlType(type_) || type_ == xforms::TYPE_GROUP || type_ == xforms::TYPE_SWITCH);
}

int32_t MirrorNode::getStateBitMask() {
    // The Java engine's mirrors carry no control states: every shown control is writable and valid.
    return isInteractive() ? CSS_READWRITE | CSS_ENABLED | CSS_VALID | CSS_OPTIONAL : 0;
}

// Null for anything but a repeat's row, and also when the repeat has no copy on the current page.
// The repeat's node may be made by this call.
ControllableNode *MirrorNode::getReproducer() const {
    return type_ == xforms::TYPE_REPEAT_CHILD && page_ ? page_->nodeOf(reproducer_) : nullptr;
}

int32_t MirrorNode::getEventsBitMask() const {
    return mirror_ ? mirror_->getEventsBitMask() : 0;
}

// Null for types that are not form controls, such as a group, even if their mirror holds a value.
const std::u16string *MirrorNode::getValue() {
    return mirror_ && xforms::isFormControlType(type_) ? mirror_->getValue() : nullptr;
}

void MirrorNode::setValue(const std::u16string &value) {
    // The mirror hands the value to the engine with the next event.
    if (mirror_)
        mirror_->setValue(value);
}

// Looks at direct children only, so the label of a control nested inside a group is not taken for
// the group's.
DOMNode *MirrorNode::getLabel() const {
    for (DOMNode *c = node_ ? node_->getFirstChild() : nullptr; c; c = c->getNextSibling())
        if (hasLocalName(c, u"label"))
            return c;
    return nullptr;
}

// Returns the switch that owns this case, which must be the direct parent of the case in the
// copied page. The switch's node is made here if nobody has asked for it yet.
ControllableNode *MirrorNode::findCaseNode() {
    if (type_ != xforms::TYPE_CASE || !page_ || !node_)
        return nullptr;
    ControllableNode *owner = page_->getControllableNode(node_->getParentNode());
    return owner && owner->getXFormsType() == xforms::TYPE_SWITCH ? owner : nullptr;
}

bool MirrorNode::isHidden() const {
    if (type_ == 0)
        return true;
    // An explicitly set state wins over the mirror's: a case whose mirror is not visible still
    // counts as shown once hidden_ holds false. Without one, only a case can be hidden, and it
    // follows its mirror.
    if (hidden_)
        return *hidden_;
    return type_ == xforms::TYPE_CASE && mirror_ && !mirror_->isVisible();
}

// Adds direct children in document order and keeps what the vector already holds.
void MirrorNode::childrenNamed(const char16_t *localName, std::vector<DOMNode *> &nodes) const {
    for (DOMNode *c = node_ ? node_->getFirstChild() : nullptr; c; c = c->getNextSibling())
        if (hasLocalName(c, localName))
            nodes.push_back(c);
}

// The engine's answer is gathered in a local list and converted at once, while its instructions
// are alive. Conversion may replace the whole page and retire this very node; retireAll keeps
// retired nodes alive, so the call can still return normally.
void MirrorNode::handleEvent(int32_t browserId, int32_t eventsMask, InstructionList &instructions) {
    if (!mirror_ || !page_)
        return;
    sarnet::InstructionList fromJava;
    mirror_->handleEvent(browserId, eventsMask, fromJava);
    JavaInstructionConverter(*page_).convert(fromJava, instructions);
}

void MirrorNode::handleSelectEvent(int32_t, const SelectValue &, InstructionList &) {
    // The Java engine's lists take their selection as a value change of the control.
}

MirrorPage::~MirrorPage() {
    // The nodes point into the documents.
    nodes_.clear();
    retired_.clear();
}

// Copies a subtree depth first into the given document, which owns every node made. For each
// element that the callback ties to a mirror it also records the pair. Returns null for node kinds
// that are not copied.
DOMNode *MirrorPage::copyNode(Node *node, DOMDocument *document) {
    switch (node->getType()) {
    case LPX_ELEMENT_NODE: {
        auto *element = static_cast<Element *>(node);
        const std::u16string uri = text(element->getNamespace());
        const std::u16string name = text(element->getName());
        DOMElement *copy = uri.empty() ? document->createElement(name.c_str())
                                       : document->createElementNS(uri.c_str(), name.c_str());
        if (NamedNodeMap *attributes = element->getAttributes())
            for (uint32_t i = 0; i < attributes->getLength(); ++i) {
                Node *attribute = attributes->item(i);
                const std::u16string attributeName = text(attribute->getName());
                const std::u16string value = text(attribute->getValue());
                std::u16string attributeUri = text(attribute->getNamespace());
                // A namespace declaration must carry the xmlns namespace, whatever the source tree
                // reports for it; setAttributeNS refuses the name xmlns under any other.
                if (attributeName == u"xmlns" || attributeName.starts_with(u"xmlns:"))
                    attributeUri = XMLNS_NAMESPACE;
                if (attributeUri.empty())
                    copy->setAttribute(attributeName.c_str(), value.c_str());
                else
                    copy->setAttributeNS(attributeUri.c_str(), attributeName.c_str(), value.c_str());
            }
        if (callback_)
            if (sarnet::ControllableNode *mirror = callback_(element)) {
                // The two maps are opposite directions of one link and are filled together:
                // mirrors_ leads from a copy to its control, copies_ from the control to its copy.
                // If a mirror is copied again, copies_ points to the newer copy.
                mirrors_[copy] = mirror;
                copies_[mirror] = copy;
            }
        // Kinds without a copy come back null and are skipped, since null cannot be appended.
        for (Node *child = node->getFirstChild(); child; child = child->getNextSibling())
            if (DOMNode *childCopy = copyNode(child, document))
                copy->appendChild(childCopy);
        return copy;
    }
    case LPX_TEXT_NODE:
        return document->createTextNode(text(node->getValue()).c_str());
    case LPX_CDATA_NODE:
        return document->createCDATASection(text(node->getValue()).c_str());
    case LPX_COMMENT_NODE:
        return document->createComment(text(node->getValue()).c_str());
    default:
        // Processing instructions and entity references have nothing to show.
        return nullptr;
    }
}

// Makes a new document from the converted tree and returns its root element, which becomes the
// current page. Nodes before the first element, such as a leading comment, are passed over.
DOMElement *MirrorPage::copyPage(Node *root) {
    Node *element = root;
    while (element && element->getType() != LPX_ELEMENT_NODE)
        element = element->getNextSibling();
    // Tested before anything is retired, so a tree without an element leaves the present page
    // untouched.
    if (!element)
        return nullptr;
    // Must come before the copying: it empties the maps that copyNode fills, and run later it
    // would wipe the new page's links.
    retireAll();
    xercesc::DOMImplementation *implementation =
        xercesc::DOMImplementationRegistry::getDOMImplementation(u"Core");
    // Held by a releasing pointer until the copy is complete, so an exception on the way frees the
    // document.
    std::unique_ptr<DOMDocument, DocumentRelease> document(implementation->createDocument());
    document->appendChild(copyNode(element, document.get()));
    // Earlier documents stay in the list because retired nodes still point into them.
    documents_.push_back(std::move(document));
    return documents_.back()->getDocumentElement();
}

// Brings a row that the engine added to its converted page into the current copy and returns its
// node. Null when there is no page, the row has no converted element, or its repeat was never
// copied.
MirrorNode *MirrorPage::graft(sarnet::ControllableNode *row) {
    DOMDocument *page = document();
    Element *converted = row ? row->getElement() : nullptr;
    auto repeat = row ? copies_.find(row->getReproducer()) : copies_.end();
    if (!page || !converted || repeat == copies_.end())
        return nullptr;
    // A row already copied is not inserted twice; its existing node is returned.
    if (copies_.count(row))
        return nodeOf(row);
    DOMNode *copy = copyNode(converted, page);
    // The copy goes where the row stands in the converted page: before the copy of the first
    // mirrored element after it, else at the end of its repeat.
    DOMNode *before = nullptr;
    // With converted rows A, B, C and B new, the search from B finds C and the copy goes before
    // C's. If C has no copy yet, the search goes on past it. The parent check also skips a copy
    // that removeCopy has taken out, because insertBefore fails on a reference node that is not a
    // child of the repeat.
    for (Node *next = converted->getNextSibling(); next && !before; next = next->getNextSibling())
        if (next->getType() == LPX_ELEMENT_NODE && callback_)
            if (sarnet::ControllableNode *mirror = callback_(static_cast<Element *>(next)))
                if (auto found = copies_.find(mirror);
                    found != copies_.end() && found->second->getParentNode() == repeat->second)
                    before = found->second;
    // With before still null, insertBefore appends at the end of the repeat.
    repeat->second->insertBefore(copy, before);
    return nodeOf(row);
}

// Takes the copy out of the tree but leaves its map entries and its node. The removed element
// still belongs to its document, so an instruction that names the deleted row keeps a valid node.
void MirrorPage::removeCopy(sarnet::ControllableNode *row) {
    auto copy = row ? copies_.find(row) : copies_.end();
    if (copy == copies_.end())
        return;
    if (DOMNode *parent = copy->second->getParentNode())
        parent->removeChild(copy->second);
}

// Makes nodes on first request and returns the same one afterwards. An element with a mirror gets
// a node if its type can be shown. One without a mirror gets a node only if it is in the XForms
// namespace, and that node has type 0; plain markup gives null.
ControllableNode *MirrorPage::getControllableNode(DOMNode *node) {
    if (ControllableNode *made = findControllableNode(node))
        return made;
    if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
        return nullptr;
    auto mirror = mirrors_.find(node);
    sarnet::ControllableNode *javaNode = mirror == mirrors_.end() ? nullptr : mirror->second;
    if (javaNode && MirrorNode::typeOf(*javaNode) == 0)
        return nullptr; // a control the page cannot show: written as the renderer writes those
    if (!javaNode &&
        !(node->getNamespaceURI() && std::u16string_view(node->getNamespaceURI()) == XFORMS_NAMESPACE))
        return nullptr;
    auto made = std::make_unique<MirrorNode>(javaNode, node, this);
    MirrorNode *result = made.get();
    nodes_[node] = std::move(made);
    return result;
}

// Looks up without making anything, so null can also mean that nobody has asked for the node yet.
ControllableNode *MirrorPage::findControllableNode(const DOMNode *node) {
    auto found = nodes_.find(node);
    return found == nodes_.end() ? nullptr : found->second.get();
}

std::string MirrorPage::readLinkedDocument(const std::u16string &) {
    throw store::Exception(store::Exception::GENERAL, u"No linked documents in the Java-engine build");
}

// Cuts the nodes and both maps off from the engine's mirrors. The nodes stay registered and
// findControllableNode still finds them, but nodeOf gives null for every mirror until a page is
// copied again.
void MirrorPage::detachAll() {
    for (auto &[node, made] : nodes_)
        made->detach();
    copies_.clear();
    mirrors_.clear();
}

void MirrorPage::retireAll() {
    detachAll();
    // Moved and not destroyed, because instructions already handed out may still point to these
    // nodes; they live until the page object goes. The move leaves empty pointers in nodes_, so it
    // is cleared right after.
    for (auto &[node, made] : nodes_)
        retired_.push_back(std::move(made));
    nodes_.clear();
}

// The way from an engine control to its page node: mirror to copy, then copy to node, made if
// needed. Null when the mirror is null, has no copy, or is of a type the page cannot show.
MirrorNode *MirrorPage::nodeOf(sarnet::ControllableNode *mirror) {
    auto copy = mirror ? copies_.find(mirror) : copies_.end();
    return copy == copies_.end() ? nullptr : dynamic_cast<MirrorNode *>(getControllableNode(copy->second));
}

// Appends one instruction for each non-null one, in the same order. Order matters, because
// inserts, deletes and page renders change the page while the list is being worked through, and
// each lookup sees the page as the earlier instructions left it.
void JavaInstructionConverter::convert(sarnet::InstructionList &in, InstructionList &out) const {
    for (const std::unique_ptr<sarnet::BrowserInstruction> &java : in) {
        if (!java)
            continue;
        auto instruction = std::make_unique<BrowserInstruction>();
        instruction->setAction(actionOf(java->kind));
        // An inserted row is on the converted page only: its copy comes first.
        MirrorNode *node = java->kind == sarnet::ActionCode::INSERT ? page_.graft(java->targetNode)
                                                                    : page_.nodeOf(java->targetNode);
        instruction->setActionNode(node);
        instruction->setOldCaseNode(page_.nodeOf(java->oldCaseNode));
        instruction->setMessage(java->message);
        instruction->setNavigationUrl(java->navigationUrl);
        instruction->setIdentifier(java->identifier);
        instruction->setIntValue(java->intValue);
        instruction->setViewStartChildIndex(java->viewStartChildIndex);
        instruction->setViewChildrenNo(java->viewChildrenCount);
        if (java->value) {
            // A value the bridge could not hand to its mirror goes to the node here.
            if (node)
                node->setValue(*java->value);
            instruction->setValue(java->value);
        }
        // The node was looked up and stored in the instruction before this, so it still names the
        // row once its copy has left the tree.
        if (java->kind == sarnet::ActionCode::DELETE && node)
            page_.removeCopy(java->targetNode);
        // Retires every node, including the one set above, which stays alive in the retired list.
        // Instructions later in the list find their nodes on the new page.
        if (java->kind == sarnet::ActionCode::DOCRENDER && java->subtreeNode)
            instruction->setDocumentNode(page_.copyPage(java->subtreeNode));
        if (java->kind == sarnet::ActionCode::ATTR_CHANGE && java->changedAttributeNames) {
            // A pair without a name changes nothing; a value that is none clears the attribute's text.
            auto names = std::make_unique<BrowserInstruction::StringList>();
            auto values = std::make_unique<BrowserInstruction::StringList>();
            const auto &javaNames = *java->changedAttributeNames;
            // Names and values are paired by index, and both output lists grow together so that
            // they stay paired. Names a, none, c with values x, y give names a, c and values x and
            // an empty text: y goes with its missing name, and c has no value at index 2.
            for (size_t i = 0; i < javaNames.size(); ++i) {
                if (!javaNames[i])
                    continue;
                names->push_back(*javaNames[i]);
                const auto *javaValues = java->changedAttributeValues.get();
                values->push_back(javaValues && i < javaValues->size() && (*javaValues)[i] ? *(*javaValues)[i]
                                                                                           : u"");
            }
            instruction->setChangedAttributes(std::move(names));
            instruction->setChangedAttributeValues(std::move(values));
        }
        out.push_back(std::move(instruction));
    }
}

} // namespace browser
