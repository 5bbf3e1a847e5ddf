// DTDs and validation: content models as accept and reject tables, IDs and references, attribute
// declarations and defaults, entities and parameter entities with their padding, conditional
// sections, the external subset, a caller's DTD, the document type declaration's syntax, xml:space,
// the bounds on entity expansion and content models, and the printed declarations.
#include "quillxml/lpx.h"
#include "xml/testing/testctx.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using lpxtest::canonical;
using lpxtest::Context;
using lpxtest::FakeWeb;
using lpxtest::parse;
using lpxtest::text;

constexpr uint32_t kValidate = LPX_PARSE_VALIDATE;
constexpr uint32_t kStrict = LPX_PARSE_VALIDATE | LPX_PARSE_STOP_ON_WARNING;

// The numbers of the messages a context received.
std::vector<int> numbers(const Context &ctx) {
    std::vector<int> out;
    for (const auto &m : ctx.messages.got)
        out.push_back(m.first);
    return out;
}

// Parses doc validating, then again with validity messages stopping the parse: the validity
// message it gives (0 for none). A message must leave the first parse succeeding and fail the
// second with the same number.
int validity(const std::string &doc) {
    Context lax("UTF8"), strict("UTF8");
    uint32_t err = parse(lax, doc, kValidate);
    EXPECT_EQ(err, 0u) << doc << ": " << lax.messages.last();
    std::vector<int> got = numbers(lax);
    uint32_t stopped = parse(strict, doc, kStrict);
    if (got.empty()) {
        EXPECT_EQ(stopped, 0u) << doc;
        return 0;
    }
    EXPECT_EQ(stopped, static_cast<uint32_t>(got.front())) << doc;
    return got.front();
}

std::string withModel(const std::string &model, const std::string &children) {
    return "<!DOCTYPE r [<!ELEMENT r " + model +
           "><!ELEMENT a EMPTY><!ELEMENT b EMPTY><!ELEMENT c EMPTY>]><r>" + children + "</r>";
}

TEST(LpxdtdTest, ContentModelsAcceptAndReject) {
    struct Case {
        const char *model, *children;
        int message;
    };
    const Case cases[] = {
        {"(a, b*, c?)", "<a/>", 0},
        {"(a, b*, c?)", "<a/><b/><b/>", 0},
        {"(a, b*, c?)", "<a/><c/>", 0},
        {"(a, b*, c?)", "<a/>\n  <b/>\n", 0}, // white space between children is no content
        {"(a, b*, c?)", "<b/>", 103},
        {"(a, b*, c?)", "<a/><c/><b/>", 103},
        {"(a, b*, c?)", "", 103},
        {"(a|b)+", "<b/><a/><b/>", 0},
        {"(a|b)+", "", 103},
        {"(a|b)+", "<a/>text", 103},  // text in element content
        {"(a|b)+", "<a/>&#32;", 103}, // a blank from a reference is text
        {"(a|b)+", "<a/><![CDATA[ ]]>", 103},
        {"(#PCDATA|a)*", "t<a/>u<a/><a/>v", 0},
        {"(#PCDATA|a)*", "<b/>", 103},
        {"(#PCDATA)", "text", 0},
        {"(#PCDATA)", "<a/>", 103},
        {"EMPTY", "", 0},
        {"EMPTY", "<!--c-->", 105}, // EMPTY means nothing at all
        {"EMPTY", " ", 105},
        {"ANY", "t<a/><b/>", 0},
        {"(((a, b) | (b, a)), c*)", "<b/><a/><c/>", 0},
        {"(((a, b) | (b, a)), c*)", "<a/><a/>", 103},
    };
    for (const Case &c : cases)
        EXPECT_EQ(validity(withModel(c.model, c.children)), c.message) << c.model << " " << c.children;
    // A group that mixes separators, and a mixed declaration with names but no "*".
    Context ctx("UTF8");
    EXPECT_EQ(parse(ctx, withModel("(a, b | c)", "<a/>")), 256u);
    EXPECT_EQ(parse(ctx, withModel("(#PCDATA | a)", "<a/>")), 258u);
    // A name repeated in mixed content is a validity message.
    EXPECT_EQ(validity("<!DOCTYPE r [<!ELEMENT r (#PCDATA | a | a)*><!ELEMENT a EMPTY>]><r/>"), 109);
}

TEST(LpxdtdTest, IdsAndReferences) {
    const std::string dtd = "<!DOCTYPE r [<!ELEMENT r (e*)><!ELEMENT e EMPTY>"
                            "<!ATTLIST e id ID #IMPLIED ref IDREF #IMPLIED refs IDREFS #IMPLIED>]>";
    // A forward and a self reference are fine: references are checked at the end of the document.
    EXPECT_EQ(validity(dtd + "<r><e ref='b'/><e id='a' ref='a'/><e id='b' refs='a b'/></r>"), 0);
    EXPECT_EQ(validity(dtd + "<r><e id='a' refs='a zz'/></r>"), 122);
    EXPECT_EQ(validity(dtd + "<r><e id='1a'/></r>"), 110);
    {
        Context ctx("UTF8");
        ASSERT_EQ(parse(ctx, dtd + "<r><e id='a' refs='a zz'/></r>", kValidate), 0u);
        EXPECT_NE(ctx.messages.last().find("zz"), std::string::npos);
    }
    // A repeated ID is a validity message when validating, and nothing otherwise.
    const std::string twice = dtd + "<r><e id='a'/><e id='a'/></r>";
    EXPECT_EQ(validity(twice), 123);
    Context plain("UTF8");
    EXPECT_EQ(parse(plain, twice), 0u);
    EXPECT_TRUE(plain.messages.got.empty());
    // One ID attribute per element type, and none with a default.
    EXPECT_EQ(validity("<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r a ID #IMPLIED b ID #IMPLIED>]><r/>"), 112);
    EXPECT_EQ(validity("<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r a ID 'x'>]><r/>"), 113);
}

