// The XForms functions that look into the page: instance(id), the root of an instance's data, and
// index(id), a repeat's current position. Both search the evaluator's owner document.
#pragma once

#include "xforms/xpath/XFormsXPathFunctions.h"

namespace xforms {

class XFormsDocument;

// Implemented by the element class of an instance: its root node as the model's evaluator sees it.
class XPathInstanceRoot {
public:
    virtual xalanc::XalanNode *getXPathRoot() = 0;

protected:
    ~XPathInstanceRoot() = default;
};

// Implemented by the element class of a repeat: the index of its current item, from 1.
class XPathRepeatIndex {
public:
    virtual unsigned getIndex() = 0;

protected:
    ~XPathRepeatIndex() = default;
};

class XPathInstanceFunction : public XFormsFunction<XPathInstanceFunction> {
public:
    explicit XPathInstanceFunction(XFormsDocument *owner) : owner_(owner) {}
    XPathInstanceFunction(const XPathInstanceFunction &) = default;

    // An empty set for an empty id, for more than one id, without an owner, or for an instance whose
    // data lies outside the evaluated document (another model's). An id naming no instance throws
    // XFormsException code 0.
    xalanc::XObjectPtr execute(xalanc::XPathExecutionContext &ec, xalanc::XalanNode *context,
                               const Args &args, const xalanc::Locator *locator) const override;
    static const char16_t *usage();

private:
    XFormsDocument *owner_;
};

class XPathIndexFunction : public XFormsFunction<XPathIndexFunction> {
public:
    explicit XPathIndexFunction(XFormsDocument *owner) : owner_(owner) {}
    XPathIndexFunction(const XPathIndexFunction &) = default;

    // 0 without an owner; an id naming no repeat sends xforms-compute-exception to the first model
    // and gives 0.
    xalanc::XObjectPtr execute(xalanc::XPathExecutionContext &ec, xalanc::XalanNode *context,
                               const Args &args, const xalanc::Locator *locator) const override;
    static const char16_t *usage();

private:
    XFormsDocument *owner_;
};

} // namespace xforms
