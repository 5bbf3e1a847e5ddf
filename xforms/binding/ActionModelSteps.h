// The model operations the actions call: kept in one place so the actions depend on the model
// through these few calls only.
#pragma once

#include <string>

namespace xforms {

class InstanceNode;
class XFE;
class XFEModel;
class XFormsDocument;

bool modelIsConstructed(XFEModel *model);
void modelRebuild(XFEModel *model);
void modelRecalculate(XFEModel *model);
void modelRevalidate(XFEModel *model);
// Marks the model changed, then refreshes.
void modelRefresh(XFEModel *model);
// The submission of this model with that id, or none.
XFE *modelSubmission(XFEModel *model, const std::u16string &id);

} // namespace xforms

namespace xforms {

// The instance node the action's ref or bind selects in its context, or none.
class XFEInstanceBindable;
// The element's own context node, else its in-scope context (inScopeContext).
InstanceNode *evaluationContext(XFEInstanceBindable *element);
// The context the nearest bindable ancestor of the same model gives its content (a bound control
// or group its node, another element its own context), else the model's default.
InstanceNode *inScopeContext(XFEInstanceBindable *element);
InstanceNode *boundInstanceNode(XFE *action);
void setInstanceValue(InstanceNode *node, const std::u16string &value);
// The expression as a string, with the node as context.
std::u16string evaluateForSetvalue(XFE *action, const std::u16string &expression, InstanceNode *node);

} // namespace xforms
