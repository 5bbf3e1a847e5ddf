// The model's processing cycle over whole pages: the order form and its recalculation, number
// text, cycles, several instances, insertion, deletion, reset, binds sharing nodes, inheritance of
// readonly and relevant, and the shared node-sets.
#include "xforms/model/XFEModel.h"

#include "xforms/XFormsProcessor.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/DependencyGraph.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEBind.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <memory>

#include <xercesc/dom/DOMElement.hpp>

using namespace xforms;
using namespace xforms::testing;

namespace {

// Runs whole pages through start-up and then checks values, flags, node-sets and log lines.
// start() puts the page into the memory host, runs a new processor on it and looks up the model,
// and node() and value() then resolve paths in that model. Tests change data through setValue,
// insertNode or deleteNode, which leave computed values alone until recalculate() is called. After
// an insertion or deletion, rebuild() comes before recalculate(). Pages that must fail go through
// startFailure(), which turns the exception into its code.
class ModelTest : public ::testing::Test {
protected:
    // Declared before the processor, which keeps its address: members are destroyed in reverse
    // order, so the host outlives the processor.
    MemoryHost host{6};
    std::unique_ptr<XFormsProcessor> processor;
    // Borrowed from the processor's document. A second start() replaces the processor, so pointers
    // taken from the earlier page must not be used afterwards.
    XFEModel *model = nullptr;

    // May run several times in one test. The page has to be in the host before the processor
    // starts, and if start-up throws, model is not assigned.
    void start(const std::string &models, const std::string &modelId = "m") {
        host.addDocument(PAGE_URL, modelPage(models));
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
        processor->start();
        model = modelById(modelId);
    }
    // The code of the exception that start-up ends with, or -1.
    int32_t startFailure(const std::string &models) {
        // Only XFormsException is turned into a code; another exception type passes through and
        // fails the test. The tests expect codes 0, 1 and 4, so -1 cannot be mistaken for one of
        // them.
        try {
            start(models);
        } catch (const XFormsException &e) {
            return e.getCode();
        }
        return -1;
    }
    XFEModel *modelById(const std::string &id) {
        // The cast is unchecked, so the id must belong to a model element. Each char is widened by
        // itself, which is right for ASCII ids only.
        return static_cast<XFEModel *>(
            processor->getXFormsDocument()->getElementByIdAttribute(std::u16string(id.begin(), id.end())));
    }
    // Gives the wrapper of the first match, or null when the path selects nothing. Without m the
    // fixture's model is used. No context node is passed, so a path such as qty starts from the
    // default instance's root element.
    InstanceNode *node(const std::u16string &path, XFEModel *m = nullptr) {
        m = m ? m : model;
        std::vector<xercesc::DOMNode *> nodes;
        m->evaluateNodeset(nodes, m, path, static_cast<InstanceNode *>(nullptr));
        return nodes.empty() ? nullptr : InstanceNode::fromNode(nodes.front());
    }
    // The marker text keeps a missing node apart from an existing node with an empty value, which
    // gives an empty string.
    std::u16string value(const std::u16string &path) {
        InstanceNode *n = node(path);
        return n ? n->getValue() : u"(no node)";
    }
};

} // namespace

TEST_F(ModelTest, OrderFormComputesAndPropagatesThroughTypedCalculate) {
    start(orderFormModel());
    EXPECT_EQ(value(u"total"), u"6");
    EXPECT_EQ(value(u"grand"), u"7");
    EXPECT_FALSE(node(u"note")->isRelevant());
    EXPECT_TRUE(node(u"total")->isReadonly());
    EXPECT_TRUE(node(u"grand")->isReadonly());
    EXPECT_FALSE(node(u"qty")->isReadonly());

    // Setting the value only marks the model as needing recalculation. With qty 4 instead of 2,
    // total goes from 6 to 12 and grand, one more than total, from 7 to 13.
    node(u"qty")->setValue(u"4");
    ASSERT_TRUE(model->needsRecalculate());
    model->recalculate();
    // total has a type and a calculate: grand still follows it.
    EXPECT_EQ(value(u"total"), u"12");
    EXPECT_EQ(value(u"grand"), u"13");
    EXPECT_TRUE(node(u"note")->isRelevant());
    // Only what depends on qty was computed again: qty's text, total, grand and note's relevance.
    EXPECT_EQ(model->getDefaultInstance()->getRecalculatedNodes().size(), 4u);
    EXPECT_FALSE(model->needsRecalculate());
}

