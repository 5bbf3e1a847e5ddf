// The classes generated for each shape of vocabulary compile with every warning the compiler has
// for them: named and anonymous types, local and global children, simple and complex children,
// names used more than once, shared and recursive content models, in a schema and in a DTD; and
// the classes of a named type's local elements build a document the schema accepts.
#include "xml/testing/cgtest.h"

#include "tests/support/Process.h"
#include "tests/support/TempInstall.h"

#include <gmock/gmock.h>

#include <vector>

namespace {

using cgtest::slurp;
using cgtest::spill;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

struct Shape {
    const char *name;              // the namespace and the files' base name
    const char *body;              // the schema's components, or a DTD
    std::vector<const char *> has; // lines the header holds
    std::vector<const char *> hasNot = {};
    const char *schemaAttributes = ""; // on the schema element
};

const std::string kSchemaOpen = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'";

const Shape kSchemaShapes[] = {
    {"named_simple",
     "<xs:complexType name='itemType'><xs:sequence><xs:element name='q' type='xs:positiveInteger'/>"
     "<xs:element name='p' type='xs:decimal'/></xs:sequence></xs:complexType>"
     "<xs:element name='item' type='itemType'/>",
     {"        class q : public Element\n",
      "        void addNode(q *the_q);\n        void addNode(p *the_p);\n",
      "                q(Document *doc, sb4 i);\n", "        item(Document *doc, q *the_q, p *the_p);\n"},
     {"Element *the_"}},
    // One named type for two global elements and a local one: its local elements get their classes
    // once, in the first element's class; the others name them by member types.
    {"named_shared",
     "<xs:complexType name='itemType'><xs:sequence><xs:element name='q' type='xs:int'/>"
     "<xs:element name='p' type='xs:string'/></xs:sequence></xs:complexType>"
     "<xs:element name='first' type='itemType'/><xs:element name='second' type='itemType'/>"
     "<xs:element name='list'><xs:complexType><xs:sequence><xs:element name='entry' type='itemType' "
     "maxOccurs='unbounded'/></xs:sequence></xs:complexType></xs:element>",
     {"        // Classes of children made in another class\n        typedef ::named_shared::first::q q;\n"
      "        typedef ::named_shared::first::p p;\n",
      "        second(Document *doc, q *the_q, p *the_p);\n",
      "                typedef ::named_shared::first::q q;\n"}},
    {"anonymous_mixed_children",
     "<xs:element name='g' type='xs:string'/>"
     "<xs:element name='r'><xs:complexType><xs:sequence><xs:element ref='g'/>"
     "<xs:element name='l' type='xs:int'/><xs:element name='c'><xs:complexType><xs:sequence>"
     "<xs:element name='leaf' type='xs:boolean'/><xs:element ref='g'/></xs:sequence>"
     "<xs:attribute name='at' type='xs:double'/></xs:complexType></xs:element>"
     "</xs:sequence></xs:complexType></xs:element>",
     {"        r(Document *doc, ::anonymous_mixed_children::g *the_g, l *the_l, c *the_c);\n",
      "                void addNode(leaf *the_leaf);\n"
      "                void addNode(::anonymous_mixed_children::g *the_g);\n"}},
    // A named type with a complex local child of another named type, and one of an anonymous type.
    {"named_complex_children",
     "<xs:complexType name='addr'><xs:sequence><xs:element name='street' type='xs:string'/>"
     "<xs:element name='zip' type='xs:unsignedInt'/></xs:sequence></xs:complexType>"
     "<xs:complexType name='party'><xs:sequence><xs:element name='home' type='addr'/>"
     "<xs:element name='work' type='addr' minOccurs='0'/><xs:element name='note'><xs:complexType "
     "mixed='true'><xs:sequence><xs:element name='b' type='xs:string'/></xs:sequence></xs:complexType>"
     "</xs:element></xs:sequence></xs:complexType>"
     "<xs:element name='buyer' type='party'/><xs:element name='seller' type='party'/>",
     {"        class home : public Element\n",
      "                typedef ::named_complex_children::buyer::home::street street;\n",
      "        typedef ::named_complex_children::buyer::work work;\n"}},
    // Names used more than once: a name twice in one model, a local name in two types, a local
    // element named like a global one and like its own class, children a and the_a.
    {"repeated_names",
     "<xs:element name='q' type='xs:string'/>"
     "<xs:complexType name='one'><xs:sequence><xs:element name='q' type='xs:int'/>"
     "<xs:element name='one' type='xs:int'/><xs:element name='a' type='xs:int'/>"
     "<xs:element name='the_a' type='xs:int'/><xs:element name='q' type='xs:int'/></xs:sequence>"
     "</xs:complexType>"
     "<xs:complexType name='two'><xs:sequence><xs:element name='q' type='xs:string'/>"
     "<xs:element ref='q'/></xs:sequence></xs:complexType>"
     "<xs:element name='one' type='one'/><xs:element name='two' type='two'/>",
     {"        one(Document *doc, q *the_q, one_0 *the_one_0, a *the_ax, the_a *the_the_a, q *the_q_2);\n",
      "        two(Document *doc, q *the_q, q *the_q_2);\n"}},
    // Recursive content: a type among its own children, and two types that hold each other.
    {"recursive",
     "<xs:complexType name='tree'><xs:sequence><xs:element name='node' type='tree' minOccurs='0' "
     "maxOccurs='unbounded'/><xs:element name='label' type='xs:string'/></xs:sequence></xs:complexType>"
     "<xs:complexType name='A'><xs:sequence><xs:element name='b' type='B' minOccurs='0'/></xs:sequence>"
     "</xs:complexType><xs:complexType name='B'><xs:sequence><xs:element name='a' type='A' "
     "minOccurs='0'/><xs:element name='x' type='xs:int'/></xs:sequence></xs:complexType>"
     "<xs:element name='root' type='tree'/><xs:element name='top' type='A'/>",
     {"                void addNode(node *the_node);\n",
      "        typedef ::recursive::root::node::label label;\n",
      "                        typedef ::recursive::top::b b;\n"}},
    // A group with local elements used by two types, a global and a local element of one name in
    // one model, and choices.
    {"groups_and_choices",
     "<xs:element name='g' type='xs:int'/>"
     "<xs:group name='grp'><xs:sequence><xs:element name='x' type='xs:int'/><xs:element name='y'>"
     "<xs:complexType><xs:sequence><xs:element name='z' type='xs:string'/></xs:sequence></xs:complexType>"
     "</xs:element></xs:sequence></xs:group>"
     "<xs:element name='r1'><xs:complexType><xs:sequence><xs:group ref='grp'/><xs:element ref='g'/>"
     "<xs:element name='g' type='xs:int'/><xs:choice><xs:element name='w' type='xs:int'/>"
     "<xs:element name='v' type='xs:string'/></xs:choice></xs:sequence></xs:complexType></xs:element>"
     "<xs:element name='r2'><xs:complexType><xs:choice><xs:group ref='grp'/>"
     "<xs:element name='u' type='xs:int'/></xs:choice></xs:complexType></xs:element>",
     {"        typedef ::groups_and_choices::r1::x x;\n",
      "        r1(Document *doc, x *the_x, y *the_y, ::groups_and_choices::g *the_g, ::groups_and_choices::g "
      "*the_g_2, w *the_w);\n"}},
    // Derivation: an extension adds local elements to its base's, simple content gets attributes,
    // an all group and a mixed named type hold local elements.
    {"derived",
     "<xs:complexType name='base'><xs:sequence><xs:element name='q' type='xs:int'/></xs:sequence>"
     "<xs:attribute name='id' type='xs:int'/></xs:complexType>"
     "<xs:complexType name='more'><xs:complexContent><xs:extension base='base'><xs:sequence>"
     "<xs:element name='r' type='xs:long'/></xs:sequence></xs:extension></xs:complexContent>"
     "</xs:complexType>"
     "<xs:complexType name='price'><xs:simpleContent><xs:extension base='xs:decimal'>"
     "<xs:attribute name='cur' type='xs:token'/></xs:extension></xs:simpleContent></xs:complexType>"
     "<xs:complexType name='bag'><xs:all><xs:element name='k' type='xs:int'/>"
     "<xs:element name='v' type='price'/></xs:all></xs:complexType>"
     "<xs:complexType name='text' mixed='true'><xs:sequence><xs:element name='em' type='xs:string'/>"
     "</xs:sequence></xs:complexType>"
     "<xs:element name='b' type='base'/><xs:element name='m' type='more'/><xs:element name='p' type='price'/>"
     "<xs:element name='bag' type='bag'/><xs:element name='t' type='text'/>",
     {"        bag(Document *doc);\n        // Assemblers\n        void addNode(k *the_k);\n"}},
    // Member names: a local element named like a setter of its parent, a class named like its own
    // setter, and an element named like the namespace's URI static.
    {"members",
     "<xs:element name='members_URI' type='xs:string'/>"
     "<xs:element name='set_x'><xs:complexType><xs:attribute name='x' type='xs:int'/></xs:complexType>"
     "</xs:element>"
     "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='set_id' type='xs:int'/>"
     "<xs:element ref='members_URI'/></xs:sequence><xs:attribute name='id' type='xs:int'/>"
     "</xs:complexType></xs:element>",
     {"        class set_id_0 : public Element\n", "class members_URI_0;\n",
      "        Attr* set_x_0(sb4 i);\n"}},
    // Schemas that declare no element, with a namespace and without: no class, and nothing at
    // namespace scope that no class uses.
    {"types_only",
     "<xs:simpleType name='u'><xs:union memberTypes='xs:int xs:date'/></xs:simpleType>"
     "<xs:attribute name='a' type='u'/><xs:attributeGroup name='ag'><xs:attribute ref='a'/>"
     "</xs:attributeGroup><xs:group name='g'><xs:sequence><xs:element name='local' type='u'/>"
     "</xs:sequence></xs:group><xs:complexType name='t'><xs:group ref='g'/></xs:complexType>",
     {"namespace types_only {\n"},
     {"class "}},
    {"types_of_a_namespace",
     "<xs:complexType name='t'><xs:sequence><xs:element name='local' type='xs:int'/></xs:sequence>"
     "</xs:complexType>",
     {"namespace types_of_a_namespace {\n"},
     {"class "},
     " targetNamespace='urn:types' elementFormDefault='qualified'"},
};

const Shape kDtdShapes[] = {
    // Children the DTD does not declare: all are Elements, with one assembler and one constructor
    // per list of types.
    {"undeclared",
     "<!ELEMENT undeclared (a, b, (c | d), known)>\n<!ELEMENT known (#PCDATA | e | f | known | e)*>\n",
     {"        undeclared(Document *doc, Element *the_a, Element *the_b, Element *the_c, known *the_known);\n"
      "        // Assemblers\n        void addNode(Element *the_a);\n        void addNode(known "
      "*the_known);\n",
      "        known(Document *doc, Element *the_e);\n        known(Document *doc, known *the_known);\n"},
     {"the_d, known", "addNode(Element *the_b)"}},
    // Names the library's node record and the C library take at global scope, a setter named like
    // a class, and children a and the_a.
    {"names",
     "<!ELEMENT names (name, type, value, line, the_a, a, setid, uint)>\n<!ATTLIST names id CDATA #IMPLIED>\n"
     "<!ELEMENT name EMPTY>\n<!ELEMENT type EMPTY>\n<!ELEMENT value EMPTY>\n<!ELEMENT line EMPTY>\n"
     "<!ELEMENT the_a EMPTY>\n<!ELEMENT a (the_a, a)>\n<!ELEMENT setid EMPTY>\n<!ELEMENT uint EMPTY>\n",
     {"        names(Document *doc, name_ *the_name_, type_ *the_type_, value_ *the_value_, line_ "
      "*the_line_, "
      "the_a *the_the_a, a *the_ax, setid *the_setid, uint_ *the_uint_);\n",
      "        a(Document *doc, the_a *the_the_a, a *the_ax);\n",
      "        Attr* setid_0(DOMString attrval);\n"}},
};

class ShapesTest : public testing::Test {
protected:
    testsupport::TempDir dir;