TEST(LpxdtdTest, AttributeDeclarationsAndDefaults) {
    // Before their element, without their element, a second declaration ignored, defaults applied
    // (not specified), #REQUIRED, #FIXED, enumerations and undeclared attributes.
    Context ctx("UTF8");
    ASSERT_EQ(parse(ctx, "<!DOCTYPE r [<!ATTLIST r a CDATA 'first' t NMTOKENS '  x   y '>"
                         "<!ATTLIST r a CDATA 'second' b CDATA 'b1'><!ELEMENT r (s)>"
                         "<!ATTLIST s d CDATA 'sd'>]><r><s/></r>"),
              0u);
    EXPECT_EQ(canonical(ctx, "<!DOCTYPE r [<!ATTLIST r a CDATA 'first' t NMTOKENS '  x   y '>"
                             "<!ATTLIST r a CDATA 'second' b CDATA 'b1'><!ELEMENT r (s)>"
                             "<!ATTLIST s d CDATA 'sd'>]><r><s/></r>"),
              "<r a=\"first\" b=\"b1\" t=\"x y\"><s d=\"sd\"></s></r>");
    xmlnode *r = LpxGetDocumentElement(ctx);
    for (lpxlink *i = LpxGetAttributes(r)->first; i; i = i->next)
        EXPECT_FALSE(static_cast<xmlnode *>(LpxmListObject(i))->flags & LPXNODE_SPECIFIED);
    const std::string dtd =
        "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r k (x|y) #REQUIRED f CDATA #FIXED 'v'>]>";
    EXPECT_EQ(validity(dtd + "<r k='x'/>"), 0);
    EXPECT_EQ(validity(dtd + "<r/>"), 115);
    EXPECT_EQ(validity(dtd + "<r k='z'/>"), 114);
    EXPECT_EQ(validity(dtd + "<r k='x' f='w'/>"), 116);
    EXPECT_EQ(validity(dtd + "<r k='x' other='1'/>"), 106);
    // An element declared nowhere is a validity message; its attribute defaults still apply.
    Context undeclared("UTF8");
    EXPECT_EQ(canonical(undeclared, "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST q a CDATA 'd'>]><r><q/></r>"),
              "<r><q a=\"d\"></q></r>");
    EXPECT_EQ(validity("<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST q a CDATA 'd'>]><r><q/></r>"), 104);
    // Every definition has a default part.
    EXPECT_EQ(parse(undeclared, "<!DOCTYPE r [<!ATTLIST r a CDATA >]><r/>"), 210u);
}

TEST(LpxdtdTest, XmlSpaceDeclarationsAndTheirDefaults) {
    for (const char *values : {"(preserve)", "(default)", "(default|preserve)", "(preserve | default)"}) {
        Context ctx("UTF8");
        EXPECT_EQ(
            parse(ctx, std::string("<!DOCTYPE r [<!ATTLIST r xml:space ") + values + " #IMPLIED>]><r/>"), 0u)
            << values;
    }
    Context ctx("UTF8");
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ATTLIST r xml:space (keep) #IMPLIED>]><r/>"), 260u);
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ATTLIST r xml:space CDATA #IMPLIED>]><r/>"), 260u);
    // A defaulted xml:space applies: the white space stays although the parse drops it elsewhere.
    const std::string doc = "<!DOCTYPE r [<!ATTLIST p xml:space (preserve) 'preserve'>]>"
                            "<r> <p> <q/> </p> <s> </s></r>";
    ASSERT_EQ(parse(ctx, doc, LPX_PARSE_DROP_SPACE), 0u);
    EXPECT_EQ(xmlcanon::canonical(ctx), "<r><p xml:space=\"preserve\"> <q></q> </p><s></s></r>");
}

TEST(LpxdtdTest, EntitiesAndTheirDeclarations) {
    Context ctx("UTF8");
    // The first declaration holds; a message only when asked for.
    const std::string dup = "<!DOCTYPE r [<!ENTITY e 'one'><!ENTITY e 'two'>]><r>&e;</r>";
    EXPECT_EQ(canonical(ctx, dup), "<r>one</r>");
    EXPECT_TRUE(ctx.messages.got.empty());
    EXPECT_EQ(canonical(ctx, dup, LPX_PARSE_WARN_REDEFINED), "<r>one</r>");
    EXPECT_EQ(numbers(ctx), std::vector<int>{125});
    // Recursion, directly and through another entity.
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ENTITY e '&e;'>]><r>&e;</r>"), 228u);
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ENTITY e '&f;'><!ENTITY f 'x&e;'>]><r>&e;</r>"), 228u);
    // A value keeps references to general entities as written and character references as their
    // characters; a reference is expanded where it is used.
    EXPECT_EQ(canonical(ctx, "<!DOCTYPE r [<!ENTITY e 'a&#38;#60;b&f;'><!ENTITY f '[f]'>]><r>&e;</r>"),
              "<r>a&lt;b[f]</r>");
    // A parameter entity between declarations of the internal subset is expanded; one inside an
    // entity value of the internal subset is refused.
    EXPECT_EQ(canonical(ctx, "<!DOCTYPE r [<!ENTITY % p '<!ENTITY g \"from p\">'>%p;]><r>&g;</r>"),
              "<r>from p</r>");
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ENTITY % p 'x'><!ENTITY g 'a%p;'>]><r/>"), 232u);
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ENTITY % p 'ANY'><!ELEMENT r %p;>]><r/>"), 256u);
    // An undeclared entity, and one that is unparsed.
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r []><r>&nope;</r>"), 226u);
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'u' NDATA n>]><r>&u;</r>"),
              227u);
}