TEST_F(ModelTest, RecalculationWithoutChangesComputesNothing) {
    start(orderFormModel());
    // Start-up has already computed everything once. The list describes the latest run alone, so a
    // second run with no change in between leaves it empty.
    model->recalculate();
    EXPECT_TRUE(model->getDefaultInstance()->getRecalculatedNodes().empty());
}

TEST_F(ModelTest, CalculatedNumbersUseTheXPathNumberText) {
    // Whole results carry no decimal point, and 0.1 + 0.2 shows all the digits needed to tell it
    // from 0.3. Booleans and strings go through the same calculate path as numbers.
    struct Case {
        const char *expression;
        const char16_t *text;
    } cases[] = {
        {"1234567 * 1", u"1234567"},
        {"0.1 + 0.2", u"0.30000000000000004"},
        {"1 div 0", u"Infinity"},
        {"0 div 0", u"NaN"},
        {"-2.5 * 1", u"-2.5"},
        {"1 &lt; 2", u"true"},
        {"concat('a', '&lt;b')", u"a<b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expression);
        // The expression lands in a double-quoted attribute, so its own strings use single quotes
        // and a less-than sign is written as an entity. The XML parser undoes the entity before
        // XPath sees the expression.
        start("<xf:model id='m'><xf:instance><d xmlns=''><v/></d></xf:instance><xf:bind nodeset='v' "
              "calculate=\"" +
              std::string(c.expression) + "\"/></xf:model>");
        EXPECT_EQ(value(u"v"), c.text);
    }
}

TEST_F(ModelTest, ValuesAreStoredPlainAndEscapedOnceWhenSerialised) {
    start("<xf:model id='m'><xf:instance id='d'><d xmlns=''><v>a&amp;lt;b</v><w>x&lt;y</w></d></xf:instance>"
          "</xf:model>");
    // Parsing removes one level of escaping: the ampersand entity becomes a plain ampersand, and
    // the letters and semicolon after it stay ordinary text. A second unescape would turn the
    // value into a less-than sign between a and b.
    EXPECT_EQ(value(u"v"), u"a&lt;b");
    EXPECT_EQ(value(u"w"), u"x<y");
    EXPECT_EQ(model->evaluateString(model, u"w", nullptr), u"x<y");
    // The value is given as raw text with its special characters. Only serialize() escapes them,
    // once, and an already entity-like text such as v's gets its ampersand escaped again so that
    // it reads back unchanged.
    node(u"w")->setValue(u"1 < 2 & 3");
    std::u16string text = model->getDefaultInstance()->serialize();
    EXPECT_NE(text.find(u"<w>1 &lt; 2 &amp; 3</w>"), std::u16string::npos)
        << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(u"<v>a&amp;lt;b</v>"), std::u16string::npos);
}

TEST_F(ModelTest, CircularCalculatesRaiseComputeException) {
    // a needs b and b needs a, so neither can be computed first. c is outside the cycle but reads
    // a, which is why it must not be computed either.
    int32_t code =
        startFailure("<xf:model id='m'><xf:instance><d xmlns=''><a/><b/><c>old</c></d></xf:instance>"
                     "<xf:bind nodeset='a' calculate='../b + 1'/><xf:bind nodeset='b' calculate='../a + 1'/>"
                     "<xf:bind nodeset='c' calculate='../a'/></xf:model>");
    EXPECT_EQ(code, 4);
    EXPECT_TRUE(host.hasLog(u"evaluate() found a fatal circular dependency", 0));
    EXPECT_TRUE(host.hasLog(u"xforms-compute-exception"));
    // Nothing depending on the cycle was computed.
    EXPECT_FALSE(host.hasLog(u"Updated instance node value to"));
}

