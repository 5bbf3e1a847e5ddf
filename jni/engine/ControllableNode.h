// The native mirror of one form control of the Java engine's page: a snapshot of the control's
// state, the quillxml element that stands for it in the converted page, and the related mirrors
// (reproducer, label, alternatives). The browser side of the Java build renders each mirror through
// a node of its own, which keeps the renderer's annotation.
#pragma once

#include "jni/engine/BrowserInstruction.h"

#include "quillxml/lpxcpp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sarnet {

class ControllableNode {
public:
    ControllableNode() = default;
    virtual ~ControllableNode();
    ControllableNode(const ControllableNode &) = delete;
    ControllableNode &operator=(const ControllableNode &) = delete;

    virtual Element *getElement() const { return element_; }
    virtual void setElement(Element *element) { element_ = element; }
    virtual bool isVisible() const { return visible_; }
    virtual bool isConditionalHidden() const { return conditionalHidden_; }
    virtual bool isEventSource() const { return eventSource_; }
    virtual bool isConditionalAttrChange() const { return conditionalAttrChange_; }
    virtual bool isGroup() const { return group_; }
    virtual bool isReproducer() const { return reproducer_; }
    virtual bool isReplaceable() const { return replaceable_; }
    virtual bool isRowReproducer() const { return rowReproducer_; }
    virtual bool isCellReproducer() const { return cellReproducer_; }
    virtual bool isReproducedChild() const { return reproducedChild_; }
    // The mirrors of the control's alternatives, in order; an alternative that is no control is a
    // null entry. Not owned.
    virtual std::vector<ControllableNode *> &getAlternatives() { return alternatives_; }
    virtual ControllableNode *getReproducer() const { return reproducerNode_; }
    virtual const std::u16string &getUniqueID() const { return uniqueID_; }
    virtual int32_t getReproducedChildInsertIndex() const { return reproducedChildInsertIndex_; }
    virtual void setReproducedChildInsertIndex(int32_t index) { reproducedChildInsertIndex_ = index; }
    virtual char getXFormsType() const { return xformsType_; }
    // Null when the engine gave none.
    virtual const std::u16string *getLabelContent() const {
        return labelContent_ ? &*labelContent_ : nullptr;
    }
    // Append the element's child elements named help, alert or hint, in document order.
    virtual void getHelp(std::vector<Node *> &list) const { collectChildElements(list, "help"); }
    virtual void getAlert(std::vector<Node *> &list) const { collectChildElements(list, "alert"); }
    virtual void getHint(std::vector<Node *> &list) const { collectChildElements(list, "hint"); }
    virtual int32_t getEventsBitMask() const { return eventsBitMask_; }
    // Null when the engine gave none.
    virtual const std::u16string *getValue() const { return value_ ? &*value_ : nullptr; }
    virtual void setValue(std::u16string value) { value_ = std::move(value); }
    virtual Element *getLabelElement() const { return labelElement_; }
    virtual void setLabelElement(Element *element) { labelElement_ = element; }
    virtual void collectChildElements(std::vector<Node *> &list, const char *name) const;
    // The page event goes to the Java engine; its instructions are appended to the list.
    virtual void handleEvent(int32_t browserId, int32_t eventMask, InstructionList &instructions);

    void setVisible(bool visible) { visible_ = visible; }

protected:
    bool visible_ = false;
    bool conditionalHidden_ = false;
    bool eventSource_ = false;
    bool conditionalAttrChange_ = false;
    bool group_ = false;
    bool replaceable_ = false;
    bool rowReproducer_ = false;
    bool cellReproducer_ = false;
    bool reproducedChild_ = false;
    bool reproducer_ = false;
    std::vector<ControllableNode *> alternatives_;
    int32_t alternativeNo_ = 0;
    ControllableNode *reproducerNode_ = nullptr;
    std::u16string uniqueID_;
    int32_t reproducedChildInsertIndex_ = 0;
    char xformsType_ = ' ';
    std::optional<std::u16string> labelContent_;
    int32_t eventsBitMask_ = 0;
    std::optional<std::u16string> value_;
    Element *element_ = nullptr;
    Element *labelElement_ = nullptr;
};

} // namespace sarnet