// The DTD text parsed on its own, as an external subset: parameter-entity references may stand
// inside declarations there.
uint32_t parseDtd(xmlctx *ctx, const std::string &dtd) {
    return LpxDTDParse(ctx, reinterpret_cast<const uint8_t *>(dtd.data()), dtd.size(), nullptr,
                       reinterpret_cast<const lpxtext *>("r"), nullptr, nullptr, 0);
}

TEST(LpxdtdTest, ParameterEntitiesInAnExternalSubset) {
    Context ctx("UTF8");
    // A reference inside a declaration reads its text with a blank on each side, so that names
    // written against it stay apart.
    ASSERT_EQ(parseDtd(ctx, "<!ENTITY % n 'e'><!ENTITY % k 'EMPTY'><!ELEMENT%n;%k;>"), 0u)
        << ctx.messages.last();
    xmlnode *model = nullptr;
    for (xmlnode *n = LpxGetFirstChild(LpxGetDocType(ctx)); n; n = LpxGetNextSibling(n))
        if (LpxGetNodeType(n) == LPX_ELEMDECL_NODE)
            model = n;
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(text(LpxGetNodeName(model)), "e");
    // Inside an entity value, its text is read without blanks.
    ASSERT_EQ(parseDtd(ctx, "<!ENTITY % p 'mid'><!ENTITY g 'a%p;b'><!ENTITY % q '%p;'>"), 0u);
    auto *g = static_cast<lpxen *>(LpxhashFind(ctx->ge_hash, reinterpret_cast<const lpxtext *>("g")));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(text(g->value), "amidb");
    auto *q = static_cast<lpxen *>(LpxhashFind(ctx->dtd->pentities, reinterpret_cast<const lpxtext *>("q")));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(text(q->raw), " mid ");
    EXPECT_EQ(text(q->value), "mid");
}

TEST(LpxdtdTest, ConditionalSections) {
    Context ctx("UTF8");
    ASSERT_EQ(parseDtd(ctx, "<![IGNORE[ <![INCLUDE[ <!ELEMENT x ANY> ]]> <![ junk ]]> ]]>"
                            "<![INCLUDE[ <![INCLUDE[ <!ELEMENT y ANY> ]]> ]]>"),
              0u)
        << ctx.messages.last();
    EXPECT_EQ(LpxGetContentModel(LpxGetDocType(ctx), reinterpret_cast<const lpxtext *>("x")), nullptr);
    EXPECT_EQ(LpxhashFind(ctx->dtd->elements, reinterpret_cast<const lpxtext *>("x")), nullptr);
    EXPECT_NE(LpxhashFind(ctx->dtd->elements, reinterpret_cast<const lpxtext *>("y")), nullptr);
    EXPECT_EQ(parseDtd(ctx, "<![INCLUDE[ <!ELEMENT y ANY>"), 238u);
    EXPECT_EQ(parseDtd(ctx, "<![IGNORE[ <!ELEMENT y ANY>"), 7u);
    EXPECT_EQ(parseDtd(ctx, "<![MAYBE[ ]]>"), 237u);
    // Not in the internal subset.
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<![INCLUDE[ ]]>]><r/>"), 251u);
}

void write(const std::filesystem::path &p, const std::string &text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(LpxdtdTest, TheExternalSubset) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    write(dir / "sub/doc.dtd",
          "<!ELEMENT r (#PCDATA)><!ENTITY e SYSTEM 'e.ent'><!ENTITY % m SYSTEM 'more.ent'>%m;");
    write(dir / "sub/e.ent", "<?xml version='1.0' encoding='UTF-8'?>beside the DTD");
    write(dir / "sub/more.ent", "<!ATTLIST r a CDATA 'from more'>");
    write(dir / "e.ent", "beside the document");
    const std::string doc = "<!DOCTYPE r SYSTEM 'sub/doc.dtd'><r>&e;</r>";
    write(dir / "doc.xml", doc);
    // Read only when validating; an entity's relative name resolves against the entity that
    // declared it.
    Context ctx("UTF8");
    std::string path = (dir / "doc.xml").string();
    ASSERT_EQ(LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, kValidate), 0u)
        << ctx.messages.last();
    EXPECT_EQ(xmlcanon::canonical(ctx), "<r a=\"from more\">beside the DTD</r>");
    EXPECT_TRUE(ctx.messages.got.empty());
    // External entities refused: the subset is not read (a validity message says so), and a
    // reference to an entity only it could declare is an error, as is a reference to an external
    // entity.
    Context refused("UTF8");
    EXPECT_EQ(
        LpxFileParse(refused, path.c_str(), nullptr, nullptr, nullptr, kValidate | LPX_PARSE_NO_EXTERNAL),
        297u);
    EXPECT_EQ(numbers(refused).front(), 127);
    write(dir / "inner.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM 'e.ent'>]><r>&e;</r>");
    std::string inner = (dir / "inner.xml").string();
    EXPECT_EQ(LpxFileParse(refused, inner.c_str(), nullptr, nullptr, nullptr, LPX_PARSE_NO_EXTERNAL), 290u);
    EXPECT_EQ(LpxFileParse(refused, inner.c_str(), nullptr, nullptr, nullptr, 0), 0u);
    // An unreachable subset is a validity message, not silence.
    write(dir / "lost.xml", "<!DOCTYPE r SYSTEM 'nowhere.dtd'><r/>");
    std::string lost = (dir / "lost.xml").string();
    Context lax("UTF8"), strict("UTF8");
    EXPECT_EQ(LpxFileParse(lax, lost.c_str(), nullptr, nullptr, nullptr, kValidate), 0u);
    EXPECT_EQ(numbers(lax).back(), 104); // and then r is not declared
    std::vector<int> laxNumbers = numbers(lax);
    EXPECT_NE(std::find(laxNumbers.begin(), laxNumbers.end(), 126), laxNumbers.end());
    EXPECT_EQ(LpxFileParse(strict, lost.c_str(), nullptr, nullptr, nullptr, kStrict), 126u);
    // A system identifier too long to open is a subset that cannot be read, like a missing one,
    // and the message names it.
    write(dir / "long.xml", "<!DOCTYPE r SYSTEM '" + std::string(2100, 'a') + ".dtd'><r/>");
    std::string longId = (dir / "long.xml").string();
    for (uint32_t flags : {kValidate, kStrict, static_cast<uint32_t>(LPX_PARSE_READ_SUBSET)}) {
        Context missing("UTF8"), tooLong("UTF8");
        uint32_t expected = LpxFileParse(missing, lost.c_str(), nullptr, nullptr, nullptr, flags);
        EXPECT_EQ(LpxFileParse(tooLong, longId.c_str(), nullptr, nullptr, nullptr, flags), expected) << flags;
        std::vector<int> got = numbers(tooLong);
        EXPECT_NE(std::find(got.begin(), got.end(), 126), got.end()) << flags;
    }
    // An external entity in an attribute value is an error.
    write(dir / "attr.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM 'e.ent'>]><r a='&e;'/>");
    std::string attr = (dir / "attr.xml").string();
    EXPECT_EQ(LpxFileParse(lax, attr.c_str(), nullptr, nullptr, nullptr, 0), 289u);
}

