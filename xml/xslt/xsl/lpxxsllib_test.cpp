// The XSLT function library through the processor object: xsl:sort, keys, document() and its
// access policy, and the functions that describe the processor, over files in a folder of the test.
#include "quillxml/lpxxsl.h"
#include "xml/testing/testctx.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

const char *const Head = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                         "<xsl:output method='text'/>";

class XslLibraryTest : public ::testing::Test {
protected:
    void write(const std::string &name, const std::string &text) {
        std::filesystem::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // The text of the result of a stylesheet body over source.xml, or "error N"; setup may widen
    // the access policy before the run.
    std::string run(const std::string &body, const std::string &source = "<doc/>",
                    const std::function<void(lpxsctx *)> &setup = {}) {
        write("style.xsl", Head + body + "</xsl:stylesheet>");
        write("source.xml", source);
        std::string style = (dir_ / "style.xsl").string();
        lpxtest::Context sheet, src, out;
        if (LpxFileParse(sheet, style.c_str(), nullptr, nullptr, nullptr, 0) ||
            LpxFileParse(src, (dir_ / "source.xml").c_str(), nullptr, nullptr, nullptr, 0))
            return "unparsed";
        uint32_t err = 0;
        lpxsctx *xsl = LpxXSLInitializeCtx(&err, sheet, reinterpret_cast<const lpxtext *>(style.c_str()));
        if (!xsl)
            return "error " + std::to_string(err);
        if (setup)
            setup(xsl);
        LpxXSLSetOutputDOMCtx(xsl, out);
        err = LpxXSLProcessXML(xsl, src, 0);
        std::string text;
        if (!err)
            for (xmlnode *c = LpxGetFirstChild(LpxXSLGetResultDocFragment(xsl)); c; c = LpxGetNextSibling(c))
                if (LpxGetNodeType(c) == LPX_TEXT_NODE)
                    text += reinterpret_cast<const char *>(LpxGetNodeValue(c));
        LpxXSLTerminateCtx(xsl);
        return err ? "error " + std::to_string(err) : text;
    }

    testsupport::TempDir tmp_;
    std::filesystem::path dir_ = tmp_.path() / "work";
};

struct SortCase {
    const char *name;
    const char *sort; // the xsl:sort attributes
    const char *keys; // the k attributes of the items, '|' apart; ids are the positions
    const char *expected;
};

void PrintTo(const SortCase &c, std::ostream *os) {
    *os << c.name;
}

class XslSortTest : public XslLibraryTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(XslSortTest, Order) {
    const SortCase &c = GetParam();
    std::string source = "<doc>", keys = c.keys;
    size_t id = 1;
    for (size_t p = 0;; ++id) {
        size_t bar = keys.find('|', p);
        source += "<i id='" + std::to_string(id) + "' k='" + keys.substr(p, bar - p) + "'/>";
        if (bar == std::string::npos)
            break;
        p = bar + 1;
    }
    source += "</doc>";
    EXPECT_EQ(c.expected, run(std::string("<xsl:template match='/'><xsl:for-each select='doc/i'><xsl:sort ") +
                                  c.sort + "/><xsl:value-of select='@id'/></xsl:for-each></xsl:template>",
                              source));
}

// Empty keys and NaN are least, so they lead ascending and close descending; equal keys keep the
// order they were selected in, also when they are equal only as numbers.
const SortCase SortCases[] = {
    {"TextAscendingEmptyFirstStable", "select='@k'", "b||a|b", "2314"},
    {"TextDescendingEmptyLast", "select='@k' order='descending'", "b||a|b", "1432"},
    {"NumberAscendingNaNFirst", "select='@k' data-type='number'", "10|9|x|", "3421"},
    {"NumberDescendingNaNLast", "select='@k' data-type='number' order='descending'", "10|9|x|", "1234"},
    {"NumericallyEqualStringsStayTogether", "select='@k' data-type='number'", "1.0|2|1|01", "1342"},
    {"LowerFirst", "select='@k' case-order='lower-first' lang='en'", "B|a|A|b", "2341"},
    {"UpperFirst", "select='@k' case-order='upper-first' lang='en'", "B|a|A|b", "3214"},
    {"SwedishPutsAUmlautAfterZ", "select='@k' lang='sv'", "z|\xC3\xA4|a", "312"},
    {"EnglishPutsAUmlautByA", "select='@k' lang='en'", "z|\xC3\xA4|a", "321"},
    // Computed, the language and case order give the orders written as plain text give.
    {"ComputedCaseOrderAndLanguage",
     "select='@k' case-order='{concat(\"upper\", \"-first\")}' lang='{\"en\"}'", "B|a|A|b", "3214"},
    {"ComputedSwedish", "select='@k' lang='{\"sv\"}'", "z|\xC3\xA4|a", "312"},
    {"AttributesAreTemplates", "select='@k' order='{concat(\"de\", \"scending\")}'", "a|c|b", "231"},
    {"BadDataType", "select='@k' data-type='my:type' xmlns:my='urn:my'", "a|b", "error 311"},
    {"BadOrder", "select='@k' order='up'", "a|b", "error 303"},
};

INSTANTIATE_TEST_SUITE_P(Keys, XslSortTest, ::testing::ValuesIn(SortCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(XslLibraryTest, SecondKeyOrdersTiesOfTheFirstAndApplyTemplatesSorts) {
    EXPECT_EQ("4213",
              run("<xsl:template match='/'><xsl:apply-templates select='doc/i'><xsl:sort select='@a'/>"
                  "<xsl:sort select='@b' data-type='number' order='descending'/></xsl:apply-templates>"
                  "</xsl:template><xsl:template match='i'><xsl:value-of select='@id'/></xsl:template>",
                  "<doc><i id='1' a='y' b='1'/><i id='2' a='x' b='2'/><i id='3' a='y' b='0'/>"
                  "<i id='4' a='x' b='10'/></doc>"));
}

// Text of printable ASCII alone is ordered by keys the processor makes itself; whatever the
// language and case order, the order must be the one ICU's collator gives (stable among equals).
// The strings mix cases, spaces, punctuation, digits and prefixes of each other, and one set mixes
// in other characters, which puts the whole key back on ICU's keys.
TEST_F(XslLibraryTest, AsciiTextSortsAsTheCollatorOrdersIt) {
    std::mt19937 random(37);
    const std::string often = "aAbBcChHzZ -_.,'09~!", rare = "\"&<>";
    auto word = [&] {
        std::string w;
        for (size_t n = random() % 7; n; --n) {
            unsigned r = random() % 10;
            w += r < 7   ? often[random() % often.size()]
                 : r < 9 ? static_cast<char>(0x20 + random() % 95)
                         : rare[random() % rare.size()];
        }
        return w;
    };
    std::vector<std::string> ascii;
    for (int i = 0; i < 400; ++i)
        ascii.push_back(word());
    for (const char *w :
         {"ch", "cz", "h", "aa", "z", "Aa", "AA", "a", "ll", "lz", "-", " a", "a ", "10", "9"})
        ascii.push_back(w);
    std::vector<std::string> mixed = ascii;
    mixed.insert(mixed.end(), {"\xC3\xA9", "e\xCC\x81", "\xC3\xA5", "z\xC3\xA4"});
    auto escaped = [](const std::string &w) {
        std::string out;
        for (char c : w)
            out += c == '<'    ? "&lt;"
                   : c == '&'  ? "&amp;"
                   : c == '"'  ? "&quot;"
                   : c == '\'' ? "&apos;"
                               : std::string(1, c);
        return out;
    };
    struct Case {
        const char *lang;
        int caseOrder; // 0 the language's own, 1 upper-first, 2 lower-first
    };
    const Case cases[] = {{"", 0},   {"en", 0}, {"en", 1}, {"en", 2}, {"de", 0},    {"sv", 0}, {"da", 0},
                          {"da", 2}, {"cs", 0}, {"es", 0}, {"th", 0}, {"fr-CA", 0}, {"ja", 0}, {"hr", 1}};
    for (const Case &c : cases)
        for (const std::vector<std::string> *words : {&ascii, &mixed}) {
            UErrorCode status = U_ZERO_ERROR;
            UCollator *coll = ucol_open(c.lang, &status);
            if (c.caseOrder)
                ucol_setAttribute(coll, UCOL_CASE_FIRST,
                                  c.caseOrder == 1 ? UCOL_UPPER_FIRST : UCOL_LOWER_FIRST, &status);
            ASSERT_TRUE(U_SUCCESS(status)) << c.lang;
            std::vector<size_t> order(words->size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                const std::string &x = (*words)[a], &y = (*words)[b];
                if (x.empty() || y.empty())
                    return x.empty() && !y.empty(); // least, even where ICU ties it with ignorables
                UErrorCode st = U_ZERO_ERROR;
                return ucol_strcollUTF8(coll, x.data(), static_cast<int32_t>(x.size()), y.data(),
                                        static_cast<int32_t>(y.size()), &st) == UCOL_LESS;
            });
            ucol_close(coll);
            std::string source = "<doc>", expected;
            for (size_t i = 0; i < words->size(); ++i)
                source += "<i id='" + std::to_string(i) + "' k='" + escaped((*words)[i]) + "'/>";
            source += "</doc>";
            for (size_t i : order)
                expected += std::to_string(i) + ",";
            std::string sort = std::string("lang='") + c.lang + "'" +
                               (c.caseOrder == 1   ? " case-order='upper-first'"
                                : c.caseOrder == 2 ? " case-order='lower-first'"
                                                   : "");
            EXPECT_EQ(expected,
                      run("<xsl:template match='/'><xsl:for-each select='doc/i'><xsl:sort select='@k' " +
                              sort + "/><xsl:value-of select='@id'/>,</xsl:for-each></xsl:template>",
                          source))
                << sort << (words == &mixed ? " mixed" : " ascii");
        }
}

const char *const Cities = "<doc><c id='1' name='Oslo' land='no'/><c id='2' name='Bergen' land='no'/>"
                           "<c id='3' name='Lyon' land='fr'/><l code='no'/><l code='fr'/></doc>";

TEST_F(XslLibraryTest, KeysOfOneNameAddUpAndTakeNodeSets) {
    EXPECT_EQ("12|3|1,2,3,",
              run("<xsl:key name='k' match='c' use='@land'/><xsl:key name='k' match='l' use='@code'/>"
                  "<xsl:key name='a' match='@name' use='.'/>"
                  "<xsl:template match='/'><xsl:for-each select=\"key('k', 'no')[self::c]\">"
                  "<xsl:value-of select='@id'/></xsl:for-each>|"
                  "<xsl:value-of select=\"key('a', 'Lyon')/../@id\"/>|"
                  "<xsl:for-each select=\"key('k', //l/@code)[self::c]\"><xsl:value-of select='@id'/>,"
                  "</xsl:for-each></xsl:template>",
                  Cities));
}

TEST_F(XslLibraryTest, MuenchianGroupingAndKeyPatterns) {
    EXPECT_EQ("no:2 fr:1 [Lyon]",
              run("<xsl:key name='k' match='c' use='@land'/><xsl:template match='/'>"
                  "<xsl:for-each select=\"//c[generate-id() = generate-id(key('k', @land)[1])]\">"
                  "<xsl:value-of select=\"concat(@land, ':', count(key('k', @land)), ' ')\"/></xsl:for-each>"
                  "<xsl:apply-templates select='//c'/></xsl:template>"
                  "<xsl:template match=\"key('k', 'fr')\">[<xsl:value-of select='@name'/>]</xsl:template>"
                  "<xsl:template match='c'/>",
                  Cities));
}

// An error at a node of a loaded document names that node, although the document ends with the run.
TEST_F(XslLibraryTest, AnErrorInALoadedDocumentSaysWhere) {
    write("a.xml", "<a>\n<c/></a>");
    write("style.xsl", Head + std::string("<xsl:template match='/'><xsl:apply-templates "
                                          "select=\"document('a.xml')//c\"/></xsl:template><xsl:template "
                                          "match='c'><xsl:value-of select='$nope'/></xsl:template>"
                                          "</xsl:stylesheet>"));
    std::string style = (dir_ / "style.xsl").string();
    lpxtest::Context sheet, src, out;
    ASSERT_EQ(0u, LpxFileParse(sheet, style.c_str(), nullptr, nullptr, nullptr, 0));
    ASSERT_EQ(0u, lpxtest::parse(src, "<doc/>"));
    lpxsctx *xsl = LpxXSLInitializeCtx(nullptr, sheet, reinterpret_cast<const lpxtext *>(style.c_str()));
    ASSERT_NE(nullptr, xsl);
    LpxXSLSetOutputDOMCtx(xsl, out);
    EXPECT_EQ(410u, LpxXSLProcessXML(xsl, src, 0));
    std::string m = sheet.messages.last();
    EXPECT_NE(std::string::npos, m.find("in the source document: node c at line 2 of ")) << m;
    EXPECT_NE(std::string::npos, m.find("a.xml")) << m;
    LpxXSLTerminateCtx(xsl);
}

// An error in an included module names the module's file, read long after it was compiled.
TEST_F(XslLibraryTest, AnErrorInAnIncludedModuleSaysWhere) {
    write("inc.xsl", Head + std::string("<xsl:template match='/'>\n<xsl:value-of select='$nope'/>"
                                        "</xsl:template></xsl:stylesheet>"));
    EXPECT_EQ("error 410", run("<xsl:include href='inc.xsl'/>"));
    write("style.xsl", Head + std::string("<xsl:include href='inc.xsl'/></xsl:stylesheet>"));
    std::string style = (dir_ / "style.xsl").string();
    lpxtest::Context sheet, src, out;
    ASSERT_EQ(0u, LpxFileParse(sheet, style.c_str(), nullptr, nullptr, nullptr, 0));
    ASSERT_EQ(0u, lpxtest::parse(src, "<doc/>"));
    lpxsctx *xsl = LpxXSLInitializeCtx(nullptr, sheet, reinterpret_cast<const lpxtext *>(style.c_str()));
    ASSERT_NE(nullptr, xsl);
    LpxXSLSetOutputDOMCtx(xsl, out);
    EXPECT_EQ(410u, LpxXSLProcessXML(xsl, src, 0));
    std::string m = sheet.messages.last();
    EXPECT_NE(std::string::npos, m.find("in the stylesheet: node xsl:value-of at line 2 of ")) << m;
    EXPECT_NE(std::string::npos, m.find("inc.xsl")) << m;
    LpxXSLTerminateCtx(xsl);
}

TEST_F(XslLibraryTest, DocumentsAreReadOncePerRunAndKeyedOnTheirOwn) {
    write("a.xml", "<a><c land='se' id='9'/></a>");
    write("sub/b.xml", "<b>sub</b>");
    write("sub/list.xml", "<list><f href='b.xml'/></list>");
    EXPECT_EQ("same 1|sub|sub|2|9|1",
              run("<xsl:key name='k' match='c' use='@land'/><xsl:template match='/'>"
                  "<xsl:if test=\"generate-id(document('a.xml')) = generate-id(document('a.xml'))\">same "
                  "</xsl:if><xsl:value-of select=\"count(document('a.xml') | document('a.xml'))\"/>|"
                  // The second argument's base, and each node's own base.
                  "<xsl:value-of select=\"document('b.xml', document('sub/list.xml'))\"/>|"
                  "<xsl:value-of select=\"document(document('sub/list.xml')//@href)\"/>|"
                  "<xsl:value-of select=\"count(document('')//xsl:template) + 1\"/>|"
                  "<xsl:for-each select=\"document('a.xml')\"><xsl:value-of select=\"key('k', 'se')/@id\"/>"
                  "</xsl:for-each>|"
                  // A document read later follows the principal one in document order.
                  "<xsl:value-of select=\"count((document('a.xml')//c | /doc)[1]/self::doc)\"/>"
                  "</xsl:template>"));
}

// The principal source named by its own file is the principal source, found when document() first
// looks for a file.
TEST_F(XslLibraryTest, ThePrincipalSourceByItsOwnNameIsItself) {
    EXPECT_EQ("true|1|x",
              run("<xsl:template match='/'><xsl:value-of select=\"generate-id(document('source.xml')) = "
                  "generate-id(/)\"/>|<xsl:value-of select=\"count(document('source.xml') | /)\"/>|"
                  "<xsl:value-of select=\"document('./source.xml')/doc\"/></xsl:template>",
                  "<doc>x</doc>"));
}

// A reference is a URI, its escapes the bytes of the file's name; a file that cannot be read, or is
// not well-formed, gives no node and a warning, and the run goes on.
TEST_F(XslLibraryTest, DocumentUnescapesItsReferenceAndRecoversFromAnUnreadableFile) {
    write("a_b.xml", "<a>escaped</a>");
    write("broken.xml", "<a>");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ("escaped|0|0|after",
              run("<xsl:template match='/'><xsl:value-of select=\"document('a%5Fb.xml')\"/>|"
                  "<xsl:value-of select=\"count(document('missing.xml'))\"/>|"
                  "<xsl:value-of select=\"count(document('broken.xml'))\"/>|after</xsl:template>"));
    std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, warnings.find("warning: document(\"missing.xml\")")) << warnings;
    EXPECT_NE(std::string::npos, warnings.find("warning: document(\"broken.xml\")")) << warnings;
}

// A module or a document() document that cannot be read is one message: the processor's, labelled
// with its number (an error for a module, a warning for a document), which says the parser's reason
// and where the parse stopped; the parser's own message reaches no handler apart.
TEST_F(XslLibraryTest, WhatCannotBeReadIsOneMessageThatSaysWhy) {
    write("broken.xsl", Head + std::string("\n<xsl:template match='/'>"));
    write("broken.xml", "<a>\n<b></a>");
    const std::string missing = (dir_ / "missing.xml").string(), broken = (dir_ / "broken.xml").string();
    struct Row {
        const char *name;
        std::string body;
        uint32_t error;                // of the run; 0 for a document, which gives no node and a warning
        std::vector<std::string> said; // what the one message (or warning line) holds, in order
    };
    const Row rows[] = {
        {"include",
         "<xsl:include href='nosuch.xsl'/>",
         322,
         {"LPX-00322: ", "nosuch.xsl (error 202: ", "nosuch.xsl cannot be opened)"}},
        {"import",
         "<xsl:import href='nosuch.xsl'/>",
         322,
         {"LPX-00322: ", "nosuch.xsl (error 202: ", "nosuch.xsl cannot be opened)"}},
        {"ill-formed module",
         "<xsl:include href='broken.xsl'/>",
         322,
         {"LPX-00322: ", "broken.xsl (error ", "; at line 2 of ", "broken.xsl)"}},
        {"missing document",
         "<xsl:template match='/'><xsl:value-of select=\"count(document('missing.xml'))\"/></xsl:template>",
         0,
         {"warning: document(\"missing.xml\"): " + missing + " cannot be read (error 202: ",
          missing + " cannot be opened); it gives no node\n"}},
        {"ill-formed document",
         "<xsl:template match='/'><xsl:value-of select=\"count(document('broken.xml'))\"/></xsl:template>",
         0,
         {"warning: document(\"broken.xml\"): " + broken + " cannot be read (error ",
          "; at line 2 of " + broken + "); it gives no node\n"}},
    };
    for (const Row &row : rows) {
        write("style.xsl", "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>" +
                               row.body + "</xsl:stylesheet>");
        std::string style = (dir_ / "style.xsl").string();
        lpxtest::Context sheet, src, out;
        ASSERT_EQ(0u, LpxFileParse(sheet, style.c_str(), nullptr, nullptr, nullptr, 0));
        ASSERT_EQ(0u, lpxtest::parse(src, "<doc/>"));
        ::testing::internal::CaptureStderr();
        uint32_t err = 0;
        lpxsctx *xsl = LpxXSLInitializeCtx(&err, sheet, reinterpret_cast<const lpxtext *>(style.c_str()));
        if (xsl) {
            LpxXSLSetOutputDOMCtx(xsl, out);
            err = LpxXSLProcessXML(xsl, src, 0);
            LpxXSLTerminateCtx(xsl);
        }
        std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(row.error, err) << row.name;
        // The one message, or the one warning line, and nothing else anywhere.
        std::string one = written;
        if (row.error) {
            EXPECT_EQ("", written) << row.name;
            ASSERT_EQ(1u, sheet.messages.got.size()) << row.name << ": " << sheet.messages.last();
            EXPECT_EQ(static_cast<int>(row.error), sheet.messages.got[0].first) << row.name;
            one = sheet.messages.got[0].second;
        } else {
            EXPECT_TRUE(sheet.messages.got.empty()) << row.name << ": " << sheet.messages.last();
            EXPECT_EQ(1, std::count(written.begin(), written.end(), '\n')) << row.name << ": " << written;
        }
        EXPECT_TRUE(src.messages.got.empty()) << row.name << ": " << src.messages.last();
        size_t at = 0;
        for (const std::string &part : row.said) {
            at = one.find(part, at);
            ASSERT_NE(std::string::npos, at) << row.name << ": \"" << part << "\" in " << one;
            at += part.size();
        }
        if (!row.error) {
            EXPECT_EQ(one.size(), at) << row.name << ": " << one;
        }
    }
}

TEST_F(XslLibraryTest, AccessPolicyRefusesWhatItDoesNotAllow) {
    write("../outside.xml", "<o>out</o>");
    std::string outside = std::filesystem::weakly_canonical(dir_ / "../outside.xml").string();
    auto doc = [&](const std::string &ref) {
        return "<xsl:template match='/'><xsl:value-of select=\"document('" + ref + "')\"/></xsl:template>";
    };
    EXPECT_EQ("error 330", run(doc("file:///etc/passwd")));
    EXPECT_EQ("error 330", run(doc("/etc/passwd")));
    EXPECT_EQ("error 330", run(doc("../outside.xml")));
    EXPECT_EQ("error 330", run(doc("http://127.0.0.1:1/x.xml")));
    EXPECT_EQ("error 330", run(doc("gopher://h/x")));
    // Only regular files: a named pipe beside the stylesheet, which would hold the run up, and a
    // folder are refused.
    ASSERT_EQ(0, mkfifo((dir_ / "pipe.xml").c_str(), 0600));
    EXPECT_EQ("error 330", run(doc("pipe.xml")));
    std::filesystem::create_directories(dir_ / "folder");
    EXPECT_EQ("error 330", run(doc("folder")));
    // A folder allowed by the caller is readable by any name.
    auto allow = [&](lpxsctx *xsl) { LpxXSLAllowDocumentFolder(xsl, tmp_.path().c_str()); };
    EXPECT_EQ("out", run(doc(outside), "<doc/>", allow));
    EXPECT_EQ("out", run(doc("../outside.xml"), "<doc/>", allow));
    EXPECT_EQ(1u, LpxXSLSetDocumentAccess(nullptr, 0, 0, 0));
}

TEST_F(XslLibraryTest, AccessPolicyBoundsCountAndSize) {
    for (int i = 0; i < 4; ++i)
        write("d" + std::to_string(i) + ".xml", "<d>" + std::to_string(i) + "</d>");
    std::string few =
        "<xsl:template match='/'><xsl:value-of select=\"document('d0.xml')\"/><xsl:value-of "
        "select=\"document('d1.xml')\"/><xsl:value-of select=\"document('d2.xml')\"/></xsl:template>";
    EXPECT_EQ("012", run(few));
    EXPECT_EQ("error 331", run(few, "<doc/>", [](lpxsctx *xsl) { LpxXSLSetDocumentAccess(xsl, 0, 2, 0); }));
    EXPECT_EQ("error 331", run(few, "<doc/>", [](lpxsctx *xsl) { LpxXSLSetDocumentAccess(xsl, 0, 0, 5); }));
    // A source that names 100,000 documents stops at the bound; names read before do not count again.
    for (int i = 4; i < 60; ++i)
        write("d" + std::to_string(i) + ".xml", "<d/>");
    std::string names = "<doc>";
    for (int i = 0; i < 100000; ++i)
        names += "<f n='d" + std::to_string(i % 60) + ".xml'/>";
    names += "</doc>";
    std::string all =
        "<xsl:template match='/'><xsl:value-of select='count(document(doc/f/@n))'/></xsl:template>";
    EXPECT_EQ("60", run(all, names));
    EXPECT_EQ("error 331", run(all, names, [](lpxsctx *xsl) { LpxXSLSetDocumentAccess(xsl, 0, 50, 0); }));
    // A document beyond a bound of the parser (elements nested deeper than it reads) is beyond the
    // policy's bounds too: an error, not a document left out with a warning.
    std::string deep;
    for (int i = 0; i <= LPX_DEFAULT_MAX_DEPTH; ++i)
        deep += "<e>";
    write("deep.xml", deep);
    EXPECT_EQ("error 331",
              run("<xsl:template match='/'><xsl:value-of select=\"count(document('deep.xml'))\"/>"
                  "</xsl:template>"));
}

// The size bound holds for a document read over the network too.
TEST_F(XslLibraryTest, AccessPolicyBoundsTheSizeOfNetworkDocuments) {
    testsupport::LoopbackServer server;
    std::string big = "<d>" + std::string(5000, 'x') + "</d>";
    server->Get("/big.xml", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(big, "application/xml");
    });
    server.start();
    std::string body = "<xsl:template match='/'><xsl:value-of select=\"string-length(document('" +
                       server.url("/big.xml") + "'))\"/></xsl:template>";
    EXPECT_EQ("5000", run(body, "<doc/>",
                          [](lpxsctx *xsl) { LpxXSLSetDocumentAccess(xsl, LPXS_ALLOW_NETWORK, 0, 100000); }));
    EXPECT_EQ("error 331", run(body, "<doc/>", [](lpxsctx *xsl) {
                  LpxXSLSetDocumentAccess(xsl, LPXS_ALLOW_NETWORK, 0, 1000);
              }));
}

