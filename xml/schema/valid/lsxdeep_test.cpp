// Schemas that chain or nest their components tens of thousands deep, made at test time: loaded and
// used to validate on the deep stack, or refused with their error, never by overflowing the stack;
// the stack's bound met by a caller with little stack left, reported where it was met; the chains
// whose checks cost grew with the square of their length; cycles through a union's members;
// occurrence bounds beyond 31 bits.
#include "xml/testing/lsxtestctx.h"

#include "quillxsd/lsx.h"
#include "xml/schema/base/lsxerr.h"

#include "quillcore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace {

const std::string Head = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>";

// Groups g0 ... gn, each holding an optional element and a reference to the next.
std::string groupChain(int n) {
    std::string s = Head;
    for (int i = 0; i < n; ++i)
        s += "<xs:group name='g" + std::to_string(i) + "'><xs:sequence><xs:element name='e" +
             std::to_string(i) + "' minOccurs='0'/><xs:group ref='g" + std::to_string(i + 1) +
             "' minOccurs='0'/></xs:sequence></xs:group>";
    s += "<xs:group name='g" + std::to_string(n) +
         "'><xs:sequence><xs:element name='last'/></xs:sequence></xs:group>";
    return s + "<xs:element name='root'><xs:complexType><xs:group "
               "ref='g0'/></xs:complexType></xs:element></xs:schema>";
}

// Attribute groups a0 ... an, each declaring one attribute and referring to the next.
std::string attributeGroupChain(int n) {
    std::string s = Head;
    for (int i = 0; i < n; ++i)
        s += "<xs:attributeGroup name='a" + std::to_string(i) + "'><xs:attribute name='x" +
             std::to_string(i) + "'/><xs:attributeGroup ref='a" + std::to_string(i + 1) +
             "'/></xs:attributeGroup>";
    s += "<xs:attributeGroup name='a" + std::to_string(n) +
         "'><xs:attribute name='z' use='required'/>"
         "</xs:attributeGroup>";
    return s + "<xs:element name='root'><xs:complexType><xs:attributeGroup ref='a0'/></xs:complexType>"
               "</xs:element></xs:schema>";
}

// Complex types c0 ... c(n-1), each extending the one before by an optional element.
std::string extensionChain(int n) {
    std::string s = Head + "<xs:complexType name='c0'><xs:sequence><xs:element name='e0'/></xs:sequence>"
                           "</xs:complexType>";
    for (int i = 1; i < n; ++i)
        s += "<xs:complexType name='c" + std::to_string(i) + "'><xs:complexContent><xs:extension base='c" +
             std::to_string(i - 1) + "'><xs:sequence><xs:element name='e" + std::to_string(i) +
             "' minOccurs='0'/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>";
    return s + "<xs:element name='root' type='c" + std::to_string(n - 1) + "'/></xs:schema>";
}

// Simple types s0 ... s(n-1), each restricting the one before, s0 a string of at most 5 characters.
std::string restrictionChain(int n) {
    std::string s = Head +
                    "<xs:simpleType name='s0'><xs:restriction base='xs:string'><xs:maxLength value='5'/>"
                    "</xs:restriction></xs:simpleType>";
    for (int i = 1; i < n; ++i)
        s += "<xs:simpleType name='s" + std::to_string(i) + "'><xs:restriction base='s" +
             std::to_string(i - 1) + "'/></xs:simpleType>";
    return s + "<xs:element name='root' type='s" + std::to_string(n - 1) + "'/></xs:schema>";
}

