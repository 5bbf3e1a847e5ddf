// Where expressions of a page evaluate from: `/` in a model of one, two or three instances, and the
// outputs inside a message.
#include "xforms/XFormsProcessor.h"

#include "xforms/common/EventNames.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/ChangeInstruction.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace xforms;
using namespace xforms::testing;

namespace {

std::string narrow(const std::u16string &text) {
    return std::string(text.begin(), text.end());
}

std::u16string wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

// Runs a page: start, then DOMActivate on the element with the id `activate` (when given).
class PageRun {
public:
    PageRun(const std::string &page, const std::string &activate) {
        host_.addDocument(PAGE_URL, page);
        processor_ = std::make_unique<XFormsProcessor>(PAGE_URL, &host_);
        processor_->start();
        keep();
        if (!activate.empty()) {
            XFE *target = element(activate);
            if (!target)
                throw std::runtime_error("no element " + activate);
            processor_->notifyEvent(target->getId(), events::DOM_ACTIVATE);
            keep();
        }
    }

    XFE *element(const std::string &id) const {
        return processor_->getXFormsDocument()->getElementByIdAttribute(wide(id));
    }

    // The last value the change lists gave the element with that id, or "(none)".
    std::string lastValue(const std::string &id) const {
        const XFE *target = element(id);
        std::string value = target ? "(none)" : "(no element)";
        for (const auto &[type, targetId, text] : changes_)
            if (target && type == ChangeInstruction::SET_VALUE && targetId == target->getId())
                value = narrow(text);
        return value;
    }

    // The number of items the change lists added to the repeat with that id.
    size_t addedItems(const std::string &id) const {
        const XFE *target = element(id);
        size_t count = 0;
        for (const auto &[type, targetId, text] : changes_)
            if (target && type == ChangeInstruction::ADDNODE && targetId == target->getId())
                ++count;
        return count;
    }

private:
    void keep() {
        for (ChangeInstruction *c : processor_->getChangeList())
            changes_.push_back({c->getType(), c->getTarget(), c->getValue()});
    }

    struct Change {
        int32_t type;
        int32_t target;
        std::u16string value;
    };
    MemoryHost host_;
    std::unique_ptr<XFormsProcessor> processor_;
    std::vector<Change> changes_;
};

// A model of `count` instances: the default one `car`, then `other` and `third`.
std::string instancesPage(int count, const std::string &binds, const std::string &body) {
    std::string model = "<xf:model><xf:instance><car xmlns=''><make>Acura</make><price>100</price>"
                        "<total/></car></xf:instance>";
    if (count >= 2)
        model += "<xf:instance id='other'><x xmlns=''><y>1</y><y>2</y><n/></x></xf:instance>";
    if (count >= 3)
        model += "<xf:instance id='third'><t xmlns=''><v>7</v></t></xf:instance>";
    return pageHead() + "<head>" + model + binds + "</xf:model></head><body>" + body + "</body></html>";
}

} // namespace

// XPath's `/` is the root of the context node's instance, however many instances the model holds:
// the model's second and third instances leave the default instance's paths as they are, and in a
// context of another instance `/` is that instance's root, as instance('id') names it.
TEST(XFormsProcessorContextTest, SlashIsTheRootOfTheContextNodesInstance) {
    struct Case {
        const char *what;
        int fewestInstances; // the case runs with this many instances up to three
        std::string binds;
        std::string body;
        std::string activate; // the id of a trigger to activate after start, or empty
        std::string id;       // the output whose last value is checked, or the repeat whose items count
        std::string expected;
    } cases[] = {
        {"ref", 1, "", "<xf:output id='o' ref='/car/make'/>", "", "o", "Acura"},
        {"ref beside a relative ref", 1, "", "<xf:output id='o' ref='make'/>", "", "o", "Acura"},
        {"output value", 1, "", "<xf:output id='o' value='name(/*)'/>", "", "o", "car"},
        {"output value", 1, "", "<xf:output id='o' value='count(/car/*) + count(/..)'/>", "", "o", "3"},
        {"calculate", 1, "<xf:bind nodeset='/car/total' calculate='/car/price * 2'/>",
         "<xf:output id='o' ref='total'/>", "", "o", "200"},
        {"ref through instance()", 2, "", "<xf:output id='o' ref=\"instance('other')/y[2]\"/>", "", "o", "2"},
        {"value in another instance's context", 2, "",
         "<xf:group ref=\"instance('other')\"><xf:output id='o' value='name(/*)'/></xf:group>", "", "o", "x"},
        {"instance() beside /", 2, "",
         "<xf:group ref=\"instance('other')\"><xf:output id='o' "
         "value=\"count(/x/y | instance('other')/y) = count(instance('other')/y)\"/></xf:group>",
         "", "o", "true"},
        {"calculate in another instance", 2,
         "<xf:bind nodeset=\"instance('other')/n\" calculate='/x/y[1] + 10'/>",
         "<xf:output id='o' ref=\"instance('other')/n\"/>", "", "o", "11"},
        {"nested bind nodeset from the root of another instance", 2,
         "<xf:bind nodeset=\"instance('other')\"><xf:bind nodeset='/x/n' calculate='count(/x/y)'/></xf:bind>",
         "<xf:output id='o' ref=\"instance('other')/n\"/>", "", "o", "2"},
        {"repeat nodeset", 2, "",
         "<xf:group ref=\"instance('other')\"><xf:repeat id='r' nodeset='/x/y'><xf:output ref='.'/>"
         "</xf:repeat></xf:group>",
         "", "r", "2"},
        {"insert", 2, "",
         "<xf:group ref=\"instance('other')\"><xf:trigger id='add'><xf:label>Add</xf:label>"
         "<xf:insert ev:event='DOMActivate' nodeset='/x/y' at='1' position='after'/></xf:trigger>"
         "<xf:output id='o' value='count(/x/y)'/></xf:group>",
         "add", "o", "3"},
        {"the third instance", 3, "",
         "<xf:group ref=\"instance('third')\"><xf:output id='o' ref='/t/v'/></xf:group>", "", "o", "7"},
    };
    for (const Case &c : cases)
        for (int instances = c.fewestInstances; instances <= 3; ++instances) {
            SCOPED_TRACE(std::string(c.what) + " with " + std::to_string(instances) +
                         " instances: " + c.body);
            PageRun run(instancesPage(instances, c.binds, c.body), c.activate);
            if (c.id == "r")
                EXPECT_EQ(std::to_string(run.addedItems(c.id)), c.expected);
            else
                EXPECT_EQ(run.lastValue(c.id), c.expected);
        }
}

