// The one-word content dump of schema elements, in 8-bit and UTF-16 contexts.
#include "lsxdump.h"

#include "xml/schema/base/lsxtext.h"
#include "xml/testing/lsxtestctx.h"

#include "tests/support/TempDir.h"

#include <fstream>

namespace {

// Each global element takes a different path through the dump: rr climbs two restrictions (tiny,
// small, int), d reaches decimal through simple content, x extends a complex type, and any
// declares no type.
const char kSchema[] =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
    "<xs:simpleType name='small'><xs:restriction base='xs:int'><xs:maxInclusive value='9'/></xs:restriction>"
    "</xs:simpleType>"
    "<xs:simpleType name='tiny'><xs:restriction base='small'><xs:maxInclusive value='3'/></xs:restriction>"
    "</xs:simpleType>"
    "<xs:complexType name='base'><xs:sequence><xs:element name='a'/></xs:sequence></xs:complexType>"
    "<xs:element name='i' type='xs:int'/>"
    "<xs:element name='n' type='xs:nonNegativeInteger'/>"
    "<xs:element name='rs'><xs:simpleType><xs:restriction base='xs:string'><xs:maxLength value='3'/>"
    "</xs:restriction></xs:simpleType></xs:element>"
    "<xs:element name='rr' type='tiny'/>"
    "<xs:element name='l'><xs:simpleType><xs:list itemType='xs:int'/></xs:simpleType></xs:element>"
    "<xs:element name='u'><xs:simpleType><xs:union memberTypes='xs:int "
    "xs:date'/></xs:simpleType></xs:element>"
    "<xs:element name='c'><xs:complexType><xs:sequence><xs:element name='a'/></xs:sequence></xs:complexType>"
    "</xs:element>"
    "<xs:element name='d'><xs:complexType><xs:simpleContent><xs:extension base='xs:decimal'>"
    "<xs:attribute name='u'/></xs:extension></xs:simpleContent></xs:complexType></xs:element>"
    "<xs:element name='x'><xs:complexType><xs:complexContent><xs:extension base='base'><xs:sequence>"
    "<xs:element name='b'/></xs:sequence></xs:extension></xs:complexContent></xs:complexType></xs:element>"
    "<xs:element name='any'/>"
    "</xs:schema>";

// The list l holds int items and the union u has int as a member, yet both expect simpleType,
// because neither is derived from int by restriction.
const std::pair<const char *, const char *> kExpected[] = {
    {"i", "int"},         {"n", "nonNegativeInteger"}, {"rs", "string"},     {"rr", "int"},
    {"l", "simpleType"},  {"u", "simpleType"},         {"c", "complexType"}, {"d", "decimal"},
    {"x", "complexType"}, {"any", "anyType"},
};

// The parameter is the encoding name handed to the schema context; null selects the context's
// default.
class DumpTest : public testing::TestWithParam<const char *> {};

TEST_P(DumpTest, NamesTheTypeInOneWord) {
    testsupport::TempDir dir;
    std::ofstream(dir / "d.xsd") << kSchema;
    lsxtest::SchemaContext sc(GetParam());
    xsd *s = nullptr;
    ASSERT_EQ(LsxLoad(sc, sc.text((dir / "d.xsd").string()), nullptr, &s), 0u);
    size_t checked = 0;
    for (const lsxelem *e : s->elements) {
        // Names are stored in the context's encoding, so they are converted before being compared
        // with the 8-bit table.
        std::string name = LsxTextUtf8(sc, e->name);
        for (const auto &[element, word] : kExpected) {
            if (name != element)
                continue;
            // Sized in bytes for the wider encoding: 19 units of 2 bytes make 38, and the 8-bit
            // run uses only the first half at most.
            lpxtext buffer[kLsxDumpUnits * 2];
            EXPECT_EQ(LsxDumpContent(buffer, e), buffer);
            EXPECT_EQ(LsxTextUtf8(sc, buffer), word) << element;
            ++checked;
        }
    }
    // An element missing from the loaded schema would skip its checks silently; the count, one
    // match per table row, turns that into a failure.
    EXPECT_EQ(checked, std::size(kExpected));
}

// The name generator must test for null, since the first parameter has no text to build a test
// name from.
INSTANTIATE_TEST_SUITE_P(Encodings, DumpTest, testing::Values(nullptr, "UTF16"),
                         [](const auto &info) { return std::string(info.param ? "Utf16" : "Utf8"); });

TEST(DumpNoDeclarationTest, GivesQuestionMarks) {
    // One byte per unit is enough here, because a null declaration leads to no context and so to
    // 8-bit output.
    lpxtext buffer[kLsxDumpUnits];
    EXPECT_STREQ(reinterpret_cast<const char *>(LsxDumpContent(buffer, nullptr)), "???");
    // The null buffer is returned before the declaration is looked at, so both arguments may be
    // null.
    EXPECT_EQ(LsxDumpContent(nullptr, nullptr), nullptr);
}

} // namespace