// Read without validating, for what it declares: its entities, attribute defaults and ID types
// apply. A subset that cannot be read, or is refused, is a warning and the parse goes on; a
// reference to an entity that only the subset could declare is then an error, never lost.
TEST(LpxdtdTest, TheExternalSubsetReadWithoutValidating) {
    testsupport::TempDir dir;
    write(dir / "doc.dtd", "<!ENTITY egrave '&#232;'><!ATTLIST a kind CDATA 'plain' key ID #IMPLIED>");
    write(dir / "doc.xml", "<!DOCTYPE r SYSTEM 'doc.dtd'><r><a key='k'>&egrave;</a></r>");
    write(dir / "lost.xml", "<!DOCTYPE r SYSTEM 'nowhere.dtd'><r>&egrave;</r>");
    std::string doc = (dir / "doc.xml").string(), lost = (dir / "lost.xml").string();
    Context ctx("UTF8");
    ASSERT_EQ(LpxFileParse(ctx, doc.c_str(), nullptr, nullptr, nullptr, LPX_PARSE_READ_SUBSET), 0u)
        << ctx.messages.last();
    EXPECT_EQ(xmlcanon::canonical(ctx), "<r><a key=\"k\" kind=\"plain\">\u00e8</a></r>");
    EXPECT_NE(LpxGetElementByID(ctx, reinterpret_cast<const lpxtext *>("k")), nullptr);
    EXPECT_TRUE(ctx.messages.got.empty()) << ctx.messages.last();
    write(dir / "plain.xml", "<!DOCTYPE r SYSTEM 'nowhere.dtd'><r>&amp;<a/></r>");
    std::string plainDoc = (dir / "plain.xml").string();
    struct Case {
        std::string path;
        uint32_t flags, result;
        int warning;
        std::string subset;
    } cases[] = {
        {lost, 0, 297, 126, "nowhere.dtd"},
        {doc, LPX_PARSE_NO_EXTERNAL, 297, 127, "doc.dtd"},
        {plainDoc, 0, 0, 126, "nowhere.dtd"},
        {doc, LPX_PARSE_NO_EXTERNAL | kValidate, 297, 127, "doc.dtd"},
    };
    for (const Case &c : cases) {
        Context unread("UTF8");
        EXPECT_EQ(
            LpxFileParse(unread, c.path.c_str(), nullptr, nullptr, nullptr, LPX_PARSE_READ_SUBSET | c.flags),
            c.result)
            << c.path;
        auto warning = std::find_if(unread.messages.got.begin(), unread.messages.got.end(),
                                    [&](const auto &m) { return m.first == c.warning; });
        ASSERT_NE(warning, unread.messages.got.end()) << c.path;
        EXPECT_NE(warning->second.find("Warning: the external DTD subset " + c.subset), std::string::npos)
            << warning->second;
    }
    // Without the flag the subset is not read.
    Context plain("UTF8");
    ASSERT_EQ(LpxFileParse(plain, doc.c_str(), nullptr, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(xmlcanon::canonical(plain), "<r><a key=\"k\"></a></r>");
}

TEST(LpxdtdTest, ANetworkDocumentReadsNoExternalEntitiesUnlessAsked) {
    testsupport::TempDir dir;
    write(dir / "secret.txt", "local");
    FakeWeb::pages() = {
        {"http://example.test/d.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM 'e.ent'>]><r>&e;</r>"},
        {"http://example.test/e.ent", "from the web"},
        {"http://example.test/local.xml",
         "<!DOCTYPE r [<!ENTITY e SYSTEM 'file://" + (dir / "secret.txt").string() + "'>]><r>&e;</r>"},
        {"http://example.test/sub.xml", "<!DOCTYPE r SYSTEM 'e.dtd'><r/>"},
    };
    auto run = [](const char *url, uint32_t flags, std::string &out) {
        Context ctx("UTF8");
        EXPECT_EQ(LpxAccess(ctx, LPU_HTTP, FakeWeb::open, FakeWeb::close, FakeWeb::read), 0);
        uint32_t err =
            LpxURIParse(ctx, reinterpret_cast<const lpxtext *>(url), nullptr, nullptr, nullptr, flags);
        out = err ? std::to_string(err) : xmlcanon::canonical(ctx);
        if (!ctx.messages.got.empty())
            out += " " + std::to_string(ctx.messages.got.front().first);
        return err;
    };
    std::string out;
    run("http://example.test/d.xml", 0, out);
    EXPECT_EQ(out, "290 290");
    run("http://example.test/d.xml", LPX_PARSE_EXTERNAL, out);
    EXPECT_EQ(out, "<r>from the web</r>");
    // Even when allowed, a network document's entity never reads a local file.
    run("http://example.test/local.xml", LPX_PARSE_EXTERNAL, out);
    EXPECT_EQ(out, "290 290");
    // Its external subset is not read either (a validity message says so).
    run("http://example.test/sub.xml", kValidate, out);
    EXPECT_EQ(out.substr(0, 3), "<r>");
    EXPECT_NE(out.find("127"), std::string::npos);
}

// The names an access method for files was asked to open.
std::vector<std::string> &opened() {
    static std::vector<std::string> names;
    return names;
}
int recordingOpen(xmlctx *ctx, const lpxtext *name, lpuparts *url, uint32_t *hint, void *handle[3]) {
    opened().push_back(reinterpret_cast<const char *>(name));
    lpxopenfn open = nullptr;
    return LpxBuiltInAccess(LPU_FILE, &open, nullptr, nullptr) ? 262 : open(ctx, name, url, hint, handle);
}

// A reference whose escape decodes to a zero byte is refused before any access method is asked to
// open it, a caller's own as the built-in one, whether it names an entity, a parameter entity or
// the external subset: its own error names it as written, and the file its name would be cut to
// (beside the document) is never read.
TEST(LpxdtdTest, AReferenceWithAZeroByteEscapeIsRefusedBeforeItIsOpened) {
    testsupport::TempDir dir;
    write(dir / "beside.ent", "<!ENTITY e 'leaked'>");
    const std::string beside = (dir / "beside.ent").string();
    struct Case {
        const char *doc;
        uint32_t flags;
        uint32_t err;
    } cases[] = {
        {"<!DOCTYPE r [<!ENTITY e SYSTEM 'beside.ent%00.x'>]><r>&e;</r>", 0, 295},
        {"<!DOCTYPE r [<!ENTITY % p SYSTEM 'beside.ent%00.x'> %p;]><r>&e;</r>", 0, 295},
        {"<!DOCTYPE r SYSTEM 'beside.ent%00.x'><r>&e;</r>", LPX_PARSE_READ_SUBSET, 297},
    };
    for (bool own : {false, true}) {
        for (const Case &c : cases) {
            write(dir / "doc.xml", c.doc);
            Context ctx("UTF8");
            if (own) {
                lpxclosefn close = nullptr;
                lpxreadfn read = nullptr;
                ASSERT_EQ(LpxBuiltInAccess(LPU_FILE, nullptr, &close, &read), 0);
                ASSERT_EQ(LpxAccess(ctx, LPU_FILE, recordingOpen, close, read), 0);
            }
            opened().clear();
            std::string doc = (dir / "doc.xml").string();
            EXPECT_EQ(LpxURIParse(ctx, reinterpret_cast<const lpxtext *>(doc.c_str()), nullptr, nullptr,
                                  nullptr, c.flags),
                      c.err)
                << c.doc;
            auto refused = std::find_if(ctx.messages.got.begin(), ctx.messages.got.end(),
                                        [](const auto &m) { return m.first == 295; });
            ASSERT_NE(refused, ctx.messages.got.end()) << c.doc;
            EXPECT_NE(refused->second.find("names no file: beside.ent%00.x"), std::string::npos)
                << refused->second;
            if (own) {
                EXPECT_EQ(opened().size(), 1u) << c.doc << ": " << opened().back();
            }
            for (const auto &m : ctx.messages.got)
                EXPECT_EQ(m.second.find("leaked"), std::string::npos) << m.second;
        }
    }
}

TEST(LpxdtdTest, AGroupSplitAcrossAParameterEntityIsAValidityProblem) {
    testsupport::TempDir dir;
    write(dir / "d.dtd", "<!ENTITY % open '(a'><!ELEMENT r %open;|b)><!ELEMENT a EMPTY><!ELEMENT b EMPTY>");
    write(dir / "doc.xml", "<!DOCTYPE r SYSTEM 'd.dtd'><r><a/></r>");
    std::string path = (dir / "doc.xml").string();
    Context lax("UTF8"), strict("UTF8");
    EXPECT_EQ(LpxFileParse(lax, path.c_str(), nullptr, nullptr, nullptr, kValidate), 0u)
        << lax.messages.last();
    EXPECT_EQ(numbers(lax), std::vector<int>{130});
    EXPECT_EQ(LpxFileParse(strict, path.c_str(), nullptr, nullptr, nullptr, kStrict), 130u);
}

TEST(LpxdtdTest, NothingExternalComesOverTheNetworkOrIntoPlacelessTextUnlessAsked) {
    testsupport::TempDir dir;
    write(dir / "secret.txt", "local");
    const std::string secret =
        "<!DOCTYPE r [<!ENTITY e SYSTEM 'file://" + (dir / "secret.txt").string() + "'>]><r>&e;</r>";
    // Port 9 on the loopback has no listener: a fetch that is tried fails with 263, not 290.
    write(dir / "net.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM 'http://127.0.0.1:9/e.ent'>]><r>&e;</r>");
    write(dir / "web.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM 'http://example.test/e.ent'>]><r>&e;</r>");
    write(dir / "subset.xml", "<!DOCTYPE r SYSTEM 'http://127.0.0.1:9/d.dtd'><r/>");
    FakeWeb::pages() = {{"http://example.test/e.ent", "from the web"}};
    struct Case {
        const char *what;
        const char *file; // null: the secret document from a buffer
        uint32_t flags;
        bool fakeWeb;
        std::string want; // canonical form, or the error number
    } cases[] = {
        {"a buffer without a base", nullptr, 0, false, "290"},
        {"a buffer, allowed", nullptr, LPX_PARSE_EXTERNAL, false, "<r>local</r>"},
        {"a file's entity over HTTP", "net.xml", 0, false, "290"},
        {"a file's entity over HTTP, allowed", "net.xml", LPX_PARSE_EXTERNAL, false, "263"},
        {"a caller's own access method", "web.xml", 0, true, "<r>from the web</r>"},
        {"a file's subset over HTTP", "subset.xml", kValidate, false, "<r></r> 127"},
    };
    for (const Case &c : cases) {
        Context ctx("UTF8");
        if (c.fakeWeb) {
            ASSERT_EQ(LpxAccess(ctx, LPU_HTTP, FakeWeb::open, FakeWeb::close, FakeWeb::read), 0);
        }
        uint32_t err = 0;
        if (c.file) {
            std::string path = (dir / c.file).string();
            err = LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, c.flags);
        } else {
            err = parse(ctx, secret, c.flags);
        }
        std::string got = err ? std::to_string(err) : xmlcanon::canonical(ctx);
        if (!err && !ctx.messages.got.empty())
            got += " " + std::to_string(ctx.messages.got.front().first);
        EXPECT_EQ(got, c.want) << c.what;
    }
}

// Runs the test's work in another working directory and comes back.
class InDirectory {
public:
    explicit InDirectory(const std::filesystem::path &dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() { std::filesystem::current_path(old_); }
    InDirectory(const InDirectory &) = delete;
    InDirectory &operator=(const InDirectory &) = delete;

private:
    std::filesystem::path old_;
};

TEST(LpxdtdTest, ADocumentGivenByARelativePathReachesAboveItsFolder) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    write(dir / "e.ent", "above");
    write(dir / "d.dtd", "<!ELEMENT r (#PCDATA)><!ATTLIST r a CDATA 'from above'>");
    // Files of the same names beside the document must not be read instead.
    write(dir / "sub/e.ent", "beside");
    write(dir / "sub/d.dtd", "<!ELEMENT r (#PCDATA)><!ATTLIST r a CDATA 'from beside'>");
    write(dir / "sub/doc.xml", "<!DOCTYPE r SYSTEM '../d.dtd' [<!ENTITY e SYSTEM '../e.ent'>]><r>&e;</r>");
    const std::string want = "<r a=\"from above\">above</r>";
    for (const char *path : {"doc.xml", "./doc.xml", "../sub/doc.xml"}) {
        InDirectory here(dir / "sub");
        Context byFile("UTF8"), byUri("UTF8");
        ASSERT_EQ(LpxFileParse(byFile, path, nullptr, nullptr, nullptr, kValidate), 0u)
            << byFile.messages.last();
        EXPECT_EQ(xmlcanon::canonical(byFile), want) << path;
        ASSERT_EQ(
            LpxURIParse(byUri, reinterpret_cast<const lpxtext *>(path), nullptr, nullptr, nullptr, kValidate),
            0u)
            << byUri.messages.last();
        EXPECT_EQ(xmlcanon::canonical(byUri), want) << path;
    }
}

TEST(LpxdtdTest, ACallersDtd) {
    Context dtdCtx("UTF8"), ctx("UTF8");
    ASSERT_EQ(parseDtd(dtdCtx, "<!ELEMENT r (a+)><!ELEMENT a EMPTY><!ATTLIST a n CDATA 'dflt'>"), 0u);
    ASSERT_EQ(LpxmSetDTD(ctx, LpxGetDocType(dtdCtx)), 0);
    ASSERT_EQ(parse(ctx, "<r><a/></r>", kValidate), 0u);
    EXPECT_TRUE(ctx.messages.got.empty()) << ctx.messages.last();
    EXPECT_EQ(xmlcanon::canonical(ctx), "<r><a n=\"dflt\"></a></r>");
    LpxClean(ctx);
    ASSERT_EQ(LpxmSetDTD(ctx, LpxGetDocType(dtdCtx)), 0);
    EXPECT_EQ(parse(ctx, "<r><b/></r>", kStrict), 104u);
    LpxClean(ctx);
    ASSERT_EQ(LpxmSetDTD(ctx, LpxGetDocType(dtdCtx)), 0);
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r []><r/>"), 282u);
    // Not a document type, and not a clean context.
    EXPECT_EQ(LpxmSetDTD(ctx, LpxGetDocument(dtdCtx)), 13);
    EXPECT_EQ(LpxmSetDTD(ctx, LpxGetDocType(dtdCtx)), 14);
}

TEST(LpxdtdTest, DocumentTypeDeclarationSyntax) {
    Context ctx("UTF8");
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ELEMENT r ANY>] >\n<r/>"), 0u); // "]" S ">"
    EXPECT_EQ(parse(ctx, "<!DOCTYPEr [<!ELEMENT r ANY>]><r/>"), 247u);   // a blank after the keyword
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r PUBLIC 'p''s'><r/>"), 249u);       // and between the literals
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ELEMENT r ANY>"), 247u);
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!BOGUS r>]><r/>"), 208u);
    // A comment in the internal subset belongs to the document type.
    ASSERT_EQ(parse(ctx, "<!DOCTYPE r [<!--c-->]><r/>"), 0u);
    EXPECT_EQ(LpxGetNodeType(LpxGetFirstChild(LpxGetDocType(ctx))), static_cast<uint32_t>(LPX_COMMENT_NODE));
}