class DeepSchemaTest : public ::testing::Test {
protected:
    uint32_t load(const std::string &schema) {
        std::string name = "s" + std::to_string(++files) + ".xsd";
        std::ofstream(dir / name) << schema;
        return LsxLoad(ctx, ctx.text((dir / name).string()), nullptr, nullptr);
    }
    uint32_t validate(const std::string &instance) {
        std::string name = "i" + std::to_string(++files) + ".xml";
        std::ofstream(dir / name) << instance;
        uint32_t err = 0;
        xmlctx *doc =
            LpxInitEncoded(&err, nullptr, nullptr, nullptr, nullptr, nullptr, lsxtest::Messages::handler,
                           &docMessages, nullptr, nullptr, nullptr, nullptr, nullptr);
        std::string path = (dir / name).string();
        EXPECT_EQ(LpxFileParse(doc, path.c_str(), nullptr, nullptr, nullptr, 0), 0u);
        uint32_t code = LsxValidateDoc(ctx, doc, nullptr);
        LpxTerminate(doc);
        return code;
    }
    std::string firstMessage() const {
        return ctx.messages.got.empty() ? "" : ctx.messages.got.front().second;
    }

    testsupport::TempDir dir;
    lsxtest::SchemaContext ctx;
    lsxtest::Messages docMessages;
    int files = 0;
};

TEST_F(DeepSchemaTest, GroupChainsLoadAndValidate) {
    ASSERT_EQ(load(groupChain(25000)), 0u);
    uint32_t code = validate("<root><e0/><e1/><last/></root>");
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build's frames are several times larger and its deep stack smaller: there the
    // matching of 25,000 nested groups meets the stack bound, and ends with its error.
    if (code == 12)
        EXPECT_NE(firstMessage().find("model groups nest deeper"), std::string::npos) << firstMessage();
    else
#endif
        EXPECT_EQ(code, 0u) << firstMessage();
    EXPECT_NE(validate("<root><e1/><e0/><last/></root>"), 0u);
}

// Runs work on the deep stack with about left bytes above the reserve the stack guards keep, as a
// caller far down its own recursion would.
template <class Work> __attribute__((noinline)) void descend(size_t left, Work &work) {
    volatile char pad[2048];
    pad[0] = 1;
    if (lskleft() > LSK_RESERVE_BYTES + left)
        descend(left, work);
    else
        work();
    pad[1] = pad[0];
}
template <class Work> void withLittleStack(size_t left, Work work) {
    quillcore::lskRun([&] { descend(left, work); });
}

// Meeting the stack's bound ends the operation with LSX 12 at the schema component or the instance
// element it was at, so that the message names its place.
TEST_F(DeepSchemaTest, TheStackBoundIsReportedWhereItIsMet) {
    const std::string chain = groupChain(5000);
    struct {
        const char *name;
        bool instance;
    } cases[] = {{"loading", false}, {"validating", true}};
    for (const auto &c : cases) {
        lsxtest::SchemaContext fresh;
        std::string name = "b" + std::to_string(++files) + ".xsd";
        std::ofstream(dir / name) << chain;
        const std::string path = (dir / name).string();
        if (c.instance) {
            ASSERT_EQ(LsxLoad(fresh, fresh.text(path), nullptr, nullptr), 0u);
        }
        std::ofstream(dir / "b.xml") << "<root>\n<e0/>\n<e1/>\n<last/>\n</root>";
        uint32_t err = 0;
        xmlctx *doc =
            LpxInitEncoded(&err, nullptr, nullptr, nullptr, nullptr, nullptr, lsxtest::Messages::handler,
                           &docMessages, nullptr, nullptr, nullptr, nullptr, nullptr);
        const std::string instance = (dir / "b.xml").string();
        ASSERT_EQ(LpxFileParse(doc, instance.c_str(), nullptr, nullptr, nullptr, 0), 0u);
        uint32_t code = 0;
        withLittleStack(64 << 10, [&] {
            code = c.instance ? LsxValidateDoc(fresh, doc, nullptr)
                              : LsxLoad(fresh, fresh.text(path), nullptr, nullptr);
        });
        EXPECT_EQ(code, 12u) << c.name;
        ASSERT_EQ(fresh->errorCount, 1u) << c.name;
        const xmlnode *at = fresh->errors[0].node;
        ASSERT_NE(at, nullptr) << c.name;
        ASSERT_NE(at->loc, nullptr) << c.name;
        EXPECT_EQ(reinterpret_cast<const char *>(at->loc->name), c.instance ? instance : path) << c.name;
        EXPECT_EQ((fresh->errors[0].code & kLsxInstanceBit) != 0, c.instance) << c.name;
        EXPECT_NE(fresh.messages.last().find("nest deeper than the processor's stack allows"),
                  std::string::npos)
            << fresh.messages.last();
        // On a stack of its own the same work succeeds: the failed load was taken back whole.
        EXPECT_EQ(c.instance ? LsxValidateDoc(fresh, doc, nullptr)
                             : LsxLoad(fresh, fresh.text(path), nullptr, nullptr),
                  0u)
            << c.name;
        LpxTerminate(doc);
    }
}

