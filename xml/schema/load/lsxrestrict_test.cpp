// Restriction of complex types at load: content models particle against particle (elements,
// wildcards, the group kinds and their maps, substitution groups, groups that change nothing) and
// attribute uses and wildcards against the base's; valid restrictions load, invalid ones give 344.
#include "xml/testing/lsxtestctx.h"

#include "quillxsd/lsx.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace {

// Checks the loader by feeding it whole schemas built from small fragments. schemaOf wraps a pair
// of content fragments into one document, the test writes that document to a file, and LsxLoad
// reads it back through a context made for that case alone. The returned code is compared first,
// then, for a case expected to fail, the number of the first message. Cases share nothing but the
// file name, so their order is free, but each write must be complete before its load starts.
struct Case {
    // Printed when a check fails and nowhere else; it never enters the schema.
    const char *name;
    // Pasted unescaped between the tags of B, so it must be well-formed there and use no prefixes
    // but xs and t. Attribute cases put their xs:attribute or xs:anyAttribute here directly,
    // without a group before it.
    const char *base;    // content of complexType B
    // Pasted inside xs:restriction. A restriction states its whole particle content anew, so a
    // particle missing here is gone from R. Attribute uses are inherited instead: one that is
    // merely not mentioned stays, which is why the case that removes n has to write
    // use='prohibited'.
    const char *derived; // content of the restriction of B
    // Expected result of LsxLoad. With 0 the messages are not looked at; any other value must also
    // be the number of the first message.
    uint32_t code;
};

// A schema of target namespace urn:t declaring B, R restricting it, and the globals the cases name.
std::string schemaOf(const Case &c) {
    // The leading std::string makes every following + a string concatenation.
    // elementFormDefault='qualified' puts local elements into urn:t: element z therefore fits a
    // ##targetNamespace wildcard and falls outside ##other. No such default is set for attributes,
    // so a local attribute has no namespace and m is matched by ##local. The type Token restricts
    // xs:string, the type of head, as a substitution group asks of its members; it also makes head
    // the wider of the two when the cases swap them.
    return std::string("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t' "
                       "xmlns:t='urn:t' elementFormDefault='qualified'>"
                       "<xs:element name='head' type='xs:string'/>"
                       "<xs:element name='member' type='t:Token' substitutionGroup='t:head'/>"
                       "<xs:simpleType name='Token'><xs:restriction base='xs:string'/></xs:simpleType>"
                       "<xs:complexType name='B'>") +
           c.base +
           "</xs:complexType><xs:complexType name='R'><xs:complexContent><xs:restriction base='t:B'>" +
           c.derived + "</xs:restriction></xs:complexContent></xs:complexType></xs:schema>";
}

// The parameter is the encoding name handed to each SchemaContext. GoogleTest builds a new fixture
// object for each parameter value.
class RestrictionTest : public ::testing::TestWithParam<const char *> {
protected:
    // Outlives all cases of one run, which write the same r.xsd in it one after another.
    testsupport::TempDir dir;
};

