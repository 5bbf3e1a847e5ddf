// Parsing documents without a DTD: the tree built, namespaces, white space, attribute values,
// CDATA, comments and processing instructions, references, characters outside the basic plane,
// the errors of malformed input, both data paths, SAX mode and the limits on bad input.
#include "quillxml/lpx.h"
#include "xml/testing/testctx.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using lpxtest::canonical;
using lpxtest::Context;
using lpxtest::CountingAllocator;
using lpxtest::parse;
using lpxtest::text;

// One document with markup before, inside and after the root element shows which parts of the
// input become nodes, in what order, and how parent, child and sibling links join them.
TEST(LpxparseTest, DocumentsBecomeTreesOfNodes) {
    Context ctx("UTF8");
    ASSERT_EQ(parse(ctx, "<?xml version='1.0'?>\n<!--c--><?p d?>\n<a x='1'>t<b/>u</a>\n<?q?>"), 0u);
    xmlnode *doc = LpxGetDocument(ctx);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(LpxGetNodeType(doc), 9u);
    xmlnode *root = LpxGetDocumentElement(ctx);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(text(LpxGetNodeName(root)), "a");
    EXPECT_EQ(LpxGetParentNode(root), doc);
    EXPECT_EQ(root->line, 3);
    // The document's children: comment, PI, element, PI.
    std::vector<uint32_t> types;
    for (xmlnode *n = LpxGetFirstChild(doc); n; n = LpxGetNextSibling(n))
        types.push_back(LpxGetNodeType(n));
    // The XML declaration and the line feeds outside the root leave no nodes, so the list starts
    // with the comment (8) and holds four entries.
    EXPECT_EQ(types, (std::vector<uint32_t>{8, 7, 1, 7}));
    xmlnode *pi = LpxGetLastChild(doc);
    EXPECT_EQ(text(LpxGetNodeName(pi)), "q");
    EXPECT_EQ(LpxGetNodeValue(pi), nullptr); // empty data is null
    // The three children are the text "t", the element b and the text "u": an element splits the
    // text around it into separate nodes.
    EXPECT_EQ(LpxNumChildNodes(LpxGetChildNodes(root)), 3u);
    // An attribute is an xmlnode of its own, but it hangs in a linked list and not among the
    // children. The link only carries the node, so LpxmListObject has to fetch it.
    xmlnode *attr = static_cast<xmlnode *>(LpxmListObject(LpxGetAttributes(root)->first));
    EXPECT_EQ(text(LpxGetNodeValue(attr)), "1");
    EXPECT_EQ(attr->parent, root);
    EXPECT_TRUE(attr->flags & LPXNODE_SPECIFIED);
}

TEST(LpxparseTest, NamespacesResolveThroughNestedScopes) {
    Context ctx("UTF8");
    // The scopes are spread over three levels: a declares p, b declares q and a default namespace,
    // c declares r. Names on c and on the element inside it therefore have to look through inner
    // and outer scopes.
    ASSERT_EQ(parse(ctx,
                    "<a xmlns:p='urn:p'><b xmlns:q='urn:q' xmlns='urn:d'>"
                    "<c xmlns:r='urn:r' p:x='1' q:y='2' r:z='3' plain='4' xml:lang='en'><r:d/></c></b></a>"),
              0u);
    xmlnode *a = LpxGetDocumentElement(ctx);
    xmlnode *b = LpxGetFirstChild(a);
    xmlnode *c = LpxGetFirstChild(b);
    // Only a prefixed declaration stands on a, and that gives an unprefixed element no namespace.
    // Having no namespace is a null pointer here, not an empty string.
    EXPECT_EQ(LpxGetNodeNamespace(a), nullptr);
    EXPECT_EQ(text(LpxGetNodeNamespace(b)), "urn:d");
    EXPECT_EQ(text(LpxGetNodeNamespace(c)), "urn:d");
    std::vector<std::string> uris;
    for (lpxlink *i = LpxGetAttributes(c)->first; i; i = i->next) {
        auto *at = static_cast<xmlnode *>(LpxmListObject(i));
        // A null namespace is recorded as "-". The list keeps the order of the start tag and
        // includes the declaration xmlns:r itself, which is why six entries come back and the
        // first is "-".
        uris.push_back(at->uri ? text(at->uri) : "-");
    }
    // An unprefixed attribute never takes the default namespace; xml needs no declaration.
    EXPECT_EQ(uris, (std::vector<std::string>{"-", "urn:p", "urn:q", "urn:r", "-",
                                              "http://www.w3.org/XML/1998/namespace"}));
    xmlnode *d = LpxGetFirstChild(c);
    EXPECT_EQ(text(LpxGetNodeNamespace(d)), "urn:r");
    EXPECT_EQ(text(LpxGetNodePrefix(d)), "r");
    EXPECT_EQ(text(LpxGetNodeLocal(d)), "d");
    // The lookup starts at d and finds q two levels up, on b, so the declarations can still be
    // reached from the finished tree and not only during the parse.
    EXPECT_EQ(text(LpxPrefixToURI(d, reinterpret_cast<const lpxtext *>("q"))), "urn:q");
    // The default namespace undeclared again.
    ASSERT_EQ(parse(ctx, "<a xmlns='urn:d'><b xmlns=''/></a>"), 0u);
    EXPECT_EQ(LpxGetNodeNamespace(LpxGetFirstChild(LpxGetDocumentElement(ctx))), nullptr);
}

TEST(LpxparseTest, NamespaceErrors) {
    // The cases fall into groups: 233 for misuse of the reserved prefixes and namespaces, 286 for
    // undeclaring a prefix, which only the default namespace allows, 234 for a prefix without a
    // declaration, 224 for a repeated attribute, and 110 for a misplaced colon. With p and q both
    // bound to urn:u, p:x and q:x are the same attribute although they are spelled differently.
    struct Case {
        const char *doc;
        uint32_t err;
    } cases[] = {
        {"<a xmlns:xml='urn:other'/>", 233},
        {"<a xmlns:p='http://www.w3.org/XML/1998/namespace'/>", 233},
        {"<a xmlns:xmlns='urn:x'/>", 233},
        {"<a xmlns:p='http://www.w3.org/2000/xmlns/'/>", 233},
        {"<a xmlns='http://www.w3.org/XML/1998/namespace'/>", 233},
        {"<a xmlns:p=''/>", 286},
        {"<p:a/>", 234},
        {"<a p:x='1'/>", 234},
        {"<a xmlns:p='urn:u' xmlns:q='urn:u' p:x='1' q:x='2'/>", 224},
        {"<a x='1' x='2'/>", 224},
        {"<a:b:c/>", 110},
        {"<:a/>", 110},
        {"<a: x='1'/>", 110},
        {"<?a:b c?><a/>", 110},
    };
    for (const Case &c : cases) {
        // A new context for each case keeps whatever a refused document leaves behind from
        // influencing the next result.
        Context ctx("UTF8");
        EXPECT_EQ(parse(ctx, c.doc), c.err) << c.doc;
    }
    // The XML namespace may be declared for its own prefix.
    Context ctx("UTF8");
    EXPECT_EQ(parse(ctx, "<a xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:space='default'/>"), 0u);
}