TEST(LpxdtdTest, EntityExpansionIsBounded) {
    // "Billion laughs" and a quadratic blow-up stop early with an error.
    std::string laughs = "<!DOCTYPE r [<!ENTITY l0 'ha'>";
    for (int i = 1; i <= 12; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " '" + std::string() + [&] {
            std::string s;
            for (int k = 0; k < 10; ++k)
                s += "&l" + std::to_string(i - 1) + ";";
            return s;
        }() + "'>";
    laughs += "]><r>&l12;</r>";
    std::string big(50000, 'x');
    std::string quadratic = "<!DOCTYPE r [<!ENTITY b '" + big + "'>]><r>";
    for (int i = 0; i < 2000; ++i)
        quadratic += "&b;";
    quadratic += "</r>";
    for (const std::string *doc : {&laughs, &quadratic}) {
        Context ctx("UTF8");
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(parse(ctx, *doc), 288u);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    // An external entity read again and again is an expansion too.
    testsupport::TempDir dir;
    write(dir / "big.ent", big);
    std::string external = "<!DOCTYPE r [<!ENTITY b SYSTEM 'big.ent'>]><r>";
    for (int i = 0; i < 2000; ++i)
        external += "&b;";
    write(dir / "external.xml", external + "</r>");
    Context fromFile("UTF8");
    std::string path = (dir / "external.xml").string();
    EXPECT_EQ(LpxFileParse(fromFile, path.c_str(), nullptr, nullptr, nullptr, 0), 288u);
    // Legitimate uses of entities are not refused: many references to a short entity, or to a
    // one-character one (30,000 in 90 KB).
    struct Fine {
        std::string value;
        int references;
    } fine[] = {{"some text", 1000}, {"x", 30000}};
    for (const Fine &f : fine) {
        Context ctx("UTF8");
        std::string doc = "<!DOCTYPE r [<!ENTITY e '" + f.value + "'>]><r>";
        for (int i = 0; i < f.references; ++i)
            doc += "&e;";
        EXPECT_EQ(parse(ctx, doc + "</r>"), 0u) << f.references << ": " << ctx.messages.last();
    }
}

TEST(LpxdtdTest, ADocBookDocumentValidatesWithinTheExpansionBound) {
    // The DTD and its entity sets come from the system's DocBook package.
    const std::filesystem::path dtd = "/usr/share/xml/docbook/schema/dtd/4.5/docbookx.dtd";
    if (!std::filesystem::exists(dtd))
        GTEST_SKIP() << dtd << " is not installed (scripts/setup installs it)";
    testsupport::TempDir dir;
    write(dir / "doc.xml",
          "<?xml version='1.0'?>\n<!DOCTYPE article PUBLIC '-//OASIS//DTD DocBook XML V4.5//EN' '" +
              dtd.string() +
              "'>\n<article><title>T&eacute;st &mdash; one</title><para>&copy; <emphasis>it"
              "</emphasis></para></article>");
    Context ctx("UTF8");
    std::string path = (dir / "doc.xml").string();
    ASSERT_EQ(LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, kValidate), 0u)
        << ctx.messages.last();
    EXPECT_TRUE(ctx.messages.got.empty()) << ctx.messages.last();
    EXPECT_EQ(
        xmlcanon::canonical(ctx),
        "<article><title>T\u00e9st \u2014 one</title><para>\u00a9 <emphasis>it</emphasis></para></article>");
}

TEST(LpxdtdTest, ContentModelAutomataAreBounded) {
    // (a|b)*, a, (a|b), (a|b) ... needs a state for every combination of the last choices.
    std::string model = "((a|b)*, a";
    for (int i = 0; i < 16; ++i)
        model += ", (a|b)";
    model += ")";
    Context ctx("UTF8");
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ELEMENT r " + model + "><!ELEMENT a EMPTY><!ELEMENT b EMPTY>]><r/>",
                    kValidate),
              291u);
    // Without validation no automaton is built.
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ELEMENT r " + model + ">]><r/>"), 0u);
    // Nesting is bounded too, by a bound of its own: the message names the element and its depth,
    // however small the model is (300 groups around one name); as many alternatives side by side
    // are no deeper than one.
    for (int deep : {300, 1000}) {
        EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ELEMENT r " + std::string(deep, '(') + "a" +
                                 std::string(deep, ')') + ">]><r/>"),
                  299u);
        EXPECT_EQ(ctx.messages.last(),
                  "LPX-00299: the content model of element r nests its groups deeper than 256");
    }
    std::string wide = "(a";
    for (int i = 0; i < 300; ++i)
        wide += "|a" + std::to_string(i);
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ELEMENT r " + wide + ")>]><r/>"), 0u) << ctx.messages.last();
}

