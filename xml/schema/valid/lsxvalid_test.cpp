// Instance validation: tables of small schemas and instances with the code each gives (content
// models over every path, text and white space, attributes and their defaults, xsi:type and
// xsi:nil, IDs), the failure that must not be lost after failed alternatives, hints, deep
// nesting, long values, and errors located at the instance's file and line.
#include "xml/schema/base/lsxerr.h"
#include "xml/testing/lsxtestctx.h"

#include "quillxsd/lsx.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

const char kHead[] = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>";

struct Case {
    const char *name;
    const char *schema; // the body of a no-namespace schema
    const char *instance;
    uint32_t code;
};

class ValidateTest : public ::testing::Test {
protected:
    // Writes the schema, parses the instance from a file beside it and validates it.
    uint32_t run(const std::string &schema, const std::string &instance, bool loadSchema = true) {
        return run(ctx, schema, instance, loadSchema);
    }
    uint32_t run(lsxctx *sctx, const std::string &schema, const std::string &instance,
                 bool loadSchema = true) {
        std::string name = "s" + std::to_string(++files) + ".xsd";
        std::ofstream(dir / name) << schema;
        std::string inst = "i" + std::to_string(files) + ".xml";
        std::ofstream(dir / inst) << instance;
        if (loadSchema && !schema.empty()) {
            EXPECT_EQ(LsxLoad(sctx, LsxTextFromUtf8(sctx, (dir / name).string()), nullptr, nullptr), 0u)
                << schema;
        }
        cleanDoc();
        doc = LpxInitEncoded(&err, nullptr, nullptr, nullptr, nullptr, nullptr, lsxtest::Messages::handler,
                             &docMessages, nullptr, nullptr, nullptr, nullptr, nullptr);
        // The parser keeps the name for the locations of its nodes.
        const std::string &path = paths.emplace_back((dir / inst).string());
        EXPECT_EQ(LpxFileParse(doc, path.c_str(), nullptr, nullptr, nullptr, 0), 0u) << instance;
        return LsxValidateDoc(sctx, doc, nullptr);
    }
    void cleanDoc() {
        if (doc)
            LpxTerminate(doc);
        doc = nullptr;
    }
    ~ValidateTest() override { cleanDoc(); }
    std::string attr(const char *name) {
        const lpxtext *v = LpxGetAttribute(LpxGetDocumentElement(doc), ctx.text(name));
        return v ? reinterpret_cast<const char *>(v) : "(none)";
    }

    testsupport::TempDir dir;
    lsxtest::SchemaContext ctx;
    lsxtest::Messages docMessages;
    std::deque<std::string> paths;
    xmlctx *doc = nullptr;
    uint32_t err = 0;
    int files = 0;
};

#define EL(n, t) "<xs:element name='" n "' type='" t "'/>"
#define CT(body) "<xs:complexType>" body "</xs:complexType>"

#define ROOT(child) "<xs:element name='r'>" CT("<xs:sequence>" child "</xs:sequence>") "</xs:element>"
// Unions over unions and lists: U of int and boolean, L a list of int, V a union of U and L, LU a
// list of a union of int, boolean and date, EV an enumeration of V.
#define UNIONS                                                                                               \
    "<xs:simpleType name='U'><xs:union memberTypes='xs:int xs:boolean'/></xs:simpleType>"                    \
    "<xs:simpleType name='L'><xs:list itemType='xs:int'/></xs:simpleType>"                                   \
    "<xs:simpleType name='V'><xs:union memberTypes='U L'/></xs:simpleType>"                                  \
    "<xs:simpleType name='LU'><xs:list><xs:simpleType><xs:union memberTypes='U xs:date'/></xs:simpleType>"   \
    "</xs:list></xs:simpleType>"                                                                             \
    "<xs:simpleType name='EV'><xs:restriction base='V'><xs:enumeration value='1 2'/>"                        \
    "<xs:enumeration value='3'/></xs:restriction></xs:simpleType>"

// B has decimal content; C restricts it by a simple type of int up to 5.
#define SIMPLE_CONTENT                                                                                       \
    "<xs:complexType name='B'><xs:simpleContent><xs:extension base='xs:decimal'/></xs:simpleContent>"        \
    "</xs:complexType><xs:complexType name='C'><xs:simpleContent><xs:restriction base='B'>"                  \
    "<xs:simpleType><xs:restriction base='xs:int'><xs:maxInclusive value='5'/></xs:restriction>"             \
    "</xs:simpleType></xs:restriction></xs:simpleContent></xs:complexType>"