TEST(LpxparseTest, WhiteSpaceKeptOrDroppedByTheFlagAndXmlSpace) {
    // The document has white space in three settings: between elements, inside the element b with
    // text, and under c, which asks for it to be kept while its child d asks for the default
    // again.
    const char *doc =
        "<a>\n  <b> x </b>\n  <c xml:space='preserve'>  <d xml:space='default'> </d> </c>\n</a>";
    Context ctx("UTF8");
    // Without the flag every white-space run is a text node, flagged as white space.
    EXPECT_EQ(canonical(ctx, doc),
              "<a>&#10;  <b> x </b>&#10;  <c xml:space=\"preserve\">  <d xml:space=\"default\"> "
              "</d> </c>&#10;</a>");
    // The first child is the line feed and two blanks before b, so it carries the white-space
    // flag. Its sibling is the element b, which must not.
    xmlnode *first = LpxGetFirstChild(LpxGetDocumentElement(ctx));
    EXPECT_TRUE(first->flags & LPXNODE_WHITESPACE);
    EXPECT_FALSE(LpxGetNextSibling(first)->flags & LPXNODE_WHITESPACE);
    // With it, white space between elements goes and text keeps no leading blanks, except under
    // xml:space="preserve", which a descendant cannot undo.
    EXPECT_EQ(canonical(ctx, doc, LPX_PARSE_DROP_SPACE),
              "<a><b>x </b><c xml:space=\"preserve\">  <d xml:space=\"default\"> </d> </c></a>");
    // The line feed before the end tag of a has been dropped, so c is now the last child. The tree
    // still in the context is the one from the second canonical call, which parsed the document
    // anew.
    EXPECT_TRUE(LpxGetLastChild(LpxGetDocumentElement(ctx))->flags & LPXNODE_PRESERVE);
}

TEST(LpxparseTest, WhiteSpaceBesideElementsDroppedByItsFlag) {
    // Only white space with an element child beside it goes: after one, or before one's start tag;
    // the text of an element without element children, other text, references and CDATA stay.
    struct Case {
        // In the fourth case the blank before the comment stays, since no start tag follows it
        // directly. The blank before b goes, and so do the two after b, even the one behind the
        // processing instruction. The last case keeps both blanks because one came from a
        // reference and the other from a CDATA section.
        const char *doc, *canonical;
    } cases[] = {
        {"<a>\n  <b> </b>\n  <c/>\n</a>", "<a><b> </b><c></c></a>"},
        {"<a> </a>", "<a> </a>"},
        {"<p>text <i>it</i> more <i/> </p>", "<p>text <i>it</i> more <i></i></p>"},
        {"<a> <!--c--> <b/> <?p?> </a>", "<a> <b></b><?p ?></a>"},
        {"<a xml:space='preserve'> <b/> </a>", "<a xml:space=\"preserve\"> <b></b> </a>"},
        {"<a>&#32;<b/><![CDATA[ ]]></a>", "<a> <b></b> </a>"},
    };
    for (const Case &c : cases) {
        Context ctx("UTF8");
        EXPECT_EQ(canonical(ctx, c.doc, LPX_PARSE_DROP_ELEMENT_SPACE), c.canonical) << c.doc;
    }
}

TEST(LpxparseTest, AttributeValuesAreNormalised) {
    Context ctx("UTF8");
    // Literal white space and references are treated differently. In v the tab becomes a blank,
    // the line feed and the blank after it give two, and the pair \r\n gives only one. In r the
    // referenced tab and line feed stay as they are and are printed as &#9; and &#10;. The
    // canonical form also sorts attributes by name, so q comes before r and v.
    EXPECT_EQ(canonical(ctx, "<a v=' x\ty\n z\r\nw ' r='&#9;&#10;&#x20;&amp;&lt;&quot;&apos;' q=\"'\"/>"),
              "<a q=\"'\" r=\"&#9;&#10; &amp;&lt;&quot;'\" v=\" x y  z w \"></a>");
    // Error 240 covers what may not follow a value: a second attribute without white space
    // between, and a slash that is not directly followed by ">". Error 7 means that the input
    // ended, here inside the quotes.
    struct Case {
        const char *doc;
        uint32_t err;
    } cases[] = {
        {"<a v='<'/>", 244},      {"<a v=x/>", 243},     {"<a v='&'/>", 242}, {"<a v='&x;'/>", 226},
        {"<a v='1'w='2'/>", 240}, {"<a v='1' / >", 240}, {"<a v='1", 7},
    };
    // One context takes all the cases in turn, so each also shows that the refusal before it did
    // not spoil the parser's state.
    for (const Case &c : cases)
        EXPECT_EQ(parse(ctx, c.doc), c.err) << c.doc;
}

TEST(LpxparseTest, CdataCommentsAndProcessingInstructions) {
    Context ctx("UTF8");
    // In the first section three brackets stand before ">": the last two belong to the terminator,
    // and the first is data, so the value is "x]". The canonical form runs both sections into the
    // text around them, leaves the comment out and writes a blank after a target without data.
    EXPECT_EQ(canonical(ctx, "<a><![CDATA[x]]]><![CDATA[<&>]]><!-- - c -->"
                             "<?xml-stylesheet href='s'?><?pi?></a>"),
              "<a>x]&lt;&amp;&gt;<?xml-stylesheet href='s'?><?pi ?></a>");
    xmlnode *cdata = LpxGetFirstChild(LpxGetDocumentElement(ctx));
    EXPECT_EQ(LpxGetNodeType(cdata), 4u);
    EXPECT_EQ(text(LpxGetNodeValue(cdata)), "x]");
    // What follows "<!" picks the error: a broken comment start gives 205, a broken CDATA start
    // 206 and a DOCTYPE inside content 204. Error 209 guards the target xml in any mix of cases
    // and also a declaration that is not at the very start. The section in "<![CDATA[x</a>" runs
    // to the end of the input, because "</a>" inside it is plain data.
    struct Case {
        const char *doc;
        uint32_t err;
    } cases[] = {
        {"<a><!-- a -- b --></a>", 212},
        {"<a><!-- a ---></a>", 212},
        {"<a><!- x --></a>", 205},
        {"<a><!-- x", 213},
        {"<a><![CDATA[x</a>", 214},
        {"<a><![CDAT[x]]></a>", 206},
        {"<a><!DOCTYPE a></a>", 204},
        {"<a><?pi x</a>", 215},
        {"<a><?XmL x?></a>", 209},
        {"<a/><?xml version='1.0'?>", 209},
        {"<?xml version='1.0'?><?xml version='1.0'?><a/>", 209},
        {"<a>]]></a>", 285},
        {"<a>x]]>y</a>", 285},
        {"<?pi$?><a/>", 294},
        {"<?pi?x?><a/>", 294},
        {"<?pi", 215},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse(ctx, c.doc), c.err) << c.doc;
    // "]]" without ">" and "]]&gt;" are text.
    EXPECT_EQ(canonical(ctx, "<a>]] ]]&gt;</a>"), "<a>]] ]]&gt;</a>");
}

TEST(LpxparseTest, XmlDeclarations) {
    // A want of 0 means that the document parses. Any version but 1.0 gives 235 and a missing one
    // 253. Most other faults of the declaration share 254, such as an empty encoding name, one
    // with a blank in it, or no white space before the next part. A value closed with the other
    // kind of quote gives 210.
    struct Case {
        const char *doc;
        uint32_t err;
    } cases[] = {
        {"<?xml version='1.0' encoding='UTF-8' standalone='yes'?><a/>", 0},
        {"<?xml version=\"2.0\"?><a/>", 235},
        {"<?xml version='1.1'?><a/>", 235},
        {"<?xml version='1.0' encoding=''?><a/>", 254},
        {"<?xml encoding='UTF-8'?><a/>", 253},
        {"<?xml version='1.0'encoding='UTF-8'?><a/>", 254},
        {"<?xml version='1.0' standalone='maybe'?><a/>", 255},
        {"<?xml version='1.0' ?  ><a/>", 254},
        {"<?xml version='1.0\"?><a/>", 210},
        {"<?xml version='1.0' encoding='UTF 8'?><a/>", 254},
    };
    for (const Case &c : cases) {
        Context ctx("UTF8");
        EXPECT_EQ(parse(ctx, c.doc), c.err) << c.doc;
    }
    Context ctx("UTF8");
    ASSERT_EQ(parse(ctx, "<?xml version='1.0' standalone='yes'?><a/>"), 0u);
    EXPECT_EQ(LpxIsStandalone(ctx), 1);
}

