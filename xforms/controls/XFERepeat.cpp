// Template roll-up, item spawning and removal, and the repeat index.
#include "xforms/controls/XFERepeat.h"

#include "xforms/binding/AbstractAction.h"
#include "xforms/binding/ActionModelSteps.h"
#include "xforms/binding/XFEUIControl.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/NodeUserData.h"
#include "xforms/common/WideStringStream.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/document/XFormsDocumentFilters.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/host/ChangeInstruction.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEModel.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace xforms {

namespace {

const char16_t *ROLLED_UP = u"tarvex-velto-xfp:rolledUp";
const char16_t *ITEM_GROUP = u"tarvex-velto-xfp:repeatChildGroup";

// The log sources of the repeat's parts: the repeat, its template with the copies made from it, the
// repeat's items as a group, and one item.
const char16_t *REPEAT = u"XFERepeat";
const char16_t *ROLLED_UP_SOURCE = u"RolledUp";
const char16_t *GROUP_SOURCE = u"RepeatChildGroup";
const char16_t *ITEM_SOURCE = u"RepeatChild";

std::u16string decimal(int64_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// The line of each setting of a repeat's index, whoever sets it.
void logLocalIndex(HostPlatformInterface *host, int64_t index, int32_t id) {
    if (host->isLogLevel(LogLevel::DETAIL))
        host->logString(GROUP_SOURCE,
                        u"setLocalIndex called to set index to " + decimal(index) + u" on object id='" +
                            decimal(id) + u"'",
                        LogLevel::DETAIL);
}

} // namespace

XFERepeatItem::XFERepeatItem(XFormsDocument *document, DOMDocument *domDocument, DOMElement *element,
                             HostPlatformInterface *host, InstanceNode *node, XFERepeat *repeat)
    : XFEInstanceBindable(document, domDocument, element, host), node_(node),
      domNode_(node ? node->getNode() : nullptr), repeat_(repeat),
      serial_(node ? node->getSerialNumber() : 0) {
    element->setUserData(XFORMS_USER_DATA_KEY, static_cast<XFE *>(this), nullptr);
    setContextNode(node, true);
    // The item's content takes the repeat's model, which need not be the default one.
    setModel(repeat->getModel());
}

XFERepeatItem::~XFERepeatItem() {
    XFormsDocument *document = getXFormsDocument();
    // Children before their parents; nested repeats destroy their own items first. Nothing outside
    // the item is touched here: that was done when the item was removed, and at the end of the page
    // the objects outside may already be gone.
    for (auto it = spawned_.rbegin(); it != spawned_.rend(); ++it) {
        document->unregisterId(*it);
        delete *it;
    }
    spawned_.clear();
    document->unregisterId(this);
    if (HostPlatformInterface *host = getHost())
        host->log(ITEM_SOURCE, u"~RepeatChild called", LogLevel::DETAIL);
}

void XFERepeatItem::detachListeners() {
    for (XFE *object : spawned_) {
        if (auto *action = dynamic_cast<AbstractAction *>(object))
            action->unregisterFromObserver();
        if (auto *repeat = dynamic_cast<XFERepeat *>(object))
            for (size_t i = 1; i <= repeat->getItemCount(); ++i)
                repeat->getItem(i)->detachListeners();
    }
}

void XFERepeatItem::markRemoved() {
    if (removed_)
        return;
    removed_ = true;
    detachListeners();
    XFormsDocument *document = getXFormsDocument();
    for (XFE *object : spawned_) {
        // No facade call reaches the item's objects any more.
        document->unregisterId(object);
        if (auto *bindable = dynamic_cast<XFEInstanceBindable *>(object))
            if (XFEModel *model = bindable->getModel()) {
                model->unregisterBoundElement(object);
                // Its node-sets would otherwise keep telling it of changes after it is destroyed.
                if (dynamic_cast<XFENodesetBindable *>(object))
                    model->removeOwner(object);
            }
        // The node may stay in the data (it only left the node-set): its state events must no longer
        // reach an object that is destroyed with the item.
        if (auto *single = dynamic_cast<XFESingleNodeBindable *>(object))
            if (InstanceNode *node = single->getBoundNode())
                node->removeBoundElement(single);
        if (auto *repeat = dynamic_cast<XFERepeat *>(object))
            for (size_t i = 1; i <= repeat->getItemCount(); ++i)
                repeat->getItem(i)->markRemoved();
    }
}

XFE *XFERepeatItem::findOwn(const std::u16string &id) const {
    for (XFE *object : spawned_)
        if (object->AttrCollectionCommon::getId() == id)
            return object;
    return nullptr;
}

XFE *XFERepeatItem::findInCurrentItems(const std::u16string &id) const {
    for (XFE *object : spawned_)
        if (object->getType() == TYPE_REPEAT)
            if (XFERepeatItem *current = static_cast<XFERepeat *>(object)->getCurrentItem()) {
                if (XFE *found = current->findOwn(id))
                    return found;
                if (XFE *found = current->findInCurrentItems(id))
                    return found;
            }
    return nullptr;
}

XFERepeatItem *enclosingRepeatItem(const DOMNode *node) {
    for (const DOMNode *n = node ? node->getParentNode() : nullptr; n; n = n->getParentNode())
        if (auto *object = static_cast<XFE *>(nodeUserData(n, XFORMS_USER_DATA_KEY)))
            if (object->getType() == TYPE_REPEAT_CHILD_GROUP)
                return dynamic_cast<XFERepeatItem *>(object);
    return nullptr;
}

bool XFERepeatItem::isFor(const DOMNode *node) const {
    InstanceNode *wrapper = InstanceNode::fromNode(node);
    return wrapper == node_ && wrapper && wrapper->getSerialNumber() == serial_;
}

bool XFERepeatItem::isFor(const DOMNode *node, Check check) const {
    switch (check) {
    case Check::ADDRESS:
        return domNode_ && domNode_ == node;
    case Check::WRAPPER:
        // A wrapper whose node was deleted has none any more.
        return domNode_ && domNode_ == node && node_->getNode() == node;
    default:
        return isFor(node);
    }
}

void XFERepeatItem::collect(DOMNode *node) {
    const bool detail = getHost()->isLogLevel(LogLevel::DETAIL);
    for (DOMNode *n = node->getFirstChild(); n; n = n->getNextSibling()) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE)
            continue;
        // A nested repeat is no copy of the template's: it makes its own items.
        if (detail && !isRepeatElement(n))
            getHost()->logString(ROLLED_UP_SOURCE,
                                 u"spawnOne spawning subtree node " + std::u16string(n->getNodeName()),
                                 LogLevel::DETAIL);
        XFE *object = getXFormsDocument()->createElementObject(n);
        if (object) {
            // Found by numeric id only: the item owns the object, and `id` values repeat per item.
            getXFormsDocument()->registerId(object);
            spawned_.push_back(object);
        }
        // A nested repeat spawns its own items from its content.
        if (!isRepeatElement(n))
            collect(n);
    }
}

