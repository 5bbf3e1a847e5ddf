// The browser side's view of one element of the engine's page that the rendered page shows: a form
// control, label, group, switch, case, repeat or repeat item. The renderer asks it what to write
// and hangs its annotation on it; page events reach the engine through it.
#pragma once

#include "browser/render/ActionCode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <xercesc/dom/DOMNode.hpp>

namespace xforms {
class XFE;
class XFEUIControl;
} // namespace xforms

namespace browser {

class AnnotationInfo;
class BrowserInstruction;
class ControllableNodeList;

using InstructionList = std::vector<std::unique_ptr<BrowserInstruction>>;

// Page event codes, one bit each.
enum DomEventCode : int32_t {
    DOM_NEXT = 1,
    DOM_PREV = 2,
    DOM_HELP = 4,
    DOM_HINT = 8,
    DOM_ACTIVATE = 16,
    DOM_VALUE_CHANGING = 32,
    DOM_VALUE_CHANGED = 64,
    DOM_FOCUS = 128,
    DOM_BLUR = 256,
    DOM_SELECT = 512,
    DOM_DESELECT = 1024,
    DOM_FIRST = 2048,
    DOM_LAST = 4096,
    DOM_OK = 8192,
    DOM_CANCEL = 16384,
    DOM_ALERT = 32768,
};

// "DOM_NEXT" ... for one code; empty for a value that is not a single code.
const char16_t *domEventName(int32_t code);

// The events masks a node answers.
namespace EventsMask {
inline constexpr int32_t DEFAULT = DOM_NEXT | DOM_PREV | DOM_FOCUS | DOM_BLUR;
inline constexpr int32_t ACTIVATABLE = DEFAULT | DOM_ACTIVATE;
inline constexpr int32_t TEXT_ENTRY = DEFAULT | DOM_VALUE_CHANGED | DOM_SELECT | DOM_DESELECT;
inline constexpr int32_t LIST = TEXT_ENTRY | DOM_SELECT | DOM_DESELECT;
inline constexpr int32_t REPEAT_GROUP = DOM_FIRST | DOM_LAST;
} // namespace EventsMask

// The CSS pseudo-class states of a control: two complementary bits per property. Control state
// masks and the browser instructions' CSS flags share them.
enum CssStateFlag : uint32_t {
    CSS_READONLY = 1,
    CSS_READWRITE = 2,
    CSS_ENABLED = 4,
    CSS_DISABLED = 8,
    CSS_VALID = 16,
    CSS_INVALID = 32,
    CSS_REQUIRED = 64,
    CSS_OPTIONAL = 128,
    CSS_OUTOFRANGE = 256,
    CSS_INRANGE = 512,
};

// The selection of a select (indices ascending, count; -1 for none) or a select1 (count holds the
// selected index, -1 for none).
struct SelectValue {
    std::vector<int32_t> indices;
    int32_t count = -1;
};

class ControllableNode {
public:
    virtual ~ControllableNode();