// The last reference, &#1114111;, is U+10FFFF, the highest code point there is, and comes out as
// the bytes F4 8F BF BF. The table below has its neighbour, &#x110000;, which is refused.
TEST(LpxparseTest, CharacterReferencesAndCharactersBeyondTheBasicPlane) {
    Context ctx("UTF8");
    // A decimal and a hexadecimal reference, U+FFFD, a character beyond the basic plane by reference
    // and as UTF-8.
    EXPECT_EQ(canonical(ctx, "<a>&#65;&#x41;&#xFFFD;&#x1F600;\xF0\x9F\x98\x80&#1114111;</a>"),
              "<a>AA\xEF\xBF\xBD\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF</a>");
    // Error 217 is for a character that was read but that XML does not allow, whether written as a
    // reference or directly: EF BF BE is U+FFFE. Error 200 comes earlier, when the bytes are not
    // valid UTF-8. So the surrogate U+D800 gives 217 as a reference, but 200 as the bytes ED A0
    // 80. "&#6A;" gives 219 because A is no decimal digit.
    struct Case {
        const char *doc;
        uint32_t err;
    } cases[] = {
        {"<a>&#0;</a>", 217},         {"<a>&#xD800;</a>", 217},     {"<a>&#xFFFE;</a>", 217},
        {"<a>&#xFFFF;</a>", 217},     {"<a>&#x110000;</a>", 217},   {"<a>&#6A;</a>", 219},
        {"<a>&#x;</a>", 219},         {"<a>&#;</a>", 219},          {"<a>\x01</a>", 217},
        {"<a>\xEF\xBF\xBE</a>", 217}, {"<a>\xED\xA0\x80</a>", 200}, {"<a>\xC3</a>", 200},
        {"<a>&amp</a>", 241},         {"<a>&nosuch;</a>", 226},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse(ctx, c.doc), c.err) << c.doc;
}

TEST(LpxparseTest, MalformedDocuments) {
    // No input at all is 229, while blanks alone are input that ends before a root appears, which
    // is 7. "</ab>" must not close a just because it begins with the same letter. In "</a >x" the
    // blank before ">" is legal, and the error is the x after the root.
    struct Case {
        const char *doc;
        uint32_t err;
    } cases[] = {
        {"", 229},
        {"   ", 7},
        {"x<a/>", 210},
        {"<a>", 7},
        {"<a></b>", 225},
        {"<a></ab>", 225},
        {"<a></a >x", 245},
        {"<a/>x", 245},
        {"<a/><b/>", 245},
        {"<a/><", 245},
        {"<a/> <!-- c --> <", 245},
        {"<1a/>", 231},
        {"<a><1/></a>", 231},
        {"<a></a", 210},
        {"<!DOCTYPEa><a/>", 247},
        {"<!DOCTYPE a><a/>", 0},
        {"<a/> \n <!-- ok --> \n", 0},
    };
    for (const Case &c : cases) {
        Context ctx("UTF8");
        EXPECT_EQ(parse(ctx, c.doc), c.err) << c.doc;
    }
}

// What is not well-formed is refused with a message that names what is wrong, and its location line
// names the line where it stands, also when the input was converted ahead of the parse.
TEST(LpxparseTest, MalformedPrologsAndInputsAreNamedWhereTheyStand) {
    const std::string longId(2100, 'a');
    struct Case {
        // The document is a std::string here, and the message is the whole expected output: first
        // the location line, then the error line with its number and the line feed at its end.
        std::string doc;
        uint32_t err;
        std::string message; // with its location line
    } cases[] = {
        {"<!DOCTYPE r PUBLIC \"-//X//Y\"><r/>", 246,
         "at line 1 of buffer\nLPX-00246: system literal expected after the public identifier\n"},
        {"<!DOCTYPE r PUBLIC '-//X//Y'\n [<!ELEMENT r EMPTY>]><r/>", 246,
         "at line 2 of buffer\nLPX-00246: system literal expected after the public identifier\n"},
        {"<!DOCTYPE r SYSTEM\"x.dtd\"><r/>", 249,
         "at line 1 of buffer\nLPX-00249: bad external identifier: white space expected after SYSTEM\n"},
        {"<!DOCTYPE r PUBLIC\"-//X//Y\" \"x.dtd\"><r/>", 249,
         "at line 1 of buffer\nLPX-00249: bad external identifier: white space expected after PUBLIC\n"},
        {"<?xml version=\"2.0\"?><r/>", 235,
         "at line 1 of buffer\nLPX-00235: XML version \"2.0\" is not read: only 1.0 is\n"},
        {"<?xml version=\"1.0\" encoding=\"\"?><r/>", 254,
         "at line 1 of buffer\nLPX-00254: bad XML or text declaration: the encoding name is empty\n"},
        {"<?xml version=\"1.0\"", 254,
         "at line 1 of buffer\nLPX-00254: bad XML or text declaration: the input ends inside it\n"},
        {"<?xml version=\"1.0\"?>\n<r>\n<a>\xFF</a></r>", 200,
         "at line 3 of buffer\nLPX-00200: the byte 0xFF does not convert from UTF-8 to UTF-8\n"},
        {"<r>\n\n\n<a>\xC3(</a></r>", 200,
         "at line 4 of buffer\nLPX-00200: the byte sequence 0xC3 0x28 does not convert from UTF-8 to "
         "UTF-8\n"},
        {"<r>\n\x01</r>", 217, "at line 2 of buffer\nLPX-00217: not an XML character: \\u0001 (0x1)\n"},
        {"<r>\n&#x100000000000041;</r>", 217,
         "at line 2 of buffer\nLPX-00217: not an XML character: &#x100000000000041; (beyond U+10FFFF)\n"},
        {"<r>\n\n<?a#b x?></r>", 294,
         "at line 3 of buffer\nLPX-00294: processing-instruction target a is followed by # (0x23), where "
         "white "
         "space or \"?>\" must stand\n"},
        // A character is shown as itself, whatever its length in UTF-8 or UTF-16; a control character,
        // which would not show, by its code point.
        {"<?a\xD7\x80?><r/>", 294,
         "at line 1 of buffer\nLPX-00294: processing-instruction target a is followed by \xD7\x80 (0x5C0), "
         "where "
         "white space or \"?>\" must stand\n"},
        {"<r a\xC8\x98=\"1\"/>", 210,
         "at line 1 of buffer\nLPX-00210: expected the character = but found \xC8\x98\n"},
        {"<r a\xF0\x90\x80\x80=\"1\"/>", 210,
         "at line 1 of buffer\nLPX-00210: expected the character = but found \xF0\x90\x80\x80\n"},
        {"<r a\xC2\x85=\"1\"/>", 210,
         "at line 1 of buffer\nLPX-00210: expected the character = but found U+0085\n"},
    };
    for (const char *encoding : {"UTF8", "UTF16"}) {
        for (const Case &c : cases) {
            Context ctx(encoding, true);
            // The capture has to begin before the parse, and GetCapturedStderr has to end it
            // within the same round, because googletest allows only one capture of stderr at a
            // time.
            testing::internal::CaptureStderr();
            EXPECT_EQ(parse(ctx, c.doc), c.err) << encoding << ": " << c.doc;
            // UTF-16 data is converted to through UCS2.
            std::string message = c.message;
            // The test for the leading " to " makes sure that only the target of the conversion is
            // replaced. The last six characters are "UTF-8" and the line feed, so five characters
            // from size() - 6 are exchanged: "from UTF-8 to UTF-8" becomes "from UTF-8 to UCS2",
            // and the line feed stays.
            if (std::string(encoding) == "UTF16" && message.ends_with(" to UTF-8\n"))
                message.replace(message.size() - 6, 5, "UCS2");
            EXPECT_EQ(testing::internal::GetCapturedStderr(), message) << encoding << ": " << c.doc;
        }
    }
    // A fault far into a file read in small chunks is placed on its own line too.
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "far.xml").string();
    {
        // The inner block ends the life of the stream, which flushes and closes the file before
        // the parser opens it.
        std::ofstream out(path, std::ios::binary);
        out << "<r>\n";
        for (int i = 0; i < 3000; ++i)
            out << "<a>text</a>\n";
        out << "<a>\xFF</a></r>";
    }
    for (const char *encoding : {"UTF8", "UTF16"}) {
        Context ctx(encoding, true);
        LpxSetBufferSize(ctx, 1024);
        testing::internal::CaptureStderr();
        EXPECT_EQ(LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, 0), 200u);
        std::string to = std::string(encoding) == "UTF16" ? "UCS2" : "UTF-8";
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "at line 3002 of " + path + "\nLPX-00200: the byte 0xFF does not convert from UTF-8 to " +
                      to + "\n")
            << encoding;
    }
}