void XFERepeatItem::spawn() {
    collect(getElement());
    XFEInstanceBindable::initialize();
    XFormsDocument *document = getXFormsDocument();
    // As on the page: initialised first, so that each object knows its bindable parent (the item or
    // a control of the item), whose model it then takes.
    for (XFE *object : spawned_)
        object->initialize();
    for (XFE *object : spawned_)
        document->assignModel(object, true);
    for (XFE *object : spawned_)
        if (auto *bindable = dynamic_cast<XFEInstanceBindable *>(object)) {
            // An object of another model that is still being built binds with that model's passes.
            if (bindable->isBindingRoot() && !modelIsConstructed(bindable->getModel()))
                continue;
            bindable->bind();
            bindable->refreshValue();
        }
}

XFERepeat::XFERepeat(XFormsDocument *document, DOMDocument *domDocument, DOMElement *element,
                     HostPlatformInterface *host)
    : XFENodesetBindable(document, domDocument, element, host) {
    answerWithRepeatNames(true);
}

XFERepeat::~XFERepeat() {
    // The items' elements stay where they are: the repeat goes with the page or with the item that
    // encloses it, and its items' elements go with that page or element. Releasing each on its own
    // would empty the page's user-data table entry by entry, and releasing a page whose table was
    // emptied costs the table's size for each of its nodes.
    items_.clear();
    for (auto &item : removed_)
        destroyItem(item);
    removed_.clear();
    if (HostPlatformInterface *host = getHost()) {
        if (spawned_)
            host->log(GROUP_SOURCE, u"~RepeatChildGroup called", LogLevel::DETAIL);
        host->log(ROLLED_UP_SOURCE, u"~RolledUp called", LogLevel::DETAIL);
        host->log(REPEAT, u"~XFERepeat called", LogLevel::DETAIL);
    }
}