TEST_F(ValidateTest, ContentTextAndValuesGiveTheirCodes) {
    const Case cases[] = {
        // White space between children of element-only content is not text.
        {"ws", "<xs:element name='r'>" CT("<xs:sequence>" EL("a", "xs:int") "</xs:sequence>") "</xs:element>",
         "<r>\n  <a> 1 </a>\n</r>", 0},
        {"text in element-only",
         "<xs:element name='r'>" CT("<xs:sequence>" EL("a", "xs:int") "</xs:sequence>") "</xs:element>",
         "<r>x<a>1</a></r>", 201},
        // Groups whose particles are all optional meet their minimum without children.
        {"empty sequence",
         "<xs:element name='r'>" CT(
             "<xs:sequence><xs:element name='a' minOccurs='0'/></xs:sequence>") "</xs:element>",
         "<r/>", 0},
        {"empty choice",
         "<xs:element name='r'>" CT("<xs:choice><xs:element name='a' minOccurs='0'/><xs:element "
                                    "name='b'/></xs:choice>") "</xs:element>",
         "<r/>", 0},
        {"empty group",
         "<xs:group name='g'><xs:sequence><xs:element name='a' "
         "minOccurs='0'/></xs:sequence></xs:group>"
         "<xs:element name='r'>" CT("<xs:group ref='g'/>") "</xs:element>",
         "<r/>", 0},
        {"sequence a b against a a b",
         "<xs:element name='r'>" CT("<xs:sequence>" EL("a", "xs:string")
                                        EL("b", "xs:string") "</xs:sequence>") "</xs:element>",
         "<r><a/><a/><b/></r>", 202},
        {"missing child",
         "<xs:element name='r'>" CT("<xs:sequence>" EL("a", "xs:string")
                                        EL("b", "xs:string") "</xs:sequence>") "</xs:element>",
         "<r><a/></r>", 204},
        {"choice unbounded",
         "<xs:element name='r'>" CT("<xs:choice maxOccurs='unbounded'>" EL("a", "xs:string")
                                        EL("b", "xs:string") "</xs:choice>") "</xs:element>",
         "<r><b/><a/><b/></r>", 0},
        {"all any order",
         "<xs:element name='r'>" CT("<xs:all>" EL("a", "xs:string")
                                        EL("b", "xs:string") "</xs:all>") "</xs:element>",
         "<r><b/><a/></r>", 0},
        {"all missing",
         "<xs:element name='r'>" CT("<xs:all>" EL("a", "xs:string")
                                        EL("b", "xs:string") "</xs:all>") "</xs:element>",
         "<r><b/></r>", 204},
        // Untyped elements are of the ur-type: any attributes, any children.
        {"untyped", "<xs:element name='r'/>", "<r x='1'><any y='2'>t<z/></any></r>", 0},
        // A missing value is the empty string.
        {"empty string", "<xs:element name='r' type='xs:string'/>", "<r/>", 0},
        {"empty int", "<xs:element name='r' type='xs:int'/>", "<r/>", 230},
        // Text, CDATA and text split by comments are one value.
        {"cdata split", "<xs:element name='r' type='xs:int'/>", "<r>1<![CDATA[2]]><!--c-->3</r>", 0},
        {"comment split", "<xs:element name='r' type='xs:int'/>", "<r>12<!--c-->3x</r>", 230},
        // The facets of every step of the derivation apply; each type's white space is used.
        {"chain facets",
         "<xs:simpleType name='a'><xs:restriction base='xs:int'><xs:maxInclusive "
         "value='10'/></xs:restriction></xs:simpleType>"
         "<xs:simpleType name='b'><xs:restriction base='a'><xs:minInclusive "
         "value='5'/></xs:restriction></xs:simpleType>"
         "<xs:element name='r' type='b'/>",
         "<r>11</r>", 292},
        {"chain patterns",
         "<xs:simpleType name='a'><xs:restriction base='xs:string'><xs:pattern "
         "value='[a-z]+'/></xs:restriction></xs:simpleType>"
         "<xs:simpleType name='b'><xs:restriction base='a'><xs:pattern "
         "value='.{2}'/></xs:restriction></xs:simpleType>"
         "<xs:element name='r' type='b'/>",
         "<r>A1</r>", 333},
        {"token collapse",
         "<xs:element name='r'>" CT("<xs:attribute name='t' type='xs:NMTOKENS'/>") "</xs:element>",
         "<r t='  a   b '/>", 0},
        // Elements of a substitution group stand for their head.
        {"substitution",
         "<xs:element name='h' type='xs:string'/><xs:element name='m' substitutionGroup='h' "
         "type='xs:string'/>"
         "<xs:element name='r'>" CT("<xs:sequence><xs:element ref='h'/></xs:sequence>") "</xs:element>",
         "<r><m/></r>", 0},
        // Wildcards: skip, lax and strict.
        {"skip",
         "<xs:element name='r'>" CT(
             "<xs:sequence><xs:any processContents='skip'/></xs:sequence>") "</xs:element>",
         "<r><zz/></r>", 0},
        {"lax validates declared",
         "<xs:element name='i' type='xs:int'/><xs:element name='r'>" CT(
             "<xs:sequence><xs:any processContents='lax'/></xs:sequence>") "</xs:element>",
         "<r><i>x</i></r>", 230},
        {"strict needs a declaration",
         "<xs:element name='r'>" CT("<xs:sequence><xs:any/></xs:sequence>") "</xs:element>", "<r><zz/></r>",
         21},
        // IDs and references, forward references included.
        {"idref forward",
         "<xs:element name='r'>" CT("<xs:sequence><xs:element name='e' maxOccurs='unbounded'>" CT(
             "<xs:attribute name='id' type='xs:ID'/><xs:attribute name='to' "
             "type='xs:IDREF'/>") "</xs:element></xs:sequence>") "</xs:element>",
         "<r><e to='b'/><e id='b'/></r>", 0},
        {"idref missing",
         "<xs:element name='r'>" CT("<xs:sequence><xs:element name='e' maxOccurs='unbounded'>" CT(
             "<xs:attribute name='id' type='xs:ID'/><xs:attribute name='to' "
             "type='xs:IDREF'/>") "</xs:element></xs:sequence>") "</xs:element>",
         "<r><e to='c'/><e id='b'/></r>", 281},
        {"duplicate id",
         "<xs:element name='r'>" CT("<xs:sequence><xs:element name='e' maxOccurs='unbounded'>" CT(
             "<xs:attribute name='id' type='xs:ID'/>") "</xs:element></xs:sequence>") "</"
                                                                                      "xs:"
                                                                                      "element>",
         "<r><e id='b'/><e id='b'/></r>", 280},
        // An ID entered by a union member that then fails is taken back.
        {"union rollback",
         "<xs:simpleType name='u'><xs:union><xs:simpleType><xs:restriction "
         "base='xs:ID'><xs:length value='3'/></xs:restriction></xs:simpleType>"
         "<xs:simpleType><xs:restriction "
         "base='xs:string'/></xs:simpleType></xs:union></xs:simpleType>"
         "<xs:element name='r'>" CT("<xs:sequence><xs:element name='e' type='u' "
                                    "maxOccurs='unbounded'/></xs:sequence>") "</xs:element>",
         "<r><e>abcd</e><e>abcd</e></r>", 0},
        // A simple-content restriction by a simple type of its own checks values against it.
        {"simple content restricted by its own simple type", SIMPLE_CONTENT ROOT(EL("c", "C")),
         "<r><c>5</c></r>", 0},
        {"simple content outside its own simple type", SIMPLE_CONTENT ROOT(EL("c", "C")), "<r><c>7</c></r>",
         292},
        // Unions whose members are unions and lists, a list of a union and a restriction of a
        // union reach validation member by member.
        {"nested union, inner member", UNIONS ROOT(EL("v", "V")), "<r><v>true</v></r>", 0},
        {"nested union, list member", UNIONS ROOT(EL("v", "V")), "<r><v>1 2 3</v></r>", 0},
        // No member takes it: the first member's error comes first, then the union's 252.
        {"nested union, no member", UNIONS ROOT(EL("v", "V")), "<r><v>1 x</v></r>", 230},
        {"list of a union", UNIONS ROOT(EL("l", "LU")), "<r><l>1 false 2000-01-01</l></r>", 0},
        {"list of a union, bad item", UNIONS ROOT(EL("l", "LU")), "<r><l>1 maybe</l></r>", 230},
        {"restriction of a union", UNIONS ROOT(EL("e", "EV")), "<r><e>1 2</e></r>", 0},
        {"restriction of a union, outside it", UNIONS ROOT(EL("e", "EV")), "<r><e>true</e></r>", 290},
        // Attributes.
        {"undeclared attribute", "<xs:element name='r'>" CT("") "</xs:element>", "<r a='1'/>", 26},
        {"prohibited",
         "<xs:complexType name='b'><xs:attribute name='a'/></xs:complexType>"
         "<xs:element name='r'><xs:complexType><xs:complexContent><xs:restriction "
         "base='b'><xs:attribute name='a' "
         "use='prohibited'/></xs:restriction></xs:complexContent></xs:complexType></xs:element>",
         "<r a='1'/>", 264},
        {"prohibited but admitted by the wildcard",
         "<xs:element name='r'>" CT("<xs:attribute name='a' use='prohibited'/><xs:anyAttribute "
                                    "namespace='##local' processContents='skip'/>") "</xs:element>",
         "<r a='1'/>", 0},
        // Wildcards of attribute groups intersect; an extension unites its base's with its own.
        {"attribute wildcards intersect",
         "<xs:attributeGroup name='g'><xs:anyAttribute namespace='urn:a urn:b' "
         "processContents='skip'/></xs:attributeGroup>"
         "<xs:element name='r'>" CT("<xs:attributeGroup ref='g'/><xs:anyAttribute namespace='urn:b urn:c' "
                                    "processContents='skip'/>") "</xs:element>",
         "<r xmlns:a='urn:a' a:x='1'/>", 26},
        {"attribute wildcards unite on extension",
         "<xs:complexType name='b'><xs:anyAttribute namespace='urn:a' processContents='skip'/>"
         "</xs:complexType><xs:element name='r'><xs:complexType><xs:complexContent><xs:extension base='b'>"
         "<xs:anyAttribute namespace='urn:c' processContents='skip'/></xs:extension></xs:complexContent>"
         "</xs:complexType></xs:element>",
         "<r xmlns:a='urn:a' a:x='1'/>", 0},
        // Bounds of dates and durations, by value; QName lengths are not measured.
        {"date bound",
         "<xs:simpleType name='d'><xs:restriction base='xs:dateTime'><xs:maxExclusive "
         "value='2000-01-01T12:00:00Z'/></xs:restriction></xs:simpleType><xs:element name='r' type='d'/>",
         "<r>2000-01-01T13:00:00+01:00</r>", 292},
        {"duration bound",
         "<xs:simpleType name='d'><xs:restriction base='xs:duration'><xs:minInclusive "
         "value='P1M'/></xs:restriction></xs:simpleType><xs:element name='r' type='d'/>",
         "<r>P27D</r>", 291},
        {"date enumeration by value",
         "<xs:simpleType name='d'><xs:restriction base='xs:time'><xs:enumeration "
         "value='12:00:00Z'/></xs:restriction></xs:simpleType><xs:element name='r' type='d'/>",
         "<r>13:00:00+01:00</r>", 0},
        {"QName length",
         "<xs:simpleType name='q'><xs:restriction base='xs:QName'><xs:length "
         "value='1'/></xs:restriction></xs:simpleType><xs:element name='r' type='q'/>",
         "<r>abc</r>", 0},
        {"fixed by value",
         "<xs:element name='r'>" CT("<xs:attribute name='a' type='xs:decimal' fixed='1.0'/>") "</xs:element>",
         "<r a='1.00'/>", 0},
        {"fixed differs",
         "<xs:element name='r'>" CT("<xs:attribute name='a' type='xs:decimal' fixed='1.0'/>") "</xs:element>",
         "<r a='2'/>", 265},
        {"int spaces", "<xs:element name='r'>" CT("<xs:attribute name='a' type='xs:int'/>") "</xs:element>",
         "<r a=' 5 '/>", 0},
        {"any attribute lax",
         "<xs:element name='r'>" CT("<xs:anyAttribute processContents='lax'/>") "</xs:element>", "<r q='1'/>",
         0},
        // xsi:nil and xsi:type.
        {"nil",
         "<xs:element name='r'>" CT("<xs:sequence><xs:element name='a' type='xs:int' nillable='true' "
                                    "default='5'/></xs:sequence>") "</xs:element>",
         "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'><a xsi:nil='true'/></r>", 0},
        {"nil with content", "<xs:element name='r' type='xs:int' nillable='true'/>",
         "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:nil='true'>5</r>", 311},
        {"nil not nillable", "<xs:element name='r' type='xs:int'/>",
         "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:nil='false'>5</r>", 310},
        {"nil not boolean", "<xs:element name='r' type='xs:int' nillable='true'/>",
         "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:nil='yes'/>", 242},
        {"xsi:type derived", "<xs:element name='r' type='xs:decimal'/>",
         "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
         "xmlns:xs='http://www.w3.org/2001/XMLSchema' xsi:type='xs:int'>1.5</r>",
         230},
        {"xsi:type not derived", "<xs:element name='r' type='xs:int'/>",
         "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
         "xmlns:xs='http://www.w3.org/2001/XMLSchema' xsi:type='xs:string'>x</r>",
         320},
        {"xsi:type unknown", "<xs:element name='r'/>",
         "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:type='nothing'>x</r>", 20},
        {"xsi:type blocked",
         "<xs:complexType name='b'/><xs:complexType name='d'><xs:complexContent><xs:extension "
         "base='b'><xs:attribute name='x'/></xs:extension></xs:complexContent></xs:complexType>"
         "<xs:element name='r' type='b' block='extension'/>",
         "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:type='d' x='1'/>", 341},
        {"abstract type", "<xs:complexType name='b' abstract='true'/><xs:element name='r' type='b'/>", "<r/>",
         321},
        {"unknown xsi attribute", "<xs:element name='r'/>",
         "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:bogus='1'/>", 263},
        {"undeclared root", "<xs:element name='r'/>", "<q/>", 21},
        {"no schema for namespace", "<xs:element name='r'/>", "<r xmlns='urn:none'/>", 23},
    };
    for (const Case &c : cases) {
        lsxtest::SchemaContext fresh;
        EXPECT_EQ(run(fresh, std::string(kHead) + c.schema + "</xs:schema>", c.instance), c.code) << c.name;
    }
}

