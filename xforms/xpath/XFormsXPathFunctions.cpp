// The XForms functions that need nothing but their arguments and the host's clock.
#include "xforms/xpath/XFormsXPathFunctions.h"

#include "platform/ReadOnlyThread.h"
#include "xforms/common/DateDuration.h"
#include "xforms/host/HostPlatformInterface.h"

#include <xalanc/DOMSupport/DOMServices.hpp>
#include <xalanc/PlatformSupport/DoubleSupport.hpp>
#include <xalanc/XPath/NodeRefListBase.hpp>
#include <xalanc/XalanDOM/XalanNode.hpp>

#include <cstdio>
#include <stdexcept>

namespace xforms {

namespace {

using xalanc::DoubleSupport;
using xalanc::XalanDOMString;
using xalanc::XalanNode;
using xalanc::XObject;

// The result borrows the characters of s and owns nothing, so it may be used only while s lives
// and stays unchanged.
std::u16string_view view(const XalanDOMString &s) {
    return std::u16string_view(s.c_str(), s.length());
}

// Case-insensitive for ASCII letters, the only letters in the words compared here.
bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    // Unequal lengths can't match, and leaving here lets the loop index both views by the length
    // of a.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        // Folding shifts a capital by the distance between the two alphabets: 'T' is 0x54, less
        // 0x41 plus 0x61 gives 0x74, 't'. Other characters pass unchanged and must be identical on
        // both sides.
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

// The text a node offers to min, max and avg: an attribute's or text node's value, or the value of
// an element's first text child. False when the node offers none.
bool candidateText(const XalanNode &node, XalanDOMString &out) {
    // An empty attribute or text node still returns true, with empty text; the number conversion
    // in forEachNumber then drops it. When the result is false, out keeps what it held before, so
    // callers must not read it.
    switch (node.getNodeType()) {
    case XalanNode::ATTRIBUTE_NODE:
    case XalanNode::TEXT_NODE:
    case XalanNode::CDATA_SECTION_NODE:
        out = node.getNodeValue();
        return true;
    case XalanNode::ELEMENT_NODE:
        // Only direct children are looked at, and the first text or CDATA child ends the search.
        // An element holding "1", a child element and then "2" offers "1", not "12"; one whose
        // only text sits inside a child element offers nothing.
        for (const XalanNode *child = node.getFirstChild(); child; child = child->getNextSibling()) {
            if (child->getNodeType() == XalanNode::TEXT_NODE ||
                child->getNodeType() == XalanNode::CDATA_SECTION_NODE) {
                out = child->getNodeValue();
                return true;
            }
        }
        return false;
    default:
        return false;
    }
}

// Calls visit(value) for each numeric candidate of the node set, in document order.
template <class Visit>
void forEachNumber(const XObject &set, xalanc::XPathExecutionContext &ec, Visit visit) {
    const xalanc::NodeRefListBase &nodes = set.nodeset();
    // One buffer serves the whole loop. That works because candidateText assigns the complete
    // value whenever it returns true, so nothing of an earlier node remains.
    XalanDOMString text(ec.getMemoryManager());
    for (xalanc::NodeRefListBase::size_type i = 0; i < nodes.getLength(); ++i) {
        const XalanNode *node = nodes.item(i);
        if (!node || !candidateText(*node, text))
            continue;
        double value = DoubleSupport::toDouble(text, ec.getMemoryManager());
        // Text that is no number, such as "abc" or an empty value, converts to NaN and is skipped
        // here. Otherwise a single unfilled field would turn an average into NaN.
        if (!DoubleSupport::isNaN(value))
            visit(value);
    }
}

// Keeps the value for which better(v, result) holds against the best so far; the direction comes
// wholly from the caller's comparison. With "less than" and the values 5, 3, 8, the first is taken
// unconditionally, 3 replaces it and 8 does not, giving 3. No numeric candidate leaves NaN.
template <class Better>
xalanc::XObjectPtr extreme(const XObject &set, xalanc::XPathExecutionContext &ec, Better better) {
    double result = DoubleSupport::getNaN();
    bool found = false;
    forEachNumber(set, ec, [&](double v) {
        // The found flag is needed because a comparison with NaN is false: without it the starting
        // NaN would never be replaced.
        if (!found || better(v, result))
            result = v;
        found = true;
    });
    return ec.getXObjectFactory().createNumber(result);
}

// Makes an owned copy for the date and duration helpers. It takes no execution context, and its
// callers first check with requireType that the argument is already a string.
std::u16string stringArgument(const XObject &arg) {
    const XalanDOMString &s = arg.str();
    return std::u16string(s.c_str(), s.length());
}

} // namespace

// Static, so that the base template can reach the text as Derived::usage(); it serves both
// getError and the exception that fail throws.
const char16_t *XPathIfFunction::usage() {
    return u"The if() function takes arguments in the form: 'string if(boolean, string, string)'";
}

xalanc::XObjectPtr XPathIfFunction::execute(xalanc::XPathExecutionContext &ec, XalanNode *context,
                                            const Args &args, const xalanc::Locator *locator) const {
    // The count must be checked before args is indexed below; a wrong count never gets past this
    // call.
    requireCount(args, 3, ec, context, locator);
    // Both alternatives arrive as computed values, so this selects one and doesn't spare the
    // evaluation of the other. The condition follows XPath's boolean conversion: the string
    // "false" counts as true because it isn't empty, and a node set is true when it has a node.
    const XObject &chosen = args[0]->boolean(ec) ? *args[1] : *args[2];
    // The result is a string whatever type was chosen: if(true(), 1, 0) gives "1", not the number
    // 1.
    return ec.getXObjectFactory().createString(chosen.str(ec));
}

const char16_t *XPathBooleanFromStringFunction::usage() {
    return u"The boolean-from-string() function takes arguments in the form: 'boolean "
           u"boolean-from-string(string)'";
}

xalanc::XObjectPtr XPathBooleanFromStringFunction::execute(xalanc::XPathExecutionContext &ec,
                                                           XalanNode *context, const Args &args,
                                                           const xalanc::Locator *locator) const {
    requireCount(args, 1, ec, context, locator);
    std::u16string_view s = view(args[0]->str(ec));
    // Words match in any case, "FALSE" included, while the digits must match exactly. Nothing is
    // trimmed, so " true" with its space matches neither test and reaches the throw.
    if (equalsIgnoreCase(s, u"false") || s == u"0")
        return ec.getXObjectFactory().createBoolean(false);
    if (equalsIgnoreCase(s, u"true") || s == u"1")
        return ec.getXObjectFactory().createBoolean(true);
    // The callers treat this as a compute exception of the model.
    throw std::runtime_error("boolean-from-string() takes only 'true', 'false', '1' or '0'");
}

const char16_t *XPathNowFunction::usage() {
    return u"The now() function takes arguments in the form: 'string now()'";
}

std::u16string XPathNowFunction::format(std::time_t when) {
    // gmtime_r fills this caller-owned structure, so concurrent calls share no static buffer.
    std::tm parts{};
    if (!gmtime_r(&when, &parts))
        return {};
    char buffer[64];
    // The structure counts years from 1900 and months from 0, hence the two additions: a time of 0
    // has year 70 and month 0 and becomes 1970-01-01T00:00:00Z.
    int n = std::snprintf(buffer, sizeof buffer, "%d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                          parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    // snprintf returns the length it needed, even if it wrote less. A result of 64 or more
    // therefore means truncated text, which is given up as empty rather than returned in part.
    if (n <= 0 || size_t(n) >= sizeof buffer)
        return {};
    return std::u16string(buffer, buffer + n);
}

xalanc::XObjectPtr XPathNowFunction::execute(xalanc::XPathExecutionContext &ec, XalanNode *context,
                                             const Args &args, const xalanc::Locator *locator) const {
    requireCount(args, 0, ec, context, locator);
    // A page rendered ahead of its opening that asked for the time would show a past one.
    platform::ReadOnlyThread::noteClockRead();
    // The host's clock takes precedence; the system clock is read only when no host was given. An
    // empty result from format ends the evaluation through fail.
    std::u16string now = format(host_ ? host_->now() : std::time(nullptr));
    if (now.empty())
        fail(ec, context, locator);
    return ec.getXObjectFactory().createString(XalanDOMString(now.c_str(), ec.getMemoryManager()));
}

const char16_t *XPathPropertyFunction::usage() {
    return u"The property() function takes arguments in the form: 'string property(string s), where s is "
           u"equal to \"version\" or \"conformance-level\".'";
}

xalanc::XObjectPtr XPathPropertyFunction::execute(xalanc::XPathExecutionContext &ec, XalanNode *context,
                                                  const Args &args, const xalanc::Locator *locator) const {
    requireCount(args, 1, ec, context, locator);
    std::u16string_view name = view(args[0]->str(ec));
    // A name matching neither property keeps this empty string, so an unknown property is an
    // ordinary result and not an error.
    const char16_t *value = u"";
    if (equalsIgnoreCase(name, u"version"))
        value = u"1.0";
    else if (equalsIgnoreCase(name, u"conformance-level"))
        value = u"full";
    return ec.getXObjectFactory().createString(XalanDOMString(value, ec.getMemoryManager()));
}

const char16_t *XPathMinFunction::usage() {
    return u"The min() function takes an argument in the form: 'number min(node-set)'";
}

xalanc::XObjectPtr XPathMinFunction::execute(xalanc::XPathExecutionContext &ec, XalanNode *context,
                                             const Args &args, const xalanc::Locator *locator) const {
    // Accepts exactly one argument, and only a node set: min(3) ends with the usage text. The
    // nodeset() call in forEachNumber relies on this check.
    requireType(args, XObject::eTypeNodeSet, ec, context, locator);
    return extreme(*args[0], ec, [](double v, double best) { return v < best; });
}

const char16_t *XPathMaxFunction::usage() {
    return u"The max() function takes an argument in the form: 'number max(node-set)'";
}

xalanc::XObjectPtr XPathMaxFunction::execute(xalanc::XPathExecutionContext &ec, XalanNode *context,
                                             const Args &args, const xalanc::Locator *locator) const {
    requireType(args, XObject::eTypeNodeSet, ec, context, locator);
    // For nodes holding 4, "x" and 9, "x" is skipped and the result is 9.
    return extreme(*args[0], ec, [](double v, double best) { return v > best; });
}

const char16_t *XPathAvgFunction::usage() {
    return u"The avg() function takes arguments in the form: 'string avg(node-set)'";
}

xalanc::XObjectPtr XPathAvgFunction::execute(xalanc::XPathExecutionContext &ec, XalanNode *context,
                                             const Args &args, const xalanc::Locator *locator) const {
    requireType(args, XObject::eTypeNodeSet, ec, context, locator);
    double sum = 0;
    double count = 0;
    // The divisor counts only values that were numbers: 2, an empty node and 4 give sum 6 and
    // count 2, so the average is 3, not 2.
    forEachNumber(*args[0], ec, [&](double v) {
        sum = DoubleSupport::add(sum, v);
        ++count;
    });
    // A set without numbers gives NaN, as in min and max, and not 0.
    double result = count == 0 ? DoubleSupport::getNaN() : DoubleSupport::divide(sum, count);
    return ec.getXObjectFactory().createNumber(result);
}

const char16_t *XPathCountNonEmptyFunction::usage() {
    return u"The count-non-empty() function takes arguments in the form: 'string count-non-empty(node-set)'";
}

xalanc::XObjectPtr XPathCountNonEmptyFunction::execute(xalanc::XPathExecutionContext &ec, XalanNode *context,
                                                       const Args &args,
                                                       const xalanc::Locator *locator) const {
    requireType(args, XObject::eTypeNodeSet, ec, context, locator);
    // Unlike min, max and avg, this goes by the full text of each node, so an element whose only
    // text lies in a child element is counted here though it offers them no number.
    const xalanc::NodeRefListBase &nodes = args[0]->nodeset();
    double count = 0;
    XalanDOMString value(ec.getMemoryManager());
    for (xalanc::NodeRefListBase::size_type i = 0; i < nodes.getLength(); ++i) {
        if (!nodes.item(i))
            continue;
        // getNodeData adds to the buffer, so without clearing it an empty node after a filled one
        // would be counted as well.
        value.clear();
        xalanc::DOMServices::getNodeData(*nodes.item(i), ec, value);
        // Only the length matters: a value of "0" counts, and the text needn't be a number.
        if (value.length() > 0)
            ++count;
    }
    return ec.getXObjectFactory().createNumber(count);
}

const char16_t *XPathMonthsFunction::usage() {
    return u"The months() function takes arguments in the form: 'number months(string)'";
}

xalanc::XObjectPtr XPathMonthsFunction::execute(xalanc::XPathExecutionContext &ec, XalanNode *context,
                                                const Args &args, const xalanc::Locator *locator) const {
    // The argument isn't converted: a number or a node set ends with the usage text, so an
    // expression has to pass a node's value through string() first.
    requireType(args, XObject::eTypeString, ec, context, locator);
    return ec.getXObjectFactory().createNumber(monthsOf(stringArgument(*args[0])));
}

const char16_t *XPathSecondsFunction::usage() {
    return u"The seconds() function takes arguments in the form: 'number seconds(string)'";
}

xalanc::XObjectPtr XPathSecondsFunction::execute(xalanc::XPathExecutionContext &ec, XalanNode *context,
                                                 const Args &args, const xalanc::Locator *locator) const {
    requireType(args, XObject::eTypeString, ec, context, locator);
    return ec.getXObjectFactory().createNumber(secondsOf(stringArgument(*args[0])));
}

const char16_t *XPathDaysFromDateFunction::usage() {
    return u"The days-from-date() function takes arguments in the form: 'number days-from-date(string)'";
}

xalanc::XObjectPtr XPathDaysFromDateFunction::execute(xalanc::XPathExecutionContext &ec, XalanNode *context,
                                                      const Args &args,
                                                      const xalanc::Locator *locator) const {
    // The type check has to precede stringArgument, which reads the argument without an execution
    // context; reading the date itself is left to daysFromDate.
    requireType(args, XObject::eTypeString, ec, context, locator);
    return ec.getXObjectFactory().createNumber(daysFromDate(stringArgument(*args[0])));
}

const char16_t *XPathSecondsFromDateTimeFunction::usage() {
    return u"The seconds-from-dateTime() function takes arguments in the form: 'number "
           u"seconds-from-dateTime(string)'";
}

xalanc::XObjectPtr XPathSecondsFromDateTimeFunction::execute(xalanc::XPathExecutionContext &ec,
                                                             XalanNode *context, const Args &args,
                                                             const xalanc::Locator *locator) const {
    requireType(args, XObject::eTypeString, ec, context, locator);
    return ec.getXObjectFactory().createNumber(secondsFromDateTime(stringArgument(*args[0])));
}

} // namespace xforms