TEST(LpxdtdTest, DeclarationsArePrinted) {
    Context ctx("UTF8");
    ASSERT_EQ(
        parse(ctx,
              "<!DOCTYPE r [<!ELEMENT r (a, (b | c)*, d?)><!ELEMENT m (#PCDATA | a | b)*>"
              "<!ELEMENT p (#PCDATA)><!ELEMENT e EMPTY><!ATTLIST r k (x | y) #IMPLIED f CDATA #FIXED 'v'>"
              "<!ENTITY g 'val'><!ENTITY % p 'pv'><!NOTATION n PUBLIC 'pub' 'sys'>"
              "<!ENTITY u SYSTEM 'u.bin' NDATA n>]><r/>"),
        0u);
    uint8_t buf[2048];
    LpxPrintBuffer(buf, sizeof buf, LpxGetDocType(ctx), 2, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf)), "<!DOCTYPE r [\n"
                                                          "  <!ELEMENT r (a, (b | c)*, d?)>\n"
                                                          "  <!ELEMENT m (#PCDATA | a | b)*>\n"
                                                          "  <!ELEMENT p (#PCDATA)>\n"
                                                          "  <!ELEMENT e EMPTY>\n"
                                                          "  <!ATTLIST r k (x | y) #IMPLIED>\n"
                                                          "  <!ATTLIST r f CDATA #FIXED 'v'>\n"
                                                          "  <!ENTITY g \"val\">\n"
                                                          "  <!ENTITY % p \"pv\">\n"
                                                          "  <!NOTATION n PUBLIC \"pub\" \"sys\">\n"
                                                          "  <!ENTITY u SYSTEM \"u.bin\" NDATA n>\n"
                                                          "]>\n");
    // A content model printed on its own into a buffer is terminated.
    auto *decl =
        static_cast<lpxelem *>(LpxhashFind(ctx->dtd->elements, reinterpret_cast<const lpxtext *>("e")));
    uint8_t small[64];
    std::memset(small, 'z', sizeof small);
    lpxdstream s{ctx, nullptr, small, sizeof small - 2};
    lpxdcont(&s, decl);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(small)), "EMPTY");
}

