// Schema loading (by URL through the host, inline), schema validation of instances, xsi:type checks
// and node-set type checks.
#include "xforms/validation/InstanceValidator.h"

#include "xforms/XFormsProcessor.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/host/SecureParser.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/EventRecorder.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>

using namespace xercesc;

namespace xforms {
namespace {

// The text begins directly with its root element, without an XML declaration, so tests can embed
// it in a page. The opening bracket and tag name take 11 characters, the offset at which tests
// splice in an id attribute. Child elements are qualified, so instances need them in urn:order,
// while the code attribute has no namespace. A code is exactly three capital letters: ABC passes,
// abcd does not.
const std::string ORDER_SCHEMA = R"(<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema"
    xmlns:o="urn:order" targetNamespace="urn:order" elementFormDefault="qualified">
  <xsd:simpleType name="code"><xsd:restriction base="xsd:string">
    <xsd:pattern value="[A-Z]{3}"/></xsd:restriction></xsd:simpleType>
  <xsd:element name="order"><xsd:complexType><xsd:sequence>
    <xsd:element name="qty" type="xsd:integer"/>
    <xsd:element name="price" type="xsd:decimal"/>
    <xsd:element name="line" minOccurs="0" maxOccurs="unbounded"><xsd:complexType>
      <xsd:attribute name="code" type="o:code"/></xsd:complexType></xsd:element>
  </xsd:sequence></xsd:complexType></xsd:element>
</xsd:schema>)";

// Drives a validator directly, without a page or model: tests load a schema, parse an instance and
// compare the nodes reported. The validator is given the host's address, so host must stay
// declared before it; members are built in declaration order and destroyed in reverse.
class InstanceValidatorTest : public ::testing::Test {
protected:
    InstanceValidatorTest() {
        host.addDocument(u"http://forms.test/order.xsd", ORDER_SCHEMA);
        // The same schema under a second URL gives two system ids with one target namespace, the
        // clash that has to fail with code 11.
        host.addDocument(u"http://forms.test/order2.xsd", ORDER_SCHEMA);
    }

    // The document stays until the next parse.
    DOMElement *parse(const std::string &xml) {
        parser = createSecureParser(&host);
        // The source reads the caller's bytes without copying them, which is enough because
        // parsing ends before this call returns.
        MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "doc");
        parser->parse(source);
        return parser->getDocument()->getDocumentElement();
    }

    // Turns each reported node into name=text, such as o:qty=abc for an element or code=abcd for
    // an attribute, with any prefix kept. The strings are copies, so they outlast the validator's
    // own list, which the next call replaces.
    std::vector<std::u16string> invalidNames(DOMElement *root, bool usesXsiType = false) {
        std::vector<std::u16string> names;
        for (DOMNode *node : validator.instanceIsValid(root, usesXsiType))
            names.push_back(std::u16string(node->getNodeName()) + u"=" + nodeText(node));
        return names;
    }

    MemoryHost host{8};
    InstanceValidator validator{&host};
    std::unique_ptr<XercesDOMParser> parser;
};

TEST_F(InstanceValidatorTest, SchemaByUrlMarksTheNodesWithDatatypeErrors) {
    EXPECT_EQ(validator.loadSchema(u"http://forms.test/order.xsd"), u"urn:order");
    EXPECT_TRUE(validator.hasSchemaFor(u"urn:order"));
    EXPECT_EQ(validator.getSchemaLocation(u"urn:order"), u"http://forms.test/order.xsd");

    // A default namespace: the serialised text has no prefixes, the steps still lead to the nodes.
    DOMElement *valid = parse(R"(<order xmlns="urn:order"><qty>2</qty><price>3</price></order>)");
    EXPECT_TRUE(invalidNames(valid).empty());
    EXPECT_EQ(validator.getMode(), InstanceValidator::SCHEMA_VALIDATION);

    // Here abc is no integer, and abcd breaks the three-capitals pattern. The second line element
    // is step n = 1, since steps count siblings of one name from 0, so the first line with its
    // good ABC stays unmarked. For the bad code the attribute node is reported, not the line
    // element that carries it.
    DOMElement *bad = parse(R"(<o:order xmlns:o="urn:order"><o:qty>abc</o:qty><o:price>3</o:price>
        <o:line code="ABC"/><o:line code="abcd"/></o:order>)");
    EXPECT_EQ(invalidNames(bad), (std::vector<std::u16string>{u"o:qty=abc", u"code=abcd"}));
}

