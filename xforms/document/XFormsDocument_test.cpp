// The document's object model of a page: attribute rule, bindable parents, lookups by type and id,
// the factory's treatment of repeats and foreign elements, registries, trace copies and prefixes.
#include "xforms/document/XFormsDocument.h"

#include "xforms/XFormsProcessor.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/controls/XFEStandIn.h"
#include "xforms/document/XFEInstanceBindable.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNodeList.hpp>

using namespace xforms;
using namespace xforms::testing;

namespace {

// One processor over a page with the given body; elements are found by their `id` attribute.
class XFormsDocumentTest : public ::testing::Test {
protected:
    // Builds the whole chain for a test: a host holding one page, a processor over it, and the
    // processor's document. Tests call it first, since doc is null before.
    void open(const std::string &body, int32_t level = 8) {
        host = std::make_unique<MemoryHost>(level);
        host->addDocument(PAGE_URL, pageWithBody(body));
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, host.get());
        doc = processor->getXFormsDocument();
    }
    // Null when no registered element has that id.
    XFE *byId(const char16_t *id) { return doc->getElementByIdAttribute(id); }
    // Also null when the element exists but is not instance bindable, as the cast fails then.
    XFEInstanceBindable *bindable(const char16_t *id) {
        return dynamic_cast<XFEInstanceBindable *>(byId(id));
    }
    // Matches the tag as written, prefix included (v:group), and takes the match at index in
    // document order; past the last one, item gives null.
    xercesc::DOMElement *element(const char16_t *tag, int index = 0) {
        return static_cast<xercesc::DOMElement *>(
            processor->getDocument()->getElementsByTagName(tag)->item(static_cast<XMLSize_t>(index)));
    }

    // Declared before processor and so destroyed after it; the processor is given the raw pointer
    // to this host.
    std::unique_ptr<MemoryHost> host;
    std::unique_ptr<XFormsProcessor> processor;
    XFormsDocument *doc = nullptr;
};

// A repeat item that was removed: descendant lookups must not enter it.
struct RemovedItem : XFEStandIn {
    RemovedItem(XFormsDocument *d, xercesc::DOMElement *e)
        : XFEStandIn(d, e->getOwnerDocument(), e, nullptr, TYPE_REPEAT_CHILD) {
        // The cast to XFE comes before the conversion to void *, so that the stored address is
        // that of the XFE part, which a reader casting back to XFE needs.
        e->setUserData(XFORMS_USER_DATA_KEY, static_cast<XFE *>(this), nullptr);
    }
    bool isRepeatCopy() const override { return true; }
};

} // namespace

TEST_F(XFormsDocumentTest, AttributeRuleXFormsNamespaceFirstEmptyCountsAsAbsent) {
    // Element a has both attributes filled, b has an empty qualified one, and c has only empty
    // plain ones, so the expected refs are qualified, plain and the empty string.
    open("<xf:input id='a' xf:ref='qualified' ref='plain'/><xf:input id='b' xf:ref='' ref='plain'/>"
         "<xf:input id='c' ref='' model=''/>");
    EXPECT_EQ(dynamic_cast<AttrCollectionSingleNodeBind *>(byId(u"a"))->getRef(), u"qualified");
    EXPECT_EQ(dynamic_cast<AttrCollectionSingleNodeBind *>(byId(u"b"))->getRef(), u"plain");
    EXPECT_EQ(dynamic_cast<AttrCollectionSingleNodeBind *>(byId(u"c"))->getRef(), u"");
    // An empty model attribute is no reference: the element gets the default model.
    EXPECT_EQ(bindable(u"c")->getModel(), byId(u"m"));
}

