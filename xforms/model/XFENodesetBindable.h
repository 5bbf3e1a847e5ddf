// Element objects bound to a node-set through `nodeset` or `bind` (binds, repeats, itemsets,
// insert and delete): the binding kind, the context rule and the node list from the model's
// node-set manager.
#pragma once

#include "xforms/document/XFEInstanceBindable.h"

#include <vector>

#include <xercesc/dom/DOMNode.hpp>

namespace xforms {

class ManagedNodeset;

class XFENodesetBindable : public XFEInstanceBindable, public AttrCollectionNodesetBind {
public:
    enum BindingKind { BINDING_UNDEFINED = -1, BINDING_NODESET = 0, BINDING_BIND = 1 };

    XFENodesetBindable(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                       xercesc::DOMElement *element, HostPlatformInterface *host);

    using AttrCollectionNodesetBind::getNodeset;
    using XFEInstanceBindable::getModel;

    // The bindable initialisation, then the binding kind; neither `nodeset` nor `bind` is an error.
    void initialize() override;
    void refreshValue() override {}
    void refreshIfChanged() override {}
    void valueChanged() override {}
    void bind() override;
    void resolveContext() override;
    // The node list of the element's registration changed.
    virtual void nodesetChanged(ManagedNodeset *nodeset) = 0;

    // The node-set in the given context (by kind), kept as the element's node list.
    const std::vector<xercesc::DOMNode *> &getNodeset(InstanceNode *context);
    // The node list of the last binding.
    const std::vector<xercesc::DOMNode *> &getEvaluatedNodes() const { return nodes_; }
    // The version of the managed node-set that list was taken from (0 before the first binding).
    uint64_t getEvaluatedVersion() const { return version_; }
    int32_t getBindingKind() const { return kind_; }

private:
    void take(const ManagedNodeset *nodeset);

    int32_t kind_ = BINDING_UNDEFINED;
    std::vector<xercesc::DOMNode *> nodes_;
    uint64_t version_ = 0;
};

} // namespace xforms