TEST_F(DeepSchemaTest, AttributeGroupChainsLoadAndValidate) {
    ASSERT_EQ(load(attributeGroupChain(40000)), 0u);
    EXPECT_EQ(validate("<root x0='1' x39999='2' z='3'/>"), 0u);
    EXPECT_EQ(validate("<root x0='1'/>"), 266u); // z, at the chain's end, is required
}

// Each extension's content is its base's and its own: the checks of a whole content model take the
// base's result and add the extension's particles, so the chain loads in time linear in its length
// (bench_xsdload measures it; walking every type's whole content took minutes).
TEST_F(DeepSchemaTest, ExtensionChainLoadsAndValidates) {
    ASSERT_EQ(load(extensionChain(5000)), 0u);
    EXPECT_EQ(validate("<root><e0/><e17/><e4999/></root>"), 0u);
    EXPECT_NE(validate("<root><e17/></root>"), 0u);
}

// What an extension adds is checked against everything it inherits, however far up the chain.
TEST_F(DeepSchemaTest, ExtensionsAreCheckedAgainstAllTheyInherit) {
    auto chain = [](const std::string &first, const std::string &added) {
        return Head + "<xs:complexType name='c0'>" + first + "</xs:complexType>" +
               "<xs:complexType name='c1'><xs:complexContent><xs:extension base='c0'><xs:sequence>"
               "<xs:element name='m'/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>"
               "<xs:complexType name='c2'><xs:complexContent><xs:extension base='c1'>" +
               added + "</xs:extension></xs:complexContent></xs:complexType></xs:schema>";
    };
    struct {
        const char *name;
        std::string schema;
        uint32_t code;
    } cases[] = {
        {"one name, two types",
         chain("<xs:sequence><xs:element name='a' type='xs:int'/></xs:sequence>",
               "<xs:sequence><xs:element name='a' type='xs:string'/></xs:sequence>"),
         102},
        {"one name, one type",
         chain("<xs:sequence><xs:element name='a' type='xs:int'/></xs:sequence>",
               "<xs:sequence><xs:element name='a' type='xs:int'/></xs:sequence>"),
         0},
        {"ambiguous with what it inherits",
         Head + "<xs:complexType name='c0'><xs:sequence><xs:element name='a' minOccurs='0'/></xs:sequence>"
                "</xs:complexType><xs:complexType name='c1'><xs:complexContent><xs:extension base='c0'>"
                "<xs:sequence><xs:element name='a'/></xs:sequence></xs:extension></xs:complexContent>"
                "</xs:complexType></xs:schema>",
         345},
        {"an all group no longer the whole content",
         chain("<xs:all><xs:element name='a'/></xs:all>",
               "<xs:sequence><xs:element name='b'/></xs:sequence>"),
         346},
        {"adding nothing", chain("<xs:sequence><xs:element name='a'/></xs:sequence>", ""), 0},
    };
    for (const auto &c : cases) {
        lsxtest::SchemaContext fresh;
        std::string name = "c" + std::to_string(++files) + ".xsd";
        std::ofstream(dir / name) << c.schema;
        EXPECT_EQ(LsxLoad(fresh, fresh.text((dir / name).string()), nullptr, nullptr), c.code) << c.name;
    }
}