TEST_F(XFormsDocumentTest, ControlInsideHtmlWrapperRegistersWithItsGroup) {
    // The input sits one div below the group, the output directly in it; both must end up with the
    // same bindable parent.
    open("<xf:group id='g'><div><xf:input id='i' ref='a'/></div><xf:output id='o' ref='a'/></xf:group>");
    XFEInstanceBindable *group = bindable(u"g");
    EXPECT_EQ(bindable(u"i")->getBindableParent(), group);
    EXPECT_EQ(bindable(u"o")->getBindableParent(), group);
    const auto &children = group->getBindableChildren();
    // Exactly one, so that a double registration fails as well as a missing one.
    EXPECT_EQ(std::count(children.begin(), children.end(), bindable(u"i")), 1);
    EXPECT_EQ(std::count(children.begin(), children.end(), bindable(u"o")), 1);
    // Children of the group's own element are only the output; descendants include the input.
    EXPECT_EQ(group->getChildrenOfType(CATEGORY_INSTANCE_BINDABLE), std::vector<XFE *>{byId(u"o")});
    // Document order: the nested input comes before the output.
    EXPECT_EQ(group->getDescendantsOfType(CATEGORY_BODY), (std::vector<XFE *>{byId(u"i"), byId(u"o")}));
    EXPECT_EQ(group->getDescendantsOfType(TYPE_INPUT), std::vector<XFE *>{byId(u"i")});
    // The group's children take the group's model.
    EXPECT_EQ(bindable(u"i")->getModel(), byId(u"m"));
}

TEST_F(XFormsDocumentTest, DescendantsOfRemovedRepeatItemsAreNotVisited) {
    open("<xf:group id='g'><div id='item'><xf:output id='o' ref='a'/></div></xf:group>");
    // The count before the div is marked; without it, the empty result below could have another
    // cause.
    EXPECT_EQ(byId(u"g")->getDescendantsOfType(TYPE_OUTPUT).size(), 1u);
    xercesc::DOMElement *item = element(u"div");
    // Lives on the stack, so the lookup that should meet it has to run within this scope.
    RemovedItem removed(doc, item);
    EXPECT_TRUE(byId(u"g")->getDescendantsOfType(TYPE_OUTPUT).empty());
}

TEST_F(XFormsDocumentTest, FromNodeMatchesCategoriesAndTypes) {
    open("<xf:input id='i' ref='a'/>");
    xercesc::DOMElement *input = byId(u"i")->getElement();
    // Each code is tried against the same input: its own type and the categories that contain it
    // find the object, the others give null.
    struct {
        int32_t code;
        bool found;
    } cases[] = {{TYPE_INPUT, true},        {CATEGORY_INSTANCE_BINDABLE, true},
                 {CATEGORY_BODY, true},     {CATEGORY_UI_AND_ACTIONS, true},
                 {CATEGORY_ACTIONS, false}, {CATEGORY_MODEL_SECTION, false},
                 {TYPE_OUTPUT, false}};
    for (const auto &c : cases)
        EXPECT_EQ(XFE::fromNode(input, c.code) != nullptr, c.found) << c.code;
    XFE *model = byId(u"m");
    EXPECT_EQ(XFE::fromNode(model->getElement(), CATEGORY_MODEL_SECTION), model);
    EXPECT_EQ(XFE::fromNode(input->getParentNode(), CATEGORY_BODY), nullptr);
}

TEST_F(XFormsDocumentTest, RepeatsBuildTheirItemsThemselves) {
    // Two real repeats (tr by attribute, xf:repeat by name), each with a control inside, one
    // trigger that demands understanding, and a select carrying the repeat attribute.
    open("<table><tr id='row' xf:repeat-nodeset='a'><td><xf:input id='cell' ref='.'/></td></tr></table>"
         "<xf:repeat id='r' nodeset='a'><xf:output id='inner' ref='.'/>"
         "<xf:trigger id='must' xf:mustUnderstand='true'/></xf:repeat>"
         "<select id='sel' xf:repeat-nodeset='a'/>");
    // The HTML row is a repeat because of its XForms attribute; an HTML select with the same
    // attribute is classified by its name first.
    XFE *row = nullptr;
    // Finds the row by its tag among the repeats; the u16string on the right makes this a
    // comparison of text, not of pointers.
    for (XFE *e : doc->getElementsByType(TYPE_REPEAT))
        if (e->getElement()->getLocalName() == std::u16string(u"tr"))
            row = e;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(byId(u"r")->getType(), TYPE_REPEAT);
    // The tr and the xf:repeat; the select would make it three if its attribute decided.
    EXPECT_EQ(doc->getElementsByType(TYPE_REPEAT).size(), 2u);
    EXPECT_EQ(byId(u"sel")->getType(), TYPE_SELECT);
    // The walk's filter rejects both controls, since a repeat is among their ancestors.
    EXPECT_EQ(byId(u"cell"), nullptr);
    EXPECT_EQ(byId(u"inner"), nullptr);
    // Elements that demand understanding are built even inside a repeat.
    ASSERT_NE(byId(u"must"), nullptr);
    EXPECT_EQ(byId(u"must")->getType(), TYPE_TRIGGER);
}