// A choice without alternatives matches no sequence of children, the empty one included, unless
// it may be absent; one that can never match makes the groups around it unsatisfiable too.
TEST_F(ValidateTest, AChoiceWithoutAlternativesMatchesNothing) {
    const Case cases[] = {
        {"empty", "<xs:element name='r'>" CT("<xs:choice/>") "</xs:element>", "<r/>", 204},
        {"empty, with a child", "<xs:element name='r'>" CT("<xs:choice/>") "</xs:element>", "<r><a/></r>",
         202},
        {"empty, with an annotation",
         "<xs:element name='r'>" CT("<xs:choice><xs:annotation/></xs:choice>") "</xs:element>", "<r/>", 204},
        {"empty, mixed",
         "<xs:element name='r'><xs:complexType mixed='true'><xs:choice/></xs:complexType>"
         "</xs:element>",
         "<r>t</r>", 204},
        {"empty but optional", "<xs:element name='r'>" CT("<xs:choice minOccurs='0'/>") "</xs:element>",
         "<r/>", 0},
        {"empty and absent",
         "<xs:element name='r'>" CT("<xs:choice minOccurs='0' maxOccurs='0'/>") "</xs:element>", "<r/>", 0},
        {"in a sequence",
         "<xs:element name='r'>" CT("<xs:sequence><xs:choice/><xs:element name='a' minOccurs='0'/>"
                                    "</xs:sequence>") "</xs:element>",
         "<r/>", 204},
        {"optional in a sequence",
         "<xs:element name='r'>" CT("<xs:sequence><xs:choice minOccurs='0'/><xs:element name='a'/>"
                                    "</xs:sequence>") "</xs:element>",
         "<r><a/></r>", 0},
        {"an alternative of another choice",
         "<xs:element name='r'>" CT(
             "<xs:choice><xs:choice/><xs:element name='a'/></xs:choice>") "</xs:element>",
         "<r><a/></r>", 0},
        {"through a group",
         "<xs:group name='g'><xs:choice/></xs:group><xs:element name='r'>" CT(
             "<xs:group ref='g'/>") "</xs:element>",
         "<r/>", 204},
        {"extended",
         "<xs:complexType name='b'><xs:choice/></xs:complexType><xs:element name='r'>" CT(
             "<xs:complexContent><xs:extension base='b'><xs:sequence><xs:element name='a'/>"
             "</xs:sequence></xs:extension></xs:complexContent>") "</xs:element>",
         "<r><a/></r>", 202},
    };
    for (const Case &c : cases) {
        lsxtest::SchemaContext fresh;
        EXPECT_EQ(run(fresh, std::string(kHead) + c.schema + "</xs:schema>", c.instance), c.code) << c.name;
    }
}