namespace {

// A decimal attribute value as the repeat reads it: leading white space, a sign and digits; anything
// else ends the number, and no digits at all read as 0.
long long decimalValue(const std::u16string &text) {
    size_t i = text.find_first_not_of(u" \t\r\n");
    if (i == std::u16string::npos)
        return 0;
    bool negative = text[i] == u'-';
    if (text[i] == u'-' || text[i] == u'+')
        ++i;
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - u'0'), UINT32_MAX);
    return negative ? -value : value;
}

// The kept items (next[i] set) whose old positions break the order: all of them but a longest run
// of old positions that increases along the new order, which can stay where they are.
std::vector<size_t> itemsOutOfOrder(const std::vector<std::unique_ptr<XFERepeatItem>> &next,
                                    const std::vector<size_t> &oldPosition) {
    std::vector<size_t> kept;
    for (size_t i = 0; i < next.size(); ++i)
        if (next[i])
            kept.push_back(i);
    bool ordered = true;
    for (size_t k = 1; k < kept.size() && ordered; ++k)
        ordered = oldPosition[kept[k - 1]] < oldPosition[kept[k]];
    if (ordered)
        return {};
    // Longest increasing subsequence: tails[l] ends the best run of length l + 1 found so far.
    std::vector<size_t> tails, before(kept.size(), SIZE_MAX);
    for (size_t k = 0; k < kept.size(); ++k) {
        auto at = std::lower_bound(tails.begin(), tails.end(), k, [&](size_t t, size_t key) {
            return oldPosition[kept[t]] < oldPosition[kept[key]];
        });
        if (at != tails.begin())
            before[k] = *(at - 1);
        if (at == tails.end())
            tails.push_back(k);
        else
            *at = k;
    }
    std::vector<bool> stays(kept.size(), false);
    for (size_t k = tails.empty() ? SIZE_MAX : tails.back(); k != SIZE_MAX; k = before[k])
        stays[k] = true;
    std::vector<size_t> out;
    for (size_t k = 0; k < kept.size(); ++k)
        if (!stays[k])
            out.push_back(kept[k]);
    return out;
}

} // namespace

void XFERepeat::finishInitialize() {
    // A present value of 0 or less is logged and ignored, leaving the default.
    auto readPositive = [this](const char16_t *name, const char16_t *warning, uint32_t &field) {
        std::u16string text = read(name);
        if (text.empty())
            return;
        long long value = decimalValue(text);
        if (value <= 0)
            getHost()->log(REPEAT, warning, LogLevel::ERROR);
        else
            field = static_cast<uint32_t>(value);
    };
    readPositive(u"startindex", u"Zero or negative startindex value - ignoring", startIndex_);
    readPositive(u"number", u"Zero or negative number attribute value - ignoring", number_);
}

bool XFERepeat::annotateGrid() {
    DOMElement *element = getElement();
    if (!XMLString::equals(element->getNamespaceURI(), XFORMS_NAMESPACE) ||
        !XMLString::equals(element->getLocalName(), u"repeat") ||
        element->hasAttributeNS(STYLE_NAMESPACE, u"display"))
        return false; // the attribute form, or a page that lays the repeat out itself
    const XMLCh *bound = element->lookupPrefix(STYLE_NAMESPACE);
    std::u16string prefix = bound ? bound : u"";
    if (!bound && !XMLString::equals(element->lookupNamespaceURI(nullptr), STYLE_NAMESPACE)) {
        prefix = u"style";
        element->setAttributeNS(XMLNS_NAMESPACE, u"xmlns:style", STYLE_NAMESPACE);
    }
    const std::u16string qualifier = prefix.empty() ? prefix : prefix + u":";
    const std::u16string display = qualifier + u"display";
    auto markCell = [&](DOMElement *e) { e->setAttributeNS(STYLE_NAMESPACE, display.c_str(), u"grid-cell"); };
    auto isXForms = [](const DOMElement *e, const char16_t *name) {
        return XMLString::equals(e->getNamespaceURI(), XFORMS_NAMESPACE) &&
               (!name || XMLString::equals(e->getLocalName(), name));
    };
    markCell(element);
    size_t count = 0;
    for (DOMElement *child = element->getFirstElementChild(); child; child = child->getNextElementSibling()) {
        // A child that is already an engine object counts only as one of the kinds that take a
        // cell of their own; the content of a repeat has none yet, so every child counts.
        const XFE *object = isXForms(child, nullptr) ? XFE::fromNode(child, CATEGORY_BODY) : nullptr;
        const int32_t type = object ? object->getType() : 0;
        if (!object || type == TYPE_HINT || type == TYPE_HELP || type == TYPE_ALERT || type == TYPE_REPEAT ||
            type == TYPE_GROUP || isTypeInCategory(type, CATEGORY_ACTIONS)) {
            ++count;
            if (!isXForms(child, u"repeat") && !isXForms(child, u"group"))
                markCell(child);
        }
        // A control's label takes the cell before it; a trigger shows its label on itself.
        if (XMLString::equals(child->getLocalName(), u"trigger"))
            continue;
        for (DOMElement *label = child->getFirstElementChild(); label; label = label->getNextElementSibling())
            if (isXForms(label, u"label")) {
                ++count;
                markCell(label);
            }
    }
    const std::string cells = std::to_string(count);
    element->setAttributeNS(STYLE_NAMESPACE, (qualifier + u"_tarv-grid-cells").c_str(),
                            std::u16string(cells.begin(), cells.end()).c_str());
    return true;
}

