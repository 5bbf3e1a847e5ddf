// Conversion of Xalan results to DOM terms. Result kinds come from XObject::getType(), which folds
// every string representation into one kind.
#include "xforms/xpath/XXPathResult.h"

#include "xforms/host/HostPlatformInterface.h"
#include "xforms/xpath/LiveDocument.h"

#include <xalanc/XPath/NodeRefListBase.hpp>

namespace xforms {

// Holds one evaluation result as a type tag plus a field per kind; only the field that type_ names
// is meaningful, and the others keep their defaults. The plain constructors and the two factories
// set the tag from the value they are given. The converting constructor instead asks the Xalan
// object for its kind and copies the value out at once, mapping nodes through the view.
XXPathResult::XXPathResult() : type_(TYPE_NODESET) {}

XXPathResult::XXPathResult(std::vector<xercesc::DOMNode *> nodes)
    : type_(TYPE_NODESET), nodes_(std::move(nodes)) {}

XXPathResult::XXPathResult(double number) : type_(TYPE_NUMBER), number_(number) {}

// Starts from the empty node set and overwrites the tag, as the class has no constructor for a
// boolean.
std::unique_ptr<XXPathResult> XXPathResult::makeBoolean(bool value) {
    auto result = std::make_unique<XXPathResult>();
    result->type_ = TYPE_BOOLEAN;
    result->boolean_ = value;
    return result;
}

std::unique_ptr<XXPathResult> XXPathResult::makeString(std::u16string value) {
    auto result = std::make_unique<XXPathResult>();
    result->type_ = TYPE_STRING;
    result->string_ = std::move(value);
    return result;
}

XXPathResult::XXPathResult(const xalanc::XObject &source, xalanc::XPathExecutionContext &context,
                           const LiveDocument &view, HostPlatformInterface *host) {
    switch (source.getType()) {
    case xalanc::XObject::eTypeBoolean:
        type_ = TYPE_BOOLEAN;
        boolean_ = source.boolean(context);
        break;
    case xalanc::XObject::eTypeNumber:
        type_ = TYPE_NUMBER;
        number_ = source.num(context);
        break;
    case xalanc::XObject::eTypeString: {
        type_ = TYPE_STRING;
        const xalanc::XalanDOMString &s = source.str(context);
        // Copied by length, so the result keeps no reference to Xalan's string.
        string_.assign(s.c_str(), s.length());
        break;
    }
    case xalanc::XObject::eTypeNodeSet: {
        type_ = TYPE_NODESET;
        const xalanc::NodeRefListBase &list = source.nodeset();
        const auto n = list.getLength();
        // An upper bound: nodes the view cannot map are skipped below, so fewer may be stored.
        nodes_.reserve(n);
        // A node the view cannot map (another document's) is left out rather than listed as none.
        for (xalanc::NodeRefListBase::size_type i = 0; i < n; ++i)
            if (xercesc::DOMNode *node = view.toDOM(list.item(i)))
                nodes_.push_back(node);
        break;
    }
    // type_ is left at its member default, TYPE_NOT_CONVERTED, here and in the default case;
    // without a host this happens silently.
    case xalanc::XObject::eTypeResultTreeFrag:
        if (host)
            host->log(u"XXPathResult", u"No support to convert XPath result tree fragment",
                      LogLevel::WARNING);
        break;
    default:
        if (host)
            host->log(u"XXPathResult", u"Attempt to convert unsupported XPath result type",
                      LogLevel::WARNING);
        break;
    }
}

} // namespace xforms