TEST_F(ModelTest, AFunctionThatRefusesItsArgumentFailsTheEvaluation) {
    start("<xf:model id='m'><xf:instance><d xmlns=''><f>3dod0</f></d></xf:instance></xf:model>");
    // The same refusal is tried with a literal, with a node's value and inside a predicate, where
    // the failure must not just count as a node that does not match.
    for (const char16_t *expression :
         {u"boolean-from-string('3dod0')", u"boolean-from-string(f)", u"f[boolean-from-string(.)]"}) {
        try {
            auto r = model->evaluateXPath(model, expression, nullptr);
            // Reached only when no exception came. ADD_FAILURE records it without leaving the
            // test, so the remaining expressions are still tried.
            ADD_FAILURE() << "a result of type " << r->getType();
        } catch (const XFormsException &e) {
            EXPECT_EQ(e.getCode(), 4);
        }
    }
    // The model heard of it: the processor's listener on it caught xforms-compute-exception.
    EXPECT_TRUE(host.hasLog(u"XForms Processor event listener caught a fatal error", 0));
    // An earlier failed evaluation does not block the model, and the function accepts its word in
    // capitals.
    EXPECT_TRUE(model->evaluateXPath(model, u"boolean-from-string('TRUE')", nullptr)->getBoolean());
}

TEST_F(ModelTest, ActionsReachingAModelNotYetConstructedAreSkipped) {
    // Model a constructs first (ids in order); its handlers reach m2 before m2 has loaded its data.
    for (const std::string &action :
         {std::string("<xf:setvalue model='m2' ref='/b/v[1]'>x</xf:setvalue>"),
          std::string("<xf:setvalue model='m2' ref='v' value='1 + 1'/>"),
          std::string("<xf:insert model='m2' nodeset='v' at='1' position='after'/>"),
          std::string("<xf:delete model='m2' nodeset='v' at='1'/>"),
          std::string("<xf:action><xf:setvalue model='m2' ref='v'>y</xf:setvalue>"
                      "<xf:insert model='m2' nodeset='v' at='count(v)' position='after'/></xf:action>")}) {
        SCOPED_TRACE(action);
        std::string handler = action;
        handler.insert(handler.find(' '), " ev:event='xforms-recalculate'");
        // -1 means that start-up ran to its end: an action on a model without data is dropped with
        // a log line and does not become a fatal error.
        ASSERT_EQ(startFailure("<xf:model id='a'><xf:instance><a xmlns=''/></xf:instance>" + handler +
                               "</xf:model><xf:model id='m2'><xf:instance><b xmlns=''><v/></b></xf:instance>"
                               "</xf:model>"),
                  -1);
        EXPECT_TRUE(host.hasLog(u"XPath evaluated before the document holds any data - no result", 1));
        // start() looked for the id m, which these pages do not have, so the model under test is
        // fetched here.
        model = modelById("m2");
        // An empty string, not the missing-node marker, shows both that v was not deleted and that
        // no setvalue wrote to it.
        EXPECT_EQ(value(u"v"), u"");
    }
}

TEST_F(ModelTest, TwoInstancesShareAWrappedMasterDocument) {
    start("<xf:model id='m'><xf:instance id='zeta'><z xmlns=''><x>1</x></z></xf:instance>"
          "<xf:instance id='alpha'><a xmlns=''><x>2</x></a></xf:instance>"
          "<xf:bind nodeset='x' calculate=\"instance('alpha')/x * 10\"/></xf:model>");
    // With several instances, one master document holds them all: a wrapper root with one element
    // for each instance, and the instance's data below that.
    xercesc::DOMElement *root = model->getMasterRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::u16string(root->getTagName()), u"_tarvXC:wrapper");
    EXPECT_EQ(std::u16string(root->getNamespaceURI()), TEMPVAR_NAMESPACE);
    std::vector<std::u16string> ids;
    for (xercesc::DOMNode *n = root->getFirstChild(); n; n = n->getNextSibling()) {
        // The unchecked cast relies on the wrapper having element children only, with no text
        // between them.
        auto *e = static_cast<xercesc::DOMElement *>(n);
        EXPECT_EQ(std::u16string(e->getTagName()), u"_tarvXC:instance");
        ids.push_back(e->getAttribute(u"id"));
    }
    // Instances load in the order of their ids; the default is the first in the page.
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"alpha", u"zeta"}));
    // Load order and default differ here: alpha loads first by id, yet zeta stands first in the
    // page. The bind's plain x therefore means zeta's x, which becomes 2 * 10 = 20, while alpha's
    // stays 2.
    EXPECT_EQ(model->getDefaultInstance(), model->getInstance(u"zeta"));
    EXPECT_EQ(model->evaluateString(model, u"instance('alpha')/x", nullptr), u"2");
    EXPECT_EQ(model->evaluateString(model, u"instance('zeta')/x", nullptr), u"20");
}

