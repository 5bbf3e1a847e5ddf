// The engine object of a `bind` element: reads its model item properties, attaches copies of them
// to every node of its node-set and contributes the type, required and constraint checks to
// revalidation.
#pragma once

#include "xforms/common/PointerIndex.h"
#include "xforms/model/ModelItemProperty.h"
#include "xforms/model/XFENodesetBindable.h"

#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

namespace xforms {

class XFEBind : public XFENodesetBindable {
public:
    XFEBind(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
            HostPlatformInterface *host);
    ~XFEBind() override;

    XFEType getType() const override { return TYPE_BIND; }
    // Reads the property attributes; maxOccurs and minOccurs are refused (code 11).
    void finishInitialize() override;
    // A bind inside a bind takes the first node of its parent's node-set as context.
    void resolveContext() override;
    void nodesetChanged(ManagedNodeset *) override { bind(); }
    void setModel(DocumentModel *model) override;

    void applyProperties(InstanceNode *node);
    void applyPropertiesToNodes(const std::vector<xercesc::DOMNode *> &nodes);
    // The nodes failing the bind's type, required or constraint; duplicates allowed.
    std::vector<xercesc::DOMNode *> &checkProperties(std::vector<xercesc::DOMNode *> &out);

    const std::map<int32_t, std::unique_ptr<ModelItemProperty>> &getProperties() const { return properties_; }

private:
    std::map<int32_t, std::unique_ptr<ModelItemProperty>> properties_;
    XFEModel *bindModel_ = nullptr;

    // What the last check found, kept for the next revalidation: when the node-set is the same and no
    // wrapper was deleted since, only the nodes whose value or state changed are checked again.
    struct CheckMemo {
        uint64_t version = 0;
        uint64_t revalidation = 0;
        uint64_t deletions = 0;
        // The node-set's nodes (the numbers unused).
        PointerIndex<const xercesc::DOMNode> members;
        // Per property code: the failing nodes, for the codes whose list is exact.
        std::map<int32_t, std::unordered_set<xercesc::DOMNode *>> failing;
    };
    CheckMemo memo_;
};

} // namespace xforms
