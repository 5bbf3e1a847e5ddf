// Simple-type derivation and declaration rules at load, and names read with their white space
// collapsed: each schema of the table loads or fails with its code, and the first message carries
// that number. Both encodings of the context.
#include "xml/testing/lsxtestctx.h"

#include "quillxsd/lsx.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace {

// Loads one small schema after another and compares the result with an expected code. This text
// leaves the xs:schema start tag open: the table test appends a case's extra attributes, closes
// the tag, then adds the body and the end tag. Bodies are mostly put together at compile time by
// the ST and SC macros. The rule about the instance namespace has a test and a root element of its
// own, since the target namespace is fixed here.
const char kHead[] = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t' "
                     "xmlns:t='urn:t'";

struct Case {
    const char *name;
    // Goes into the start tag after kHead, so it must not repeat an attribute given there: a
    // duplicate attribute is not well-formed XML.
    const char *attrs; // more attributes of xs:schema
    // Global declarations, placed as children of xs:schema; references among them need the prefix
    // t.
    const char *body;
    uint32_t code;
};

// Works by joining adjacent literals, so both arguments must be string literals. Several ST and SC
// uses in a row form one body as long as no comma stands between them; a comma would start the
// next field of Case.
#define ST(name, derivation) "<xs:simpleType name='" name "'>" derivation "</xs:simpleType>"
// Same joining as ST, for a complex type whose simpleContent holds the given extension or
// restriction.
#define SC(name, derivation)                                                                                 \
    "<xs:complexType name='" name "'><xs:simpleContent>" derivation "</xs:simpleContent></xs:complexType>"

// Neighbouring rows often differ in one point. A list directly of the list L gives 229, but a list
// of a union with L among its members gives 351. A and U load by themselves and give 156 once
// finalDefault='union' stands on the root. Facets are held against the built-in's own: NMTOKENS
// has minLength 1, so 0 is refused and 2 accepted; 256 lies above the 255 of unsignedByte;
// maxExclusive 1 would leave positiveInteger, which starts at 1, without a value.
const Case kCases[] = {
    // What a simple restriction may restrict.
    {"restriction of a built-in", "", ST("A", "<xs:restriction base='xs:int'/>"), 0},
    {"restriction of anyType", "", ST("A", "<xs:restriction base='xs:anyType'/>"), 350},
    {"restriction of anySimpleType is left without a base", "",
     ST("A", "<xs:restriction base='xs:anySimpleType'/>"), 0},
    {"restriction of a complex type", "",
     SC("C", "<xs:extension base='xs:int'/>") ST("A", "<xs:restriction base='t:C'/>"), 350},
    {"two anonymous bases", "",
     ST("A", "<xs:restriction><xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType>"
             "<xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType></xs:restriction>"),
     147},
    {"names and bases with spaces around", "",
     ST("A", "<xs:restriction base='  xs:int '/>") "<xs:element name='e ' type=' t:A'/>", 0},
    // What a list may hold.
    {"list of a union of atoms", "",
     ST("U", "<xs:union memberTypes='xs:int xs:date'/>") ST("L", "<xs:list itemType='t:U'/>"), 0},
    {"list of a list", "", ST("L", "<xs:list itemType='xs:int'/>") ST("M", "<xs:list itemType='t:L'/>"), 229},
    {"list of a built-in list", "", ST("M", "<xs:list itemType='xs:NMTOKENS'/>"), 229},
    {"list of a complex type", "",
     SC("C", "<xs:extension base='xs:int'/>") ST("L", "<xs:list itemType='t:C'/>"), 351},
    {"list of a union holding a list", "",
     ST("L", "<xs:list itemType='xs:int'/>") ST("U", "<xs:union memberTypes='xs:int t:L'/>")
         ST("M", "<xs:list itemType='t:U'/>"),
     351},
    {"list with two item types", "",
     ST("L", "<xs:list><xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType>"
             "<xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType></xs:list>"),
     147},
    // What a union is made of.
    {"union of a list and a union", "",
     ST("L", "<xs:list itemType='xs:int'/>") ST("U", "<xs:union memberTypes='xs:int xs:boolean'/>")
         ST("V", "<xs:union memberTypes='t:L t:U'/>"),
     0},
    {"union without members", "", ST("U", "<xs:union/>"), 352},
    {"union of a type final for unions", "",
     ST("A", "<xs:restriction base='xs:int'/>") ST("U", "<xs:union memberTypes='t:A'/>"), 0},
    {"finalDefault union", "finalDefault='union'",
     ST("A", "<xs:restriction base='xs:int'/>") ST("U", "<xs:union memberTypes='t:A'/>"), 156},
    {"final #all on a member", "",
     "<xs:simpleType name='A' final='#all'><xs:restriction base='xs:int'/></xs:simpleType>" ST(
         "U", "<xs:union memberTypes='t:A'/>"),
     156},
    // Simple content.
    {"simple content restricted by a derived simple type", "",
     SC("B", "<xs:extension base='xs:decimal'/>")
         SC("C", "<xs:restriction base='t:B'><xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType>"
                 "</xs:restriction>"),
     0},
    {"simple content restricted by an unrelated simple type", "",
     SC("B", "<xs:extension base='xs:decimal'/>")
         SC("C", "<xs:restriction base='t:B'><xs:simpleType><xs:list itemType='xs:int'/></xs:simpleType>"
                 "</xs:restriction>"),
     353},
    {"simple content extending anySimpleType", "", SC("B", "<xs:extension base='xs:anySimpleType'/>"), 0},
    {"simple content restricting anySimpleType", "", SC("B", "<xs:restriction base='xs:anySimpleType'/>"),
     141},
    {"facet on content that is anySimpleType", "",
     SC("B", "<xs:extension base='xs:anySimpleType'/>")
         SC("C", "<xs:restriction base='t:B'><xs:minLength value='1'/></xs:restriction>"),
     111},
    // Facets against the built-ins' own facets.
    {"NMTOKENS keeps at least one item", "",
     ST("N", "<xs:restriction base='xs:NMTOKENS'><xs:minLength value='0'/></xs:restriction>"), 118},
    {"NMTOKENS may ask for more", "",
     ST("N", "<xs:restriction base='xs:NMTOKENS'><xs:minLength value='2'/></xs:restriction>"), 0},
    {"positiveInteger below one", "",
     ST("P", "<xs:restriction base='xs:positiveInteger'><xs:maxExclusive value='1'/></xs:restriction>"), 113},
    {"unsignedByte above its range", "",
     ST("P", "<xs:restriction base='xs:unsignedByte'><xs:maxInclusive value='256'/></xs:restriction>"), 231},
    {"bad base64 enumeration", "",
     ST("B", "<xs:restriction base='xs:base64Binary'><xs:enumeration value='M0SyLMT='/></xs:restriction>"),
     113},
    {"bad anyURI enumeration", "",
     ST("U", "<xs:restriction base='xs:anyURI'><xs:enumeration value='a\\b'/></xs:restriction>"), 113},
    // Attribute declarations.
    {"attribute named xmlns", "", "<xs:complexType name='T'><xs:attribute name='xmlns'/></xs:complexType>",
     354},
    {"attribute two anonymous types", "",
     "<xs:attribute name='a'><xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType>"
     "<xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType></xs:attribute>",
     147},
    // A notation holds no text.
    {"notation with text", "", "<xs:notation name='n' public='p'>text</xs:notation>", 147},
};