TEST_F(XFormsDocumentTest, AnnotationNamespaceElementsAreBuiltOnlyWhenOfferedDirectly) {
    open("<v:group xmlns:v='urn:tarvex:hlbw-internal:xfp.1.0' id='ann'/>");
    xercesc::DOMElement *ann = element(u"v:group");
    ASSERT_NE(ann, nullptr);
    // The page walk passes over this element, as its namespace is not the XForms one and it
    // carries no XForms attribute.
    EXPECT_EQ(XFE::fromNode(ann, TYPE_GROUP), nullptr);
    XFE *built = doc->createElementObject(ann);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->getType(), TYPE_GROUP);
    doc->registerElement(built, true);
    EXPECT_EQ(doc->getElementById(built->getId()), built);
}

TEST_F(XFormsDocumentTest, RegistriesKeepFirstIdAttributeAndRegistrationOrder) {
    // Two inputs share the id dup and differ in ref, a and b, so the ref tells which of them a
    // lookup gave.
    open("<xf:input id='dup' ref='a'/><xf:output id='o' ref='a'/><xf:input id='dup' ref='b'/>");
    auto inputs = doc->getElementsByType(TYPE_INPUT);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(dynamic_cast<AttrCollectionSingleNodeBind *>(inputs[0])->getRef(), u"a");
    EXPECT_EQ(byId(u"dup"), inputs[0]);

    // Removal from the numeric table alone, then from everything: logged, and gone everywhere.
    XFE *first = inputs[0];
    int32_t firstId = first->getId();
    auto *model = static_cast<XFEModel *>(byId(u"m"));
    ASSERT_EQ(std::count(model->getBoundElements().begin(), model->getBoundElements().end(), first), 1);
    // Takes out only the numeric entry, so that the full removal below finds it gone and writes
    // the log message.
    doc->unregisterId(first);
    EXPECT_EQ(doc->getElementById(firstId), nullptr);
    doc->unregisterFromModel(first);
    EXPECT_TRUE(host->hasLog(u"Attempting to remove object with serial number " + toWide(firstId) +
                                 u" but object not found in map",
                             0));
    // From here on first is only compared as an address, not followed.
    EXPECT_EQ(std::count(model->getBoundElements().begin(), model->getBoundElements().end(), first), 0);
    EXPECT_EQ(doc->getElementsByType(TYPE_INPUT).size(), 1u);
    // With the first holder gone, the id falls to the second input.
    EXPECT_EQ(dynamic_cast<AttrCollectionSingleNodeBind *>(byId(u"dup"))->getRef(), u"b");
}

TEST_F(XFormsDocumentTest, RemoveNodeRecordSetsPendingRemovals) {
    open("");
    EXPECT_FALSE(doc->hasPendingRemovals());
    // A value change leaves the mark alone; the node removal further down sets it.
    doc->addChange(new ChangeInstruction(ChangeInstruction::SET_VALUE, 1, u"x"));
    EXPECT_FALSE(doc->hasPendingRemovals());
    doc->addChange(new ChangeInstruction(ChangeInstruction::REMOVENODE, 1, 0, false));
    EXPECT_TRUE(doc->hasPendingRemovals());
    doc->clearChangeList();
    EXPECT_TRUE(doc->getChangeList().empty());
    doc->clearPendingRemovals();
    EXPECT_FALSE(doc->hasPendingRemovals());
}