// SAX mode sees the declarations through its callbacks, with their printed text.
TEST(LpxdtdTest, SaxDeclarationCallbacks) {
    struct Seen {
        std::vector<std::string> lines;
    } seen;
    xmlsaxcb cb{};
    cb.elementDecl = [](void *c, const lpxtext *name, const lpxtext *model) {
        static_cast<Seen *>(c)->lines.push_back("element " + text(name) + " " + text(model));
        return 0;
    };
    cb.attributeDecl = [](void *c, const lpxtext *element, const lpxtext *name, const lpxtext *decl) {
        static_cast<Seen *>(c)->lines.push_back("attribute " + text(element) + " " + text(name) + " " +
                                                text(decl));
        return 0;
    };
    cb.notationDecl = [](void *c, const lpxtext *name, const lpxtext *, const lpxtext *sys) {
        static_cast<Seen *>(c)->lines.push_back("notation " + text(name) + " " + text(sys));
        return 0;
    };
    cb.unparsedEntityDecl = [](void *c, const lpxtext *name, const lpxtext *, const lpxtext *sys,
                               const lpxtext *notation) {
        static_cast<Seen *>(c)->lines.push_back("unparsed " + text(name) + " " + text(sys) + " " +
                                                text(notation));
        return 0;
    };
    testsupport::ScopedEnv mesg("TVX_XML_MESG", QUILLXML_MESG_SOURCE);
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, nullptr, nullptr, &cb,
                                 &seen, nullptr, nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ELEMENT r (a|b)*><!ATTLIST r k NMTOKEN 'x'><!NOTATION n SYSTEM 's'>"
                         "<!ENTITY u SYSTEM 'u.bin' NDATA n>]><r/>"),
              0u);
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"element r (a | b)*", "attribute r k NMTOKEN 'x'",
                                                    "notation n s", "unparsed u u.bin n"}));
    // A SAX parse validates too, IDs and forward references included.
    EXPECT_EQ(
        parse(
            ctx,
            "<!DOCTYPE r [<!ELEMENT r (e*)><!ELEMENT e EMPTY><!ATTLIST e id ID #IMPLIED ref IDREF #IMPLIED>]>"
            "<r><e ref='b'/><e id='a'/><e id='b' ref='a'/></r>",
            kStrict),
        0u);
    EXPECT_EQ(parse(ctx,
                    "<!DOCTYPE r [<!ELEMENT r (e*)><!ELEMENT e EMPTY><!ATTLIST e ref IDREF #IMPLIED>]>"
                    "<r><e ref='b'/></r>",
                    kStrict),
              122u);
    // Without validation a SAX parse keeps no IDs: no element stays to be found by one, and a
    // repeated one is no error.
    EXPECT_EQ(parse(ctx, "<!DOCTYPE r [<!ELEMENT r (e*)><!ELEMENT e EMPTY><!ATTLIST e id ID #IMPLIED>]>"
                         "<r><e id='a'/><e id='b'/><e id='a'/></r>"),
              0u);
    ASSERT_NE(ctx->dtd, nullptr);
    EXPECT_EQ(ctx->dtd->ids->entries, 0u);
    LpxTerminate(ctx);
}