// A URI that a node of the source gives is resolved against that node's own document, not against
// the stylesheet's folder.
TEST_F(XslLibraryTest, UrisFromSourceNodesResolveAgainstTheirDocument) {
    write("style/x.xml", "<x>beside the stylesheet</x>");
    write("data/x.xml", "<x>beside the source</x>");
    write("data/in.xml", "<r href='x.xml'/>");
    write("style/s.xsl",
          Head + std::string("<xsl:template match='/'><xsl:value-of select='document(/r/@href)'/>|"
                             "<xsl:value-of select='document(string(/r/@href))'/></xsl:template>"
                             "</xsl:stylesheet>"));
    std::string style = (dir_ / "style/s.xsl").string(), in = (dir_ / "data/in.xml").string();
    lpxtest::Context sheet, src, out;
    ASSERT_EQ(0u, LpxFileParse(sheet, style.c_str(), nullptr, nullptr, nullptr, 0));
    ASSERT_EQ(0u, LpxFileParse(src, in.c_str(), nullptr, nullptr, nullptr, 0));
    uint32_t err = 0;
    lpxsctx *xsl = LpxXSLInitializeCtx(&err, sheet, reinterpret_cast<const lpxtext *>(style.c_str()));
    ASSERT_NE(xsl, nullptr);
    LpxXSLSetOutputDOMCtx(xsl, out);
    ASSERT_EQ(0u, LpxXSLProcessXML(xsl, src, 0));
    std::string text;
    for (xmlnode *c = LpxGetFirstChild(LpxXSLGetResultDocFragment(xsl)); c; c = LpxGetNextSibling(c))
        text += reinterpret_cast<const char *>(LpxGetNodeValue(c));
    EXPECT_EQ("beside the source|beside the stylesheet", text);
    LpxXSLTerminateCtx(xsl);
}