TEST_P(RestrictionTest, ContentAndAttributesRestrictTheBase) {
    // Occurrence ranges decide several pairs, with 1 as the default for both bounds. Under a
    // wildcard of 1..2, a once and b 0..1 add up to 1..2 and fit, while a 1..2 and b once add up
    // to 2..3 and do not. A sequence of b and a takes two turns of a choice: it fits 1..4 and
    // fails 1..1. Order counts between groups of the same kind, so a choice or an all group with
    // its particles swapped gives 344, yet a sequence may take the particles of an all group in
    // another order.
    const Case cases[] = {
        // Elements: name, occurrences, type, nillable, fixed value and blocks.
        {"same element fewer times", "<xs:sequence><xs:element name='a' maxOccurs='5'/></xs:sequence>",
         "<xs:sequence><xs:element name='a' minOccurs='2' maxOccurs='3'/></xs:sequence>", 0},
        {"element more often", "<xs:sequence><xs:element name='a' maxOccurs='2'/></xs:sequence>",
         "<xs:sequence><xs:element name='a' maxOccurs='unbounded'/></xs:sequence>", 344},
        {"other element", "<xs:sequence><xs:element name='a'/></xs:sequence>",
         "<xs:sequence><xs:element name='b'/></xs:sequence>", 344},
        {"derived type", "<xs:sequence><xs:element name='a' type='xs:decimal'/></xs:sequence>",
         "<xs:sequence><xs:element name='a' type='xs:byte'/></xs:sequence>", 0},
        {"wider type", "<xs:sequence><xs:element name='a' type='xs:int'/></xs:sequence>",
         "<xs:sequence><xs:element name='a' type='xs:integer'/></xs:sequence>", 344},
        {"member of a union",
         "<xs:sequence><xs:element name='a'><xs:simpleType><xs:union "
         "memberTypes='xs:int xs:date'/></xs:simpleType></xs:element></xs:sequence>",
         "<xs:sequence><xs:element name='a' type='xs:int'/></xs:sequence>", 0},
        {"nillable added", "<xs:sequence><xs:element name='a'/></xs:sequence>",
         "<xs:sequence><xs:element name='a' nillable='true'/></xs:sequence>", 344},
        {"fixed value changed", "<xs:sequence><xs:element name='a' type='xs:int' fixed='1'/></xs:sequence>",
         "<xs:sequence><xs:element name='a' type='xs:int' fixed='2'/></xs:sequence>", 344},
        {"fixed value spelt otherwise",
         "<xs:sequence><xs:element name='a' type='xs:int' fixed='1'/></xs:sequence>",
         "<xs:sequence><xs:element name='a' type='xs:int' fixed='01'/></xs:sequence>", 0},
        {"block dropped", "<xs:sequence><xs:element name='a' block='#all'/></xs:sequence>",
         "<xs:sequence><xs:element name='a' block='extension'/></xs:sequence>", 344},
        // Wildcards.
        {"element in a wildcard", "<xs:sequence><xs:any namespace='##targetNamespace'/></xs:sequence>",
         "<xs:sequence><xs:element name='z'/></xs:sequence>", 0},
        {"element outside a wildcard", "<xs:sequence><xs:any namespace='##other'/></xs:sequence>",
         "<xs:sequence><xs:element name='z'/></xs:sequence>", 344},
        {"narrower wildcard",
         "<xs:sequence><xs:any namespace='##other' processContents='lax'/></xs:sequence>",
         "<xs:sequence><xs:any namespace='urn:x urn:y' processContents='strict'/></xs:sequence>", 0},
        {"wildcard with a local name", "<xs:sequence><xs:any namespace='##other'/></xs:sequence>",
         "<xs:sequence><xs:any namespace='##local'/></xs:sequence>", 344},
        {"wildcard less strict", "<xs:sequence><xs:any processContents='lax'/></xs:sequence>",
         "<xs:sequence><xs:any processContents='skip'/></xs:sequence>", 344},
        {"group counted in a wildcard", "<xs:sequence><xs:any maxOccurs='2'/></xs:sequence>",
         "<xs:sequence><xs:element name='a'/><xs:element name='b' minOccurs='0'/></xs:sequence>", 0},
        {"group too long for a wildcard", "<xs:sequence><xs:any maxOccurs='2'/></xs:sequence>",
         "<xs:sequence><xs:element name='a' maxOccurs='2'/><xs:element name='b'/></xs:sequence>", 344},
        {"wildcard for an element", "<xs:sequence><xs:element name='a'/></xs:sequence>",
         "<xs:sequence><xs:any/></xs:sequence>", 344},
        // Groups: sequences in order, optional particles left out; choices lax; all groups.
        {"optional particle left out",
         "<xs:sequence><xs:element name='a'/><xs:element name='b' minOccurs='0'/><xs:element name='c'/>"
         "</xs:sequence>",
         "<xs:sequence><xs:element name='a'/><xs:element name='c'/></xs:sequence>", 0},
        {"required particle left out",
         "<xs:sequence><xs:element name='a'/><xs:element name='b'/></xs:sequence>",
         "<xs:sequence><xs:element name='a'/></xs:sequence>", 344},
        {"sequence out of order", "<xs:sequence><xs:element name='a'/><xs:element name='b'/></xs:sequence>",
         "<xs:sequence><xs:element name='b'/><xs:element name='a'/></xs:sequence>", 344},
        {"choice narrowed",
         "<xs:choice><xs:element name='a'/><xs:element name='b'/><xs:element name='c'/></xs:choice>",
         "<xs:choice><xs:element name='a'/><xs:element name='c'/></xs:choice>", 0},
        {"choice reordered", "<xs:choice><xs:element name='a'/><xs:element name='b'/></xs:choice>",
         "<xs:choice><xs:element name='b'/><xs:element name='a'/></xs:choice>", 344},
        {"element of a choice", "<xs:choice><xs:element name='a'/><xs:element name='b'/></xs:choice>",
         "<xs:sequence><xs:element name='b'/></xs:sequence>", 0},
        {"sequence of a repeated choice",
         "<xs:choice maxOccurs='4'><xs:element name='a'/><xs:element name='b'/></xs:choice>",
         "<xs:sequence><xs:element name='b'/><xs:element name='a'/></xs:sequence>", 0},
        {"sequence longer than the choice repeats",
         "<xs:choice maxOccurs='1'><xs:element name='a'/><xs:element name='b'/></xs:choice>",
         "<xs:sequence><xs:element name='b'/><xs:element name='a'/></xs:sequence>", 344},
        {"sequence of an all group",
         "<xs:all><xs:element name='a'/><xs:element name='b' minOccurs='0'/><xs:element name='c'/></xs:all>",
         "<xs:sequence><xs:element name='c'/><xs:element name='a'/></xs:sequence>", 0},
        {"all group reordered", "<xs:all><xs:element name='a'/><xs:element name='b'/></xs:all>",
         "<xs:all><xs:element name='b'/><xs:element name='a'/></xs:all>", 344},
        {"choice for a sequence", "<xs:sequence><xs:element name='a'/></xs:sequence>",
         "<xs:choice><xs:element name='a'/><xs:element name='b'/></xs:choice>", 344},
        // Groups that change nothing are merged before comparing.
        {"nested sequences merged",
         "<xs:sequence><xs:sequence><xs:element name='a'/><xs:element name='b'/></xs:sequence></xs:sequence>",
         "<xs:sequence><xs:element name='a'/><xs:sequence><xs:element name='b'/></xs:sequence></xs:sequence>",
         0},
        // Substitution groups stand for the choice of their members.
        {"member for its head", "<xs:sequence><xs:element ref='t:head'/></xs:sequence>",
         "<xs:sequence><xs:element ref='t:member'/></xs:sequence>", 0},
        {"head for its member", "<xs:sequence><xs:element ref='t:member'/></xs:sequence>",
         "<xs:sequence><xs:element ref='t:head'/></xs:sequence>", 344},
        // Content kinds.
        {"empty for emptiable", "<xs:sequence><xs:element name='a' minOccurs='0'/></xs:sequence>", "", 0},
        {"empty for required", "<xs:sequence><xs:element name='a'/></xs:sequence>", "", 344},
        {"elements for empty", "", "<xs:sequence><xs:element name='a'/></xs:sequence>", 344},
        // Attributes: uses, their types, required and fixed, wildcards.
        {"attribute narrowed", "<xs:attribute name='n' type='xs:decimal'/>",
         "<xs:attribute name='n' type='xs:int' use='required'/>", 0},
        {"attribute of a wider type", "<xs:attribute name='n' type='xs:int'/>",
         "<xs:attribute name='n' type='xs:decimal'/>", 344},
        {"required attribute made optional", "<xs:attribute name='n' use='required'/>",
         "<xs:attribute name='n' use='optional'/>", 344},
        {"required attribute prohibited", "<xs:attribute name='n' use='required'/>",
         "<xs:attribute name='n' use='prohibited'/>", 344},
        {"new attribute without wildcard", "<xs:attribute name='n'/>", "<xs:attribute name='m'/>", 344},
        {"new attribute in the wildcard", "<xs:anyAttribute namespace='##local'/>",
         "<xs:attribute name='m'/>", 0},
        {"fixed attribute changed", "<xs:attribute name='n' type='xs:int' fixed='1'/>",
         "<xs:attribute name='n' type='xs:int' fixed='2'/>", 344},
        {"attribute wildcard widened", "<xs:anyAttribute namespace='##targetNamespace'/>",
         "<xs:anyAttribute namespace='##any'/>", 344},
    };
    for (const Case &c : cases) {
        // A new context for each case keeps got[0] the first message of this load; with a shared
        // one, messages of an earlier case could stand in front.
        lsxtest::SchemaContext ctx(GetParam());
        // The stream is a temporary, destroyed at the end of this statement, which flushes and
        // closes the file before LsxLoad opens it. A named stream could still hold the text in its
        // buffer. Opening it also truncates what the previous case wrote.
        std::ofstream(dir / "r.xsd") << schemaOf(c);
        // EXPECT rather than ASSERT, so a wrong code is reported under the case's name and the
        // table goes on.
        EXPECT_EQ(LsxLoad(ctx, ctx.text((dir / "r.xsd").string()), nullptr, nullptr), c.code) << c.name;
        if (c.code) {
            // Guards the access to got[0] below. ASSERT returns from the test body, so the
            // remaining cases of this encoding are not run after it fails.
            ASSERT_FALSE(ctx.messages.got.empty()) << c.name;
            // The message number is compared as an int, hence the cast of the unsigned code. This
            // pins the first message, which the returned code alone would not do when a load
            // records several.
            EXPECT_EQ(ctx.messages.got[0].first, static_cast<int>(c.code)) << c.name;
        }
    }
}

// Runs the whole table twice, once with no encoding name and once with "UTF16"; the expected codes
// are the same for both.
INSTANTIATE_TEST_SUITE_P(Encodings, RestrictionTest, ::testing::Values(nullptr, "UTF16"));

} // namespace