// The sequence allows only line elements after price, so extra breaks the structure although no
// value has a wrong datatype. Such an error is logged and marks no node, which means an empty
// result does not prove that the instance conforms to its schema.
TEST_F(InstanceValidatorTest, StructuralErrorsMarkNothing) {
    validator.loadSchema(u"http://forms.test/order.xsd");
    DOMElement *root = parse(R"(<order xmlns="urn:order"><qty>1</qty><price>3</price><extra/></order>)");
    EXPECT_TRUE(invalidNames(root).empty());
    EXPECT_TRUE(host.hasLog(u"XML error while validating instance: ", 3));
}

TEST_F(InstanceValidatorTest, InlineSchemaByIdIsServedFromMemory) {
    std::string inline_ = ORDER_SCHEMA;
    // Inserting after the tag name turns the root into an xsd:schema element with the id s,
    // leaving its other attributes as they are.
    inline_.insert(std::string("<xsd:schema").size(), " id=\"s\"");
    DOMElement *page = parse("<page>" + inline_ + "</page>");
    auto *schema = static_cast<DOMElement *>(page->getFirstElementChild());
    const std::u16string id = InstanceValidator::internalSchemaId(schema, u"s");
    EXPECT_EQ(id.rfind(u"xsd://internal/", 0), 0u);
    // The last two characters are the slash and the one-letter id. The hash before them is not
    // compared, so the test does not depend on its value.
    EXPECT_EQ(id.substr(id.size() - 2), u"/s");
    EXPECT_EQ(validator.addInlineSchema(schema, u"s"), u"urn:order");
    EXPECT_EQ(validator.getSchemaLocation(u"urn:order"), id);
    // This parse destroys the page document and the schema element in it. Validation still finds
    // the integer type of qty, so an inline schema has to stay usable after its element is gone.
    DOMElement *bad = parse(R"(<order xmlns="urn:order"><qty>x1</qty><price>3</price></order>)");
    EXPECT_EQ(invalidNames(bad), (std::vector<std::u16string>{u"qty=x1"}));
}

TEST_F(InstanceValidatorTest, ASecondSchemaForANamespaceFailsWithCode11) {
    validator.loadSchema(u"http://forms.test/order.xsd");
    // The first URL differs from the loaded one but declares urn:order again. The second is the
    // built-in schema, which counts as loaded for the XForms namespace although no test step has
    // loaded it.
    for (const char16_t *url : {u"http://forms.test/order2.xsd", BUILTIN_XFORMS_SCHEMA_ID}) {
        try {
            validator.loadSchema(url);
            ADD_FAILURE() << "loaded twice";
        } catch (const XFormsException &e) {
            EXPECT_EQ(e.getCode(), 11);
            EXPECT_EQ(
                e.getMessage(),
                u"Attempt to load a schema with the same target namespace as a previously loaded schema");
        }
    }
    // The first schema stays in force.
    EXPECT_EQ(validator.getSchemaLocation(u"urn:order"), u"http://forms.test/order.xsd");
}

TEST_F(InstanceValidatorTest, ASchemaTheHostCannotServeLoadsNothing) {
    std::u16string ns;
    // Both outcomes are accepted: an empty return, or an exception with code 1. When the call
    // throws, the assignment never happens and ns keeps its initial empty value, so the checks
    // below hold either way.
    try {
        ns = validator.loadSchema(u"http://forms.test/missing.xsd");
    } catch (const XFormsException &e) {
        EXPECT_EQ(e.getCode(), 1);
    }
    EXPECT_TRUE(ns.empty());
    EXPECT_FALSE(validator.hasSchemaFor(u"urn:order"));
    EXPECT_FALSE(validator.hasLoaded(u"http://forms.test/missing.xsd"));
}