void XFERepeat::initialize() {
    gridLayout_ = annotateGrid();
    XFENodesetBindable::initialize();
    DOMElement *element = getElement();
    if (readXFormsAttribute(element, u"id").empty())
        getHost()->log(REPEAT, u"Repeating element with no ID, some functions may be unavailable",
                       LogLevel::WARNING);
    template_ = getDOMDocument()->createElementNS(ANNOTATION_NAMESPACE, ROLLED_UP);
    while (DOMNode *child = element->getFirstChild())
        template_->appendChild(element->removeChild(child));
    element->appendChild(template_);
    addEventListener(events::DOM_FOCUS_IN, this, false);
    // The ids of the template, for references into repeated content. A repeat inside an item has a
    // copy of a template part that its page repeat declared already.
    if (!enclosingRepeatItem(element)) {
        DOMNodeList *all = template_->getElementsByTagName(u"*");
        for (XMLSize_t i = 0; i < all->getLength(); ++i) {
            auto *e = static_cast<DOMElement *>(all->item(i));
            std::u16string id = readXFormsAttribute(e, u"id");
            if (!id.empty() && XFormsDocument::typeOfElement(e) != 0)
                getXFormsDocument()->declareRepeatedId(id, this, e);
        }
    }
}

void XFERepeat::bind() {
    XFENodesetBindable::bind();
    synchronise(getEvaluatedNodes(), getEvaluatedVersion());
}

void XFERepeat::nodesetChanged(ManagedNodeset *nodeset) {
    synchronise(nodeset->getNodes(), nodeset->getVersion());
}

void XFERepeat::resetBinding() {
    getHost()->log(REPEAT, u"Resetting repeating component", LogLevel::OPERATIONS);
    XFENodesetBindable::resetBinding();
}

void XFERepeat::destroyRemovedItem(XFERepeatItem *item) {
    for (auto it = removed_.begin(); it != removed_.end(); ++it)
        if (it->get() == item) {
            destroyItem(*it);
            removed_.erase(it);
            return;
        }
}

void XFERepeat::destroyItem(std::unique_ptr<XFERepeatItem> &item) {
    if (!item)
        return;
    DOMElement *element = item->getElement();
    item.reset();
    if (DOMNode *parent = element->getParentNode())
        parent->removeChild(element);
    // The memory of the released elements goes to the next ones made.
    getXFormsDocument()->getPageLines().forget(element);
    element->release();
}

