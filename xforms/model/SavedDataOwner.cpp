// Choosing the instance that takes a reopened form's saved data.
#include "xforms/model/SavedDataOwner.h"

#include "xforms/document/PageParser.h"
#include "xforms/model/XFEInstance.h"

#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace xforms {

namespace {

// Finds the instance that saved data go back to by comparing expanded names. pageRootName tells an
// instance's top element name without loading anything, or reports that src hides it;
// savedDataOwner sorts the instances by that answer and by equality with the saved element's name.
// The best group that is not empty then supplies the result, with the ids named by save actions
// deciding inside it.
struct ExpandedName {
    std::u16string ns, local;
    bool operator==(const ExpandedName &) const = default;
};

ExpandedName nameOf(const DOMElement &element) {
    const XMLCh *ns = element.getNamespaceURI();
    const XMLCh *local = element.getLocalName() ? element.getLocalName() : element.getNodeName();
    return {ns ? ns : u"", local ? local : u""};
}

// The name of the instance's top element when the page tells it; false for data loaded from src.
bool pageRootName(XFEInstance &instance, ExpandedName &name) {
    // src is tested ahead of inline content, the same precedence XFEInstance::load gives them.
    if (!instance.getSrc().empty())
        return false;
    const DOMElement *element = instance.getElement();
    if (const InlineInstance *built = inlineInstanceOf(element); built && built->root) {
        name = nameOf(*built->root);
        return true;
    }
    for (const DOMNode *child = element->getFirstChild(); child; child = child->getNextSibling())
        if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
            name = nameOf(*static_cast<const DOMElement *>(child));
            return true;
        }
    // An instance without data gets the implicit root.
    name = {u"", u"instanceData"};
    return true;
}

} // namespace

XFEInstance *savedDataOwner(const std::vector<XFEInstance *> &instances, const DOMElement &saved,
                            const std::vector<std::u16string> &namedBySave) {
    const ExpandedName wanted = nameOf(saved);
    std::vector<XFEInstance *> matching, fromSource;
    for (XFEInstance *instance : instances) {
        ExpandedName name;
        if (!pageRootName(*instance, name))
            fromSource.push_back(instance);
        else if (name == wanted)
            matching.push_back(instance);
    }
    // With no name match and two src instances among five, the choice is between those two; a
    // single match leaves the src instances out altogether.
    const std::vector<XFEInstance *> &candidates = !matching.empty()     ? matching
                                                   : !fromSource.empty() ? fromSource
                                                                         : instances;
    for (XFEInstance *instance : candidates) {
        // The outer loop runs over the instances, so when several ids are named the earliest
        // instance wins, whatever the order of namedBySave.
        const XMLCh *id = instance->getElement()->getAttribute(u"id");
        for (const std::u16string &named : namedBySave)
            if (id && *id && XMLString::compareIString(id, named.c_str()) == 0)
                return instance;
    }
    return candidates.empty() ? nullptr : candidates.front();
}

} // namespace xforms