// The input is copied and comments are searched sixteen bytes at a time: what ends a run (a
// character the input may not hold, a comment's end, a bad "--") is found at every place in a block,
// and the lines are counted across the tabs and line feeds inside one.
TEST(LpxparseTest, RunsEndWhereTheirCharactersStandAtAnyOffset) {
    // The filler is 50 characters long, so every prefix up to 40 exists. It holds no markup and no
    // hyphen, which lets the same text serve as element content and as a comment's body.
    const std::string filler = "ab\tcd\nef gh\tij\nkl mn op\nqr st\tuv wx\nyz 01 23\n45 67";
    // The line of the element after the text or comment, which counts the line feeds before it.
    auto lineOfB = [](xmlctx *ctx) {
        xmlnode *b = LpxGetLastChild(LpxGetDocumentElement(ctx));
        // Lines start at 1, so the 0 returned for a missing element can never match the expected
        // line, and the check fails instead of reading through a null pointer.
        return b ? b->line : 0;
    };
    // Lengths 0 to 40 move the interesting character through two whole blocks of sixteen and into
    // a third. For k = 6 the prefix is "ab\tcd\n" with one line feed, so line is 2; for k = 40 it
    // holds four, and line is 5.
    for (size_t k = 0; k <= 40; ++k) {
        const std::string pad = filler.substr(0, k);
        const int32_t line = 1 + static_cast<int32_t>(std::count(pad.begin(), pad.end(), '\n'));
        {
            Context ctx("UTF8");
            ASSERT_EQ(parse(ctx, "<a>" + pad + "<b/></a>"), 0u) << k;
            xmlnode *first = LpxGetFirstChild(LpxGetDocumentElement(ctx));
            // With k = 0 there is no text node and first is already the element b, so its value is
            // not read and an empty string is compared instead.
            EXPECT_EQ(k ? text(LpxGetNodeValue(first)) : std::string(), pad) << k;
            EXPECT_EQ(lineOfB(ctx), line) << k;
            EXPECT_EQ(parse(ctx, "<a>" + pad + "\x01</a>"), 217u) << k;
        }
        {
            Context ctx("UTF8");
            // A single hyphen after the padding must not be taken for the start of the terminator
            // or for a bad "--": it stays in the value. The two cases further down put a real "--"
            // and a forbidden character in the same place.
            ASSERT_EQ(parse(ctx, "<a><!--" + pad + "-x--><b/></a>"), 0u) << k;
            EXPECT_EQ(text(LpxGetNodeValue(LpxGetFirstChild(LpxGetDocumentElement(ctx)))), pad + "-x") << k;
            EXPECT_EQ(lineOfB(ctx), line) << k;
            EXPECT_EQ(parse(ctx, "<a><!--" + pad + "--x--></a>"), 212u) << k;
            EXPECT_EQ(parse(ctx, "<a><!--" + pad + "\x01--></a>"), 217u) << k;
        }
    }
}

// One document through every data path: bytes of UTF-8 and of a single-byte set, UTF-16 units,
// and UTF-16 units converted back to another multibyte set. The tree is the same.
TEST(LpxparseTest, BothDataPathsBuildTheSameTree) {
    // The document is pure ASCII, so the same input bytes serve all the data encodings of the
    // loop. It combines namespaces, a normalised value, references, CDATA, a comment, a processing
    // instruction and an empty element.
    const std::string doc = "<?xml version='1.0'?>\n<r xmlns:p='urn:p' a=' 1\t2 '>"
                            "<p:e p:b=\"&lt;x&#x41;\">t&amp;u<![CDATA[c]]]></p:e><!--k--><?pi d?>"
                            "<e/>&#33;</r>";
    // The text reads "t&amp;uc]" because the section's "c]" follows the text directly. The tab in
    // the value of a has become a blank, and &#33; has become "!".
    const std::string want = "<r a=\" 1 2 \" xmlns:p=\"urn:p\"><p:e p:b=\"&lt;xA\">t&amp;uc]</p:e><?pi d?>"
                             "<e></e>!</r>";
    for (const char *enc : {"UTF8", "ISO-8859-1", "UTF16", "SHIFT_JIS", "US7ASCII"}) {
        Context ctx(enc);
        ASSERT_EQ(lpxtest::parse(ctx, doc), 0u) << enc;
        // The other sets hold this document's ASCII characters as they are.
        EXPECT_EQ(xmlcanon::canonical(ctx), want) << enc;
    }
}

TEST(LpxparseTest, AnEbcdicDataEncodingParsesMarkupByItsSyntaxCharacters) {
    // "<a b='c'>d</a>" in code page 1047.
    const std::string doc = "\x4C\x81\x40\x82\x7E\x7D\x83\x7D\x6E\x84\x4C\x61\x81\x6E";
    Context ctx("WE8EBCDIC1047");
    // This makes sure that the one-byte data path is under test. If the context chose wide units,
    // the byte comparisons below would say nothing about it.
    ASSERT_TRUE(ctx->narrow);
    // The input has no declaration that names its encoding, so the name is passed in. It is the
    // same set as the data encoding of the context.
    ASSERT_EQ(parse(ctx, doc, 0, "WE8EBCDIC1047"), 0u);
    xmlnode *a = LpxGetDocumentElement(ctx);
    // Names and values stay in the data encoding: 0x81 is the letter a in this code page, 0x84 is
    // d and 0x83 is c.
    EXPECT_EQ(text(LpxGetNodeName(a)), "\x81");
    EXPECT_EQ(text(LpxGetNodeValue(LpxGetFirstChild(a))), "\x84");
    EXPECT_EQ(text(LpxGetNodeValue(static_cast<xmlnode *>(LpxmListObject(LpxGetAttributes(a)->first)))),
              "\x83");
}

TEST(LpxparseTest, TwoParsesOnOneContextKeepTheFirstDocument) {
    Context ctx("UTF8");
    ASSERT_EQ(parse(ctx, "<first>one</first>"), 0u);
    xmlnode *first = LpxGetDocumentElement(ctx);
    EXPECT_EQ(ctx->clean, 0);
    // No LpxClean comes between the two parses. The new document becomes the current one, yet the
    // pointer first has to stay readable, so the second parse must not reuse the memory of the
    // first tree.
    ASSERT_EQ(parse(ctx, "<second>two</second>"), 0u);
    EXPECT_EQ(text(LpxGetNodeName(LpxGetDocumentElement(ctx))), "second");
    EXPECT_EQ(text(LpxGetNodeName(first)), "first");
    EXPECT_EQ(text(LpxGetNodeValue(LpxGetFirstChild(first))), "one");
    // A failed parse closes its inputs; the next one starts cleanly.
    EXPECT_EQ(parse(ctx, "<a><b></a>"), 225u);
    // The refused document left a and b open when the error came, so the parser had to close its
    // input on the way out and not only at a regular end.
    EXPECT_EQ(ctx->input, nullptr);
    EXPECT_EQ(parse(ctx, "<c/>"), 0u);
    // LpxClean takes the documents away, so the node first is not used after this point. The
    // context itself stays usable, as the parse of "<d/>" shows.
    LpxClean(ctx);
    EXPECT_EQ(LpxGetDocument(ctx), nullptr);
    EXPECT_EQ(parse(ctx, "<d/>"), 0u);
}