void XFERepeat::synchronise(const std::vector<DOMNode *> &nodes, uint64_t version) {
    if (synchronising_ || !template_)
        return;
    XFEModel *model = getModel();
    const uint64_t epoch = model ? model->getStructureEpoch() : 0;
    const bool indexInRange = (index_ != 0 || items_.empty()) && index_ <= items_.size();
    // The node-set the last pass made the items for, with no node wrapped, unwrapped, added or
    // removed since: the items still match, and checking them one by one (as every recalculation
    // rebinds the repeat) would cost a wrapper look-up per item.
    if (model && version != 0 && version == syncedVersion_ && epoch == syncedEpoch_ && indexInRange)
        return;
    const XFERepeatItem::Check check = itemCheck();
    syncedVersion_ = 0;
    syncedEvents_ = model ? model->getWrapperEvents() : 0;
    syncedDeletions_ = model ? model->getWrapperDeletions() : 0;
    // Items that still stand for the nodes at the same places from the start and from the end are
    // kept as they are; only the stretch between (one node for an insert or a delete) is matched
    // node by node. Matching the whole list would keep them at their places too: a node has one
    // place in the list, an item one node, and a longest run of kept items in order always holds
    // the items at both ends.
    const size_t oldCount = items_.size();
    size_t head = 0;
    while (head < oldCount && head < nodes.size() && stillFor(head, nodes[head], check))
        ++head;
    size_t tail = 0;
    while (tail < oldCount - head && tail < nodes.size() - head &&
           stillFor(oldCount - 1 - tail, nodes[nodes.size() - 1 - tail], check))
        ++tail;
    // A value change rebinds the repeat with the same nodes in the same order: nothing to add, remove
    // or renumber, so the pass over item maps and change lists is skipped.
    if (spawned_ && nodes.size() == oldCount && head == oldCount && indexInRange) {
        syncedVersion_ = version;
        syncedEpoch_ = epoch;
        return;
    }
    synchronising_ = true;
    XFormsDocument *document = getXFormsDocument();
    XFERepeatItem *currentItem = index_ >= 1 && index_ <= items_.size() ? items_[index_ - 1].get() : nullptr;
    // Keep the items whose node is still in the set, in the set's order; remove the others. Old
    // and new positions below count from the start of the stretch.
    const size_t oldEnd = oldCount - tail, end = nodes.size() - tail;
    std::vector<std::unique_ptr<XFERepeatItem>> old;
    for (size_t i = head; i < oldEnd; ++i)
        old.push_back(std::move(items_[i]));
    size_t firstNew = 0;
    bool inserted = false;
    std::vector<std::unique_ptr<XFERepeatItem>> next(end - head);
    std::unordered_map<InstanceNode *, size_t> byNode;
    byNode.reserve(old.size());
    for (size_t i = 0; i < old.size(); ++i)
        byNode.emplace(old[i]->getItemNode(), i);
    std::vector<size_t> oldPosition(next.size(), 0);
    for (size_t i = 0; i < next.size(); ++i) {
        DOMNode *node = nodes[head + i];
        auto it = byNode.find(InstanceNode::fromNode(node));
        if (it != byNode.end() && old[it->second] && old[it->second]->isFor(node)) {
            next[i] = std::move(old[it->second]);
            oldPosition[i] = it->second;
        }
    }
    // Kept nodes in a new order: the longest run of kept items already in order stays, the others
    // are removed and made anew at their new places (the change list has no move).
    std::vector<bool> remade(next.size(), false), moved(old.size(), false);
    bool reordered = false;
    for (size_t i : itemsOutOfOrder(next, oldPosition)) {
        old[oldPosition[i]] = std::move(next[i]);
        remade[i] = reordered = moved[oldPosition[i]] = true;
    }
    HostPlatformInterface *host = getHost();
    const bool detail = host->isLogLevel(LogLevel::DETAIL);
    // Items whose node left the node-set, and the position of the last of them.
    size_t deletions = 0, deletedAt = 0;
    for (size_t i = 0; i < old.size(); ++i) {
        if (!old[i])
            continue;
        if (!moved[i]) {
            ++deletions;
            deletedAt = head + i + 1;
            if (detail)
                host->logString(ROLLED_UP_SOURCE,
                                u"Located repeatChildGroup for delete of node with id=" + decimal(getId()),
                                LogLevel::DETAIL);
        }
        // The renderer removes the item's markup; the facade's removal step destroys the item.
        document->addChange(new ChangeInstruction(ChangeInstruction::REMOVENODE, old[i]->getId(),
                                                  static_cast<int32_t>(head + i + 1), false));
        old[i]->markRemoved();
        removed_.push_back(std::move(old[i]));
    }
    // A new item goes before the next kept item (new items in a run keep their order that way).
    std::vector<DOMNode *> beforeOf(next.size(), nullptr);
    DOMNode *nextKept = tail ? items_[oldEnd]->getElement() : nullptr;
    for (size_t k = next.size(); k-- > 0;) {
        beforeOf[k] = nextKept;
        if (next[k])
            nextKept = next[k]->getElement();
    }
    // The first build makes at most `number` items; the nodes it leaves out stay without items.
    const bool first = !spawned_;
    if (first) {
        leftOut_.clear();
        host->log(ROLLED_UP_SOURCE, u"Beginning spawn", LogLevel::DETAIL);
    }
    std::vector<std::pair<InstanceNode *, uint32_t>> stillLeftOut;
    // Item positions: they differ from node positions once nodes are left out.
    size_t position = head;
    for (size_t i = 0; i < next.size(); ++i) {
        if (next[i]) {
            ++position;
            continue;
        }
        InstanceNode *wrapper = InstanceNode::fromNode(nodes[head + i]);
        if ((first && number_ != 0 && position >= number_) || (!first && isLeftOut(wrapper))) {
            stillLeftOut.emplace_back(wrapper, wrapper ? wrapper->getSerialNumber() : 0);
            continue;
        }
        if (detail && !first && !remade[i])
            host->logString(ROLLED_UP_SOURCE,
                            u"Located repeatChildGroup for insertion of new node with id=" + decimal(getId()),
                            LogLevel::DETAIL);
        DOMElement *group = getDOMDocument()->createElementNS(ANNOTATION_NAMESPACE, ITEM_GROUP);
        document->getPageLines().forget(group);
        for (DOMNode *n = template_->getFirstChild(); n; n = n->getNextSibling())
            document->getPageLines().copy(n, group->appendChild(n->cloneNode(true)));
        getElement()->insertBefore(group, beforeOf[i]);
        next[i] =
            std::make_unique<XFERepeatItem>(document, getDOMDocument(), group, getHost(), wrapper, this);
        document->registerId(next[i].get());
        ++position;
        document->addChange(new ChangeInstruction(ChangeInstruction::ADDNODE, getId(),
                                                  static_cast<int32_t>(position), false));
        next[i]->spawn();
        // An item made anew for a kept node is no insertion: the index does not jump to it.
        if (remade[i])
            continue;
        if (!inserted)
            firstNew = position;
        inserted = true;
    }
    leftOut_ = std::move(stillLeftOut);
    std::vector<std::unique_ptr<XFERepeatItem>> stretch;
    for (auto &item : next)
        if (item)
            stretch.push_back(std::move(item));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(head),
                 items_.begin() + static_cast<std::ptrdiff_t>(oldEnd));
    std::vector<const DOMNode *> stretchNodes;
    stretchNodes.reserve(stretch.size());
    for (const auto &item : stretch)
        stretchNodes.push_back(item->getItemDOMNode());
    itemNodes_.erase(itemNodes_.begin() + static_cast<std::ptrdiff_t>(head),
                     itemNodes_.begin() + static_cast<std::ptrdiff_t>(oldEnd));
    itemNodes_.insert(itemNodes_.begin() + static_cast<std::ptrdiff_t>(head), stretchNodes.begin(),
                      stretchNodes.end());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(head),
                  std::make_move_iterator(stretch.begin()), std::make_move_iterator(stretch.end()));
    synchronising_ = false;
    spawned_ = true;
    syncedVersion_ = version;
    syncedEpoch_ = epoch;
    unsigned previous = index_;
    // The start index counts only together with a number attribute of at least its value. Later, a
    // new item becomes current when it joins a repeat that already had items; otherwise the index
    // stays, brought back within the count.
    if (first && !items_.empty() && startIndex_ > 1 && startIndex_ <= number_)
        index_ = static_cast<unsigned>(std::min<size_t>(startIndex_, items_.size()));
    else if (inserted && previous != 0)
        index_ = static_cast<unsigned>(firstNew);
    else if (reordered && currentItem && positionOfNode(currentItem->getItemNode()))
        index_ = static_cast<unsigned>(positionOfNode(currentItem->getItemNode())); // follows its node
    else if (previous == 0)
        index_ = items_.empty() ? 0 : 1;
    else
        index_ = static_cast<unsigned>(std::min<size_t>(previous, items_.size()));
    if (getType() == TYPE_REPEAT) {
        if (first || inserted || (deletions && index_ != previous))
            logLocalIndex(host, index_, getId());
        else if (deletions == 1 && detail)
            host->logString(ROLLED_UP_SOURCE,
                            u"Ignoring set local index to boundary condition value " +
                                decimal(static_cast<int64_t>(deletedAt) - 1),
                            LogLevel::DETAIL);
    }
    // An itemset's items have no current one to show.
    if ((index_ != previous || inserted) && getType() == TYPE_REPEAT)
        document->addChange(new ChangeInstruction(ChangeInstruction::SET_REPEAT_CURRENT, getId(),
                                                  static_cast<int32_t>(index_), false));
}