// The same DTD read and checked on every data path: bytes (UTF-8 and single-byte) and UTF-16 units.
TEST(LpxdtdTest, ValidationOnEveryDataPath) {
    const std::string dtd = "<!DOCTYPE r [<!ENTITY % kinds \"<!ATTLIST e k (x|y) 'x'>\">%kinds;"
                            "<!ELEMENT r (e+, t?)><!ELEMENT e EMPTY><!ELEMENT t (#PCDATA)>"
                            "<!ATTLIST e id ID #REQUIRED ref IDREF #IMPLIED><!ENTITY w 'w&#233;rd'>]>";
    for (const char *enc : {"UTF8", "UTF16", "ISO-8859-1"}) {
        Context ctx(enc);
        EXPECT_EQ(parse(ctx, dtd + "<r><e id='a' ref='b'/><e id='b' k='y'/><t>&w;</t></r>", kStrict), 0u)
            << enc << ": " << ctx.messages.last();
        EXPECT_EQ(parse(ctx, dtd + "<r><t/><e id='a'/></r>", kStrict), 103u) << enc;
        EXPECT_EQ(parse(ctx, dtd + "<r><e id='a' k='z'/></r>", kStrict), 114u) << enc;
        EXPECT_EQ(parse(ctx, dtd + "<r><e id='a' ref='q'/></r>", kStrict), 122u) << enc;
    }
}

} // namespace
