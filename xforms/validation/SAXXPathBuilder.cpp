// The element stack of a SAX parse with, per open element, how many children of each qualified name
// it has started; positions count only same-named siblings, as the path's steps select them.
#include "xforms/validation/SAXXPathBuilder.h"

namespace xforms {

SAXXPathBuilder::SAXXPathBuilder(HostPlatformInterface *host) : host_(host) {}

SAXXPathBuilder::~SAXXPathBuilder() = default;

void SAXXPathBuilder::startDocument() {
    stack_.clear();
}

void SAXXPathBuilder::startElement(const XMLCh *const, const XMLCh *const, const XMLCh *const qname,
                                   const xercesc::Attributes &) {
    std::u16string name = qname ? qname : u"";
    if (!stack_.empty())
        ++stack_.back().childCounts[name];
    stack_.push_back({std::move(name), {}});
}

void SAXXPathBuilder::endElement(const XMLCh *const, const XMLCh *const, const XMLCh *const) {
    if (!stack_.empty())
        stack_.pop_back();
}

void SAXXPathBuilder::endDocument() {}

std::u16string SAXXPathBuilder::getCurrentPath() const {
    std::u16string path = u".";
    for (size_t i = 1; i < stack_.size(); ++i) {
        const Frame &frame = stack_[i];
        auto count = stack_[i - 1].childCounts.find(frame.name);
        unsigned n = count == stack_[i - 1].childCounts.end() ? 0 : count->second;
        std::string digits = std::to_string(n);
        path += u"/child::" + frame.name + u"[ position()=" + std::u16string(digits.begin(), digits.end()) +
                u" ]";
    }
    return path;
}

} // namespace xforms