// An enumeration's literals are values of the base type: white space in them is normalised as the
// base type normalises its values (token collapses, normalizedString replaces, string keeps), and
// never characters that are no XML white space. A pattern's literal is a regular expression, which
// is matched against the normalised value as it is written.
TEST_F(ValidateTest, EnumerationLiteralsAreNormalisedAsTheirBaseTypesValues) {
#define ENUM(base, literal)                                                                                  \
    "<xs:element name='t'><xs:simpleType><xs:restriction base='" base "'>" literal                           \
    "</xs:restriction></xs:simpleType></xs:element>"
    const Case cases[] = {
        {"token, one space", ENUM("xs:token", "<xs:enumeration value='Geneva   Centre'/>"),
         "<t>Geneva Centre</t>", 0},
        {"token, as written", ENUM("xs:token", "<xs:enumeration value='Geneva   Centre'/>"),
         "<t>Geneva   Centre</t>", 0},
        {"token, another value", ENUM("xs:token", "<xs:enumeration value='Geneva   Centre'/>"),
         "<t>Geneva Centr</t>", 290},
        {"token, leading and trailing", ENUM("xs:token", "<xs:enumeration value=' a  b '/>"), "<t>a b</t>",
         0},
        {"token, tab and line feed", ENUM("xs:token", "<xs:enumeration value='a&#9;&#10;b'/>"), "<t>a b</t>",
         0},
        {"token, not ASCII", ENUM("xs:token", "<xs:enumeration value='Gen\xc3\xa8ve  Centre'/>"),
         "<t>Gen\xc3\xa8ve Centre</t>", 0},
        // A no-break space is no white space of XML: it stays.
        {"token, no-break spaces",
         ENUM("xs:token", "<xs:enumeration value='a\xc2\xa0\xc2\xa0"
                          "b'/>"),
         "<t>a\xc2\xa0"
         "b</t>",
         290},
        {"a restriction of a token", ENUM("xs:NMTOKEN", "<xs:enumeration value=' ab '/>"), "<t>ab</t>", 0},
        {"normalizedString, a tab", ENUM("xs:normalizedString", "<xs:enumeration value='a&#9;b'/>"),
         "<t>a b</t>", 0},
        {"normalizedString, two spaces", ENUM("xs:normalizedString", "<xs:enumeration value='a  b'/>"),
         "<t>a b</t>", 290},
        {"string, two spaces", ENUM("xs:string", "<xs:enumeration value='a  b'/>"), "<t>a b</t>", 290},
        {"string, as written", ENUM("xs:string", "<xs:enumeration value='a  b'/>"), "<t>a  b</t>", 0},
        // The literal is a value of the base type, which keeps its spaces.
        {"string collapsed beside the literal",
         ENUM("xs:string", "<xs:whiteSpace value='collapse'/><xs:enumeration value='a  b'/>"), "<t>a b</t>",
         290},
        {"a pattern with two spaces", ENUM("xs:token", "<xs:pattern value='a  b'/>"), "<t>a  b</t>", 333},
        {"a pattern with one space", ENUM("xs:token", "<xs:pattern value='a b'/>"), "<t>a   b</t>", 0},
        // A fixed value is compared as a value too.
        {"a fixed token", "<xs:element name='t' type='xs:token' fixed='a  b'/>", "<t> a b</t>", 0},
    };
#undef ENUM
    for (const Case &c : cases) {
        lsxtest::SchemaContext fresh;
        EXPECT_EQ(run(fresh, std::string(kHead) + c.schema + "</xs:schema>", c.instance), c.code) << c.name;
    }
}

// An ID used twice in a union with ID among its members is that one error, however many members
// failed before the ID member took the value; a member that takes it only as an ID but fails its
// facets leaves it to the next member.
TEST_F(ValidateTest, ADuplicateIdInAUnionIsOneError) {
    const Case cases[] = {
        {"int or ID",
         "<xs:simpleType name='u'><xs:union memberTypes='xs:int xs:ID'/></xs:simpleType>"
         "<xs:element name='r'>" CT("<xs:sequence><xs:element name='e' maxOccurs='unbounded'>" CT(
             "<xs:attribute name='a' type='u'/>") "</xs:element></xs:sequence>") "</xs:element>",
         "<r><e a='u1'/><e a=' u1 '/></r>", 280},
        {"an ID of three characters, or a string",
         "<xs:simpleType name='u'><xs:union><xs:simpleType><xs:restriction base='xs:ID'><xs:length "
         "value='3'/>"
         "</xs:restriction></xs:simpleType><xs:simpleType><xs:restriction base='xs:string'/></xs:simpleType>"
         "</xs:union></xs:simpleType>"
         "<xs:element name='r'>" CT("<xs:sequence><xs:element name='e' maxOccurs='unbounded'>" CT(
             "<xs:attribute name='a' type='u'/><xs:attribute name='i' type='xs:ID'/>") "</xs:element>"
                                                                                       "</xs:sequence>") "</"
                                                                                                         "xs:"
                                                                                                         "ele"
                                                                                                         "men"
                                                                                                         "t>",
         "<r><e i='abcd'/><e a='abcd'/></r>", 0},
    };
    for (const Case &c : cases) {
        lsxtest::SchemaContext fresh;
        LsxReportAll(fresh, 1);
        EXPECT_EQ(run(fresh, std::string(kHead) + c.schema + "</xs:schema>", c.instance), c.code) << c.name;
        EXPECT_EQ(fresh->errorCount, c.code ? 1u : 0u) << c.name;
        if (c.code) {
            EXPECT_STREQ(LsxErrorText(fresh, 0), "LSX-00280: ID \"u1\" is used twice\n") << c.name;
        }
    }
}

#define XSI " xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'"
// Types used by the derivation cases: a restricted int A, a list and a union of it, a union UU of
// that union and date, a restriction AA of A, a complex type with an extension of it.
#define TYPES                                                                                                \
    "<xs:simpleType name='A'><xs:restriction base='xs:int'><xs:maxInclusive value='9'/></xs:restriction>"    \
    "</xs:simpleType><xs:simpleType name='LA'><xs:list itemType='A'/></xs:simpleType>"                       \
    "<xs:simpleType name='UA'><xs:union memberTypes='A'/></xs:simpleType>"                                   \
    "<xs:simpleType name='UU'><xs:union memberTypes='UA xs:date'/></xs:simpleType>"                          \
    "<xs:simpleType name='AA'><xs:restriction base='A'><xs:minInclusive value='2'/></xs:restriction>"        \
    "</xs:simpleType>"                                                                                       \
    "<xs:complexType name='C'><xs:sequence><xs:element name='x' minOccurs='0'/></xs:sequence>"               \
    "</xs:complexType><xs:complexType name='EC'><xs:complexContent><xs:extension base='C'/>"                 \
    "</xs:complexContent></xs:complexType>"