TEST_F(ModelTest, TwoInstancesWithoutIdFailInitialisation) {
    // A single instance may lack an id, as other pages here show, but two such instances stop
    // start-up with code 0.
    EXPECT_EQ(startFailure("<xf:model id='m'><xf:instance><a xmlns=''/></xf:instance>"
                           "<xf:instance><b xmlns=''/></xf:instance></xf:model>"),
              0);
    EXPECT_TRUE(host.hasLog(u"Warning, multiple instances declared without ID's", 0));
}

TEST_F(ModelTest, ModelWithoutInstanceGetsAnEmptyImplicitOne) {
    start("<xf:model id='m'/>");
    XFEInstance *implicit = model->getInstance(u"instanceData");
    ASSERT_NE(implicit, nullptr);
    EXPECT_EQ(std::u16string(implicit->getDocument()->getTagName()), u"instanceData");
    EXPECT_TRUE(implicit->isCreatedEmpty());
    std::vector<xercesc::DOMNode *> out;
    // The empty implicit instance has no firstName yet. Binding to it creates the element under
    // the instance's root, together with its wrapper.
    model->evaluateSingleNodeBinding(out, model, u"firstName", nullptr);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(InstanceNode::fromNode(out[0]), nullptr);
    EXPECT_EQ(out[0]->getParentNode(), implicit->getDocument());
    // A path with a step in it names no single element that could be created, so the binding
    // throws instead of adding nodes.
    EXPECT_THROW(model->evaluateSingleNodeBinding(out, model, u"a/b", nullptr), XFormsException);
    EXPECT_TRUE(host.hasLog(u"Requested default instance element a/b is not a valid QName", 0));
}

TEST_F(ModelTest, InstanceFromSrcLoadsThroughTheHostAndResetUsesTheResetCopy) {
    // Has to be added before start(), because the instance loads during start-up. The relative src
    // is resolved against the page's address, and the inline content gives way to the loaded
    // document.
    host.addDocument(u"http://forms.test/app/data.xml", "<d><v>loaded</v></d>");
    start("<xf:model id='m'><xf:instance id='d' src='data.xml'><ignored xmlns=''/></xf:instance></xf:model>");
    EXPECT_EQ(value(u"v"), u"loaded");
    node(u"v")->setValue(u"changed");
    model->dispatchReset();
    EXPECT_EQ(value(u"v"), u"loaded");
}

TEST_F(ModelTest, UnloadableSrcIsALinkException) {
    // Code 1 sets a failed load apart from the binding and set-up failures, which give 0.
    EXPECT_EQ(startFailure("<xf:model id='m'><xf:instance id='d' src='missing.xml'/></xf:model>"), 1);
    EXPECT_TRUE(host.hasLog(u"Could not parse XML from URL missing.xml", 0));
}