// Parses doc (which gives err) and cleans the context 51 times: after the first round, the memory
// manager holds no more blocks and the allocator no more memory.
void roundsTakeNoMoreMemory(xmlctx *ctx, CountingAllocator &alloc, const std::string &doc, uint32_t err = 0) {
    auto round = [&] {
        EXPECT_EQ(parse(ctx, doc), err);
        // An element with a prefix and a namespace of its own is built on top of the parse, so
        // that what the tree-building calls allocate is measured too. In SAX mode there is no
        // document element to put it under, and LpxClean must still reclaim it.
        xmlnode *e = LpxCreateElementNS(ctx, reinterpret_cast<const lpxtext *>("urn:x"),
                                        reinterpret_cast<const lpxtext *>("x:e"));
        LpxAppendChild(ctx, LpxGetDocumentElement(ctx), e);
        LpxClean(ctx);
    };
    // Blocks the memory manager holds in use, and what it took from the allocator.
    auto inUse = [&] {
        // Large blocks are kept in one list and small ones in an array of lists, so the total is
        // the sum over all of them.
        uint32_t n = LpxmListCount(&ctx->mem->big_used);
        for (const lpxlist &l : ctx->mem->small_used)
            n += LpxmListCount(&l);
        return n;
    };
    // The first round is not measured. It may fill what the context keeps for reuse, and only the
    // state after it is the baseline.
    round();
    uint32_t blocks = inUse();
    long live = alloc.live;
    for (int i = 0; i < 50; ++i)
        round();
    // After 50 more rounds the numbers must be equal, not just close: a single block lost per
    // round would show up as 50 more.
    EXPECT_EQ(inUse(), blocks);
    EXPECT_EQ(alloc.live, live);
}

TEST(LpxparseTest, ParsesAfterLpxCleanTakeNoMoreMemory) {
    const std::string plain =
        "<r xmlns='urn:r' xmlns:p='urn:p'><p:a xmlns:q='urn:q' q:x='&amp;'>t&#233;</p:a>"
        "<b xmlns=''/><!--c--><?pi d?></r>";
    // Defaulted attributes, on elements with and without attributes of their own.
    const std::string defaulted =
        "<!DOCTYPE r [<!ATTLIST b d CDATA 'dflt' e CDATA #FIXED 'f'>]><r xmlns='urn:r'>"
        "<b/><b x='1'/><b d='given'/></r>";
    // A document that ends inside three levels of namespace scopes: what they pushed goes at the end
    // of the parse.
    const std::string unfinished = "<r xmlns='urn:r' xmlns:p='urn:p'><a xmlns:q='urn:q' xmlns='urn:a'>"
                                   "<b xmlns:s='urn:s'><c></b></a></r>";
    struct Case {
        // The members are references, so they refer to the strings declared above, which outlive
        // the array. In the loop, c.doc is therefore not a copy.
        const std::string &doc;
        uint32_t err;
    } cases[] = {{plain, 0}, {defaulted, 0}, {unfinished, 225}};
    for (const Case &c : cases) {
        // The allocator has to be declared before the context. Locals are destroyed in reverse
        // order, and the context holds a pointer to the allocator.
        CountingAllocator alloc;
        Context ctx("UTF8", false, &alloc);
        roundsTakeNoMoreMemory(ctx, alloc, c.doc, c.err);
        // The scopes of the next document start empty.
        ASSERT_EQ(parse(ctx, "<s:e xmlns:s='urn:s2'><f/></s:e>"), 0u);
        xmlnode *e = LpxGetDocumentElement(ctx);
        EXPECT_EQ(text(e->uri), "urn:s2");
        // All three documents declared a default namespace, so an unprefixed f with a namespace
        // would mean that a scope had survived the clean. In the same way, s has to be urn:s2 here
        // and not the urn:s that the unfinished document pushed.
        EXPECT_EQ(LpxGetFirstChild(e)->uri, nullptr);
    }
}

TEST(LpxparseTest, ElementsWithVeryManyAttributesAndDeclarations) {
    // Attributes a0 ... a(n-1), then the tail.
    auto element = [](int n, const std::string &tail) {
        // For example, element(2, " a1='again'") gives "<r a0='v' a1='v' a1='again'/>". The tail
        // comes last, so the duplicate is met only after all the other attributes.
        std::string d = "<r";
        for (int i = 0; i < n; ++i)
            d += " a" + std::to_string(i) + "='v'";
        return d + tail + "/>";
    };
    // n prefixes, each declared and used once, then the tail.
    auto prefixed = [](int n, const std::string &tail) {
        // For example, prefixed(1, "") gives "<r xmlns:p0='urn:0' p0:x='v'/>". The attributes all
        // have the local name x, so only their namespaces keep them apart.
        std::string d = "<r";
        for (int i = 0; i < n; ++i)
            d += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
        for (int i = 0; i < n; ++i)
            d += " p" + std::to_string(i) + ":x='v'";
        return d + tail + "/>";
    };
    // Comparing 100000 attributes pair by pair would take about five thousand million comparisons,
    // so the large cases also show that the search for duplicates does not work that way. The
    // small ones ask for the same answers at a modest count. In the fifth case, same:x collides
    // with p7:x, because both prefixes stand for urn:7.
    struct Case {
        std::string doc;
        uint32_t want;
    } cases[] = {
        {element(100000, ""), 0},
        {element(100000, " a5000='again'"), 224},
        {element(40, " a3='again'"), 224},
        {prefixed(50000, ""), 0},
        {prefixed(20, " xmlns:same='urn:7' same:x='v'"), 224}, // one namespace through two prefixes
        {prefixed(20, " xml:lang='en'"), 0},
        {prefixed(20, " none:x='v'"), 234},
    };
    for (const Case &c : cases) {
        Context ctx("UTF8");
        // On failure only the last 60 characters are printed, which is where the tail stands.
        // Documents in this table must be longer than that, or size() - 60 would wrap around and
        // substr would throw.
        EXPECT_EQ(parse(ctx, c.doc), c.want)
            << c.doc.substr(c.doc.size() - 60) << ": " << ctx.messages.last();
    }
    // Inherited declarations meet many of the element's own, and every attribute finds its own.
    Context ctx("UTF8");
    std::string outer = "<o";
    for (int i = 0; i < 40; ++i)
        outer += " xmlns:q" + std::to_string(i) + "='urn:outer" + std::to_string(i) + "'";
    // The inner element declares 40 prefixes of its own and also uses q39 from the outer one, so
    // the lookup has to tell its own declarations from the inherited ones.
    ASSERT_EQ(parse(ctx, outer + ">" + prefixed(40, " q39:y='w'") + "</o>"), 0u) << ctx.messages.last();
    xmlnode *r = LpxGetFirstChild(LpxGetDocumentElement(ctx));
    auto ns = [&](const char *uri, const char *local) {
        return text(LpxGetAttributeNS(r, reinterpret_cast<const lpxtext *>(uri),
                                      reinterpret_cast<const lpxtext *>(local)));
    };
    EXPECT_EQ(ns("urn:17", "x"), "v");
    EXPECT_EQ(ns("urn:outer39", "y"), "w");
}