TEST_F(InstanceValidatorTest, XsiTypesAreChecked) {
    // No schema is loaded for this data, so only the xsi:type attributes can decide. P1Y2M is a
    // year-month duration, while P1D has a day part and is not. The prefix n is declared on f
    // itself, so a type name has to be resolved with the namespaces in scope at its own element.
    DOMElement *root = parse(R"(<data xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
        xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xf="http://www.w3.org/2002/xforms">
        <a xsi:type="xsd:integer">12</a><b xsi:type="xsd:integer">abc</b>
        <c xsi:type="xf:yearMonthDuration">P1Y2M</c><d xsi:type="xf:yearMonthDuration">P1D</d>
        <e xsi:type="x">anything</e>
        <f xmlns:n="urn:none" xsi:type="n:thing">text</f>
        <g xsi:type="xsd:date">2002-01-01</g></data>)");
    // No xsi:type met while wrapping: skipped.
    EXPECT_TRUE(invalidNames(root, false).empty());
    // The mode is set even when the caller says that no xsi:type was met and nothing is checked.
    EXPECT_EQ(validator.getMode(), InstanceValidator::XSI_TYPE_CHECK);
    // A one-character type is ignored; a type in a namespace without a schema is not "valid", and the
    // walk goes on past it.
    EXPECT_EQ(invalidNames(root, true), (std::vector<std::u16string>{u"b=abc", u"d=P1D", u"f=text"}));
    EXPECT_TRUE(host.hasLog(u"Unable to validate type declaration thing in namespace urn:none", 0));
}

// The built-in XForms schema is in force from the start, whether or not anything has needed its
// grammar yet: a fresh validator answers for it as one that has used it, and its first type check
// finds the XForms types.
TEST_F(InstanceValidatorTest, TheBuiltInSchemaIsInForceBeforeAndAfterItsFirstUse) {
    // The lambda reads the validator anew at each call, so its results before and after the first
    // type check can be compared.
    const auto answers = [&] {
        return std::vector<bool>{validator.hasSchemaFor(XFORMS_NAMESPACE),
                                 validator.getSchemaLocation(XFORMS_NAMESPACE) == BUILTIN_XFORMS_SCHEMA_ID,
                                 validator.hasLoaded(BUILTIN_XFORMS_SCHEMA_ID)};
    };
    const std::vector<bool> fresh = answers();
    EXPECT_EQ(fresh, (std::vector<bool>{true, true, true}));
    DOMElement *root = parse(R"(<r><v>P1Y</v><v>P1D</v></r>)");
    std::vector<DOMNode *> nodes{root->getFirstElementChild(), root->getLastElementChild()}, out;
    // This is the first use of an XForms type on this validator, so the built-in grammar has to be
    // available by the time the lookup runs. P1Y fits the type and P1D does not.
    validator.checkNSType(out, nodes, u"yearMonthDuration", XFORMS_NAMESPACE);
    EXPECT_EQ(out, (std::vector<DOMNode *>{root->getLastElementChild()}));
    EXPECT_EQ(answers(), fresh);
}