XFERepeatItem::Check XFERepeat::itemCheck() const {
    XFEModel *model = getModel();
    if (!model || !spawned_)
        return XFERepeatItem::Check::LOOKUP;
    if (model->getAddressReuseMark() <= syncedEvents_)
        return XFERepeatItem::Check::ADDRESS;
    return model->getWrapperDeletions() == syncedDeletions_ ? XFERepeatItem::Check::WRAPPER
                                                            : XFERepeatItem::Check::LOOKUP;
}

bool XFERepeat::stillFor(size_t item, const DOMNode *node, XFERepeatItem::Check check) const {
    if (check == XFERepeatItem::Check::ADDRESS)
        return itemNodes_[item] && itemNodes_[item] == node;
    return items_[item]->isFor(node, check);
}

size_t XFERepeat::positionOfNode(const InstanceNode *node) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->getItemNode() == node)
            return i + 1;
    return 0;
}

bool XFERepeat::isLeftOut(InstanceNode *node) const {
    for (const auto &[wrapper, serial] : leftOut_)
        if (wrapper == node && node && node->getSerialNumber() == serial)
            return true;
    return false;
}

void XFERepeat::setIndex(int64_t index) {
    HostPlatformInterface *host = getHost();
    if (host->isLogLevel(LogLevel::DETAIL))
        host->logString(REPEAT,
                        (enclosingRepeatItem(getElement()) ? u"Nested repeat, setting index to "
                                                           : u"Outermost repeat, setting index to ") +
                            decimal(index),
                        LogLevel::DETAIL);
    logLocalIndex(host, index, getId());
    // An index outside the items is clamped to them, and the repeat hears that it was asked to
    // scroll past its first or last item.
    const int64_t count = static_cast<int64_t>(items_.size());
    if (count > 0 && (index < 1 || index > count)) {
        if (index < 1) {
            host->log(GROUP_SOURCE, u"Can't set index to a number less than 1 - setting to 1",
                      LogLevel::WARNING);
            dispatchEvent(std::u16string(events::SCROLL_FIRST));
        } else {
            WideStringStream &s = host->beginLog(GROUP_SOURCE, 0, LogLevel::WARNING);
            s << u"Can't set index greater than set size - setting to " << static_cast<uint32_t>(count);
            dispatchEvent(std::u16string(events::SCROLL_LAST));
        }
    }
    moveIndex(index);
    if (XFERepeatItem *current = getCurrentItem())
        for (XFE *object : current->getSpawned())
            if (object->getType() == TYPE_REPEAT) // an itemset has no current item
                static_cast<XFERepeat *>(object)->setIndex(1);
}

