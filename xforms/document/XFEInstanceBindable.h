// Element objects that have a model and an evaluation context: the bindable parent and children
// relation and the binding hooks that the single-node and nodeset branches fill in.
#pragma once

#include "xforms/document/DocumentModel.h"

#include <vector>

namespace xforms {

class InstanceNode;
class XFEModel;

class XFEInstanceBindable : public XFE {
public:
    XFEInstanceBindable(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                        xercesc::DOMElement *element, HostPlatformInterface *host);

    // finishInitialize, then collects the bindable children and finds the bindable parent.
    void initialize() override;

    virtual bool hasNoBindableParent() const { return bindableParent_ == nullptr; }
    // Bound by its own model's binding passes, not by its bindable parent's binding: it has no
    // bindable parent, or the parent belongs to another model (whose passes run while this model's
    // data may not be loaded, and whose nodes give this element no context).
    bool isBindingRoot() const {
        return hasNoBindableParent() || (bindableParent_ && bindableParent_->getModel() != model_);
    }
    virtual XFEInstanceBindable *getBindableParent() const { return bindableParent_; }
    virtual void setModel(DocumentModel *model) {
        documentModel_ = model;
        model_ = model ? model->asModel() : nullptr;
    }
    virtual XFEModel *getModel() const { return model_; }
    DocumentModel *getDocumentModel() const { return documentModel_; }
    virtual void addBindableChild(XFEInstanceBindable *child) { bindableChildren_.push_back(child); }
    virtual void refreshValue() = 0;
    virtual void refreshIfChanged() = 0;
    virtual void valueChanged() = 0;
    // Resolves the element's binding.
    virtual void bind() = 0;
    // Whether bind, run again after values alone changed (no node added, removed or moved, no repeat
    // index set), could give the element or what it binds in turn another binding, or queue, log or
    // ask anything: the strictest answer over all of them. When unsure, NEEDED.
    enum class Rebind : uint8_t {
        SETTLED,   // it could not, and no change of values can alter that
        QUIET_NOW, // it could not now; a change of values may alter that
        NEEDED
    };
    virtual Rebind rebindNeed() const { return Rebind::NEEDED; }
    // An output inside the text the element shows (a label's, a message's) shows another value.
    virtual void contentOutputChanged() {}
    // Computes the evaluation context node.
    virtual void resolveContext() = 0;
    virtual void setContextNode(InstanceNode *node, bool fixed) {
        contextNode_ = node;
        contextFixed_ = fixed;
    }
    virtual InstanceNode *getContextNode() const { return contextNode_; }
    // The context node the element gives the elements inside it (the outputs of a label or a
    // message, the actions of a control): its own context unless it binds a node of its own.
    virtual InstanceNode *getContentContext() const { return contextNode_; }
    virtual void resetBinding() { contextNode_ = nullptr; }

    bool isContextFixed() const { return contextFixed_; }
    const std::vector<XFEInstanceBindable *> &getBindableChildren() const { return bindableChildren_; }

private:
    DocumentModel *documentModel_ = nullptr;
    XFEModel *model_ = nullptr;
    std::vector<XFEInstanceBindable *> bindableChildren_;
    InstanceNode *contextNode_ = nullptr;
    bool contextFixed_ = false;
    XFEInstanceBindable *bindableParent_ = nullptr;
};

} // namespace xforms