    // Takes the annotation and frees the one held before.
    virtual void setAnnotation(std::unique_ptr<AnnotationInfo> annotation) = 0;
    virtual AnnotationInfo *getAnnotation() const = 0;
    virtual xercesc::DOMNode *getDOMNode() const = 0;
    virtual bool isInteractive() const = 0;
    virtual bool isReproducer() const = 0;
    virtual bool isGroup() const = 0;
    virtual bool isRepeatGroupFlagged() const = 0;
    virtual bool isCase() const = 0;
    virtual bool isReproducedChild() const = 0;
    virtual bool isEventSource() const = 0;
    virtual int32_t getStateBitMask() = 0;
    virtual ControllableNode *getReproducer() const = 0;
    virtual int32_t getXFormsType() const = 0;
    // Append the DOM node's child elements named help, alert or hint.
    virtual void getHelp(std::vector<xercesc::DOMNode *> &nodes) const = 0;
    virtual void getAlert(std::vector<xercesc::DOMNode *> &nodes) const = 0;
    virtual void getHint(std::vector<xercesc::DOMNode *> &nodes) const = 0;
    virtual int32_t getEventsBitMask() const = 0;
    // The value to show, or none.
    virtual const std::u16string *getValue() = 0;
    // The value the page reported last.
    virtual void setValue(const std::u16string &value) = 0;
    virtual xercesc::DOMNode *getLabel() const = 0;
    virtual ControllableNode *findCaseNode() = 0;
    virtual bool isRepeatOrSwitch() const = 0;
    virtual bool isHidden() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual void handleEvent(int32_t browserId, int32_t eventsMask, InstructionList &instructions) = 0;
    virtual void handleSelectEvent(int32_t browserId, const SelectValue &value,
                                   InstructionList &instructions) = 0;
    // The current selection of a select or select1; none for other nodes.
    virtual const SelectValue *getSelectValue() = 0;

protected:
    ControllableNode() = default;
};

class ControllableNodeImpl;

// Where a node hands the events the page reports for it: the event bridge, which turns them into
// engine events and the resulting browser instructions.
class NodeEventHandler {
public:
    virtual ~NodeEventHandler() = default;
    virtual void handleEvent(int32_t browserId, int32_t eventsMask, InstructionList &instructions,
                             ControllableNodeImpl &node) = 0;
    virtual void handleSelectEvent(int32_t browserId, const SelectValue &value, InstructionList &instructions,
                                   ControllableNodeImpl &node) = 0;
};

class ControllableNodeImpl : public ControllableNode {
public:
    // The list is the one that owns the node and finds it by its DOM node; it also finds the nodes
    // of neighbouring elements (a repeat item's repeat, a case's switch).
    ControllableNodeImpl(ControllableNodeList &list, xforms::XFE *element, xercesc::DOMNode *node,
                         int32_t type);
    // Leaves the DOM alone: the engine's document may already be gone.
    ~ControllableNodeImpl() override;

    void setAnnotation(std::unique_ptr<AnnotationInfo> annotation) override;
    AnnotationInfo *getAnnotation() const override { return annotation_.get(); }
    xercesc::DOMNode *getDOMNode() const override { return node_; }
    bool isInteractive() const override;
    bool isReproducer() const override { return type_ == 17; }
    bool isGroup() const override { return type_ == 41; }
    bool isRepeatGroupFlagged() const override;
    bool isCase() const override { return type_ == 40; }
    bool isReproducedChild() const override { return type_ == 18; }
    bool isEventSource() const override { return isInteractive(); }
    int32_t getStateBitMask() override;
    ControllableNode *getReproducer() const override { return reproducer_; }
    int32_t getXFormsType() const override { return type_; }
    void getHelp(std::vector<xercesc::DOMNode *> &nodes) const override;
    void getAlert(std::vector<xercesc::DOMNode *> &nodes) const override;
    void getHint(std::vector<xercesc::DOMNode *> &nodes) const override;
    int32_t getEventsBitMask() const override;
    const std::u16string *getValue() override;
    void setValue(const std::u16string &value) override { pageValue_ = value; }
    xercesc::DOMNode *getLabel() const override;
    ControllableNode *findCaseNode() override;
    bool isRepeatOrSwitch() const override { return type_ == 12 || type_ == 39; }
    bool isHidden() const override;
    void setHidden(bool hidden) override;
    void handleEvent(int32_t browserId, int32_t eventsMask, InstructionList &instructions) override;
    void handleSelectEvent(int32_t browserId, const SelectValue &value,
                           InstructionList &instructions) override;
    const SelectValue *getSelectValue() override { return nullptr; }

    xforms::XFE *getElement() const { return element_; }
    std::u16string getPageValue() const { return pageValue_; }
    // The pending instruction of a kind that concerns this node: one link per kind, so that
    // changes of different kinds for one node (a state change and a selection) never merge.
    BrowserInstruction *getInstruction(ActionCode kind) const;
    // Links the instruction under its kind, in place of one linked before under that kind.
    void setInstruction(BrowserInstruction *instruction);
    // Drops the link to that instruction, if it is linked.
    void clearInstruction(const BrowserInstruction *instruction);
    void setValueKnown() { valueKnown_ = true; }
    ControllableNodeList &getList() const { return list_; }
    // Drops what setHidden said: the node's type and the engine decide again.
    void clearHidden() { hidden_ = hiddenForced_ = false; }

protected:
    ControllableNodeList &list_;

private:
    void childrenNamed(const char16_t *localName, std::vector<xercesc::DOMNode *> &nodes) const;