void XFERepeat::moveIndex(int64_t index) {
    unsigned previous = index_;
    if (items_.empty())
        index_ = 0;
    else
        index_ = static_cast<unsigned>(std::clamp<int64_t>(index, 1, static_cast<int64_t>(items_.size())));
    if (index_ != previous)
        getXFormsDocument()->addChange(new ChangeInstruction(ChangeInstruction::SET_REPEAT_CURRENT, getId(),
                                                             static_cast<int32_t>(index_), false));
}

void XFERepeat::handleEvent(DOMEvent *event) {
    if (event->getName() != events::DOM_FOCUS_IN)
        return;
    auto *target = dynamic_cast<XFE *>(event->getTarget());
    if (!target)
        return;
    // The item whose element holds the target.
    for (DOMNode *n = target->getElement(); n && n != getElement(); n = n->getParentNode())
        if (n->getParentNode() == getElement())
            for (size_t i = 0; i < items_.size(); ++i)
                if (items_[i]->getElement() == n) {
                    logEvent(getHost(), ITEM_SOURCE, event);
                    // Focus in a nested item also reaches the enclosing repeats: they must not
                    // reset the nested index that focus has just moved.
                    if (index_ != i + 1)
                        logLocalIndex(getHost(), static_cast<int64_t>(i + 1), getId());
                    moveIndex(static_cast<int64_t>(i + 1));
                    return;
                }
}

} // namespace xforms
