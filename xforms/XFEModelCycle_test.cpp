// The model cycle after value changes, inserts, deletes and resets on whole pages: what reaches the
// controls (values, states, bindings that follow other nodes) and repeat items that leave their
// node-set while their nodes stay in the data.
#include "xforms/ChangeInstruction.h"
#include "xforms/EventNames.h"
#include "xforms/XFERepeat.h"
#include "xforms/XFormsDocument.h"
#include "xforms/XFormsProcessor.h"
#include "xforms/testing/TestHost.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace xforms;
using namespace xforms::testing;

namespace {

struct CyclePage {
    TestHost host{2};
    std::unique_ptr<XFormsProcessor> processor;

    CyclePage(const std::string &data, const std::string &binds, const std::string &body) {
        host.addDocument(PAGE_URL, pageHead() + "<head><xf:model id='m'><xf:instance><data xmlns=''>" + data +
                                       "</data></xf:instance>" + binds + "</xf:model></head><body>" + body +
                                       "</body></html>");
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
        processor->start();
    }
    XFE *element(const char16_t *id) { return processor->getXFormsDocument()->getElementByIdAttribute(id); }
    XFERepeat *repeat(const char16_t *id) { return dynamic_cast<XFERepeat *>(element(id)); }
    // The value update or event, then the removal step, as the renderer does.
    void set(const char16_t *id, const std::u16string &value) { set(element(id), value); }
    void set(XFE *target, const std::u16string &value) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(processor->updateControlValue(target->getId(), value));
        processor->applyRemoveNodeChanges();
    }
    void activate(const char16_t *id) {
        ASSERT_TRUE(processor->notifyEvent(element(id)->getId(), events::DOM_ACTIVATE));
        processor->applyRemoveNodeChanges();
    }
    // The records of the last call for one element, as "type-name[ value]".
    std::vector<std::string> recordsFor(XFE *target) {
        std::vector<std::string> out;
        for (ChangeInstruction *c : processor->getChangeList())
            if (target && c->getTarget() == target->getId()) {
                std::u16string text = ChangeInstruction::typeName(c->getType());
                if (c->getType() == ChangeInstruction::SET_VALUE)
                    text += u" " + c->getValue();
                out.emplace_back(text.begin(), text.end());
            }
        return out;
    }
    std::vector<std::string> recordsFor(const char16_t *id) { return recordsFor(element(id)); }
    bool hasRecord(const char16_t *id, const std::string &record) {
        auto r = recordsFor(id);
        return std::find(r.begin(), r.end(), record) != r.end();
    }
};

} // namespace

TEST(ModelCycleTest, ItemThatLeftItsNodesetNoLongerHearsItsNode) {
    // The items of the repeat are the items above the selection; the nodes stay in the data.
    CyclePage page("<sel>0</sel><item k='1'>one</item><item k='2'>two</item>", "",
                   "<xf:input id='sel' ref='sel'/><xf:input id='second' ref='item[2]'/>"
                   "<xf:repeat id='r' nodeset='item[@k &gt; ../sel]'><xf:output ref='.'/></xf:repeat>");
    XFERepeat *r = page.repeat(u"r");
    ASSERT_EQ(r->getItemCount(), 2u);
    page.set(u"sel", u"2");
    EXPECT_EQ(r->getItemCount(), 0u);
    EXPECT_EQ(r->getRemovedCount(), 0u);
    // The node the destroyed output showed changes and announces its states: only the input hears it.
    page.set(u"second", u"deux");
    EXPECT_TRUE(page.hasRecord(u"second", "set-value deux"));
    page.set(u"sel", u"1");
    ASSERT_EQ(r->getItemCount(), 1u);
    auto shown = page.recordsFor(r->getItem(1)->getSpawned().front());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "set-value deux");
}

TEST(ModelCycleTest, ResetKeepsControlsBoundToTheReloadedData) {
    CyclePage page("<a>1</a><item>x</item><item>y</item>", "",
                   "<xf:input id='a' ref='a'/>"
                   "<xf:repeat id='r' nodeset='item'><xf:input ref='.'/></xf:repeat>"
                   "<xf:trigger id='reset'><xf:reset ev:event='DOMActivate' model='m'/></xf:trigger>");
    page.set(u"a", u"2");
    page.activate(u"reset");
    EXPECT_TRUE(page.hasRecord(u"a", "set-value 1"));
    page.set(u"a", u"3");
    EXPECT_TRUE(page.hasRecord(u"a", "set-value 3"));
    XFERepeat *r = page.repeat(u"r");
    ASSERT_EQ(r->getItemCount(), 2u);
    page.set(r->getItem(2)->getSpawned().front(), u"z");
    EXPECT_EQ(page.recordsFor(r->getItem(2)->getSpawned().front()).back(), "set-value z");
}