TEST_F(ValidateTest, DerivationsBlocksAndSubstitutionsAreChecked) {
    const Case cases[] = {
        // A list of A is not derived from A; every simple type derives from anySimpleType.
        {"list for its item type", TYPES ROOT(EL("t", "A")), "<r" XSI "><t xsi:type='LA'>1 2</t></r>", 320},
        {"built-in for anySimpleType", TYPES ROOT(EL("t", "xs:anySimpleType")),
         "<r" XSI " xmlns:xs='http://www.w3.org/2001/XMLSchema'><t xsi:type='xs:int'>12</t></r>", 0},
        {"union for untyped", TYPES ROOT("<xs:element name='t'/>"), "<r" XSI "><t xsi:type='UA'>1</t></r>",
         0},
        // A member of a union's member union is derived from the outer union, and so is what
        // derives from it; the member's own base is not.
        {"member of a nested union", TYPES ROOT(EL("t", "UU")), "<r" XSI "><t xsi:type='A'>4</t></r>", 0},
        {"derived from a member of a nested union", TYPES ROOT(EL("t", "UU")),
         "<r" XSI "><t xsi:type='AA'>4</t></r>", 0},
        {"value of the nested member checked", TYPES ROOT(EL("t", "UU")),
         "<r" XSI "><t xsi:type='AA'>1</t></r>", 291},
        {"base of a nested member", TYPES ROOT(EL("t", "UU")),
         "<r" XSI " xmlns:xs='http://www.w3.org/2001/XMLSchema'><t xsi:type='xs:int'>4</t></r>", 320},
        // anySimpleType by name, though no schema named it.
        {"anySimpleType for untyped", TYPES ROOT("<xs:element name='t'/>"),
         "<r" XSI " xmlns:xs='http://www.w3.org/2001/XMLSchema'><t xsi:type='xs:anySimpleType'>a b</t></r>",
         0},
        // Simple types are restrictions on the way up to anyType, and so is a complex type's base.
        {"union blocked by restriction", TYPES ROOT("<xs:element name='t' block='restriction'/>"),
         "<r" XSI "><t xsi:type='UA'>1</t></r>", 341},
        {"extension of a restriction of anyType", TYPES ROOT("<xs:element name='t' block='restriction'/>"),
         "<r" XSI "><t xsi:type='EC'/></r>", 341},
        {"extension allowed", TYPES ROOT("<xs:element name='t' type='C' block='restriction'/>"),
         "<r" XSI "><t xsi:type='EC'/></r>", 0},
        // Substitution groups honour the head's block.
        {"member",
         TYPES "<xs:element name='h' type='A'/><xs:element name='m' substitutionGroup='h'/>" ROOT(
             "<xs:element ref='h'/>"),
         "<r><m>1</m></r>", 0},
        {"substitution blocked",
         TYPES "<xs:element name='h' block='substitution'/><xs:element name='m' substitutionGroup='h'/>" ROOT(
             "<xs:element ref='h'/>"),
         "<r><m/></r>", 202},
        {"member by extension blocked",
         TYPES "<xs:element name='h' type='C' block='extension'/><xs:element name='m' type='EC' "
               "substitutionGroup='h'/>" ROOT("<xs:element ref='h'/>"),
         "<r><m/></r>", 202},
        {"member by extension allowed",
         TYPES "<xs:element name='h' type='C' block='restriction'/><xs:element name='m' type='EC' "
               "substitutionGroup='h'/>" ROOT("<xs:element ref='h'/>"),
         "<r><m/></r>", 0},
        // Without a declaration, an element is still assessed by its xsi:type, and may be nil.
        {"undeclared root with xsi:type", TYPES, "<q" XSI " xsi:type='A'>4</q>", 0},
        {"undeclared root with bad value", TYPES, "<q" XSI " xsi:type='A'>40</q>", 292},
        {"strict wildcard with xsi:type", TYPES ROOT("<xs:any processContents='strict'/>"),
         "<r" XSI "><q xsi:type='A'>4</q></r>", 0},
        {"strict wildcard without", TYPES ROOT("<xs:any processContents='strict'/>"), "<r><q>4</q></r>", 21},
        {"lax nil", TYPES ROOT("<xs:any processContents='lax'/>"),
         "<r" XSI "><q xsi:type='A' xsi:nil='true'/></r>", 0},
    };
    for (const Case &c : cases) {
        lsxtest::SchemaContext fresh;
        EXPECT_EQ(run(fresh, std::string(kHead) + c.schema + "</xs:schema>", c.instance), c.code) << c.name;
    }
}

// P restricts a list of int to two items by a pattern, Q restricts P to values starting with 1, and
// R's pattern fits a single item.
#define LIST_PATTERN                                                                                         \
    "<xs:simpleType name='L'><xs:list itemType='xs:int'/></xs:simpleType><xs:simpleType name='P'>"           \
    "<xs:restriction base='L'><xs:pattern value='\\d \\d'/></xs:restriction></xs:simpleType>"                \
    "<xs:simpleType name='Q'><xs:restriction base='P'><xs:pattern value='1.*'/></xs:restriction>"            \
    "</xs:simpleType><xs:simpleType name='R'><xs:restriction base='L'><xs:pattern value='\\d'/>"             \
    "</xs:restriction></xs:simpleType>"

TEST_F(ValidateTest, FixedValuesListsAndAttributeSetsAreChecked) {
    const Case cases[] = {
        // A fixed value on mixed or untyped content: the text is the value, no element children.
        {"fixed untyped", ROOT("<xs:element name='a' fixed='v'/>"), "<r><a>w</a></r>", 323},
        {"fixed untyped equal", ROOT("<xs:element name='a' fixed='v'/>"), "<r><a>v</a></r>", 0},
        {"fixed mixed with a child",
         "<xs:complexType name='M' mixed='true'><xs:sequence><xs:element name='b' minOccurs='0'/>"
         "</xs:sequence></xs:complexType><xs:element name='r' type='M' fixed='v'/>",
         "<r>v<b/></r>", 323},
        {"fixed mixed empty takes the value",
         "<xs:complexType name='M' mixed='true'><xs:sequence><xs:element name='b' minOccurs='0'/>"
         "</xs:sequence></xs:complexType><xs:element name='r' type='M' fixed='v'/>",
         "<r/>", 0},
        // Simple content over anySimpleType takes any text.
        {"simple content over anySimpleType",
         "<xs:complexType name='S'><xs:simpleContent><xs:extension base='xs:anySimpleType'/>"
         "</xs:simpleContent></xs:complexType>" ROOT(EL("a", "S")),
         "<r><a>1 2 x</a></r>", 0},
        // Enumerations of list types name whole lists; a list of built-in list type is never empty.
        {"list enumeration",
         "<xs:simpleType name='L'><xs:list itemType='xs:NMTOKEN'/></xs:simpleType><xs:simpleType name='E'>"
         "<xs:restriction base='L'><xs:enumeration value='CA OR'/></xs:restriction></xs:simpleType>" ROOT(
             EL("a", "E")),
         "<r><a> CA  OR </a></r>", 0},
        {"list enumeration missed",
         "<xs:simpleType name='L'><xs:list itemType='xs:NMTOKEN'/></xs:simpleType><xs:simpleType name='E'>"
         "<xs:restriction base='L'><xs:enumeration value='CA OR'/></xs:restriction></xs:simpleType>" ROOT(
             EL("a", "E")),
         "<r><a>CA</a></r>", 290},
        // A pattern on a restriction of a list takes the whole collapsed value, not each item; the
        // patterns of every step apply.
        {"list pattern, two items", LIST_PATTERN ROOT(EL("a", "P")), "<r><a> 1   2 </a></r>", 0},
        {"list pattern, one item", LIST_PATTERN ROOT(EL("a", "P")), "<r><a>1</a></r>", 333},
        {"list pattern, three items", LIST_PATTERN ROOT(EL("a", "P")), "<r><a>1 2 3</a></r>", 333},
        {"list pattern fitting each item", LIST_PATTERN ROOT(EL("a", "R")), "<r><a>1 2</a></r>", 333},
        {"list pattern of each step", LIST_PATTERN ROOT(EL("a", "Q")), "<r><a>1 2</a></r>", 0},
        {"list pattern of the outer step", LIST_PATTERN ROOT(EL("a", "Q")), "<r><a>3 2</a></r>", 333},
        {"list pattern of the inner step", LIST_PATTERN ROOT(EL("a", "Q")), "<r><a>1 22</a></r>", 333},
        {"empty NMTOKENS restriction",
         "<xs:simpleType name='E'><xs:restriction base='xs:NMTOKENS'><xs:enumeration value='a'/>"
         "</xs:restriction></xs:simpleType>" ROOT(EL("a", "E")),
         "<r><a></a></r>", 238},
        // hexBinary digits run without spaces; a QName's prefix must be bound.
        {"hex with a space", ROOT(EL("a", "xs:hexBinary")), "<r><a>ab cd</a></r>", 271},
        {"hex", ROOT(EL("a", "xs:hexBinary")), "<r><a> abcd </a></r>", 0},
        {"QName unbound prefix", ROOT(EL("a", "xs:QName")), "<r><a>p:x</a></r>", 246},
        {"QName xmlns prefix", ROOT(EL("a", "xs:QName")), "<r><a>xmlns:x</a></r>", 246},
        {"QName bound prefix", ROOT(EL("a", "xs:QName")), "<r xmlns:p='urn:p'><a>p:x</a></r>", 0},
        // One ID attribute per element, whether declared or admitted by a wildcard.
        {"two IDs",
         "<xs:attribute name='g' type='xs:ID'/><xs:element name='r'>" CT(
             "<xs:attribute name='i' type='xs:ID'/><xs:anyAttribute/>") "</xs:element>",
         "<r i='a' g='b'/>", 349},
        {"one ID",
         "<xs:attribute name='g' type='xs:ID'/><xs:element name='r'>" CT(
             "<xs:attribute name='i' type='xs:string'/><xs:anyAttribute/>") "</xs:element>",
         "<r i='a' g='b'/>", 0},
        // A prohibited use in an attribute group takes nothing away from the base.
        {"prohibited in a group",
         "<xs:complexType name='B'><xs:attribute name='a'/></xs:complexType><xs:attributeGroup name='G'>"
         "<xs:attribute name='a' use='prohibited'/></xs:attributeGroup><xs:element name='r'><xs:complexType>"
         "<xs:complexContent><xs:restriction base='B'><xs:attributeGroup ref='G'/></xs:restriction>"
         "</xs:complexContent></xs:complexType></xs:element>",
         "<r a='1'/>", 0},
    };
    for (const Case &c : cases) {
        lsxtest::SchemaContext fresh;
        EXPECT_EQ(run(fresh, std::string(kHead) + c.schema + "</xs:schema>", c.instance), c.code) << c.name;
    }
}

