// Itemsets: a select or select1 offers one item per node of the itemset's node-set. The itemset is a
// repeat whose template is one item element; its select control collects the items anew whenever
// they are spawned or removed.
#pragma once

#include "xforms/controls/XFERepeat.h"

namespace xforms {

class XFESelect1;

class XFEItemset : public XFERepeat {
public:
    XFEItemset(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
               HostPlatformInterface *host);
    ~XFEItemset() override;

    XFEType getType() const override { return TYPE_ITEMSET; }
    // An itemset has neither a start index nor an item limit.
    void finishInitialize() override {}
    // Wraps the content (label, value) in one item element, then rolls it up as the template.
    void initialize() override;
    // Spawns the items, then hands them to the select control.
    void bind() override;
    // Items follow the node-set; the select control drops removed items and selects new ones.
    void nodesetChanged(ManagedNodeset *nodeset) override;
    // Focus inside an item moves no index: an itemset has no current item.
    void handleEvent(DOMEvent *) override {}

private:
    // The select or select1 the itemset's items belong to; none under any other parent.
    XFESelect1 *selectControl() const;
    void updateSelect();

    bool wrapped_ = false;
};

} // namespace xforms