// Carries only the encoding parameter; each test makes its own directory.
class SimpleDerivationTest : public ::testing::TestWithParam<const char *> {};

TEST_P(SimpleDerivationTest, EachRuleGivesItsCode) {
    testsupport::TempDir dir;
    for (const Case &c : kCases) {
        // Made anew for each case, so that declarations and messages of one schema cannot reach
        // the next.
        lsxtest::SchemaContext ctx(GetParam());
        // The space keeps the extra attributes apart from the last one in kHead, as XML requires.
        // The temporary stream closes the file at the end of the statement, before the load reads
        // it.
        std::ofstream(dir / "s.xsd") << kHead << " " << c.attrs << ">" << c.body << "</xs:schema>";
        EXPECT_EQ(LsxLoad(ctx, ctx.text((dir / "s.xsd").string()), nullptr, nullptr), c.code) << c.name;
        if (c.code) {
            // Stops the test here when nothing was reported, as the next line reads the first
            // element.
            ASSERT_FALSE(ctx.messages.got.empty()) << c.name;
            EXPECT_EQ(ctx.messages.got[0].first, static_cast<int>(c.code)) << c.name;
        }
    }
}

// A global attribute belongs to the schema's target namespace, so declaring one in this schema
// puts it into the instance namespace. The name itself is harmless; the namespace is what causes
// the refusal, with the same 354 as an attribute named xmlns.
TEST_P(SimpleDerivationTest, AttributesOfTheInstanceNamespaceAreRefused) {
    testsupport::TempDir dir;
    lsxtest::SchemaContext ctx(GetParam());
    std::ofstream(dir / "x.xsd") << "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' "
                                    "targetNamespace='http://www.w3.org/2001/XMLSchema-instance'>"
                                    "<xs:attribute name='extra'/></xs:schema>";
    // Only the returned code is checked here, not the messages. The unsigned literal matches the
    // return type of LsxLoad.
    EXPECT_EQ(LsxLoad(ctx, ctx.text((dir / "x.xsd").string()), nullptr, nullptr), 354u);
}

// Both tests run for each of the two values, the null one giving no encoding name.
INSTANTIATE_TEST_SUITE_P(Encodings, SimpleDerivationTest, ::testing::Values(nullptr, "UTF16"));

} // namespace