TEST_F(XFormsDocumentTest, TraceCopyLeavesOutGeneratedItemsAndKeepsRolledUpContent) {
    // The wrappers are in a namespace of their own, which does not matter to the save filter, as
    // it goes by local name alone.
    open("<div><repeatChildGroup xmlns='urn:generated'><p>generated</p></repeatChildGroup>"
         "<rolledUp xmlns='urn:generated'><p>kept</p></rolledUp></div>",
         8);
    // First the unfiltered save after initialisation, then the filtered copy of the preprocessed page.
    ASSERT_EQ(host->savedTexts().size(), 2u);
    const std::u16string &plain = host->savedTexts()[0];
    const std::u16string &filtered = host->savedTexts()[1];
    // The closing tag is part of the search text because the word generated also stands in the
    // namespace URI.
    EXPECT_NE(plain.find(u"generated</p>"), std::u16string::npos);
    EXPECT_NE(plain.find(u"rolledUp"), std::u16string::npos);
    EXPECT_EQ(filtered.find(u"generated</p>"), std::u16string::npos);
    EXPECT_EQ(filtered.find(u"rolledUp"), std::u16string::npos);
    EXPECT_NE(filtered.find(u"kept"), std::u16string::npos);
    EXPECT_NE(filtered.find(u"velto-id"), std::u16string::npos);
    EXPECT_TRUE(host->hasLog(u"Saved preprocessed XML document to file ", 2));
}

TEST_F(XFormsDocumentTest, ResolvesPrefixesInScopeOfTheContextElement) {
    open("<div xmlns:inner='urn:inner'><xf:output id='o' ref='a'/></div>");
    // Turns a null result into (none), so that an undeclared prefix can be compared as text.
    auto resolve = [&](const char16_t *prefix) -> std::u16string {
        const xalanc::XalanDOMString *uri = doc->getNamespaceForPrefix(xalanc::XalanDOMString(prefix));
        return uri ? std::u16string(uri->c_str()) : u"(none)";
    };
    EXPECT_EQ(resolve(u"xf"), XFORMS_NAMESPACE);
    // The prefix is declared only on the div, so it is unknown until an element inside becomes the
    // context.
    EXPECT_EQ(resolve(u"inner"), u"(none)");
    doc->setPrefixContext(byId(u"o"));
    EXPECT_EQ(resolve(u"inner"), u"urn:inner");
    EXPECT_EQ(resolve(u"ev"), XML_EVENTS_NAMESPACE);
    EXPECT_EQ(resolve(u"nope"), u"(none)");
    doc->setPrefixContext(nullptr);
    EXPECT_EQ(std::u16string(doc->getURI().c_str()), u"http://www.w3.org/1999/xhtml");
    ASSERT_NE(doc->getXFormsPrefix(), nullptr);
    EXPECT_EQ(std::u16string(doc->getXFormsPrefix()), u"xf");
}

// Here XForms is the default namespace and XHTML has the prefix, so the model and instance
// elements stand without one.
TEST(XFormsDocumentPrefixTest, DefaultXFormsNamespaceHasNoPrefix) {
    MemoryHost host;
    host.addDocument(PAGE_URL,
                     "<html xmlns:h='http://www.w3.org/1999/xhtml' xmlns='http://www.w3.org/2002/xforms'>"
                     "<model><instance><a xmlns=''/></instance></model></html>");
    XFormsProcessor p(PAGE_URL, &host);
    // Null, not an empty string, says that there is no prefix.
    EXPECT_EQ(p.getXFormsDocument()->getXFormsPrefix(), nullptr);
    EXPECT_EQ(p.getXFormsDocument()->getModelCount(), 1);
}

// The page walk skips the foreign wrap without rejecting it, and so still reaches the model below.
TEST(XFormsDocumentModelTest, ModelInsideForeignWrapperCounts) {
    MemoryHost host;
    host.addDocument(PAGE_URL, pageHead() +
                                   "<head><wrap xmlns='urn:other'><xf:model id='m'><xf:instance><a xmlns=''/>"
                                   "</xf:instance></xf:model></wrap></head><body/></html>");
    XFormsProcessor p(PAGE_URL, &host);
    EXPECT_EQ(p.getXFormsDocument()->getModelCount(), 1);
    EXPECT_EQ(p.getXFormsDocument()->getDefaultModel(), p.getXFormsDocument()->getElementByIdAttribute(u"m"));
}
