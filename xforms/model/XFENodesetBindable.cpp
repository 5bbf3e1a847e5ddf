// Node-set binding: kind, context and registration with the model's node-set manager.
#include "xforms/model/XFENodesetBindable.h"

#include "xforms/common/XFormsException.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/InstanceNodesetManager.h"
#include "xforms/model/XFEModel.h"
#include "xforms/model/XFESingleNodeBindable.h"

namespace xforms {

namespace {
// Turns an element's nodeset or bind attribute into a list of DOM nodes served by its model.
// initialize() settles the binding kind, resolveContext() finds the node that relative paths start
// from, and bind() asks the model for the node-set, passing the element along. take() keeps a copy
// of the list with its version, and getNodeset() repeats the request for a given context.
const char16_t *NO_BINDING = u"Nodeset bound element defined without nodeset or bind attribute";
}

XFENodesetBindable::XFENodesetBindable(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                                       xercesc::DOMElement *element, HostPlatformInterface *host)
    : XFEInstanceBindable(document, domDocument, element, host), AttrCollectionNodesetBind(element) {}

void XFENodesetBindable::initialize() {
    XFEInstanceBindable::initialize();
    if (!getNodeset().empty() || !getBind().empty()) {
        kind_ = getNodeset().empty() ? BINDING_BIND : BINDING_NODESET;
        return;
    }
    const std::u16string failure =
        std::u16string(NO_BINDING) + u": " + startTagOf(getElement()) + lineNote(this);
    // With a model, the failure is raised through it. The throw below covers an element that has
    // no model.
    if (XFEModel *model = getModel())
        model->raiseBindingException(failure);
    throw XFormsException(failure, XFormsException::NO_NODESET);
}

void XFENodesetBindable::resolveContext() {
    // A context that is already set is kept, so binding again does not search the parents anew.
    if (getContextNode())
        return;
    XFEInstanceBindable *parent = getBindableParent();
    // A parent bound in another model gives no context here: its nodes are not this model's data.
    if (parent && getModel() && parent->getModel() != getModel())
        parent = nullptr;
    if (parent) {
        // A body parent gives its bound node (a group with `ref`), else its own context; other
        // parents give none.
        if (isTypeInCategory(parent->getType(), CATEGORY_BODY)) {
            // Not every body parent binds a single node, so the cast may give null. The parent's
            // own context is then passed on, and if that is null too, bind() falls back to the
            // model's default.
            auto *single = dynamic_cast<XFESingleNodeBindable *>(parent);
            InstanceNode *bound = single ? single->getBoundNode() : nullptr;
            setContextNode(bound ? bound : parent->getContextNode(), false);
        }
        return;
    }
    if (XFEModel *model = getModel())
        setContextNode(model->getDefaultContextNode(), false);
}

void XFENodesetBindable::bind() {
    resolveContext();
    XFEModel *model = getModel();
    if (!model)
        return;
    std::u16string bindId = getBind();
    if (!bindId.empty()) {
        // bind goes before nodeset here. An element with both was marked BINDING_NODESET by
        // initialize() and changes kind now, so later getNodeset() calls follow the bind as well.
        kind_ = BINDING_BIND;
        take(model->serveNodesetByBind(this, bindId));
        return;
    }
    std::u16string nodeset = getNodeset();
    if (nodeset.empty()) {
        getHost()->log(u"AbstractRepeater",
                       u"Nodeset bindable item declared without nodeset or bind attribute", LogLevel::ERROR);
        raiseBindingFault(std::u16string(NO_BINDING) + u": " + startTagOf(getElement()) + lineNote(this),
                          model);
    }
    kind_ = BINDING_NODESET;
    InstanceNode *context = getContextNode() ? getContextNode() : model->getDefaultContextNode();
    take(model->serveNodeset(this, nodeset, context ? context->getNode() : nullptr));
}

void XFENodesetBindable::take(const ManagedNodeset *nodeset) {
    // Rebinding to an unchanged node-set, as every recalculation does, need not copy the list again.
    if (nodeset->getVersion() != version_ || nodes_.size() != nodeset->getNodes().size()) {
        nodes_ = nodeset->getNodes();
        version_ = nodeset->getVersion();
    }
}

// The result refers to the element's own list, which the next binding may replace. With a bind the
// context is ignored, and with no kind or model the previous list comes back.
const std::vector<xercesc::DOMNode *> &XFENodesetBindable::getNodeset(InstanceNode *context) {
    XFEModel *model = getModel();
    if (kind_ == BINDING_UNDEFINED || !model) {
        getHost()->log(u"XFENodesetBindable", u"Cannot return evaluated nodeset - nodeset undefined",
                       LogLevel::ERROR);
        return nodes_;
    }
    if (kind_ == BINDING_BIND) {
        take(model->serveNodesetByBind(this, getBind()));
    } else {
        InstanceNode *ctx = context ? context : model->getDefaultContextNode();
        take(model->serveNodeset(this, AttrCollectionNodesetBind::getNodeset(),
                                 ctx ? ctx->getNode() : nullptr));
    }
    return nodes_;
}

} // namespace xforms
