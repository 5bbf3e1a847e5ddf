// Unique attribution at load: content models where two particles can take the same element (by
// name, substitution group or wildcard, after optional or repeated particles) give 345; models
// that only look alike, and large occurrence bounds, load.
#include "xml/testing/lsxtestctx.h"

#include "quillxsd/lsx.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace {

// The name only labels failures. The code is checked twice, as the return value of LsxLoad and as
// the number of the first message.
struct Case {
    const char *name;
    const char *content; // of complexType T
    uint32_t code;
};

// The parameter is the encoding name handed to SchemaContext, so the whole table runs once for
// each text mode.
class AttributionTest : public ::testing::TestWithParam<const char *> {
protected:
    testsupport::TempDir dir;
};

TEST_P(AttributionTest, AmbiguousContentModelsAreRefused) {
    // A trace of the count cases: with maxOccurs 3 and the default minimum of 1, a second a could
    // be a repeat or the next particle, which gives 345. With exactly 3, the first three must go
    // to the first particle and the fourth to the second, so the model loads. The 5000 pair
    // repeats this contrast with large bounds. In the all group the two names differ, but member
    // may stand in for head, so both particles can take it.
    const Case cases[] = {
        {"distinct names", "<xs:sequence><xs:element name='a'/><xs:element name='b'/></xs:sequence>", 0},
        {"one name twice in order", "<xs:sequence><xs:element name='a'/><xs:element name='a'/></xs:sequence>",
         0},
        {"optional before the same name",
         "<xs:sequence><xs:element name='a' minOccurs='0'/><xs:element name='a'/></xs:sequence>", 345},
        {"repeated before the same name",
         "<xs:sequence><xs:element name='a' maxOccurs='3'/><xs:element name='a'/></xs:sequence>", 345},
        {"exact count before the same name",
         "<xs:sequence><xs:element name='a' minOccurs='3' maxOccurs='3'/><xs:element "
         "name='a'/></xs:sequence>",
         0},
        {"large exact count before the same name",
         "<xs:sequence><xs:element name='a' minOccurs='5000' maxOccurs='5000'/><xs:element name='a'/>"
         "</xs:sequence>",
         0},
        {"large range before the same name",
         "<xs:sequence><xs:element name='a' minOccurs='5000' maxOccurs='6000'/><xs:element name='a'/>"
         "</xs:sequence>",
         345},
        {"choice of one name", "<xs:choice><xs:element name='a'/><xs:element name='a'/></xs:choice>", 345},
        {"repeated group ending where it starts",
         "<xs:sequence maxOccurs='unbounded'><xs:element name='a'/><xs:element name='b' minOccurs='0'/>"
         "</xs:sequence>",
         0},
        {"repeated group and the same name after",
         "<xs:sequence><xs:sequence maxOccurs='2'><xs:element name='a'/><xs:element name='b'/></xs:sequence>"
         "<xs:element name='a'/></xs:sequence>",
         345},
        {"element and a wildcard of its namespace",
         "<xs:choice><xs:element name='a'/><xs:any namespace='##targetNamespace'/></xs:choice>", 345},
        {"element and a wildcard of other namespaces",
         "<xs:choice><xs:element name='a'/><xs:any namespace='##other'/></xs:choice>", 0},
        {"overlapping wildcards",
         "<xs:sequence><xs:any namespace='urn:x urn:y' minOccurs='0'/><xs:any "
         "namespace='urn:y'/></xs:sequence>",
         345},
        {"disjoint wildcards",
         "<xs:sequence><xs:any namespace='urn:x' minOccurs='0'/><xs:any namespace='urn:y'/></xs:sequence>",
         0},
        {"member of a substitution group beside its head",
         "<xs:choice><xs:element ref='t:head'/><xs:element ref='t:member'/></xs:choice>", 345},
        {"all group of one name twice",
         "<xs:all><xs:element ref='t:head'/><xs:element ref='t:member'/></xs:all>", 345},
    };
    for (const Case &c : cases) {
        // A fresh context for each case keeps the messages and the schema for urn:t of one case
        // out of the next.
        lsxtest::SchemaContext ctx(GetParam());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before LsxLoad reads it. Opening it again truncates the text of the case
        // before.
        std::ofstream(dir / "u.xsd")
            << "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' "
               "targetNamespace='urn:t' xmlns:t='urn:t' elementFormDefault='qualified'>"
               "<xs:element name='head'/>"
               "<xs:element name='member' substitutionGroup='t:head'/>"
               "<xs:complexType name='T'>"
            << c.content << "</xs:complexType></xs:schema>";
        EXPECT_EQ(LsxLoad(ctx, ctx.text((dir / "u.xsd").string()), nullptr, nullptr), c.code) << c.name;
        if (c.code) {
            // An assertion is needed here because the next line reads element 0. It ends the test,
            // while the EXPECT checks let later cases run.
            ASSERT_FALSE(ctx.messages.got.empty()) << c.name;
            EXPECT_EQ(ctx.messages.got[0].first, static_cast<int>(c.code)) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, AttributionTest, ::testing::Values(nullptr, "UTF16"));

} // namespace
