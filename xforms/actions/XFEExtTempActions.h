// The system's temporary-variable extension: annotate adds attributes in the temporary-variable
// namespace to the instance elements of a node-set, each described by an addAttribute child.
#pragma once

#include "xforms/actions/XFEStructureActions.h"

#include <string>
#include <vector>

namespace xforms {

class XFEExtAddAttribute : public XFEInstanceBindable, public AttrCollectionSingleNodeBind {
public:
    XFEExtAddAttribute(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                       xercesc::DOMElement *element, HostPlatformInterface *host)
        : XFEInstanceBindable(document, domDocument, element, host), AttrCollectionSingleNodeBind(element) {}
    ~XFEExtAddAttribute() override;

    using AttrCollectionSingleNodeBind::getModel;
    XFEType getType() const override { return TYPE_EXT_ADD_ATTRIBUTE; }
    // Once: the name and the value (the element's text).
    void initialize() override;
    void finishInitialize() override;
    void refreshValue() override {}
    void refreshIfChanged() override {}
    void valueChanged() override {}
    void bind() override {}
    Rebind rebindNeed() const override { return Rebind::SETTLED; }
    void resolveContext() override {}
    // Adds the attribute unless the element already has it; true when added.
    bool apply(xercesc::DOMElement *element);

private:
    std::u16string name_;
    std::u16string qualifiedName_;
    std::u16string value_;
    bool initialised_ = false;
};

class XFEExtTempAnnotate : public AbstractActionNodeset {
public:
    XFEExtTempAnnotate(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                       xercesc::DOMElement *element, HostPlatformInterface *host)
        : AbstractActionNodeset(document, domDocument, element, host) {}
    ~XFEExtTempAnnotate() override;

    XFEType getType() const override { return TYPE_EXT_TEMP_ANNOTATE; }
    void initialize() override;
    void finishInitialize() override {}
    // The node-set is resolved when the action runs.
    void bind() override {}
    Rebind rebindNeed() const override { return Rebind::SETTLED; }
    void perform() override;
    DeferredUpdate deferredUpdate() override { return {DeferredUpdate::NOTHING, getActionModel()}; }

private:
    std::vector<XFEExtAddAttribute *> attributes_;
    bool initialised_ = false;
};

} // namespace xforms