TEST_F(ModelTest, InsertionClonesTheLastItemWithNewWrappersAndCopiedProperties) {
    start(itemsModel(2));
    XFEInstance *instance = model->getDefaultInstance();
    xercesc::DOMNode *root = instance->getDocument();
    // Evaluating registers the node-set with the model. findNodeset() only looks up what is
    // registered, so this call has to come first.
    model->getEvaluatedNodeset(model, u"item", root);
    ManagedNodeset *items = model->findNodeset(u"item", root);
    ASSERT_NE(items, nullptr);
    // The highest number in use before the insertion; numbers above it prove that the copy got
    // wrappers of its own and did not take over those of the source item.
    uint32_t highest = 0;
    for (InstanceNode *n : instance->getAllNodes())
        highest = std::max(highest, n->getSerialNumber());
    size_t before = instance->getAllNodes().size();

    // Positions count from 1 and true means after, so the copy becomes the second of three items.
    model->insertNode(items, 1, true);
    // rebuild() takes the new nodes into the dependencies before recalculate() computes them. The
    // amounts are then 2, 4 and 4, which gives the total of 10.
    model->rebuild();
    model->recalculate();

    std::vector<xercesc::DOMNode *> all;
    model->evaluateNodeset(all, model, u"item", static_cast<InstanceNode *>(nullptr));
    ASSERT_EQ(all.size(), 3u);
    // After the first item: a copy of the last one (q 2).
    xercesc::DOMNode *copy = all[1];
    InstanceNode *amount = node(u"item[2]/amount");
    ASSERT_NE(amount, nullptr);
    EXPECT_GT(amount->getSerialNumber(), highest);
    EXPECT_GT(InstanceNode::fromNode(copy)->getSerialNumber(), highest);
    ASSERT_NE(amount->getModelItemProperty(PROPERTY_CALCULATE), nullptr);
    EXPECT_EQ(amount->getModelItemProperty(PROPERTY_CALCULATE)->getExpression(), u"../q * ../p");
    EXPECT_TRUE(amount->isReadonly());
    // One item brings four wrappers: the item itself and its q, p and amount.
    EXPECT_EQ(instance->getAllNodes().size(), before + 4);
    EXPECT_EQ(amount->getValue(), u"4");
    EXPECT_EQ(value(u"total"), u"10");
    EXPECT_TRUE(host.hasLog(u"reportNewInstanceNode called for clone operation", 3));
}

TEST_F(ModelTest, DeletionMovesTheWrappersToTheRemovedListAndDropsNodesetsInside) {
    start(itemsModel(3));
    XFEInstance *instance = model->getDefaultInstance();
    xercesc::DOMNode *root = instance->getDocument();
    // A copy of the list, so the second item's pointer is still at hand for the lookup after the
    // deletion.
    std::vector<xercesc::DOMNode *> items = model->getEvaluatedNodeset(model, u"item", root);
    ASSERT_EQ(items.size(), 3u);
    // A node-set evaluated from inside the item that goes.
    model->getEvaluatedNodeset(model, u"q", items[1]);
    ASSERT_NE(model->findNodeset(u"q", items[1]), nullptr);
    size_t before = instance->getAllNodes().size();

    // Position 2 is the second item, since counting starts at 1. Its amount of 4 leaves the total,
    // and 2 + 6 = 8 remains.
    model->deleteNode(model->findNodeset(u"item", root), 2);
    // Deleted wrappers are not freed at once. They wait in this list with their node pointer
    // cleared until compact() empties it.
    EXPECT_EQ(instance->getRemovedNodes().size(), 4u);
    for (const auto &removed : instance->getRemovedNodes())
        EXPECT_EQ(removed->getNode(), nullptr);
    EXPECT_EQ(instance->getAllNodes().size(), before - 4);
    EXPECT_EQ(model->findNodeset(u"q", items[1]), nullptr);

    model->rebuild();
    model->recalculate();
    EXPECT_EQ(value(u"total"), u"8");
    model->compact();
    EXPECT_TRUE(instance->getRemovedNodes().empty());
}