TEST_F(ValidateTest, DefaultsSurviveTheSchemaContext) {
    std::ofstream(dir / "xml.xsd") << "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' "
                                      "targetNamespace='http://www.w3.org/XML/1998/namespace'><xs:attribute "
                                      "name='lang' type='xs:language'/>"
                                      "</xs:schema>";
    std::string schema =
        std::string("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>") +
        "<xs:import namespace='http://www.w3.org/XML/1998/namespace' schemaLocation='xml.xsd'/>"
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element name='a' type='xs:int' default='7' nillable='true' maxOccurs='2'/>"
        "</xs:sequence><xs:attribute name='d' default='dv'/><xs:attribute ref='xml:lang'/>"
        "</xs:complexType></xs:element></xs:schema>";
    {
        lsxtest::SchemaContext own;
        std::ofstream(dir / "d.xsd") << schema;
        ASSERT_EQ(LsxLoad(own, own.text((dir / "d.xsd").string()), nullptr, nullptr), 0u);
        std::ofstream(dir / "d.xml")
            << "<r xml:lang='en' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>"
               "<a/><a xsi:nil='1'/></r>";
        doc = LpxInitEncoded(&err, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr);
        const std::string &path = paths.emplace_back((dir / "d.xml").string());
        ASSERT_EQ(LpxFileParse(doc, path.c_str(), nullptr, nullptr, nullptr, 0), 0u);
        ASSERT_EQ(LsxValidateDoc(own, doc, nullptr), 0u);
        // What a run inserted is valid for the next run, and is not inserted twice.
        ASSERT_EQ(LsxValidateDoc(own, doc, nullptr), 0u);
        EXPECT_EQ(LpxNumAttributes(LpxGetAttributes(LpxGetDocumentElement(doc))), 3u);
        xmlnode *first = LpxGetFirstChild(LpxGetDocumentElement(doc));
        EXPECT_EQ(LpxGetLastChild(first), LpxGetFirstChild(first));
    } // the schema context ends here; the instance keeps what was inserted
    EXPECT_EQ(attr("d"), "dv");
    xmlnode *a1 = LpxGetFirstChild(LpxGetDocumentElement(doc));
    ASSERT_NE(LpxGetFirstChild(a1), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(LpxGetNodeValue(LpxGetFirstChild(a1))), "7");
    EXPECT_EQ(LpxGetFirstChild(LpxGetNextSibling(a1)), nullptr); // nil: no default
}

TEST_F(ValidateTest, AMissingAttributeAfterTenFailedAlternativesIsReturned) {
    std::string alts;
    for (int i = 0; i < 12; ++i)
        alts += "<xs:sequence><xs:element name='x" + std::to_string(i) +
                "'/><xs:element name='never'/></xs:sequence>";
    std::string schema = std::string(kHead) + "<xs:element name='r'><xs:complexType><xs:choice>" + alts +
                         "<xs:element name='ok'/></xs:choice><xs:attribute name='need' use='required'/>"
                         "</xs:complexType></xs:element></xs:schema>";
    EXPECT_EQ(run(schema, "<r><ok/></r>"), 266u);
}

TEST_F(ValidateTest, HintsAreReadPairByPairAndKeptOnlyOnRequest) {
    std::ofstream(dir / "a.xsd")
        << "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:a'>"
           "<xs:element name='r'><xs:complexType><xs:sequence><xs:any namespace='urn:b'/>"
           "</xs:sequence></xs:complexType></xs:element></xs:schema>";
    std::ofstream(dir / "b.xsd")
        << "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:b'>"
           "<xs:element name='e' type='xs:int'/></xs:schema>";
    const std::string xsi = " xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";
    EXPECT_EQ(run("", "<r xmlns='urn:a'" + xsi +
                          " xsi:schemaLocation='urn:a a.xsd  urn:b\n b.xsd'><e xmlns='urn:b'>1</e></r>"),
              0u);
    EXPECT_EQ(run("", "<r xmlns='urn:a'" + xsi +
                          " xsi:schemaLocation='urn:a a.xsd urn:b b.xsd'><e xmlns='urn:b'>x</e></r>"),
              230u);
    // Not kept: without the hints the namespace has no schema.
    EXPECT_EQ(run("", "<r xmlns='urn:a'/>"), 23u);
    EXPECT_EQ(run("", "<r xmlns='urn:a'" + xsi + " xsi:schemaLocation='urn:a'/>"), 235u);
    LsxKeepHints(ctx, 1);
    EXPECT_EQ(run("", "<r xmlns='urn:a'" + xsi +
                          " xsi:schemaLocation='urn:a a.xsd urn:b b.xsd'><e xmlns='urn:b'>1</e></r>"),
              0u);
    EXPECT_EQ(run("", "<r xmlns='urn:a'><e xmlns='urn:b'>1</e></r>"), 0u);
    // A network location is refused unless the caller allows the network, and the message says so.
    ctx.messages.got.clear();
    EXPECT_EQ(run("", "<x" + xsi + " xsi:noNamespaceSchemaLocation='http://127.0.0.1:9/x.xsd'/>"), 373u);
    ASSERT_FALSE(ctx.messages.got.empty());
    EXPECT_NE(
        ctx.messages.got[0].second.find("\"http://127.0.0.1:9/x.xsd\" is refused by the network policy"),
        std::string::npos)
        << ctx.messages.got[0].second;
}

