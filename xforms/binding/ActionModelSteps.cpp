// The model operations used by actions.
#include "xforms/binding/ActionModelSteps.h"

#include "xforms/document/XFEInstanceBindable.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEModel.h"

#include <vector>

namespace xforms {

// Gives actions their few operations on a model and finds the instance node an action works on. To
// find it, boundInstanceNode takes the action's bind or ref and evaluates it in the node from
// evaluationContext, which falls back on inScopeContext and at last on the model's default. Only
// this check accepts a null model; the step functions and modelSubmission use the pointer at once,
// so callers must have a model first.
bool modelIsConstructed(XFEModel *model) {
    return model && model->isConstructed();
}

void modelRebuild(XFEModel *model) {
    model->rebuild();
}

void modelRecalculate(XFEModel *model) {
    model->recalculate();
}

void modelRevalidate(XFEModel *model) {
    model->revalidate();
}

void modelRefresh(XFEModel *model) {
    model->markModelChanged();
    model->refresh();
}

XFE *modelSubmission(XFEModel *model, const std::u16string &id) {
    return model->getSubmission(id);
}

InstanceNode *evaluationContext(XFEInstanceBindable *element) {
    if (InstanceNode *own = element->getContextNode())
        return own;
    return inScopeContext(element);
}

// The walk ends at the first ancestor of another model, even if one further out belongs to this
// model again. For a setvalue in an action block in a bound group, the block gives no context, so
// the group's node is used.
InstanceNode *inScopeContext(XFEInstanceBindable *element) {
    XFEModel *model = element->getModel();
    // Ancestors bound in another model give no context: their nodes are not this model's data.
    // An ancestor that gives none (an action block) passes on what its own ancestors give.
    for (XFEInstanceBindable *e = element->getBindableParent(); e && e->getModel() == model;
         e = e->getBindableParent())
        if (InstanceNode *context = e->getContentContext())
            return context;
    // Reached when no ancestor gave a context; without a model there is no default either, so the
    // result is null.
    return model ? model->getDefaultContextNode() : nullptr;
}

// Needs an element that is bindable, has single-node attributes and has a model, otherwise the
// result is null.
InstanceNode *boundInstanceNode(XFE *action) {
    auto *bindable = dynamic_cast<XFEInstanceBindable *>(action);
    auto *attributes = dynamic_cast<AttrCollectionSingleNodeBind *>(action);
    XFEModel *model = bindable ? bindable->getModel() : nullptr;
    if (!model || !attributes)
        return nullptr;
    std::vector<xercesc::DOMNode *> nodes;
    std::u16string bindId = attributes->getBind();
    // A bind id wins over ref: when it names no usable element the result is null, and ref is not
    // tried.
    if (!bindId.empty()) {
        XFE *bind = action->getXFormsDocument()->getElementByIdAttribute(bindId);
        if (!bind || !bind->getElement())
            return nullptr;
        std::u16string nodeset = readXFormsAttribute(bind->getElement(), u"nodeset");
        model->evaluateNodeset(nodes, bind, nodeset, evaluationContext(bindable));
    } else {
        std::u16string ref = attributes->getRef();
        if (ref.empty())
            return nullptr;
        model->evaluateNodeset(nodes, action, ref, evaluationContext(bindable));
    }
    // A binding to a single node takes the first of the nodes selected, so with three matches the
    // other two are ignored.
    return nodes.empty() ? nullptr : InstanceNode::fromNode(nodes.front());
}

void setInstanceValue(InstanceNode *node, const std::u16string &value) {
    node->setValue(value);
}

// An action that is not bindable or has no model yields an empty string, which the caller cannot
// tell from an empty result.
std::u16string evaluateForSetvalue(XFE *action, const std::u16string &expression, InstanceNode *node) {
    auto *bindable = dynamic_cast<XFEInstanceBindable *>(action);
    XFEModel *model = bindable ? bindable->getModel() : nullptr;
    return model ? model->evaluateString(action, expression, node) : std::u16string();
}

} // namespace xforms