// The wrappers and their records are in their instance's arena: the records one bind gave share the
// instance's one copy of its text, a copied node's records too, and the blocks of wrappers that
// went serve the next ones, so that inserts, deletes and resets do not make the arena grow.
TEST_F(ModelTest, WrappersShareTheirBindsTextAndReuseTheBlocksOfThoseThatWent) {
    start(itemsModel(3));
    XFEInstance *instance = model->getDefaultInstance();
    // The checks below compare addresses, not characters: an equal text stored a second time would
    // fail them.
    const std::u16string *shared = instance->sharedText(u"../q * ../p");
    // Gives null when the node or its calculate is missing, so the comparison with the shared text
    // fails without a null being dereferenced.
    auto calculateText = [&](const std::u16string &path) {
        InstanceNode *n = node(path);
        return n && n->getModelItemProperty(PROPERTY_CALCULATE)
                   ? &n->getModelItemProperty(PROPERTY_CALCULATE)->getExpression()
                   : nullptr;
    };
    EXPECT_EQ(calculateText(u"item[1]/amount"), shared);
    EXPECT_EQ(calculateText(u"item[3]/amount"), shared);
    // One balanced round: a copy of the third item, with amount 6, raises the total from 12 to 18,
    // and deleting it as item 4 brings 12 back.
    auto insertAndDelete = [&] {
        // A reset loads the data into a new document.
        xercesc::DOMNode *root = instance->getDocument();
        model->getEvaluatedNodeset(model, u"item", root);
        model->insertNode(model->findNodeset(u"item", root), 3, true);
        model->rebuild();
        model->recalculate();
        EXPECT_EQ(calculateText(u"item[4]/amount"), shared);
        EXPECT_EQ(value(u"total"), u"18");
        model->getEvaluatedNodeset(model, u"item", root);
        model->deleteNode(model->findNodeset(u"item", root), 4);
        // Clears the removed list in every round, so that the blocks of the deleted wrappers can
        // serve the next insertion.
        model->compact();
        model->rebuild();
        model->recalculate();
        EXPECT_EQ(value(u"total"), u"12");
    };
    // A first round and reset bring the arena to its working size before it is measured. Measured
    // earlier, ordinary first growth would look like a leak.
    insertAndDelete();
    model->dispatchReset();
    const size_t reserved = instance->wrapperArena().reservedBytes();
    EXPECT_GT(reserved, 0u);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        insertAndDelete();
        model->dispatchReset();
        EXPECT_EQ(calculateText(u"item[2]/amount"), shared);
        EXPECT_EQ(value(u"total"), u"12");
    }
    // Twenty more rounds with resets must fit into the blocks already reserved; a single block
    // lost per round would show up as growth in the end.
    EXPECT_EQ(instance->wrapperArena().reservedBytes(), reserved);
}

TEST_F(ModelTest, ResetRestoresTheInlineData) {
    start(orderFormModel());
    node(u"qty")->setValue(u"9");
    model->recalculate();
    ASSERT_EQ(value(u"total"), u"27");
    // A reset also computes the binds again without a call to recalculate(): qty is back at 2 and
    // total at 6, not just the stored data.
    model->dispatchReset();
    EXPECT_EQ(value(u"qty"), u"2");
    EXPECT_EQ(value(u"total"), u"6");
    EXPECT_TRUE(node(u"total")->isReadonly());
    // The restored nodes must still be linked to their calculates: 5 gives a total of 15 and a
    // grand of 16.
    node(u"qty")->setValue(u"5");
    model->recalculate();
    EXPECT_EQ(value(u"grand"), u"16");
}

TEST_F(ModelTest, BindsOnTheSameNodesetWithDifferentPropertiesBothApply) {
    // Both binds select the same node but set different properties, so they add up. The same
    // property given twice is an error, which the next test covers.
    start(orderFormModel(
        "<xf:bind nodeset='qty' required='true()'/><xf:bind id='b2' nodeset='qty' readonly='true()'/>"));
    EXPECT_TRUE(node(u"qty")->isRequired());
    EXPECT_TRUE(node(u"qty")->isReadonly());
    // The second bind is reachable by its id although the first one created the node-set.
    EXPECT_NE(model->findNodesetByBind(u"b2"), nullptr);
}

TEST_F(ModelTest, TwoBindsGivingOneNodeTheSamePropertyRaiseBindException) {
    // The second readonly is refused whatever its value; it neither overrides the first nor merges
    // with it.
    EXPECT_EQ(startFailure(orderFormModel("<xf:bind nodeset='qty' readonly='true()'/>"
                                          "<xf:bind nodeset='qty' readonly='false()'/>")),
              0);
    EXPECT_TRUE(host.hasLog(
        u"Failed to add model item property 2 = false() to instance data qty (xforms-binding-exception)", 0));
    EXPECT_TRUE(host.hasLog(u"xforms-bind-exception"));
}