TEST_F(XslLibraryTest, ProcessorInformation) {
    EXPECT_EQ("1|Tarvex Corporation||true|true,false,false|true,false,false,false|true",
              run("<xsl:template match='/' xmlns:x='http://www.w3.org/1999/XSL/Transform'>"
                  "<xsl:value-of select=\"system-property('x:version')\"/>|"
                  "<xsl:value-of select=\"system-property('xsl:vendor')\"/>|"
                  "<xsl:value-of select=\"system-property('xsl:nothing')\"/>|"
                  "<xsl:value-of select=\"string-length(system-property('xsl:vendor-url')) &gt; 0\"/>|"
                  "<xsl:value-of select=\"function-available('concat')\"/>,"
                  "<xsl:value-of select=\"function-available('xsl:concat')\"/>,"
                  "<xsl:value-of select=\"function-available('foo')\"/>|"
                  "<xsl:value-of select=\"element-available('xsl:value-of')\"/>,"
                  "<xsl:value-of select=\"element-available('xsl:sort')\"/>,"
                  "<xsl:value-of select=\"element-available('value-of')\"/>,"
                  "<xsl:value-of select=\"element-available('xsl:stylesheet')\"/>|"
                  "<xsl:value-of select=\"element-available('x:apply-imports')\"/></xsl:template>"));
}

TEST_F(XslLibraryTest, UnparsedEntityUriIsResolvedAgainstTheDocument) {
    std::string got = run("<xsl:template match='/'><xsl:value-of select=\"unparsed-entity-uri('pic')\"/>|"
                          "<xsl:value-of select=\"unparsed-entity-uri('txt')\"/>|"
                          "<xsl:value-of select=\"unparsed-entity-uri('web')\"/></xsl:template>",
                          "<!DOCTYPE doc [<!NOTATION jpg SYSTEM 'image/jpeg'>"
                          "<!ENTITY pic SYSTEM 'pic.jpg' NDATA jpg><!ENTITY txt 'text'>"
                          "<!ENTITY web SYSTEM 'http://h/p.jpg' NDATA jpg>]><doc/>");
    // The source was read by its absolute path, so the relative identifier resolves to one too.
    EXPECT_EQ(dir_.string() + "/pic.jpg||http://h/p.jpg", got);
}

} // namespace