TEST_F(InstanceValidatorTest, NodesetTypeCheck) {
    validator.loadSchema(u"http://forms.test/order.xsd");
    DOMElement *root = parse(R"(<r><v>1</v><v>x</v><v>ABC</v></r>)");
    std::vector<DOMNode *> nodes;
    for (DOMElement *e = root->getFirstElementChild(); e; e = e->getNextElementSibling())
        nodes.push_back(e);
    // Each case checks the same three texts, 1, x and ABC, and lists those that must be reported,
    // in node order. Only 1 is an integer, only ABC is a code, and all three are list items.
    struct Case {
        const char16_t *local, *ns;
        std::vector<std::u16string> invalid;
    } cases[] = {
        {u"integer", u"http://www.w3.org/2001/XMLSchema", {u"x", u"ABC"}},
        {u"code", u"urn:order", {u"1", u"x"}},
        {u"listItem", u"http://www.w3.org/2002/xforms", {}},
        // No schema for the namespace, or no such type: nothing can meet the type.
        {u"code", u"urn:elsewhere", {u"1", u"x", u"ABC"}},
        {u"nosuch", u"urn:order", {u"1", u"x", u"ABC"}},
    };
    for (const auto &c : cases) {
        // A new list for each case keeps nodes reported for one type out of the next comparison.
        std::vector<DOMNode *> out;
        validator.checkNSType(out, nodes, c.local, c.ns);
        std::vector<std::u16string> texts;
        for (DOMNode *n : out)
            texts.push_back(nodeText(n));
        EXPECT_EQ(texts, c.invalid) << std::string(c.local,
                                                   c.local + std::char_traits<char16_t>::length(c.local));
    }
    EXPECT_EQ(validator.getMode(), InstanceValidator::NODESET_TYPE_CHECK);
    // The message gives the local name code. Of the five cases, the one in urn:elsewhere is the
    // only code whose type cannot be found.
    EXPECT_TRUE(host.hasLog(u"Caught an exception checking type constraint code", 0));
}

} // namespace
} // namespace xforms

// The validator inside a model: schemas named by the model, bind types, and what start-up does with
// schemas that clash.
namespace {

using namespace xforms;
using namespace xforms::testing;

// Runs whole pages, so schemas are loaded and instances validated by the model during start-up.
// The schema files sit under app because the models name them by relative URLs. The host is
// declared first, as the processor holds its address and must be destroyed before it.
class ModelValidationTest : public ::testing::Test {
protected:
    ModelValidationTest() {
        host.addDocument(u"http://forms.test/app/order.xsd", ORDER_SCHEMA);
        host.addDocument(u"http://forms.test/app/order2.xsd", ORDER_SCHEMA);
    }
    // The exception code start-up ends with, or -1.
    int32_t start(const std::string &models) {
        // Registering the page again under the same URL lets one test start several pages in turn.
        // Each new processor replaces the last, so nodes and models taken from an earlier page
        // must not be used afterwards.
        host.addDocument(PAGE_URL, modelPage(models));
        try {
            processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
            processor->start();
        } catch (const XFormsException &e) {
            return e.getCode();
        }
        // Reached only when start-up succeeds, so model and node may be used only after a result
        // of -1. The cast is unchecked: the id m has to belong to a model element.
        model = static_cast<XFEModel *>(processor->getXFormsDocument()->getElementByIdAttribute(u"m"));
        return -1;
    }
    // Gives the first node the path selects, or null when it selects none. Callers dereference the
    // result at once, so their paths must match.
    InstanceNode *node(const std::u16string &path) {
        std::vector<DOMNode *> nodes;
        model->evaluateNodeset(nodes, model, path, static_cast<InstanceNode *>(nullptr));
        return nodes.empty() ? nullptr : InstanceNode::fromNode(nodes.front());
    }