TEST_F(ModelTest, AncestorReadonlyAndNonRelevanceWinOverTheNodesOwn) {
    // readonly passes down from g to its children and to its attribute, even to w and flag, which
    // no bind names. v's own false cannot lift it.
    start(
        "<xf:model id='m'><xf:instance><d xmlns=''><g flag='x'><v>1</v><w/></g><h><u/></h></d></xf:instance>"
        "<xf:bind nodeset='g/v' readonly='false()' relevant='true()'/>"
        "<xf:bind nodeset='g' readonly='true()' relevant='../h/u = 1'/>"
        "<xf:bind nodeset='h' relevant='@missing'/></xf:model>");
    // g's results are computed after v's own, and still decide.
    EXPECT_TRUE(node(u"g/v")->isReadonly());
    EXPECT_TRUE(node(u"g/w")->isReadonly());
    EXPECT_TRUE(node(u"g/@flag")->isReadonly());
    // u is empty, so ../h/u = 1 is false and g is not relevant. v's own true() does not help while
    // its parent is out.
    EXPECT_FALSE(node(u"g/v")->isRelevant());
    // A node-set result counts as its boolean value: empty is false.
    EXPECT_FALSE(node(u"h")->isRelevant());
    EXPECT_FALSE(node(u"h/u")->isRelevant());

    // u stays non-relevant because h has no missing attribute, but its value still counts in g's
    // expression. Once g is relevant, v's own result shows through.
    node(u"h/u")->setValue(u"1");
    model->recalculate();
    EXPECT_TRUE(node(u"g")->isRelevant());
    EXPECT_TRUE(node(u"g/v")->isRelevant());
    EXPECT_FALSE(node(u"h/u")->isRelevant());
}

TEST_F(ModelTest, RequiredAndConstraintReportInvalidNodes) {
    start("<xf:model id='m'><xf:instance><d xmlns=''><a/><b>5</b></d></xf:instance>"
          "<xf:bind nodeset='a' required='true()'/><xf:bind nodeset='b' constraint='. &lt; 3'/></xf:model>");
    // a is required but empty, and b holds 5 where the constraint wants less than 3, so both are
    // listed.
    EXPECT_EQ(model->getInvalidNodes().size(), 2u);
    EXPECT_FALSE(node(u"b")->isValid());
    // Null is the answer while invalid nodes remain. After both values are mended and
    // recalculated, the same call gives a result.
    EXPECT_EQ(model->validateForSubmission(nullptr), nullptr);
    node(u"a")->setValue(u"x");
    node(u"b")->setValue(u"1");
    model->recalculate();
    EXPECT_NE(model->validateForSubmission(nullptr), nullptr);
    EXPECT_TRUE(node(u"b")->isValid());
}

TEST_F(ModelTest, UnknownBindIdIsABindingException) {
    start(orderFormModel());
    // An unknown id throws instead of giving an empty list, so a misspelt bind cannot pass for one
    // that selects nothing.
    EXPECT_THROW(model->getNodesetByBind(model, u"nope"), XFormsException);
}

TEST_F(ModelTest, ReevaluationNotifiesOnlyWhenTheNodesetChanges) {
    start(itemsModel(3));
    xercesc::DOMNode *root = model->getDefaultInstance()->getDocument();
    // The pointer is used again after the insertion: the bind object stays the same and only its
    // node list grows.
    auto *bind = model->getBinds().front();
    ASSERT_EQ(bind->getEvaluatedNodes().size(), 3u);
    model->reevaluateNodesets();
    EXPECT_EQ(bind->getEvaluatedNodes().size(), 3u);
    // Looks the node-set up and, if it is not registered yet, evaluates it first and looks again.
    // insertNode() needs the registered node-set, not just a list of nodes.
    model->insertNode(model->findNodeset(u"item", root) ? model->findNodeset(u"item", root)
                                                        : (model->getEvaluatedNodeset(model, u"item", root),
                                                           model->findNodeset(u"item", root)),
                      3, true);
    model->rebuild();
    // The bind was told of its new node and bound again.
    EXPECT_EQ(bind->getEvaluatedNodes().size(), 4u);
}

TEST_F(ModelTest, RecalculationFollowsValuesThroughPredicateNodesets) {
    start(itemsModel(3, false));
    xercesc::DOMNode *root = model->getDefaultInstance()->getDocument();
    // q is 1, 2, 3.
    ASSERT_EQ(model->getEvaluatedNodeset(model, u"item[q > 2]", root).size(), 1u);
    node(u"item[1]/q")->setValue(u"5");
    // No rebuild() is needed for a value change: recalculation refreshes the registered node-set
    // whose predicate reads q and also computes the amount, 5 * 2 = 10.
    model->recalculate();
    EXPECT_EQ(model->findNodeset(u"item[q > 2]", root)->getNodes().size(), 2u);
    EXPECT_EQ(value(u"item[1]/amount"), u"10");
}
