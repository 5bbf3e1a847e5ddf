// The converted result of one XPath evaluation: a boolean, a number, a string or a list of DOM nodes,
// owned by the caller and independent of the evaluator that made it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <xalanc/XPath/XObject.hpp>
#include <xalanc/XPath/XPathExecutionContext.hpp>
#include <xercesc/dom/DOMNode.hpp>

namespace xforms {

class HostPlatformInterface;
class LiveDocument;

class XXPathResult {
public:
    enum Type {
        TYPE_NOT_CONVERTED = -99,
        TYPE_BOOLEAN = 1,
        TYPE_NUMBER = 2,
        TYPE_STRING = 3,
        TYPE_NODESET = 4
    };

    // The empty result: a node set without nodes.
    XXPathResult();
    // A node set of these nodes, in this order; a number.
    explicit XXPathResult(std::vector<xercesc::DOMNode *> nodes);
    explicit XXPathResult(double number);
    // A boolean; a string.
    static std::unique_ptr<XXPathResult> makeBoolean(bool value);
    static std::unique_ptr<XXPathResult> makeString(std::u16string value);
    // Converts a Xalan result at once; the view maps its nodes back to DOM nodes. A kind that
    // cannot be converted is logged and leaves the type TYPE_NOT_CONVERTED.
    XXPathResult(const xalanc::XObject &source, xalanc::XPathExecutionContext &context,
                 const LiveDocument &view, HostPlatformInterface *host);
    virtual ~XXPathResult() = default;

    int getType() const { return type_; }
    bool getBoolean() const { return boolean_; }
    double getNumber() const { return number_; }
    const std::u16string &getString() const { return string_; }
    const std::vector<xercesc::DOMNode *> &getNodes() const { return nodes_; }

private:
    int type_ = TYPE_NOT_CONVERTED;
    bool boolean_ = false;
    double number_ = 0;
    std::u16string string_;
    std::vector<xercesc::DOMNode *> nodes_;
};

} // namespace xforms