TEST(LpxparseTest, EntryPointArguments) {
    Context ctx("UTF8");
    // An empty buffer holds no document.
    EXPECT_EQ(LpxBufferParse(ctx, reinterpret_cast<const uint8_t *>(""), 0, nullptr, nullptr, nullptr, 0),
              229u);
    // The error stays in the context as well as being returned.
    EXPECT_EQ(ctx->errcode, 229);
    EXPECT_EQ(LpxBufferParse(nullptr, nullptr, 1, nullptr, nullptr, nullptr, 0), 1u);
    EXPECT_EQ(LpxFileParse(ctx, nullptr, nullptr, nullptr, nullptr, 0), 1u);
    // The handle is filled in by LpxFindCharset. The two calls after it give 50: one passes a name
    // and a handle together, the other a handle without the language context that goes with it.
    lxhnd h{};
    ASSERT_NE(LpxFindCharset(ctx, "UTF8", &h), nullptr);
    EXPECT_EQ(LpxFileParse(ctx, "x.xml", "UTF8", &h, ctx->nls_ctx, 0), 50u);
    EXPECT_EQ(LpxFileParse(ctx, "x.xml", nullptr, &h, nullptr, 0), 50u);
    // The test never creates x.xml, and still the answer is 201 and not the 202 of a missing file:
    // the encoding name is checked before the file is opened.
    EXPECT_EQ(LpxFileParse(ctx, "x.xml", "NO-SUCH-SET", nullptr, nullptr, 0), 201u);
    EXPECT_EQ(LpxFileParse(ctx, "/nonexistent/x.xml", nullptr, nullptr, nullptr, 0), 202u);
    EXPECT_EQ(LpxDTDParse(ctx, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0), 1u);
    EXPECT_EQ(LpxStreamParse(ctx, ctx, nullptr, nullptr, nullptr, 0), 262u);
}

TEST(LpxparseTest, NamesCommentsCdataAndPisHaveNoFixedCaps) {
    Context ctx("UTF8");
    // The long name is used three times, as element, attribute and target of the processing
    // instruction, and the long body fills the comment, the CDATA section and the instruction's
    // data.
    std::string name(100000, 'n');
    std::string body(300000, 'x');
    std::string doc = "<" + name + " " + name + "='v'><!--" + body + "--><![CDATA[" + body + "]]><?" + name +
                      " " + body + "?></" + name + ">";
    ASSERT_EQ(parse(ctx, doc), 0u);
    xmlnode *root = LpxGetDocumentElement(ctx);
    // Only lengths are compared, so a failure prints two numbers and not a hundred thousand
    // letters.
    EXPECT_EQ(text(LpxGetNodeName(root)).size(), name.size());
    std::vector<size_t> sizes;
    for (xmlnode *n = LpxGetFirstChild(root); n; n = LpxGetNextSibling(n))
        sizes.push_back(text(LpxGetNodeValue(n)).size());
    EXPECT_EQ(sizes, (std::vector<size_t>{body.size(), body.size(), body.size()}));
}

TEST(LpxparseTest, NestingDepthIsLimited) {
    Context ctx("UTF8");
    // The result has depth start tags followed by as many end tags: nested(2) is "<e><e></e></e>".
    auto nested = [](int depth) {
        std::string d;
        for (int i = 0; i < depth; ++i)
            d += "<e>";
        for (int i = 0; i < depth; ++i)
            d += "</e>";
        return d;
    };
    // The default limit is 10000 levels, counting the root, and it is inclusive: one level more
    // gives 284. The limit of 3 below has the same edge.
    EXPECT_EQ(parse(ctx, nested(10000)), 0u);
    EXPECT_EQ(parse(ctx, nested(10001)), 284u);
    LpxSetMaxDepth(ctx, 3);
    EXPECT_EQ(parse(ctx, nested(3)), 0u);
    EXPECT_EQ(parse(ctx, nested(4)), 284u);
    // A deep tree still prints and numbers without recursion.
    LpxSetMaxDepth(ctx, 0);
    // Five thousand levels would fail under the limit of 3, so passing 0 must have put a larger
    // one back and does not mean that no element is allowed.
    ASSERT_EQ(parse(ctx, nested(5000)), 0u);
    // Each of the 4999 outer elements takes the seven characters of "<e></e>", and the innermost,
    // being empty, takes the four of "<e/>". The remaining 39 are what is printed outside the
    // elements.
    EXPECT_EQ(LpxPrintSize(LpxGetDocument(ctx), LPX_PRINT_EXACT, 0), 4999u * 7 + 4 + 39);
    // The document node and 5000 elements are numbered 1 to 5001, and the call returns the next
    // free number.
    EXPECT_EQ(LpxSetDocOrder(ctx, 1), 5002u);
}

// ---- SAX mode ----

struct Events {
    std::vector<std::string> got;
    int failOn = -1; // the event (by number) whose callback refuses
    // Must be called after the event was added, since it compares the index of the last entry with
    // failOn. The default of -1 matches no index. Only startDocument and startElement ask it, so
    // other events cannot be made to refuse.
    int refuse() { return static_cast<int>(got.size()) - 1 == failOn ? 1 : 0; }
    static Events &of(void *c) { return *static_cast<Events *>(c); }
    static int startDocument(void *c) {
        of(c).got.push_back("startDocument");
        return of(c).refuse();
    }
    static int endDocument(void *c) {
        of(c).got.push_back("endDocument");
        return 0;
    }
    static int startElement(void *c, const lpxtext *q, const lpxtext *l, const lpxtext *u,
                            const lpxlist *attrs) {
        std::string s = "start " + text(q) + " " + text(l) + " " + text(u);
        // The list may be null for an element without attributes. A null namespace or value is not
        // skipped: text() writes it as "(null)", which the expected strings rely on.
        for (lpxlink *i = attrs ? attrs->first : nullptr; i; i = i->next) {
            auto *a = static_cast<xmlnode *>(LpxmListObject(i));
            s += " " + text(a->name) + "=" + text(static_cast<const lpxtext *>(a->value));
        }
        of(c).got.push_back(s);
        return of(c).refuse();
    }
    static int endElement(void *c, const lpxtext *n) {
        of(c).got.push_back("end " + text(n));
        return 0;
    }
    static int characters(void *c, const lpxtext *t, size_t n) {
        // The text comes with its length, and the string is built from exactly n units without
        // looking for a terminator.
        of(c).got.push_back("chars " + std::string(reinterpret_cast<const char *>(t), n));
        return 0;
    }
    static int whitespace(void *c, const lpxtext *t, size_t n) {
        // Only the number of units is kept, so the tests can add up the pieces of a long run.
        of(c).got.push_back("ws " + std::to_string(n));
        (void)t;
        return 0;
    }
    static int pi(void *c, const lpxtext *t, const lpxtext *d) {
        of(c).got.push_back("pi " + text(t) + " " + text(d));
        return 0;
    }
    static int comment(void *c, const lpxtext *t) {
        of(c).got.push_back("comment " + text(t));
        return 0;
    }
    static int xmlDecl(void *c, const lpxtext *v, int enc) {
        of(c).got.push_back("decl " + text(v) + " " + std::to_string(enc));
        return 0;
    }
    static xmlsaxcb table() {
        // The braces set every entry to null first, so callbacks that are not assigned below are
        // absent and not random pointers.
        xmlsaxcb cb{};
        cb.startDocument = startDocument;
        cb.endDocument = endDocument;
        cb.startElementNS = startElement;
        cb.endElement = endElement;
        cb.characters = characters;
        cb.whitespace = whitespace;
        cb.processingInstruction = pi;
        cb.comment = comment;
        cb.xmlDecl = xmlDecl;
        return cb;
    }
};