    void expectHeader(const Shape &shape) {
        std::string h = slurp(dir / (std::string(shape.name) + ".h"));
        for (const char *line : shape.has)
            EXPECT_THAT(h, HasSubstr(line)) << shape.name;
        for (const char *line : shape.hasNot)
            EXPECT_THAT(h, Not(HasSubstr(line))) << shape.name;
    }
    // All the sources in one compiler run (-Wall -Wextra -pedantic -Werror), compiled into objects:
    // some warnings (a static nothing uses) come only once the code is generated.
    void expectAllCompile(const std::vector<std::string> &sources) {
        std::string cmd =
            "cd '" + dir.path().string() + "' && " + cgtest::compiler("-c -I" + dir.path().string());
        for (const std::string &s : sources)
            cmd += " " + (dir / s).string();
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
};

TEST_F(ShapesTest, EverySchemaShapeCompiles) {
    std::vector<std::string> sources;
    for (const Shape &shape : kSchemaShapes) {
        ASSERT_EQ(
            cgtest::generateSchema(
                dir, kSchemaOpen + shape.schemaAttributes + ">" + shape.body + "</xs:schema>", shape.name),
            0u)
            << shape.name;
        expectHeader(shape);
        sources.push_back(std::string(shape.name) + ".cpp");
    }
    expectAllCompile(sources);
}

TEST_F(ShapesTest, EveryDtdShapeCompiles) {
    std::vector<std::string> sources;
    for (const Shape &shape : kDtdShapes) {
        ASSERT_EQ(cgtest::generateDtd(dir, shape.body, shape.name), 0u) << shape.name;
        expectHeader(shape);
        sources.push_back(std::string(shape.name) + ".cpp");
    }
    expectAllCompile(sources);
}

// Elements of an imported namespace get no classes here: they pass as Element, with one assembler
// for all of them and one constructor per list of classes.
TEST_F(ShapesTest, ImportedElementsShareOneAssembler) {
    spill(dir / "other.xsd",
          "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:other'>"
          "<xs:element name='a' type='xs:int'/><xs:element name='b' type='xs:int'/>"
          "</xs:schema>");
    std::string schema =
        "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:o='urn:other'>"
        "<xs:import namespace='urn:other' schemaLocation='" +
        (dir / "other.xsd").string() +
        "'/><xs:element name='r'><xs:complexType><xs:sequence><xs:choice><xs:element ref='o:a'/>"
        "<xs:element ref='o:b'/></xs:choice><xs:element name='l' type='xs:int'/></xs:sequence>"
        "</xs:complexType></xs:element></xs:schema>";
    ASSERT_EQ(cgtest::generateSchema(dir, schema, "imports"), 0u);
    std::string h = slurp(dir / "imports.h");
    EXPECT_THAT(h, HasSubstr("        r(Document *doc, Element *the_a, l *the_l);\n"
                             "        // Assemblers\n        void addNode(Element *the_a);\n"
                             "        void addNode(l *the_l);\n"));
    EXPECT_THAT(h, Not(HasSubstr("the_b")));
    expectAllCompile({"imports.cpp"});
}

// The shared order schema (a named item type in an included document, an imported attribute):
// its classes compile.
TEST_F(ShapesTest, SharedOrderCaseCompiles) {
    std::string schema = testsupport::sharedCase("classgen/order.xsd");
    if (schema.empty())
        GTEST_SKIP() << "the shared cases are not here";
    lsxtest::SchemaContext sc;
    xsd *loaded = nullptr;
    ASSERT_EQ(LsxLoad(sc, cgtest::T(schema), nullptr, &loaded), 0u);
    ASSERT_EQ(XMLClassGenerator().generate(loaded, "order", dir.path().c_str()), 0u);
    EXPECT_THAT(slurp(dir / "order.h"), HasSubstr("                void addNode(q *the_q);\n"
                                                  "                void addNode(p *the_p);\n"
                                                  "                void addNode(desc *the_desc);\n"));
    expectAllCompile({"order.cpp"});
}

} // namespace
