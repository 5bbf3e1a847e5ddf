// The browser side's view of an element of a page the Java engine rendered: the page's converted
// tree is copied into a DOM the renderer walks, and each copied element of a Java control mirror
// gets a node over that mirror. Page events go through the mirror to the Java engine; the engine's
// instructions come back as the browser side's records, their nodes those of their mirrors. An
// XForms element without a mirror (the model, help, hint, alert) gets a node that is never shown.
#pragma once

#include "browser/render/ControllableNode.h"
#include "jni/engine/BrowserController.h"
#include "jni/engine/ControllableNode.h"
#include "xforms/common/XFEType.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>

namespace browser {

class MirrorPage;

class MirrorNode : public ControllableNode {
public:
    // mirror null: an XForms element the page does not show. page: where the nodes of the other
    // mirrors of the page are found (the targets of the engine's instructions, a row's repeat).
    MirrorNode(sarnet::ControllableNode *mirror, xercesc::DOMNode *node, MirrorPage *page = nullptr);

    // The browser side's type of a mirror's Java type code; 0 for a code it does not show. For a
    // mirror: a group that is a repeat's row is a reproduced child.
    static int32_t typeOf(char javaType);
    static int32_t typeOf(const sarnet::ControllableNode &mirror);

    void setAnnotation(std::unique_ptr<AnnotationInfo> annotation) override;
    AnnotationInfo *getAnnotation() const override { return annotation_.get(); }
    xercesc::DOMNode *getDOMNode() const override { return node_; }
    bool isInteractive() const override;
    bool isReproducer() const override { return type_ == 17; }
    bool isGroup() const override { return type_ == 41; }
    bool isRepeatGroupFlagged() const override { return false; }
    bool isCase() const override { return type_ == 40; }
    bool isReproducedChild() const override { return type_ == 18; }
    // The renderer writes a group as a container of its controls only when it is an event source,
    // as every group of the C++ engine is; the Java engine marks only the controls that report
    // events, so a group counts as one here too (its events mask stays the engine's).
    bool isEventSource() const override {
        return mirror_ && (mirror_->isEventSource() || type_ == xforms::TYPE_GROUP);
    }
    int32_t getStateBitMask() override;
    // A row's repeat; none for other nodes.
    ControllableNode *getReproducer() const override;
    int32_t getXFormsType() const override { return type_; }
    void getHelp(std::vector<xercesc::DOMNode *> &nodes) const override { childrenNamed(u"help", nodes); }
    void getAlert(std::vector<xercesc::DOMNode *> &nodes) const override { childrenNamed(u"alert", nodes); }
    void getHint(std::vector<xercesc::DOMNode *> &nodes) const override { childrenNamed(u"hint", nodes); }
    int32_t getEventsBitMask() const override;
    const std::u16string *getValue() override;
    void setValue(const std::u16string &value) override;
    xercesc::DOMNode *getLabel() const override;
    // A case's switch: the node of the case's parent element when that is a switch.
    ControllableNode *findCaseNode() override;
    bool isRepeatOrSwitch() const override { return type_ == 39; }
    // A case the engine does not show is not written until it is switched to.
    bool isHidden() const override;
    void setHidden(bool hidden) override { hidden_ = hidden; }
    // The event goes to the Java engine through the mirror; the engine's instructions come back in
    // instructions, their nodes found through the page.
    void handleEvent(int32_t browserId, int32_t eventsMask, InstructionList &instructions) override;
    void handleSelectEvent(int32_t browserId, const SelectValue &value,
                           InstructionList &instructions) override;
    const SelectValue *getSelectValue() override { return nullptr; }

    sarnet::ControllableNode *getMirror() const { return mirror_; }
    // The mirror is about to go: the node never reaches it again and takes no more events.
    void detach() { mirror_ = nullptr; }

private:
    void childrenNamed(const char16_t *localName, std::vector<xercesc::DOMNode *> &nodes) const;

    sarnet::ControllableNode *mirror_;
    sarnet::ControllableNode *reproducer_;
    xercesc::DOMNode *node_;
    MirrorPage *page_;
    int32_t type_;
    std::unique_ptr<AnnotationInfo> annotation_;
    std::optional<bool> hidden_;
};

// The nodes of one shown page (the renderer's node factory): one over each copied element of a
// mirror, a hidden one for every other XForms element (the model, help, hint and alert texts),
// none for the rest; made on first request. It also copies the engine's converted trees into the
// page's DOM: the page itself, a row the engine inserted, a next document.
class MirrorPage : public ControllableNodeFactory {
public:
    // Copies of converted trees go into documents the page owns; callback: the mirror of a
    // converted element (the bridge's render callback), may be null.
    explicit MirrorPage(sarnet::RenderCallback callback) : callback_(callback) {}
    ~MirrorPage() override;
    MirrorPage(const MirrorPage &) = delete;
    MirrorPage &operator=(const MirrorPage &) = delete;

    // Copies the converted tree of root (its element, or the first element after it) into a new
    // document of the page, recording the copies of mirrored elements; the copy's document
    // element, or none when there is no element. A next document goes through it too: the nodes
    // of the earlier copies are retired first (they reach no mirror and are found no more, but
    // live on for the event that brought the new document), and their documents stay until the
    // page goes.
    xercesc::DOMElement *copyPage(Node *root);
    // A row the engine inserted into the converted page: its copy goes to the same place under its
    // repeat's copy. Its node, or none when the row or its repeat is not on the page.
    MirrorNode *graft(sarnet::ControllableNode *row);

    // A row the engine deleted leaves the page's copy too (its node stays for the instruction); a
    // second removal changes nothing.
    void removeCopy(sarnet::ControllableNode *row);

    ControllableNode *getControllableNode(xercesc::DOMNode *node) override;
    ControllableNode *findControllableNode(const xercesc::DOMNode *node) override;
    // The Java-engine build's pages read no form style sheet: throws store::Exception 0.
    std::string readLinkedDocument(const std::u16string &href) override;

    // The mirrors are about to go: no node reaches one again.
    void detachAll();
    // The node of a mirror of the page, or none.
    MirrorNode *nodeOf(sarnet::ControllableNode *mirror);
    // The page's current document, or none.
    xercesc::DOMDocument *document() const { return documents_.empty() ? nullptr : documents_.back().get(); }

private:
    xercesc::DOMNode *copyNode(Node *node, xercesc::DOMDocument *document);
    void retireAll();

    struct DocumentRelease {
        void operator()(xercesc::DOMDocument *document) const { document->release(); }
    };
    sarnet::RenderCallback callback_;
    std::vector<std::unique_ptr<xercesc::DOMDocument, DocumentRelease>> documents_;
    std::map<const xercesc::DOMNode *, sarnet::ControllableNode *> mirrors_;
    std::map<sarnet::ControllableNode *, xercesc::DOMNode *> copies_;
    std::map<const xercesc::DOMNode *, std::unique_ptr<MirrorNode>> nodes_;
    std::vector<std::unique_ptr<MirrorNode>> retired_;
};

// Turns the Java engine's instructions into the browser side's records: the kind stays the
// engine's code, each node becomes the node of its mirror, a row the engine inserted is copied
// into the page first, a next document is copied as the page's new document, a value the engine
// sent goes to its node.
class JavaInstructionConverter {
public:
    explicit JavaInstructionConverter(MirrorPage &page) : page_(page) {}

    // Appends the converted instructions to out.
    void convert(sarnet::InstructionList &in, InstructionList &out) const;

private:
    MirrorPage &page_;
};

} // namespace browser
