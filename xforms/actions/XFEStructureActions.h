// insert, delete and setindex: actions on the structure of the data and on a repeat's current item.
#pragma once

#include "xforms/binding/AbstractAction.h"
#include "xforms/document/IdReference.h"
#include "xforms/model/XFENodesetBindable.h"

#include <cstdint>
#include <string>

namespace xforms {

// An action bound to a node-set (nodeset, bind, model).
class AbstractActionNodeset : public AbstractAction, public XFENodesetBindable {
public:
    AbstractActionNodeset(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                          xercesc::DOMElement *element, HostPlatformInterface *host);
    using XFE::getId;
    using XFENodesetBindable::getModel;
    using XFENodesetBindable::getNodeset;
    void initialize() override;
    void nodesetChanged(ManagedNodeset *) override {}
    XFEModel *getActionModel() const override { return XFEInstanceBindable::getModel(); }
};

// The 1-based position an `at` value selects in a node-set of size nodes: values below 1 give 1,
// NaN and values above the size give the size (0 for an empty node-set).
uint32_t clampPosition(double at, size_t size);

// insert and delete share attribute reading and the evaluation of `at`.
class XFEStructureAction : public AbstractActionNodeset {
public:
    XFEStructureAction(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                       xercesc::DOMElement *element, HostPlatformInterface *host, const char16_t *className);
    ~XFEStructureAction() override;
    // The node-set is bound each time the action runs.
    void bind() override {}
    Rebind rebindNeed() const override { return Rebind::SETTLED; }
    void afterPerform() override { updateModel(true); }
    DeferredUpdate deferredUpdate() override { return {DeferredUpdate::STRUCTURE_CHANGE, getActionModel()}; }

protected:
    void readAt();
    // The position `at` selects in the action's node-set now; 1 without `at`.
    uint32_t evaluatePosition(InstanceNode *context);
    const char16_t *className_;
    std::u16string atExpression_;
};

class XFEInsert : public XFEStructureAction {
public:
    XFEInsert(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
              HostPlatformInterface *host)
        : XFEStructureAction(document, domDocument, element, host, u"XFEInsert") {}
    XFEType getType() const override { return TYPE_INSERT; }
    void finishInitialize() override;
    void perform() override;

private:
    // Without a position the copy goes after the selected node.
    bool after_ = true;
};

class XFEDelete : public XFEStructureAction {
public:
    XFEDelete(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
              HostPlatformInterface *host)
        : XFEStructureAction(document, domDocument, element, host, u"XFEDelete") {}
    XFEType getType() const override { return TYPE_DELETE; }
    void finishInitialize() override { readAt(); }
    void perform() override;
};

class XFERepeat;

class XFESetindex : public AbstractActionSingleton {
public:
    XFESetindex(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                HostPlatformInterface *host)
        : AbstractActionSingleton(document, domDocument, element, host) {}
    ~XFESetindex() override;
    XFEType getType() const override { return TYPE_SETINDEX; }
    void finishInitialize() override;
    void perform() override;
    void afterPerform() override { updateModel(true); }
    DeferredUpdate deferredUpdate() override { return {DeferredUpdate::STRUCTURE_CHANGE, getActionModel()}; }

private:
    // A nested repeat means its copy in this action's own item, or in the current item of its
    // enclosing repeat at the time of the run.
    IdReference repeat_;
    std::u16string indexExpression_ = u"1";
};

} // namespace xforms
