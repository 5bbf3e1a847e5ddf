// annotate and addAttribute.
#include "xforms/actions/XFEExtTempActions.h"

#include "xforms/actions/XFECoreActions.h"
#include "xforms/binding/ActionModelSteps.h"
#include "xforms/common/WideStringStream.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEInstance.h"

#include <xercesc/dom/DOMAttr.hpp>

using namespace xercesc;

namespace xforms {

XFEExtAddAttribute::~XFEExtAddAttribute() {
    if (getHost())
        getHost()->log(u"XFEExtAddAttribute", u"~XFEExtAddAttribute called", LogLevel::DETAIL);
}

// The flag makes later calls return at once, so the attributes are read and a missing name is
// logged a single time.
void XFEExtAddAttribute::initialize() {
    if (initialised_)
        return;
    finishInitialize();
    value_ = elementText(getElement());
    initialised_ = true;
}

// Without a name attribute qualifiedName_ stays empty, which apply() takes as the sign to add
// nothing.
void XFEExtAddAttribute::finishInitialize() {
    name_ = readAttributeByRule(getElement(), TEMPVAR_NAMESPACE, u"name");
    if (name_.empty()) {
        getHost()->log(u"XFEExtAddAttribute",
                       u"extension addAttribute element without required name attribute", LogLevel::ERROR);
        return;
    }
    // With prefix t bound to the namespace here, name x becomes t:x; with no prefix found it stays
    // x. The namespace itself is passed separately in apply().
    const XMLCh *prefix = getElement()->lookupPrefix(TEMPVAR_NAMESPACE);
    qualifiedName_ = prefix && *prefix ? std::u16string(prefix) + u":" + name_ : name_;
}

bool XFEExtAddAttribute::apply(DOMElement *element) {
    if (qualifiedName_.empty())
        return false;
    // Looked up by namespace and local name, so an attribute written with another prefix also
    // counts as present and keeps its value.
    if (element->getAttributeNodeNS(TEMPVAR_NAMESPACE, name_.c_str()))
        return false;
    DOMAttr *attribute =
        element->getOwnerDocument()->createAttributeNS(TEMPVAR_NAMESPACE, qualifiedName_.c_str());
    attribute->setValue(value_.c_str());
    element->setAttributeNodeNS(attribute);
    // Reported only once the attribute has its value and its place in the tree. An element without
    // a wrapper or instance still gets the attribute, but nothing is told.
    if (InstanceNode *wrapper = InstanceNode::fromNode(element))
        if (XFEInstance *instance = wrapper->getInstance())
            instance->reportNewInstanceNode(static_cast<DOMNode *>(attribute));
    return true;
}

XFEExtTempAnnotate::~XFEExtTempAnnotate() {
    if (getHost())
        getHost()->log(u"XFEExtTempAnnotate", u"~XFEExtTempAnnotate called", LogLevel::DETAIL);
}

void XFEExtTempAnnotate::initialize() {
    // A second pass would append each addAttribute child to attributes_ again.
    if (initialised_)
        return;
    AbstractActionNodeset::initialize();
    for (XFE *child : getChildrenOfType(TYPE_EXT_ADD_ATTRIBUTE))
        attributes_.push_back(static_cast<XFEExtAddAttribute *>(child));
    initialised_ = true;
}

void XFEExtTempAnnotate::perform() {
    if (!getActionModel())
        return;
    // A local copy, so the loop below does not depend on the binding's own list while attributes
    // are being added.
    std::vector<DOMNode *> nodes = getNodeset(evaluationContext(this));
    if (getHost()->isLogLevel(LogLevel::RETRIEVAL)) {
        WideStringStream &s = getHost()->beginLog(u"XFEExtTempAnnotate", 0, LogLevel::RETRIEVAL);
        s << u"Processing temporary variable annotation on nodeset of size "
          << static_cast<long long>(nodes.size());
    }
    // Text, attribute and other nodes are skipped, as they cannot carry attributes. If two
    // children give the same name, the first one's value stays.
    for (DOMNode *node : nodes)
        if (node->getNodeType() == DOMNode::ELEMENT_NODE)
            for (XFEExtAddAttribute *attribute : attributes_)
                attribute->apply(static_cast<DOMElement *>(node));
}

} // namespace xforms