    MemoryHost host{6};
    std::unique_ptr<XFormsProcessor> processor;
    XFEModel *model = nullptr;
};

// The value abc breaks the integer type of qty from the start, so start-up validation has
// something to find. The default namespace puts qty in urn:order, where the plain XPath name qty
// does not match it; tests select it by local-name instead.
const std::string ORDER_DATA =
    "<xf:instance id='order'><order xmlns='urn:order'><qty>abc</qty><price>3</price></order></xf:instance>";

TEST_F(ModelValidationTest, BindTypeMarksNodesThatAreNotOfTheType) {
    ASSERT_EQ(start(orderFormModel("<xf:bind nodeset='qty' type='xs:integer'/>")), -1);
    EXPECT_TRUE(node(u"qty")->isValid());
    // A new value is followed by revalidate before isValid is read, because revalidation is what
    // runs the bind's type check again. The mark has to change in both directions, for abc and
    // then for 5.
    node(u"qty")->setValue(u"abc");
    model->revalidate();
    EXPECT_FALSE(node(u"qty")->isValid());
    node(u"qty")->setValue(u"5");
    model->revalidate();
    EXPECT_TRUE(node(u"qty")->isValid());
}

// A type that cannot be found does not stop the page: start-up ends normally, and price is already
// invalid without a further revalidate.
TEST_F(ModelValidationTest, ATypeInANamespaceWithoutSchemaIsNeverMet) {
    ASSERT_EQ(start(orderFormModel("<xf:bind xmlns:o='urn:nowhere' nodeset='price' type='o:code'/>")), -1);
    EXPECT_FALSE(node(u"price")->isValid());
    EXPECT_TRUE(host.hasLog(u"Cannot type validate against type code in namespace urn:nowhere", 0));
}

TEST_F(ModelValidationTest, SchemasByUrlAndInline) {
    // The second model carries the schema as its own child. Cutting the text at offset 11 places
    // the id right after the tag name, so that the reference #s finds it.
    for (const std::string &models : {"<xf:model id='m' schema='order.xsd'>" + ORDER_DATA + "</xf:model>",
                                      "<xf:model id='m' schema='#s'>" + ORDER_SCHEMA.substr(0, 11) +
                                          " id='s'" + ORDER_SCHEMA.substr(11) + ORDER_DATA + "</xf:model>"}) {
        ASSERT_EQ(start(models), -1) << models;
        EXPECT_TRUE(model->getValidator().hasSchemaFor(u"urn:order"));
        std::vector<DOMNode *> nodes;
        model->evaluateNodeset(nodes, model, u"*[local-name()='qty']", static_cast<InstanceNode *>(nullptr));
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_FALSE(InstanceNode::fromNode(nodes[0])->isValid()) << models;
    }
}

TEST_F(ModelValidationTest, ASchemaThatCannotBeReadOrParsedEndsStartUpWithCode1) {
    host.addDocument(u"http://forms.test/app/bad.xsd",
                     "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><broken");
    host.addDocument(u"http://forms.test/app/plain.xsd",
                     "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                     "<xs:element name='a' type='xs:string'/></xs:schema>");
    // The fragment also closes the model element that each case opens. Its element a is in urn:x,
    // a namespace none of these schemas covers.
    const std::string data = "<xf:instance><a xmlns='urn:x'/></xf:instance></xf:model>";
    // The third case shows that one unreadable schema ends start-up even when an earlier one in
    // the list has loaded.
    struct Case {
        const char *schema;
        int32_t code; // -1: the page starts
    } cases[] = {{"missing.xsd", 1},
                 {"bad.xsd", 1},
                 {"order.xsd missing.xsd", 1},
                 // A schema without a target namespace loads; it just validates no instance.
                 {"plain.xsd", -1}};
    for (const Case &c : cases) {
        EXPECT_EQ(start("<xf:model id='m' schema='" + std::string(c.schema) + "'>" + data), c.code)
            << c.schema;
        if (c.code == 1) {
            EXPECT_TRUE(host.hasLog(u"Failed to load schema from url ", 2)) << c.schema;
        }
    }
}

// Each schema loads on its own; the second fails only because urn:order is already taken. The
// exception passes through the model and out of the processor's start.
TEST_F(ModelValidationTest, TwoSchemasForOneNamespaceEndStartUpWithCode11) {
    EXPECT_EQ(start("<xf:model id='m' schema='order.xsd order2.xsd'>" + ORDER_DATA + "</xf:model>"), 11);
}

TEST_F(ModelValidationTest, AMissingInlineSchemaIsALinkErrorAndTheRestOfTheListIsNotLoaded) {
    const std::string named = ORDER_SCHEMA.substr(0, 11) + " id='s'" + ORDER_SCHEMA.substr(11);
    struct Case {
        const char *what;
        std::string models;
        // Decides whether the log line about loading from an inline declaration is expected. It is
        // false for the schema outside the model, since only schema elements inside the model are
        // considered.
        bool lookedForIt; // schema elements were there, none with the id
    } cases[] = {
        {"no schema element", "<xf:model id='m' schema='#s order.xsd'>" + ORDER_DATA + "</xf:model>", false},
        {"a schema outside the model",
         named + "<xf:model id='m' schema='#s order.xsd'>" + ORDER_DATA + "</xf:model>", false},
        {"another id", "<xf:model id='m' schema='#nosuch order.xsd'>" + named + ORDER_DATA + "</xf:model>",
         true},
    };
    for (const Case &c : cases) {
        // A host of its own gives each case an empty log, which the checks for absent lines need.
        // The fixture's start is not used because the listener has to be attached between building
        // the processor and starting it.
        MemoryHost fresh(6);
        fresh.addDocument(u"http://forms.test/app/order.xsd", ORDER_SCHEMA);
        fresh.addDocument(PAGE_URL, modelPage(c.models));
        auto page = std::make_unique<XFormsProcessor>(PAGE_URL, &fresh);
        XFE *m = page->getXFormsDocument()->getElementByIdAttribute(u"m");
        EventRecorder linkErrors;
        m->addEventListener(events::LINK_ERROR, &linkErrors, false);
        EXPECT_NO_THROW(page->start()) << c.what << ": the page starts";
        EXPECT_EQ(linkErrors.names, std::vector<std::u16string>{events::LINK_ERROR}) << c.what;
        EXPECT_TRUE(fresh.hasLog(u"Request for inline schema element but no elements found", 0)) << c.what;
        EXPECT_EQ(fresh.hasLog(u"Loading schema from inline declaration", 2), c.lookedForIt) << c.what;
        // The host does serve order.xsd, so urn:order is absent because the list was abandoned at
        // #s, not because the file could not be read.
        EXPECT_FALSE(static_cast<XFEModel *>(m)->getValidator().hasSchemaFor(u"urn:order"))
            << c.what << ": nothing after it loads";
        EXPECT_FALSE(fresh.hasLog(u"Failed to load schema")) << c.what;
    }
}

TEST_F(ModelValidationTest, RevalidationSaysWhetherEachInstancePassed) {
    ASSERT_EQ(start("<xf:model id='m' schema='order.xsd'>" + ORDER_DATA + "</xf:model>"), -1);
    EXPECT_TRUE(host.hasLog(u"Instance with ID order failed schema validation", 0)) << "qty is abc";
    // This has to be checked before the value is corrected, as the revalidation below writes that
    // very line.
    EXPECT_FALSE(host.hasLog(u"Instance with ID order passed schema validation"));
    node(u"*[local-name()='qty']")->setValue(u"5");
    model->revalidate();
    EXPECT_TRUE(host.hasLog(u"Instance with ID order passed schema validation", 2));
}

TEST_F(ModelValidationTest, AnInstanceWithoutIdIsNamedByItsSrcOrItsPlace) {
    const std::string order = "<order xmlns='urn:order'><qty>abc</qty><price>3</price></order>";
    host.addDocument(u"http://forms.test/app/order.xml", order);
    // An instance with a src is named by the attribute as written, not by the resolved URL. One
    // with neither id nor src is named by its position, counted from 1, so the unnamed instance
    // after first is number 2.
    struct Case {
        std::string instances;
        const char16_t *line;
    } cases[] = {
        {"<xf:instance src='order.xml'/>", u"Instance from order.xml failed schema validation"},
        {"<xf:instance id='first'><first xmlns=''/></xf:instance><xf:instance>" + order + "</xf:instance>",
         u"Instance number 2 of its model failed schema validation"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.instances);
        ASSERT_EQ(start("<xf:model id='m' schema='order.xsd'>" + c.instances + "</xf:model>"), -1);
        EXPECT_TRUE(host.hasLog(c.line, 0));
        // The two spaces mark the place where an empty id would have been inserted, so this rules
        // out the id form of the message for an instance without one.
        EXPECT_FALSE(host.hasLog(u"Instance with ID  failed schema validation"));
    }
}

} // namespace