TEST_F(DeepSchemaTest, LongRestrictionChainValidatesThroughEveryStep) {
    ASSERT_EQ(load(restrictionChain(12000)), 0u);
    EXPECT_EQ(validate("<root>abc</root>"), 0u);
    EXPECT_EQ(validate("<root>abcdef</root>"), 222u); // s0's maxLength applies at the chain's end
}

TEST_F(DeepSchemaTest, UnionThatIsItsOwnMemberIsRefusedAsACycle) {
    const char *cycles[] = {
        "<xs:simpleType name='u'><xs:union memberTypes='u xs:int'/></xs:simpleType>",
        "<xs:simpleType name='u'><xs:union memberTypes='xs:int r'/></xs:simpleType>"
        "<xs:simpleType name='r'><xs:restriction base='u'/></xs:simpleType>",
        "<xs:simpleType name='u'><xs:union><xs:simpleType><xs:restriction base='u'/></xs:simpleType>"
        "</xs:union></xs:simpleType>",
        "<xs:simpleType name='u'><xs:union memberTypes='v'/></xs:simpleType>"
        "<xs:simpleType name='v'><xs:union memberTypes='xs:int u'/></xs:simpleType>",
    };
    for (const char *body : cycles) {
        lsxtest::SchemaContext fresh;
        std::string name = "u" + std::to_string(++files) + ".xsd";
        std::ofstream(dir / name) << Head + body + "<xs:element name='root' type='u'/></xs:schema>";
        EXPECT_EQ(LsxLoad(fresh, fresh.text((dir / name).string()), nullptr, nullptr), 123u) << body;
    }
    // Unions of unions without a cycle stay.
    EXPECT_EQ(load(Head +
                   "<xs:simpleType name='u'><xs:union memberTypes='v xs:date'/></xs:simpleType>"
                   "<xs:simpleType name='v'><xs:union memberTypes='xs:int xs:boolean'/></xs:simpleType>"
                   "<xs:element name='root' type='u'/></xs:schema>"),
              0u);
    EXPECT_EQ(validate("<root>true</root>"), 0u);
}

TEST_F(DeepSchemaTest, OccurrenceBoundsCompareWhole) {
    auto element = [](const char *min, const char *max) {
        return Head +
               "<xs:element name='root'><xs:complexType><xs:sequence><xs:element name='a' minOccurs='" + min +
               "' maxOccurs='" + max + "'/></xs:sequence></xs:complexType></xs:element></xs:schema>";
    };
    struct {
        std::string schema;
        uint32_t code;
    } cases[] = {
        {element("5000000000", "3000000000"), 136},
        {element("3000000000", "5000000000"), 0},
        {element("0000000000000000000007", "6"), 136},
        {element("99999999999999999999", "unbounded"), 0},
        {Head + "<xs:group name='g'><xs:sequence><xs:element name='a'/></xs:sequence></xs:group>"
                "<xs:element name='r'><xs:complexType><xs:group ref='g' minOccurs='4294967297' "
                "maxOccurs='4294967296'/></xs:complexType></xs:element></xs:schema>",
         136},
        {Head + "<xs:element name='r'><xs:complexType><xs:choice minOccurs='+10000000000' "
                "maxOccurs='9999999999'><xs:any/></xs:choice></xs:complexType></xs:element></xs:schema>",
         136},
    };
    for (const auto &c : cases) {
        lsxtest::SchemaContext fresh;
        std::string name = "o" + std::to_string(++files) + ".xsd";
        std::ofstream(dir / name) << c.schema;
        EXPECT_EQ(LsxLoad(fresh, fresh.text((dir / name).string()), nullptr, nullptr), c.code) << c.schema;
    }
}

} // namespace
