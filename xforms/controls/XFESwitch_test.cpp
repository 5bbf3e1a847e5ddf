// Switch and case on small pages: the initial choice, the records it queues, select and deselect
// events, and cases outside a switch or without an id.
#include "xforms/controls/XFESwitch.h"

#include "xforms/XFormsProcessor.h"
#include "xforms/common/EventNames.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/ChangeInstruction.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <memory>

using namespace xforms;
using namespace xforms::testing;

namespace {

class XFESwitchTest : public ::testing::Test {
protected:
    void open(const std::string &body) {
        processor.reset();
        host = std::make_unique<MemoryHost>(8);
        host->addDocument(PAGE_URL, pageWithBody(body));
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, host.get());
        doc = processor->getXFormsDocument();
        sw = dynamic_cast<XFESwitch *>(doc->getElementByIdAttribute(u"s"));
        seen = doc->getChangeList().size();
    }
    XFECase *kase(const char16_t *id) { return dynamic_cast<XFECase *>(doc->getElementByIdAttribute(id)); }
    // The records queued since the last call, as "type:id-attribute".
    std::vector<std::string> changes() {
        std::vector<std::string> out;
        const auto &list = doc->getChangeList();
        for (; seen < list.size(); ++seen) {
            std::string id;
            for (const char16_t *c : {u"a", u"b", u"c", u""})
                if (XFE *e = doc->getElementByIdAttribute(c); e && e->getId() == list[seen]->getTarget())
                    id = std::string(c, c + std::char_traits<char16_t>::length(c));
            if (id.empty())
                id = "#" + std::to_string(list[seen]->getTarget());
            out.push_back(std::to_string(list[seen]->getType()) + ":" + id);
        }
        return out;
    }
    bool selected(const char16_t *id) { return kase(id)->isSelected(); }

    std::unique_ptr<MemoryHost> host;
    std::unique_ptr<XFormsProcessor> processor;
    XFormsDocument *doc = nullptr;
    XFESwitch *sw = nullptr;
    size_t seen = 0;
};

const std::string SEL = "5:", UNSEL = "6:";

TEST_F(XFESwitchTest, InitialChoice) {
    struct Case {
        const char *body;
        const char16_t *current;
        std::vector<std::string> records;
    } cases[] = {
        // Second and third marked: the second wins, the third is deselected, the first untouched.
        {"<xf:switch id='s'><xf:case id='a'/><xf:case id='b' selected='true'/><xf:case id='c' "
         "selected='true'/>"
         "</xf:switch>",
         u"b",
         {UNSEL + "c"}},
        // None marked: the first is selected with a record.
        {"<xf:switch id='s'><xf:case id='a'/><xf:case id='b'/></xf:switch>", u"a", {SEL + "a"}},
        // Capitals count; "1" does not.
        {"<xf:switch id='s'><xf:case id='a' selected='1'/><xf:case id='b' selected='TRUE'/></xf:switch>",
         u"b",
         {}},
    };
    for (const auto &c : cases) {
        open(c.body);
        ASSERT_NE(sw, nullptr);
        EXPECT_EQ(sw->getCurrentCase(), nullptr);
        sw->refreshValue();
        EXPECT_EQ(sw->getCurrentCase(), kase(c.current)) << c.body;
        EXPECT_EQ(changes(), c.records) << c.body;
        // The current case's element stands first in the switch.
        EXPECT_EQ(sw->getElement()->getFirstElementChild(), kase(c.current)->getElement()) << c.body;
        // Every later report repeats the selection.
        sw->refreshIfChanged();
        EXPECT_EQ(changes(), (std::vector<std::string>{SEL + std::string(c.current, c.current + 1)}))
            << c.body;
    }
}

TEST_F(XFESwitchTest, SelectAndDeselectEvents) {
    open("<xf:switch id='s'><xf:case id='a'/><xf:case id='b'/><xf:case/></xf:switch>");
    EXPECT_TRUE(host->hasLog(u"Switch has a case without an 'id'.  This won't work properly.", 1));
    sw->refreshValue();
    changes();
    // What a toggle does: select the new case (bubbling to the switch), then deselect the old.
    kase(u"b")->dispatchEvent(events::SELECT);
    kase(u"a")->dispatchEvent(events::DESELECT);
    EXPECT_EQ(changes(), (std::vector<std::string>{SEL + "b", UNSEL + "a"}));
    EXPECT_EQ(sw->getCurrentCase(), kase(u"b"));
    EXPECT_EQ(sw->getCurrentCaseId(), u"b");
    // An id-less case selects itself but the switch cannot track it.
    XFECase *anonymous = sw->getCases().back();
    anonymous->dispatchEvent(events::SELECT);
    EXPECT_TRUE(anonymous->isSelected());
    EXPECT_EQ(sw->getCurrentCase(), kase(u"b"));
    // Selecting a selected case queues nothing.
    kase(u"b")->dispatchEvent(events::SELECT);
    EXPECT_EQ(changes().size(), 1u);
}

TEST_F(XFESwitchTest, CaseOutsideASwitchOrAcrossMarkup) {
    open("<xf:group id='g'><xf:case id='a'/></xf:group>"
         "<xf:switch id='s'><div><xf:case id='b'/></div><xf:case id='c' selected='true'/></xf:switch>");
    EXPECT_TRUE(host->hasLog(u"Case element appears to be a child of an element other than switch", 0));
    EXPECT_EQ(kase(u"a")->getSwitch(), nullptr);
    EXPECT_EQ(kase(u"b")->getSwitch(), sw);
    ASSERT_EQ(sw->getCases().size(), 2u);
    sw->refreshValue();
    EXPECT_EQ(sw->getCurrentCase(), kase(u"c"));
    // The case still answers its events.
    kase(u"a")->dispatchEvent(events::SELECT);
    EXPECT_TRUE(kase(u"a")->isSelected());
}

} // namespace
