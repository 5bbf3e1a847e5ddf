// The browser side's view of an element of a page the Java engine rendered: the page's converted
// tree is copied into a DOM the renderer walks, and each copied element of a Java control mirror
// gets a node over that mirror. Page events go through the mirror to the Java engine; the engine's
// instructions come back converted to the browser side's kinds. An XForms element without a mirror
// (the model, help, hint, alert) gets a node that is never shown.
#pragma once

#include "browser/render/ControllableNode.h"
#include "jni/engine/ControllableNode.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace browser {

class MirrorNode : public ControllableNode {
public:
    // mirror null: an XForms element the page does not show.
    MirrorNode(sarnet::ControllableNode *mirror, xercesc::DOMNode *node);

    // The browser side's type of a mirror's Java type code; 0 for a code it does not show.
    static int32_t typeOf(char javaType);

    void setAnnotation(std::unique_ptr<AnnotationInfo> annotation) override;
    AnnotationInfo *getAnnotation() const override { return annotation_.get(); }
    xercesc::DOMNode *getDOMNode() const override { return node_; }
    bool isInteractive() const override;
    bool isReproducer() const override { return false; }
    bool isGroup() const override { return type_ == 41; }
    bool isRepeatGroupFlagged() const override { return false; }
    bool isCase() const override { return type_ == 40; }
    bool isReproducedChild() const override { return false; }
    bool isEventSource() const override { return mirror_ && mirror_->isEventSource(); }
    int32_t getStateBitMask() override;
    ControllableNode *getReproducer() const override { return nullptr; }
    int32_t getXFormsType() const override { return type_; }
    void getHelp(std::vector<xercesc::DOMNode *> &nodes) const override { childrenNamed(u"help", nodes); }
    void getAlert(std::vector<xercesc::DOMNode *> &nodes) const override { childrenNamed(u"alert", nodes); }
    void getHint(std::vector<xercesc::DOMNode *> &nodes) const override { childrenNamed(u"hint", nodes); }
    int32_t getEventsBitMask() const override;
    const std::u16string *getValue() override;
    void setValue(const std::u16string &value) override;
    xercesc::DOMNode *getLabel() const override;
    ControllableNode *findCaseNode() override { return nullptr; }
    bool isRepeatOrSwitch() const override { return type_ == 39; }
    bool isHidden() const override;
    void setHidden(bool hidden) override { hidden_ = hidden; }
    // The event goes to the Java engine through the mirror; the engine's instructions that the
    // browser side applies come back in instructions, their nodes found through nodeOf.
    void handleEvent(int32_t browserId, int32_t eventsMask, InstructionList &instructions) override;
    void handleSelectEvent(int32_t browserId, const SelectValue &value,
                           InstructionList &instructions) override;
    const SelectValue *getSelectValue() override { return nullptr; }

    sarnet::ControllableNode *getMirror() const { return mirror_; }
    // The mirror is about to go: the node never reaches it again and takes no more events.
    void detach() { mirror_ = nullptr; }
    // Finds the node of another mirror of the same page (the targets of the engine's instructions).
    void setLookup(std::function<MirrorNode *(sarnet::ControllableNode *)> lookup) {
        lookup_ = std::move(lookup);
    }

private:
    void childrenNamed(const char16_t *localName, std::vector<xercesc::DOMNode *> &nodes) const;

    sarnet::ControllableNode *mirror_;
    xercesc::DOMNode *node_;
    int32_t type_;
    std::unique_ptr<AnnotationInfo> annotation_;
    std::optional<bool> hidden_;
    std::function<MirrorNode *(sarnet::ControllableNode *)> lookup_;
};

// Converts the Java engine's instructions into the browser side's: the kinds map one to one, each
// instruction's node becomes the node of its mirror, a value change carries its value to the node.
// Kinds the browser side does not apply from the Java engine are logged and left out.
class JavaInstructionConverter {
public:
    explicit JavaInstructionConverter(std::function<MirrorNode *(sarnet::ControllableNode *)> lookup)
        : lookup_(std::move(lookup)) {}

    // The browser side's kind of a Java kind code; ACT_UNSET for a kind it does not take.
    static char kindOf(char javaKind);
    // Appends the converted instructions to out. A value change without a value is a
    // BrowserControllerException (its log line first).
    void convert(sarnet::InstructionList &in, InstructionList &out) const;

private:
    std::function<MirrorNode *(sarnet::ControllableNode *)> lookup_;
};

} // namespace browser
