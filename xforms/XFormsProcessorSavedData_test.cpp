// A form reopened with saved data: the host's saved data take the place of one instance's own data
// (inline, src, one of several instances or models) before the first recalculation, and a reset
// gives them back.
#include "xforms/XFormsProcessor.h"

#include "xforms/common/EventNames.h"
#include "xforms/common/XFormsException.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace xforms;
using namespace xforms::testing;

namespace {

const char *CLIENT = " xmlns:c='urn:tarvex:hlbw-internal:client.1.0'";

// A page of the given models, with an input on the first instance's `a` and a save action.
std::string page(const std::string &models, const std::string &saveAttributes = "") {
    return "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'"
           " xmlns:ev='http://www.w3.org/2001/xml-events'" +
           std::string(CLIENT) + "><head>" + models +
           "</head><body><xf:input id='in' ref='a'><xf:label>A</xf:label></xf:input>"
           "<xf:trigger id='keep'><xf:label>Save</xf:label><xf:extension><c:save ev:event='DOMActivate' " +
           saveAttributes + "/></xf:extension></xf:trigger></body></html>";
}

std::unique_ptr<XFormsProcessor> start(MemoryHost &host, const std::string &text) {
    host.addDocument(PAGE_URL, text);
    auto processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
    processor->start();
    return processor;
}

XFEInstance *instance(XFormsProcessor &processor, const char16_t *id) {
    return static_cast<XFEInstance *>(processor.getXFormsDocument()->getElementByIdAttribute(id));
}

// The instance's data as text, without its XML declaration.
std::string data(XFormsProcessor &processor, const char16_t *id) {
    XFEInstance *found = instance(processor, id);
    if (!found)
        return "(no instance)";
    std::string text;
    for (char16_t c : found->serialize())
        text += static_cast<char>(c);
    const size_t end = text.find("?>");
    return end == std::string::npos ? text : text.substr(end + 2);
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

TEST(XFormsProcessorSavedDataTest, TheSavedDataTakeThePlaceOfTheInstanceTheyBelongTo) {
    struct Case {
        const char *name;
        std::string models, saveAttributes, saved;
        // Instance id and a text its data must hold, for every instance of the page.
        std::vector<std::pair<const char16_t *, std::string>> expected;
    };
    const std::string order = "<xf:instance id='order'><order xmlns=''><a>1</a></order></xf:instance>";
    const std::string codes = "<xf:instance id='codes'><codes xmlns=''><code>x</code></codes></xf:instance>";
    const std::vector<Case> cases = {
        {"inline",
         "<xf:model>" + order + "</xf:model>",
         "",
         "<order><a>saved</a></order>",
         {{u"order", "<a>saved</a>"}}},
        // The page names a src the host cannot serve: it is never asked for.
        {"src",
         "<xf:model><xf:instance id='order' src='missing.xml'/></xf:model>",
         "",
         "<order><a>saved</a></order>",
         {{u"order", "<a>saved</a>"}}},
        {"second of two inline instances",
         "<xf:model>" + codes + order + "</xf:model>",
         "",
         "<order><a>saved</a></order>",
         {{u"codes", "<code>x</code>"}, {u"order", "<a>saved</a>"}}},
        {"src beside an inline instance of another name",
         "<xf:model>" + codes + "<xf:instance id='order' src='missing.xml'/></xf:model>",
         "",
         "<order><a>saved</a></order>",
         {{u"codes", "<code>x</code>"}, {u"order", "<a>saved</a>"}}},
        {"two of one name: the one the save names",
         "<xf:model><xf:instance id='first'><d xmlns=''><a>1</a></d></xf:instance>"
         "<xf:instance id='second'><d xmlns=''><a>2</a></d></xf:instance></xf:model>",
         "c:instanceName='SECOND'",
         "<d><a>saved</a></d>",
         {{u"first", "<a>1</a>"}, {u"second", "<a>saved</a>"}}},
        {"instance of a second model",
         "<xf:model id='m1'>" + codes + "</xf:model><xf:model id='m2'>" + order + "</xf:model>",
         "",
         "<order><a>saved</a></order>",
         {{u"codes", "<code>x</code>"}, {u"order", "<a>saved</a>"}}},
        {"no name matches: the first instance",
         "<xf:model>" + codes + order + "</xf:model>",
         "",
         "<other><a>saved</a></other>",
         {{u"codes", "<a>saved</a>"}, {u"order", "<a>1</a>"}}},
        {"namespaced data",
         "<xf:model><xf:instance id='order'><o:order xmlns:o='urn:o'><o:a>1</o:a></o:order>"
         "</xf:instance><xf:instance id='plain'><order xmlns=''><a>2</a></order></xf:instance></xf:model>",
         "",
         "<o:order xmlns:o='urn:o'><o:a>saved</o:a></o:order>",
         {{u"order", "saved"}, {u"plain", "<a>2</a>"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryHost host;
        host.setSavedInstance(c.saved);
        auto processor = start(host, page(c.models, c.saveAttributes));
        for (const auto &[id, text] : c.expected)
            EXPECT_TRUE(contains(data(*processor, id), text)) << data(*processor, id);
    }
}

TEST(XFormsProcessorSavedDataTest, CalculationsAndControlsStartFromTheSavedData) {
    MemoryHost host;
    host.setSavedInstance("<order><a>5</a><b>2</b><total>99</total></order>");
    auto processor =
        start(host, page("<xf:model id='m'><xf:instance id='order'><order xmlns=''><a>1</a><b>1</b>"
                         "<total/></order></xf:instance>"
                         "<xf:bind nodeset='total' calculate='../a * ../b'/></xf:model>"));
    EXPECT_TRUE(contains(data(*processor, u"order"), "<total>10</total>")) << data(*processor, u"order");
    bool shown = false;
    for (const ChangeInstruction *change : processor->getChangeList())
        shown = shown || change->getValue() == u"5";
    EXPECT_TRUE(shown) << "the input starts with the saved value";
}

TEST(XFormsProcessorSavedDataTest, AResetGivesTheSavedDataBack) {
    for (const std::string instanceElement :
         {"<xf:instance id='order'><order xmlns=''><a>1</a></order></xf:instance>",
          "<xf:instance id='order' src='order.xml'/>"}) {
        MemoryHost host;
        host.addDocument(u"http://forms.test/app/order.xml", "<order><a>1</a></order>");
        host.setSavedInstance("<order><a>saved</a></order>");
        auto processor = start(host, page("<xf:model id='m'>" + instanceElement + "</xf:model>"));
        XFE *input = processor->getXFormsDocument()->getElementByIdAttribute(u"in");
        ASSERT_NE(input, nullptr);
        processor->updateControlValue(input->getId(), u"typed");
        EXPECT_TRUE(contains(data(*processor, u"order"), "<a>typed</a>"));
        processor->getXFormsDocument()->getElementByIdAttribute(u"m")->dispatchEvent(events::RESET);
        EXPECT_TRUE(contains(data(*processor, u"order"), "<a>saved</a>")) << data(*processor, u"order");
    }
}

TEST(XFormsProcessorSavedDataTest, SavedDataTheHostCannotReadFailTheStart) {
    MemoryHost host;
    host.setSavedInstance("<order><a>cut short");
    host.addDocument(PAGE_URL, page("<xf:model><xf:instance id='order'><order xmlns=''><a>1</a></order>"
                                    "</xf:instance></xf:model>"));
    XFormsProcessor processor(PAGE_URL, &host);
    int32_t code = -1;
    try {
        processor.start();
    } catch (const XFormsException &e) {
        code = e.getCode();
    }
    EXPECT_NE(code, -1) << "a reopened form never starts silently without its data";
}

} // namespace