    std::unique_ptr<AnnotationInfo> annotation_;
    xforms::XFE *element_;
    xercesc::DOMNode *node_;
    // The element as a control (none for other elements), and whether it is an action: asked often.
    xforms::XFEUIControl *control_;
    bool action_;
    std::u16string pageValue_;
    std::u16string valueText_;
    bool hidden_ = false;
    bool hiddenForced_ = false;
    bool valueKnown_ = false;
    ControllableNode *reproducer_ = nullptr;
    // A label's control, once asked for.
    ControllableNode *owner_ = nullptr;
    int32_t type_;
    std::vector<BrowserInstruction *> instructions_;
};

// select and select1: the items below the control and their selection.
class SelectControllableNodeImpl : public ControllableNodeImpl {
public:
    SelectControllableNodeImpl(ControllableNodeList &list, xforms::XFE *element, xercesc::DOMNode *node,
                               int32_t type);

    const SelectValue *getSelectValue() override;
    // The items to toggle so that the engine's selection becomes the page's: each item with true
    // to select it, false to unselect it.
    void executeSelectChange(const SelectValue &page, std::vector<xforms::XFE *> &items,
                             std::vector<bool> &select);

    const std::vector<xforms::XFE *> &getItems() const { return items_; }

private:
    void collectItems();

    SelectValue selection_;
    std::vector<xforms::XFE *> items_;
    bool single_;
};

// Maps page elements to their nodes (the renderer's node factory).
class ControllableNodeFactory {
public:
    virtual ~ControllableNodeFactory() = default;
    // The node of an element of the engine's page, made on first request; none for other nodes.
    virtual ControllableNode *getControllableNode(xercesc::DOMNode *node) = 0;
    // The node made for a DOM node already, or none.
    virtual ControllableNode *findControllableNode(const xercesc::DOMNode *node) = 0;
    // The bytes of a document the page links to (its form style sheet), the address as written.
    virtual std::string readLinkedDocument(const std::u16string &href) = 0;
};

// Every node made for the current page; owns them. The node of an element is made on its first
// request and then found through the list's index by DOM node.
class ControllableNodeList {
public:
    ControllableNodeList() = default;
    ControllableNodeList(const ControllableNodeList &) = delete;
    ControllableNodeList &operator=(const ControllableNodeList &) = delete;

    // An element carrying an engine object gets its node (made once); a template holder
    // ("rolledUp" in the annotation namespace) gets a new node on every request; other nodes none.
    ControllableNode *getControllableNode(xercesc::DOMNode *node);
    // The node made for a DOM node, without making one.
    ControllableNode *attachedNode(const xercesc::DOMNode *node) const;
    // Stops finding nodes by the DOM nodes of a subtree the engine is about to destroy (a removed
    // repeat item): a DOM node made later at the same address must not find them. The nodes live
    // on for the instructions that still name them.
    void forgetSubtree(const xercesc::DOMNode *root);
    // Deletes every node. The DOM is not touched (the engine's document may be gone already).
    void clear() {
        byDOMNode_.clear();
        nodes_.clear();
    }
    size_t size() const { return nodes_.size(); }

    void setEventHandler(NodeEventHandler *handler) { handler_ = handler; }
    NodeEventHandler *getEventHandler() const { return handler_; }

private:
    std::vector<std::unique_ptr<ControllableNode>> nodes_;
    // The newest node made for each DOM node.
    std::unordered_map<const xercesc::DOMNode *, ControllableNode *> byDOMNode_;
    NodeEventHandler *handler_ = nullptr;
};

// The node factory the renderer keeps: finds nodes through a list, and reads linked documents from
// the store, resolved against the page's address when one is given.
class ListNodeFactory : public ControllableNodeFactory {
public:
    explicit ListNodeFactory(ControllableNodeList &list, std::u16string pageUrl = u"")
        : list_(list), pageUrl_(std::move(pageUrl)) {}
    ControllableNode *getControllableNode(xercesc::DOMNode *node) override {
        return list_.getControllableNode(node);
    }
    ControllableNode *findControllableNode(const xercesc::DOMNode *node) override {
        return list_.attachedNode(node);
    }
    // Throws what the document stream throws for a document that cannot be served.
    std::string readLinkedDocument(const std::u16string &href) override;

private:
    ControllableNodeList &list_;
    std::u16string pageUrl_;
};

} // namespace browser