TEST_F(ValidateTest, UncheckedIdentityConstraintsAndRedefinesAreSaidOncePerRun) {
    // r keys its items by id and each item's parts are unique: neither is enforced.
    std::string schema =
        std::string(kHead) +
        "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='item' maxOccurs='unbounded'>"
        "<xs:complexType><xs:sequence><xs:element name='part' minOccurs='0' maxOccurs='unbounded'/>"
        "</xs:sequence><xs:attribute name='id'/></xs:complexType><xs:unique name='u'><xs:selector "
        "xpath='part'/><xs:field xpath='.'/></xs:unique></xs:element></xs:sequence></xs:complexType>"
        "<xs:key name='k'><xs:selector xpath='item'/><xs:field xpath='@id'/></xs:key></xs:element>"
        "<xs:element name='plain'/></xs:schema>";
    const char *text = nullptr;
    EXPECT_EQ(run(schema, "<r><item id='1'><part>a</part><part>a</part></item><item id='1'/></r>"), 0u);
    EXPECT_EQ(LsxWarning(ctx, 0, &text), 370u);
    EXPECT_STREQ(text,
                 "LSX-00370: identity constraints (key, keyref, unique) were not checked: the processor "
                 "does not enforce them\n");
    EXPECT_EQ(LsxWarning(ctx, 1, nullptr), 0u);
    // Each run says it again; a run that meets no constrained element says nothing.
    EXPECT_EQ(run("", "<r><item id='2'/></r>"), 0u);
    EXPECT_EQ(LsxWarning(ctx, 0, nullptr), 370u);
    EXPECT_EQ(run("", "<plain/>"), 0u);
    EXPECT_EQ(LsxWarning(ctx, 0, nullptr), 0u);
    // A schema whose redefine was ignored: every run says so.
    lsxtest::SchemaContext other;
    EXPECT_EQ(run(other,
                  std::string(kHead) + "<xs:redefine schemaLocation='base.xsd'/><xs:element name='q'/>"
                                       "</xs:schema>",
                  "<q/>"),
              0u);
    EXPECT_EQ(LsxWarning(other, 0, &text), 371u);
    EXPECT_NE(std::string(text).find("\"base.xsd\""), std::string::npos) << text;
}

TEST_F(ValidateTest, EveryErrorIsReportedWhenAsked) {
    std::string schema =
        std::string(kHead) +
        "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='a' type='xs:int'/>"
        "<xs:element name='b' type='xs:int'/><xs:element name='c' type='xs:IDREF' "
        "maxOccurs='unbounded'/></xs:sequence><xs:attribute name='n' type='xs:int' "
        "use='required'/><xs:attribute name='i' type='xs:ID'/></xs:complexType></xs:element></xs:schema>";
    std::string instance = "<r x='1'>\n<a>v</a>\n<b>v</b>\n<c>p</c>\n<c>q</c>\n</r>";
    // By default the first error ends the run.
    EXPECT_EQ(run(schema, instance), 26u);
    EXPECT_EQ(ctx->errorCount, 1u);
    // Asked, the run goes on: an undeclared and a missing attribute, the same bad value at two
    // elements (one message each), and both dangling references; the result is still the first.
    LsxReportAll(ctx, 1);
    EXPECT_EQ(run("", instance), 26u);
    const uint32_t codes[] = {26, 266, 230, 230, 281, 281};
    const int32_t lines[] = {1, 1, 2, 3, 4, 5};
    ASSERT_EQ(ctx->errorCount, 6u);
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(ctx->errors[k].code & ~kLsxInstanceBit, codes[k]) << k;
        ASSERT_NE(ctx->errors[k].node, nullptr);
        EXPECT_EQ(ctx->errors[k].node->line, lines[k]) << k;
    }
    EXPECT_STREQ(LsxErrorText(ctx, 2), LsxErrorText(ctx, 3));
    // A valid document stays valid.
    EXPECT_EQ(run("", "<r n='1' i='p'><a>1</a><b>2</b><c>p</c></r>"), 0u);
    EXPECT_EQ(ctx->errorCount, 0u);
}

// An element the content model does not take is reported where it stands and passed over: matching
// resumes without it, so that its siblings and what they hold are still checked; the messages come
// in document order (text where none may stand among them), and content that ends too early is
// reported after the children. By default the first of them, in that order, ends the run.
TEST_F(ValidateTest, ValidationGoesOnPastAnUnexpectedElement) {
    // Lines of an order: an id each must have, a positive quantity, nothing inside.
    const char *order = "<xs:element name='order'><xs:complexType><xs:sequence>"
                        "<xs:element name='line' maxOccurs='unbounded'><xs:complexType><xs:sequence>"
                        "<xs:element name='qty' type='xs:positiveInteger'/></xs:sequence>"
                        "<xs:attribute name='id' type='xs:ID' use='required'/></xs:complexType></xs:element>"
                        "</xs:sequence></xs:complexType></xs:element>";
    const char *abc = "<xs:element name='r'><xs:complexType><xs:sequence>" EL("a", "xs:int") EL("b", "xs:int")
        EL("c", "xs:int") "</xs:sequence></xs:complexType></xs:element>";
    struct Expected {
        uint32_t code;
        int32_t line;
    };
    struct {
        const char *name;
        const char *schema;
        std::string instance;
        std::vector<Expected> all; // every error, in order
        uint32_t first;            // the result when the first error ends the run
    } cases[] = {
        {"faults on two lines and an element after them",
         order,
         "<order>\n<line><qty>0</qty></line>\n<line id='b'><qty>zwei</qty><note/></line>\n<extra/>\n</order>",
         {{266, 2}, {210, 2}, {234, 3}, {202, 3}, {202, 4}},
         266},
        {"the same without the element after them",
         order,
         "<order>\n<line><qty>0</qty></line>\n<line id='b'><qty>zwei</qty><note/></line>\n</order>",
         {{266, 2}, {210, 2}, {234, 3}, {202, 3}},
         266},
        {"unexpected elements among good ones",
         abc,
         "<r>\n<a>x</a>\n<z/>\n<z/>\n<b>y</b>\n<c>z</c>\n<z/>\n</r>",
         {{230, 2}, {202, 3}, {202, 4}, {230, 5}, {230, 6}, {202, 7}},
         230},
        {"an unexpected element first",
         abc,
         "<r>\n<z/>\n<a>1</a>\n<b>2</b>\n<c>x</c>\n</r>",
         {{202, 2}, {230, 5}},
         202},
        {"content that ends too early, after its children",
         abc,
         "<r>\n<a>x</a>\n</r>",
         {{230, 2}, {204, 1}},
         230},
        // Text where none may stand is reported where it stands among the children's faults.
        {"text after a fault in a child",
         abc,
         "<r>\n<a>x</a>\ntext<b>2</b>\n<c>y</c>\n</r>",
         {{230, 2}, {201, 1}, {230, 4}},
         230},
        {"valid content", abc, "<r><a>1</a><b>2</b><c>3</c></r>", {}, 0},
    };
    for (const auto &c : cases) {
        lsxtest::SchemaContext fresh;
        const std::string schema = std::string(kHead) + c.schema + "</xs:schema>";
        EXPECT_EQ(run(fresh, schema, c.instance), c.first) << c.name;
        LsxReportAll(fresh, 1);
        EXPECT_EQ(run(fresh, "", c.instance), c.first) << c.name;
        ASSERT_EQ(fresh->errorCount, c.all.size()) << c.name;
        for (uint32_t k = 0; k < c.all.size(); ++k) {
            EXPECT_EQ(fresh->errors[k].code & ~kLsxInstanceBit, c.all[k].code) << c.name << " " << k;
            ASSERT_NE(fresh->errors[k].node, nullptr) << c.name;
            EXPECT_EQ(fresh->errors[k].node->line, c.all[k].line) << c.name << " " << k;
        }
    }
    // Children the model never takes fill the error list; past its end matching is not tried again.
    std::string many = "<r>";
    for (int i = 0; i < 5000; ++i)
        many += "<z/>";
    many += "<a>1</a><b>2</b><c>3</c></r>";
    lsxtest::SchemaContext fresh;
    LsxReportAll(fresh, 1);
    EXPECT_EQ(run(fresh, std::string(kHead) + abc + "</xs:schema>", many), 202u);
    EXPECT_EQ(fresh->errorCount, kLsxMaxErrors);
}

