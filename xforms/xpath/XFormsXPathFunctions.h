// The XForms function library as Xalan extension functions, installed by the evaluator in the XForms
// namespace: if, boolean-from-string, now, property, min, max, avg, count-non-empty, months, seconds,
// days-from-date and seconds-from-dateTime (instance, index and tarv-sprintf have their own files).
#pragma once

#include <ctime>
#include <string>

#include <xalanc/XPath/Function.hpp>
#include <xalanc/XPath/XObject.hpp>
#include <xalanc/XPath/XObjectFactory.hpp>
#include <xalanc/XPath/XPathExecutionContext.hpp>
#include <xalanc/XPath/XalanXPathException.hpp>

namespace xforms {

class HostPlatformInterface;

// What every XForms function shares: copying through clone, the usage text as its error, and the
// argument checks that end the evaluation with that text.
template <class Derived> class XFormsFunction : public xalanc::Function {
public:
    using xalanc::Function::execute;
    using Args = xalanc::Function::XObjectArgVectorType;

    xalanc::Function *clone(xalanc::MemoryManager &manager) const override {
        return xalanc::XalanCopyConstruct(manager, static_cast<const Derived &>(*this));
    }
    const xalanc::XalanDOMString &getError(xalanc::XalanDOMString &buffer) const override {
        buffer = Derived::usage();
        return buffer;
    }

protected:
    // Reports the usage text as an XPath error; never returns.
    [[noreturn]] void fail(xalanc::XPathExecutionContext &ec, const xalanc::XalanNode *context,
                           const xalanc::Locator *locator) const;
    void requireCount(const Args &args, size_t n, xalanc::XPathExecutionContext &ec,
                      const xalanc::XalanNode *context, const xalanc::Locator *locator) const {
        if (args.size() != n)
            fail(ec, context, locator);
    }
    void requireType(const Args &args, xalanc::XObject::eObjectType type, xalanc::XPathExecutionContext &ec,
                     const xalanc::XalanNode *context, const xalanc::Locator *locator) const {
        requireCount(args, 1, ec, context, locator);
        if (args[0]->getType() != type)
            fail(ec, context, locator);
    }
};

template <class Derived>
void XFormsFunction<Derived>::fail(xalanc::XPathExecutionContext &ec, const xalanc::XalanNode *context,
                                   const xalanc::Locator *locator) const {
    generalError(ec, context, locator);
    // generalError reports through the execution context, which throws for errors; make sure the
    // evaluation ends even with a context that only records problems.
    throw xalanc::XalanXPathException(xalanc::XalanDOMString(Derived::usage(), ec.getMemoryManager()),
                                      ec.getMemoryManager(), locator);
}

#define XFORMS_XPATH_FUNCTION(Name)                                                                          \
    class Name : public XFormsFunction<Name> {                                                               \
    public:                                                                                                  \
        xalanc::XObjectPtr execute(xalanc::XPathExecutionContext &ec, xalanc::XalanNode *context,            \
                                   const Args &args, const xalanc::Locator *locator) const override;         \
        static const char16_t *usage();                                                                      \
    }

XFORMS_XPATH_FUNCTION(XPathIfFunction);
XFORMS_XPATH_FUNCTION(XPathBooleanFromStringFunction);
XFORMS_XPATH_FUNCTION(XPathPropertyFunction);
XFORMS_XPATH_FUNCTION(XPathMinFunction);
XFORMS_XPATH_FUNCTION(XPathMaxFunction);
XFORMS_XPATH_FUNCTION(XPathAvgFunction);
XFORMS_XPATH_FUNCTION(XPathCountNonEmptyFunction);
XFORMS_XPATH_FUNCTION(XPathMonthsFunction);
XFORMS_XPATH_FUNCTION(XPathSecondsFunction);
XFORMS_XPATH_FUNCTION(XPathDaysFromDateFunction);
XFORMS_XPATH_FUNCTION(XPathSecondsFromDateTimeFunction);

class XPathNowFunction : public XFormsFunction<XPathNowFunction> {
public:
    // host: where the time is read (none: the system clock).
    explicit XPathNowFunction(HostPlatformInterface *host = nullptr) : host_(host) {}
    xalanc::XObjectPtr execute(xalanc::XPathExecutionContext &ec, xalanc::XalanNode *context,
                               const Args &args, const xalanc::Locator *locator) const override;
    static const char16_t *usage();
    // The time as YYYY-MM-DDThh:mm:ssZ in UTC; empty when the clock value cannot be broken down.
    static std::u16string format(std::time_t when);

private:
    HostPlatformInterface *host_;
};

#undef XFORMS_XPATH_FUNCTION

} // namespace xforms
