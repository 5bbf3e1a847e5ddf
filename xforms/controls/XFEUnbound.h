// Base of element objects that take part in the page's element structure (model, bindable parent
// and children) but bind to no instance node and show no value: submission.
#pragma once

#include "xforms/document/XFEInstanceBindable.h"

namespace xforms {

class XFEUnbound : public XFEInstanceBindable {
public:
    using XFEInstanceBindable::XFEInstanceBindable;
    void finishInitialize() override {}
    void refreshValue() override {}
    void refreshIfChanged() override {}
    void valueChanged() override {}
    void bind() override {}
    Rebind rebindNeed() const override { return Rebind::SETTLED; }
    void resolveContext() override {}
};

} // namespace xforms