// An output inside a message evaluates in the message's in-scope context, as one inside a label
// does: the node the message's ref or bind selects, else the context of its nearest binding
// ancestor (a group, a bound control), through action blocks.
TEST(XFormsProcessorContextTest, AMessagesOutputsEvaluateWhereTheMessageStands) {
    const std::string model = "<xf:model><xf:instance><d xmlns=''><m>from data</m><g><e/><n>inner</n></g>"
                              "</d></xf:instance><xf:bind id='b' nodeset='g/e'/></xf:model>";
    struct Case {
        std::string body; // holds a message with the id msg inside a trigger with the id t
        std::string expected;
    } cases[] = {
        {"<xf:trigger id='t'><xf:label>T</xf:label><xf:message id='msg' ev:event='DOMActivate' ref='g/e'>"
         "n is <xf:output ref='../n'/></xf:message></xf:trigger>",
         "n is inner"},
        {"<xf:trigger id='t'><xf:label>T</xf:label><xf:message id='msg' ev:event='DOMActivate' ref='g/e'>"
         "m is <xf:output ref='m'/></xf:message></xf:trigger>",
         "m is"},
        {"<xf:trigger id='t'><xf:label>T</xf:label><xf:message id='msg' ev:event='DOMActivate' bind='b'>"
         "n is <xf:output ref='../n'/></xf:message></xf:trigger>",
         "n is inner"},
        {"<xf:group ref='g'><xf:trigger id='t'><xf:label>T</xf:label><xf:message id='msg' "
         "ev:event='DOMActivate'>n is <xf:output ref='n'/></xf:message></xf:trigger></xf:group>",
         "n is inner"},
        {"<xf:group ref='g'><xf:trigger id='t'><xf:label>T</xf:label><xf:action ev:event='DOMActivate'>"
         "<xf:message id='msg'>n is <xf:output value='string(n)'/></xf:message></xf:action></xf:trigger>"
         "</xf:group>",
         "n is inner"},
        {"<xf:trigger id='t' ref='g'><xf:label>T</xf:label><xf:message id='msg' ev:event='DOMActivate'>"
         "n is <xf:output ref='n'/></xf:message></xf:trigger>",
         "n is inner"},
        {"<xf:trigger id='t'><xf:label>T</xf:label><xf:message id='msg' ev:event='DOMActivate'>"
         "m is <xf:output ref='m'/></xf:message></xf:trigger>",
         "m is from data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        PageRun run(pageHead() + "<head>" + model + "</head><body>" + c.body + "</body></html>", "t");
        EXPECT_EQ(run.lastValue("msg"), c.expected);
    }
    // The same output in a label beside the message reads the same node.
    PageRun label(pageHead() + "<head>" + model +
                      "</head><body><xf:group ref='g'><xf:trigger id='t'><xf:label id='l'>n is "
                      "<xf:output ref='n'/></xf:label></xf:trigger></xf:group></body></html>",
                  "");
    EXPECT_EQ(label.lastValue("l"), "n is inner");
}