// Owns a context in SAX mode for one test. The events object and the allocator belong to the
// caller and must outlive it, because LpxTerminate still returns memory to the allocator.
class SaxContext {
public:
    SaxContext(Events &events, CountingAllocator *alloc = nullptr)
        : SaxContext(events, alloc ? &CountingAllocator::callbacks : nullptr, alloc) {}
    // The environment variable is set in the initialiser list, so it is already in place when the
    // body creates the context. The callback table and the messages are passed by address and are
    // members for that reason: they live as long as the context does.
    SaxContext(Events &events, const xmlmemcb *mem, void *memCtx)
        : mesg_("TVX_XML_MESG", QUILLXML_MESG_SOURCE) {
        cb_ = Events::table();
        uint32_t err = 0;
        ctx_ = LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, lpxtest::Messages::handler,
                              &messages, &cb_, &events, mem, memCtx, nullptr);
        // A constructor cannot use ASSERT_NE, which returns from the function it stands in, so a
        // failed start is recorded but does not stop the test here.
        EXPECT_NE(ctx_, nullptr);
    }
    // The body of the destructor runs before the members are destroyed, so messages and cb_ still
    // exist while the context is shut down.
    ~SaxContext() { LpxTerminate(ctx_); }
    operator xmlctx *() const { return ctx_; }
    xmlctx *operator->() const { return ctx_; }
    lpxtest::Messages messages;

private:
    testsupport::ScopedEnv mesg_;
    xmlsaxcb cb_;
    xmlctx *ctx_;
};

TEST(LpxparseTest, SaxModeReportsEveryEvent) {
    Events e;
    SaxContext ctx(e);
    ASSERT_EQ(parse(ctx, "<?xml version='1.0' encoding='UTF-8'?><!--c--><a xmlns='urn:a' x='&amp;1'>\n"
                         "t&lt;<b/><![CDATA[cd]]><?p q?> </a>"),
              0u);
    // The text before b arrives as one event, "\nt<": the reference is joined to the text around
    // it, and its leading line feed does not count as white space on its own. The single blank
    // after the processing instruction does, and goes to the white-space callback. CDATA arrives
    // as characters, and the empty b gets both a start and an end.
    EXPECT_EQ(e.got,
              (std::vector<std::string>{"startDocument", "decl 1.0 1", "comment c",
                                        "start a a urn:a xmlns=urn:a x=&1", "chars \nt<", "start b b urn:a",
                                        "end b", "chars cd", "pi p q", "ws 1", "end a", "endDocument"}));
    // No tree: the document node alone.
    EXPECT_NE(LpxGetDocument(ctx), nullptr);
    EXPECT_EQ(LpxGetDocumentElement(ctx), nullptr);
}

TEST(LpxparseTest, ARefusingSaxCallbackEndsTheParse) {
    // Without a declaration, event 0 is startDocument and event 1 the start of a, so the refusal
    // is tried before the root and inside it. Both ways have to close the input.
    for (int failOn : {0, 1}) {
        Events e;
        e.failOn = failOn;
        SaxContext ctx(e);
        EXPECT_EQ(parse(ctx, "<a><b/></a>"), 222u);
        EXPECT_EQ(ctx->input, nullptr);
        EXPECT_EQ(ctx->clean, 0);
    }
}

TEST(LpxparseTest, SaxModeMemoryStaysFlatOverALongDocument) {
    std::function<std::string(int)> docs[] = {
        [](int items) {
            std::string d = "<list xmlns:p='urn:p'>";
            for (int i = 0; i < items; ++i)
                d += "<p:item xmlns:q='urn:q' id='" + std::to_string(i) + "' q:v='a&amp;b' w='x'>text &lt; " +
                     std::to_string(i) + "<!--c--></p:item>";
            return d + "</list>";
        },
        // Defaulted attributes, on elements with and without attributes of their own.
        [](int items) {
            std::string d = "<!DOCTYPE list [<!ATTLIST item d CDATA 'dflt' e CDATA #FIXED 'f'>]><list>";
            for (int i = 0; i < items; ++i)
                d += i % 2 ? "<item/>" : "<item x='1'/>";
            return d + "</list>";
        },
    };
    for (const auto &doc : docs) {
        // Returns what the context still holds from the allocator once the parse is over. The
        // value is read before the locals are destroyed, so nothing has been given back by
        // LpxTerminate yet.
        auto peak = [&](int items) {
            CountingAllocator alloc;
            Events e;
            SaxContext ctx(e, &alloc);
            EXPECT_EQ(parse(ctx, doc(items)), 0u);
            return alloc.live;
        };
        // A hundred times the elements take no more blocks from the allocator.
        long small = peak(200), large = peak(20000);
        EXPECT_LE(large, small + 2) << small << " " << large;
    }
    Events e;
    SaxContext ctx(e);
    // With two items, item 0 has x='1' and item 1 has no attribute of its own. The defaults follow
    // the written attribute in the order of their declaration, and an element without attributes
    // gets them too.
    EXPECT_EQ(parse(ctx, docs[1](2)), 0u);
    EXPECT_EQ(e.got, (std::vector<std::string>{"startDocument", "start list list (null)",
                                               "start item item (null) x=1 d=dflt e=f", "end item",
                                               "start item item (null) d=dflt e=f", "end item", "end list",
                                               "endDocument"}));
}

TEST(LpxparseTest, SaxReportsLongTextInPiecesWithFlatMemory) {
    // From a file, which is read chunk by chunk.
    testsupport::TempDir dir;
    const std::string path = (dir / "long.xml").string();
    auto run = [&](size_t units, const std::string &lead, std::string &joined, int &pieces) {
        // The stream is a temporary that ends with this statement, so the file is complete and
        // closed before it is parsed.
        std::ofstream(path, std::ios::binary) << "<r>" + lead + std::string(units, 'x') + "&amp;</r>";
        CountingAllocator alloc;
        Events e;
        SaxContext ctx(e, &alloc);
        EXPECT_EQ(LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, 0), 0u);
        joined.clear();
        pieces = 0;
        // Only character events are gathered. White space reported through the other callback
        // would be missing from joined, and the comparison below would fail.
        for (const std::string &g : e.got)
            if (g.rfind("chars ", 0) == 0) {
                joined += g.substr(6);
                ++pieces;
            }
        return alloc.live;
    };
    std::string joined;
    int pieces = 0;
    long small = run(300000, "", joined, pieces);
    long large = run(3000000, " \n ", joined, pieces);
    // The white space at the start has to arrive as characters, since text follows it. The
    // reference at the end is joined on as "&", and no unit may be lost or doubled where two
    // pieces meet.
    EXPECT_EQ(joined, " \n " + std::string(3000000, 'x') + "&");
    EXPECT_GT(pieces, 5);
    EXPECT_LE(large, small + 2) << small << " " << large;
    // White space alone goes in pieces as well, each through the white-space callback, and a long
    // CDATA section as characters; neither holds more memory for being ten times longer.
    auto pieces2 = [&](const std::string &body, const std::string &kind, size_t &total) {
        std::ofstream(path, std::ios::binary) << "<r>" + body + "</r>";
        CountingAllocator alloc;
        Events e;
        SaxContext ctx(e, &alloc);
        EXPECT_EQ(LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, 0), 0u);
        int n = 0;
        total = 0;
        for (const std::string &g : e.got)
            if (g.rfind(kind, 0) == 0) {
                // A white-space event holds a count as its text, so the number is added up. A
                // character event holds the text itself, so its length without the prefix counts.
                total += kind == "ws " ? std::stoul(g.substr(3)) : g.size() - kind.size();
                ++n;
            } else {
                // rfind with position 0 returns 0 when the prefix matches and a value other than 0
                // when it does not. The condition is therefore true only if the event is neither
                // kind of text, which catches pieces sent to the wrong callback.
                EXPECT_TRUE(g.rfind("chars ", 0) && g.rfind("ws ", 0)) << g.substr(0, 20);
            }
        EXPECT_GT(n, 1); // in pieces, not whole
        return alloc.live;
    };
    size_t total = 0;
    long white = pieces2(std::string(600000, ' '), "ws ", total);
    EXPECT_EQ(total, 600000u);
    EXPECT_LE(pieces2(std::string(6000000, '\n'), "ws ", total), white + 2);
    EXPECT_EQ(total, 6000000u);
    // The body is nothing but brackets, so the parser sees a possible terminator at each one. Only
    // the last two belong to it, and all 600000 before them have to be reported as data.
    long cdata = pieces2("<![CDATA[" + std::string(600000, ']') + "]]>", "chars ", total);
    EXPECT_EQ(total, 600000u);
    EXPECT_LE(pieces2("<![CDATA[" + std::string(6000000, 'y') + "]]>", "chars ", total), cdata + 2);
    EXPECT_EQ(total, 6000000u);
}