// A model of one path has its children matched and validated as they are read; the same model
// wrapped in a choice of one sequence goes to the general matcher. Over every list of up to four
// children (good and bad values, an element no model takes, text where none may stand) both give
// the same result and the same errors at the same lines, whether the first error ends the run or
// every error is reported.
TEST_F(ValidateTest, ModelsOfOnePathGiveTheErrorsOfTheGeneralMatcher) {
    const char *models[] = {
        EL("a", "xs:int") "<xs:element name='b' type='xs:int' minOccurs='0'/>"
                          "<xs:element name='c' type='xs:int' minOccurs='0' maxOccurs='unbounded'/>",
        "<xs:element name='a' type='xs:int' maxOccurs='2'/><xs:choice minOccurs='0' maxOccurs='2'>" EL(
            "b", "xs:int") "<xs:element name='c' type='xs:int' maxOccurs='2'/></xs:choice>"
                           "<xs:element name='z' minOccurs='0'/>",
        EL("a", "xs:int") "<xs:any processContents='lax' minOccurs='0' maxOccurs='2'/>",
    };
    const char *pieces[] = {"<a>1</a>", "<a>x</a>", "<b>2</b>", "<c>y</c>", "<z/>", "text"};
    std::vector<std::string> lists{""};
    for (size_t from = 0, length = 0; length < 4; ++length) {
        const size_t to = lists.size();
        for (size_t i = from; i < to; ++i)
            for (const char *p : pieces)
                lists.push_back(lists[i] + p + "\n");
        from = to;
    }
    for (const char *model : models) {
        // walked and general, each with the first error ending the run and with every error.
        lsxtest::SchemaContext contexts[4];
        for (int k = 0; k < 4; ++k) {
            const std::string body =
                k < 2 ? std::string("<xs:sequence>") + model + "</xs:sequence>"
                      : std::string("<xs:choice><xs:sequence>") + model + "</xs:sequence></xs:choice>";
            std::string name = "s" + std::to_string(++files) + ".xsd";
            std::ofstream(dir / name) << kHead << "<xs:element name='r'><xs:complexType>" << body
                                      << "</xs:complexType></xs:element></xs:schema>";
            ASSERT_EQ(
                LsxLoad(contexts[k], LsxTextFromUtf8(contexts[k], (dir / name).string()), nullptr, nullptr),
                0u)
                << body;
            LsxReportAll(contexts[k], k % 2);
        }
        size_t valid = 0;
        for (const std::string &kids : lists) {
            const std::string text = "<r>\n" + kids + "</r>";
            cleanDoc();
            doc =
                LpxInitEncoded(&err, nullptr, nullptr, nullptr, nullptr, nullptr, lsxtest::Messages::handler,
                               &docMessages, nullptr, nullptr, nullptr, nullptr, nullptr);
            ASSERT_EQ(LpxBufferParse(doc, reinterpret_cast<const uint8_t *>(text.data()), text.size(),
                                     nullptr, nullptr, nullptr, 0),
                      0u);
            uint32_t result[4];
            for (int k = 0; k < 4; ++k)
                result[k] = LsxValidateDoc(contexts[k], doc, nullptr);
            valid += result[0] == 0;
            for (int k = 0; k < 2; ++k) {
                const lsxctx *walked = contexts[k], *general = contexts[k + 2];
                EXPECT_EQ(result[k], result[k + 2]) << model << "\n" << text;
                ASSERT_EQ(walked->errorCount, general->errorCount) << model << "\n" << text;
                for (uint32_t e = 0; e < walked->errorCount; ++e) {
                    EXPECT_EQ(walked->errors[e].code, general->errors[e].code) << model << "\n" << text << e;
                    EXPECT_EQ(walked->errors[e].node, general->errors[e].node) << model << "\n" << text << e;
                }
            }
        }
        // Each model finds some of the lists valid and refuses others.
        EXPECT_GT(valid, 0u) << model;
        EXPECT_LT(valid, lists.size()) << model;
    }
}

TEST_F(ValidateTest, BadInputFailsCleanly) {
    std::string schema =
        std::string(kHead) +
        "<xs:element name='d'><xs:complexType><xs:sequence><xs:element ref='d' minOccurs='0'/>"
        "</xs:sequence></xs:complexType></xs:element>"
        "<xs:element name='t'><xs:complexType><xs:attribute name='n' type='xs:NMTOKENS'/>"
        "</xs:complexType></xs:element></xs:schema>";
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<d>";
    for (int i = 0; i < 100000; ++i)
        deep += "</d>";
    std::ofstream(dir / "deep.xml") << deep;
    std::ofstream(dir / "s.xsd") << schema;
    ASSERT_EQ(LsxLoad(ctx, ctx.text((dir / "s.xsd").string()), nullptr, nullptr), 0u);
    doc = LpxInitEncoded(&err, nullptr, nullptr, nullptr, nullptr, nullptr, lsxtest::Messages::handler,
                         &docMessages, nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::string &path = paths.emplace_back((dir / "deep.xml").string());
    if (LpxFileParse(doc, path.c_str(), nullptr, nullptr, nullptr, 0) == 0) {
        EXPECT_EQ(LsxValidateDoc(ctx, doc, nullptr), 16u); // past the bound: refused, not a crash
    }
    std::string tokens;
    for (int i = 0; i < 120; ++i)
        tokens += "tok" + std::to_string(i) + " ";
    ASSERT_GT(tokens.size(), 600u);
    EXPECT_EQ(run("", "<t n='" + tokens + "'/>", false), 0u);
    std::string prefix(300, 'p');
    EXPECT_EQ(run("",
                  "<t xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns:" + prefix +
                      "='http://www.w3.org/2001/XMLSchema' xsi:type='" + prefix + ":int'/>",
                  false),
              320u);
}

TEST_F(ValidateTest, ErrorsAreReportedAtTheInstanceFileAndLine) {
    EXPECT_EQ(run(std::string(kHead) + "<xs:element name='r'><xs:complexType><xs:sequence>"
                                       "<xs:element name='a' type='xs:int' maxOccurs='3'/></xs:sequence>"
                                       "</xs:complexType></xs:element></xs:schema>",
                  "<r>\n<a>1</a>\n<a>x</a>\n</r>"),
              230u);
    ASSERT_FALSE(ctx.messages.got.empty());
    EXPECT_EQ(ctx.messages.got[0].first, 230);
    // The first error is located at the instance's node: the file and line the report names.
    ASSERT_GE(ctx->errorCount, 1u);
    const xmlnode *at = ctx->errors[0].node;
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->line, 3);
    ASSERT_NE(at->loc, nullptr);
    EXPECT_NE(std::string(reinterpret_cast<const char *>(at->loc->name)).find("i1.xml"), std::string::npos);
    // An element without a namespace that no schema covers: the message names the empty namespace.
    lsxtest::SchemaContext other;
    EXPECT_EQ(run(other, "", "<plain/>"), 23u);
    ASSERT_FALSE(other.messages.got.empty());
    EXPECT_EQ(other.messages.got[0].second, "LSX-00023: no schema is loaded for namespace \"\"\n");
}

TEST_F(ValidateTest, ArgumentsAreChecked) {
    EXPECT_EQ(LsxValidate(nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(LsxValidate(ctx, nullptr, nullptr), 14u);
    EXPECT_EQ(LsxValidateDoc(ctx, nullptr, nullptr), 1u);
}

} // namespace