// The bytes a context holds from its allocator, and the most it held at once.
struct PeakBytes {
    // Counts bytes, not blocks. After taking 100 and 50 and returning the 100, live is 50 and peak
    // stays at 150.
    size_t live = 0, peak = 0;
    // Room in front of each block for its size. Using the strictest alignment as the length keeps
    // the address handed out as well aligned as the one from malloc.
    static constexpr size_t kHead = alignof(std::max_align_t);
    static void *alloc(void *self, size_t size) {
        auto *a = static_cast<PeakBytes *>(self);
        auto *p = static_cast<char *>(std::malloc(size + kHead));
        if (!p)
            return nullptr;
        // The size is stored in front of the block because release gets only the pointer. The head
        // itself is not counted in live.
        std::memcpy(p, &size, sizeof size);
        a->live += size;
        a->peak = std::max(a->peak, a->live);
        return p + kHead;
    }
    static void release(void *self, void *block) {
        // The block must come from alloc: the step back finds the head with the size, and it is
        // also the address that free needs.
        char *p = static_cast<char *>(block) - kHead;
        size_t size;
        std::memcpy(&size, p, sizeof size);
        static_cast<PeakBytes *>(self)->live -= size;
        std::free(p);
    }
    static constexpr xmlmemcb callbacks = {alloc, release};
};

TEST(LpxparseTest, SaxHoldsALongCommentPiOrAttributeValueAboutTwice) {
    // A comment or a processing instruction goes to its callback from the buffer it was gathered
    // in; an attribute value, which lasts until the start tag's callback with the element's other
    // values, is copied once. The chunks of the file go as they are read, and the buffers give back
    // the blocks they outgrow. The texts hold units that begin the terminator and line feeds, which
    // the reader takes one at a time, between runs it takes at once.
    testsupport::TempDir dir;
    const std::string path = (dir / "long.xml").string();
    struct Case {
        // The mixed units put near misses into the run. A comment may hold "?>" and single
        // hyphens, and an instruction may hold "--", "->" and question marks without ">" after
        // them. Repeating a unit must not produce the terminator, nor "--" in a comment.
        const char *open, *close, *event, *unit;
        double most; // bytes held per unit of the value, beyond what a short one takes
    } cases[] = {{"<r><!--", "--></r>", "comment ", "x", 2.1},
                 {"<r><!--", "--></r>", "comment ", "xx-x\nx?>x", 2.1},
                 {"<r><?p ", "?></r>", "pi p ", "x", 2.1},
                 {"<r><?p ", "?></r>", "pi p ", "x??x\n->x--", 2.1},
                 {"<r a='", "'/>", "start r r (null) a=", "x", 2.6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.event) + c.unit);
        auto peak = [&](size_t units) {
            std::string body;
            while (body.size() < units)
                body += c.unit;
            // The cut must not leave a hyphen at the end of a comment, since "--->" is refused.
            // The mixed comment unit has nine characters, and 1000 and 4000000 leave remainders of
            // 1 and 4, so the body ends in x both times. Check this again when changing the sizes.
            body.resize(units);
            std::ofstream(path, std::ios::binary) << c.open + body + c.close;
            // Only the context allocates through this counter. The copies that the events object
            // keeps come from the ordinary heap and do not count.
            PeakBytes bytes;
            Events e;
            SaxContext ctx(e, &PeakBytes::callbacks, &bytes);
            EXPECT_EQ(LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, 0), 0u);
            std::vector<std::string> got;
            for (const std::string &g : e.got)
                if (g.rfind(c.event, 0) == 0)
                    got.push_back(g);
            // Unlike character data, these values have to arrive whole, in a single event.
            EXPECT_EQ(got.size(), 1u);
            // EXPECT_TRUE is used so that a failure does not print two strings of four million
            // characters. The test for an empty list comes first because got[0] would not exist
            // then.
            EXPECT_TRUE(!got.empty() && got[0] == c.event + body);
            EXPECT_EQ(ctx->line, 1 + std::count(body.begin(), body.end(), '\n'));
            return static_cast<double>(bytes.peak);
        };
        const size_t small = 1000, large = 4000000;
        // Subtracting the peak of a short value removes what any context needs, so only the cost
        // of the long value remains. A factor of 2.1 allows 8.4 million bytes for four million
        // units.
        double added = peak(large) - peak(small);
        EXPECT_LE(added, c.most * large) << added;
    }
}

TEST(LpxparseTest, TreeTextNodesAreBounded) {
    Context ctx("UTF8");
    LpxSetMaxTextSize(ctx, 1000);
    // The limit is inclusive: 1000 units pass and 1001 do not. In the third case 999 letters and
    // two referenced characters make 1001, so the parts of one node are added up. In the last case
    // the text and the CDATA section are separate nodes, and each may use the full limit.
    struct Case {
        std::string doc;
        uint32_t want;
    } cases[] = {
        {"<r>" + std::string(1000, 'x') + "</r>", 0},
        {"<r>" + std::string(1001, 'x') + "</r>", 292},
        {"<r>" + std::string(999, 'x') + "&amp;&lt;</r>", 292},
        {"<r><![CDATA[" + std::string(1001, 'x') + "]]></r>", 292},
        {"<r>" + std::string(1000, 'x') + "<![CDATA[" + std::string(1000, 'x') + "]]></r>", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parse(ctx, c.doc), c.want) << c.doc.size();
        if (c.want) {
            EXPECT_EQ(ctx.messages.last(), "LPX-00292: a text node is longer than its limit of 1000 units "
                                           "(LpxSetMaxTextSize sets it)");
        }
        LpxClean(ctx);
    }
    // The default bound, restored by 0.
    LpxSetMaxTextSize(ctx, 0);
    // One unit above the default is refused, so 0 does not switch the limit off. The 2000 units of
    // the next line would have failed under the earlier limit of 1000.
    EXPECT_EQ(parse(ctx, "<r>" + std::string(LPX_DEFAULT_MAX_TEXT + 1, 'x') + "</r>"), 292u);
    EXPECT_EQ(parse(ctx, "<r>" + std::string(2000, 'x') + "</r>"), 0u);
}

TEST(LpxparseTest, SaxParsesAfterLpxCleanTakeNoMoreMemory) {
    const std::string doc =
        "<!DOCTYPE list [<!ATTLIST item d CDATA 'dflt'>]><list><item/><item x='1'/></list>";
    // The recorded events grow with each round, but they are ordinary strings outside this
    // allocator, so the count covers the context alone.
    CountingAllocator alloc;
    Events e;
    SaxContext ctx(e, &alloc);
    roundsTakeNoMoreMemory(ctx, alloc, doc);
}

} // namespace
