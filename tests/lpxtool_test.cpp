// The XML library's developer tool as a user runs it: messages with their numbers and arguments,
// a context created, cloned, cleaned and ended with its settings, and documents parsed and printed
// as a tree, as SAX callbacks, in canonical form, and as their input is read.
#include "tests/support/FtpServer.h"
#include "tests/support/Process.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/ReadPlaces.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using testsupport::runProgram;
using testsupport::runProgramApart;
using testsupport::toolPath;

// Fixture for the tests that need no input files of their own; LpxtoolParseTest extends it with a
// folder. The tests start the tool as a program and judge it by exit code and printed text, so a
// change of wording in the tool shows up here. Across the tests 0 stands for a run that worked, 1
// for one that failed on its input, and 2 for a command line the tool does not take.
class LpxtoolTest : public ::testing::Test {
protected:
    // Points the tool at the message files in the source tree, where texts such as "unknown
    // character set FOO" come from. As a fixture member it is set before the test body starts a
    // program, and it holds for the derived parse fixture too.
    testsupport::ScopedEnv mesg{"TVX_XML_MESG", testsupport::sourcePath("xml/parser/mesg")};
};

// The arguments after the number fill the message in the order given: for 225, "b" lands after
// "end tag" and "a" after "start tag". Message 216 shows its code point in two notations, \v01F600
// and 0x1F600, and takes one argument for each, so the same value is passed twice.
TEST_F(LpxtoolTest, MsgPrintsTheNumberedMessageWithItsArguments) {
    struct Case {
        // The whole command line after the program name; args[1] is the message number, which the
        // loop uses to label a failure.
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"msg", "201", "FOO"}, "LPX-00201: unknown character set FOO\n"},
        {{"msg", "104", "item"}, "LPX-00104: Warning: element item is not declared\n"},
        {{"msg", "225", "b", "a"}, "LPX-00225: end tag b does not match start tag a\n"},
        {{"msg", "216", "0x1F600", "0x1F600"}, "LPX-00216: not an XML character: \\v01F600 (0x1F600)\n"},
        {{"msg", "5", "URL", "2048"}, "LPX-00005: URL is longer than its limit of 2048\n"},
    };
    for (const Case &c : cases) {
        auto r = runProgram(toolPath("lpxtool"), c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args[1];
        EXPECT_EQ(r.output, c.out);
    }
    // A number that is not numeric and a command that does not exist are both usage errors, hence
    // 2 and not 1.
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"msg", "x"}).exitCode, 2);
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"frob"}).exitCode, 2);
}

TEST_F(LpxtoolTest, MsgWithoutAMessageFileStillGivesTheNumber) {
    testsupport::TempDir empty;
    // Sets the same variable as the fixture's mesg, this time to a folder with no message file in
    // it. Being a local, it is destroyed before that member, so the two settings nest; it must
    // come after empty, whose path it uses.
    testsupport::ScopedEnv none("TVX_XML_MESG", empty.path().string());
    auto r = runProgram(toolPath("lpxtool"), {"msg", "201", "FOO"});
    EXPECT_EQ(r.exitCode, 0);
    // rfind with position 0 can match only at the start, so this is a "starts with" test. What
    // follows the number is left open, since the text would have come from the absent file; an
    // unknown number of words there must not fail the test.
    EXPECT_EQ(r.output.rfind("LPX-00201: ", 0), 0u) << r.output;
}

TEST_F(LpxtoolTest, CtxCreatesClonesCleansAndEnds) {
    // The output encoding is deliberately spelled without a hyphen: the context has to report it
    // under the name UTF-16, while the input encoding is reported as it was given.
    auto r = runProgram(toolPath("lpxtool"), {"ctx", "--in", "ISO-8859-1", "--out", "UTF16"});
    EXPECT_EQ(r.exitCode, 0);
    // The full text is compared, so the order is part of the expectation: the context, its clone,
    // the cleaning, then the clone ended before the context it came from. The clone must repeat
    // the six settings of the original and adds the line saying that the language service is
    // shared.
    EXPECT_EQ(r.output, "context\n"
                        "  data encoding: UTF-16 (UTF-16)\n"
                        "  input encoding: ISO-8859-1\n"
                        "  language: AMERICAN\n"
                        "  message file: found\n"
                        "  memory block size: 65536\n"
                        "  input buffer size: 262144\n"
                        "clone\n"
                        "  data encoding: UTF-16 (UTF-16)\n"
                        "  input encoding: ISO-8859-1\n"
                        "  language: AMERICAN\n"
                        "  message file: found\n"
                        "  memory block size: 65536\n"
                        "  input buffer size: 262144\n"
                        "  language service shared: yes\n"
                        "clean: ok\n"
                        "terminate clone: 0\n"
                        "terminate: 0\n");
    // Without --out the data encoding falls back to UTF-8. Only that line is looked for, because
    // the rest of the settings are covered above.
    auto plain = runProgram(toolPath("lpxtool"), {"ctx"});
    EXPECT_NE(plain.output.find("  data encoding: UTF-8 (multibyte)\n"), std::string::npos) << plain.output;
    // An unknown character set is found when the context is created, not when the options are
    // read, so it ends with 1 and error 201, the number of the "unknown character set" message in
    // the msg test.
    auto bad = runProgram(toolPath("lpxtool"), {"ctx", "--out", "NO-SUCH-SET"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.output, "context not created: error 201\n");
    // An option whose value is missing is a usage error instead.
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"ctx", "--in"}).exitCode, 2);
}

// Adds a folder for the documents a test writes. GoogleTest builds a new fixture object for each
// test, so names such as d.xml can be used again in another test without meeting the earlier file.
class LpxtoolParseTest : public LpxtoolTest {
protected:
    // Creates the file in the test's folder and returns its path for the command line. A second
    // call with the same name replaces the content, which the table loops rely on. Callers ignore
    // the path when the file is reached only by a relative name inside another document, as with
    // d.dtd.
    std::string write(const std::string &name, const std::string &content) {
        std::string path = (dir.path() / name).string();
        // Binary mode keeps the bytes as given, which the UTF-16 and CR LF input needs. The stream
        // is a temporary that closes at the end of this statement, so the content is on disk
        // before the tool is started.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    testsupport::TempDir dir;
};

TEST_F(LpxtoolParseTest, ParsePrintsTheTree) {
    std::string doc = write("d.xml", "<a x='1'><b>t</b><c/></a>");
    // The indented form: the child elements stand on their own lines, b keeps its text on one
    // line, and a line feed ends the output. The attribute's single quotes come back as double
    // quotes.
    auto r = runProgram(toolPath("lpxtool"), {"parse", "--drop-space", doc});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"1\">\n  <b>t</b>\n  <c/>\n</a>\n");
    // The same document named by a file URL. With --exact no line breaks or indentation are added
    // after the declaration, not even a line feed at the end.
    auto exact = runProgram(toolPath("lpxtool"), {"parse", "--exact", "file://" + doc});
    EXPECT_EQ(exact.output, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"1\"><b>t</b><c/></a>");
    // A malformed document: nothing printed (the message goes to standard error), exit code 1.
    std::string bad = write("bad.xml", "<a>\n<b></a>");
    auto failed = runProgram(toolPath("lpxtool"), {"parse", bad});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.output, "");
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"parse"}).exitCode, 2);
}

TEST_F(LpxtoolParseTest, ParseValidatesWithBothSubsets) {
    write("d.dtd", "<!ELEMENT a (b+)><!ELEMENT b EMPTY>");
    // Each subset supplies something the result can show: the default n='x' comes from the
    // internal one, the element declarations from d.dtd. Finding both in the output below proves
    // that the two were merged.
    std::string good = write("good.xml", "<!DOCTYPE a SYSTEM 'd.dtd' [<!ATTLIST b n CDATA 'x'>]><a><b/></a>");
    // Well formed but invalid twice over: c is not declared, and a has to contain at least one b.
    // That makes the exit code depend on the validation option alone.
    std::string bad = write("bad.xml", "<!DOCTYPE a SYSTEM 'd.dtd'><a><c/></a>");
    // -v reads the external subset and reports validity messages; -V fails on them.
    auto r = runProgram(toolPath("lpxtool"), {"parse", "-v", "--exact", good});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("<a><b n=\"x\"/></a>"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("<!ELEMENT a (b+)>"), std::string::npos) << r.output;
    // The same invalid document under both options: -v reports and still ends with 0, -V turns the
    // report into a failure, for the tree and for the SAX events alike.
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"parse", "-v", bad}).exitCode, 0);
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"parse", "-V", bad}).exitCode, 1);
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"sax", "-V", bad}).exitCode, 1);
    // Without validation the external subset is not read, and nothing is checked.
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"parse", bad}).exitCode, 0);
}

// An entity only the unread external subset declares is left out of a parse that does not validate,
// and the parse says so; validating reads the subset and the entity's text is there.
TEST_F(LpxtoolParseTest, AnEntityLeftOutWithTheUnreadSubsetIsNamed) {
    write("e.dtd", "<!ENTITY who 'World'>");
    std::string doc = write("e.xml", "<!DOCTYPE r SYSTEM 'e.dtd'><r>Hello &who;!</r>");
    // The tree and the SAX path are both run, since a reference that is left out has to be named
    // by either of them.
    for (const char *command : {"parse", "sax"}) {
        SCOPED_TRACE(command);
        // The warning goes to standard error, so the two streams are captured separately. The exit
        // code stays 0: leaving the entity out is not a failure here.
        auto r = runProgramApart(toolPath("lpxtool"), {command, doc});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.errors.find("LPX-00131: Warning: entity who is not declared and is left out"),
                  std::string::npos)
            << r.errors;
        // Validation reads e.dtd, so the reference expands to "Hello World!" and the warning has
        // to be gone.
        auto v = runProgramApart(toolPath("lpxtool"), {command, "-v", doc});
        EXPECT_EQ(v.exitCode, 0);
        EXPECT_NE(v.output.find("Hello World!"), std::string::npos) << v.output;
        EXPECT_EQ(v.errors.find("LPX-00131"), std::string::npos) << v.errors;
    }
}

// Prologs that XML 1.0 does not allow are refused whether the document is validated or not, each
// with a message that names what is wrong below the line it stands on.
TEST_F(LpxtoolParseTest, ParseRefusesPrologsThatAreNotWellFormed) {
    // The rows cover a public identifier with no system literal, with and without an internal
    // subset; a missing space after SYSTEM; and XML declarations with a wrong version, an empty
    // encoding name, and a quote that is never closed before the input ends.
    struct Case {
        std::string doc, message;
    } cases[] = {
        {"<!DOCTYPE r PUBLIC \"-//X//Y\"><r/>",
         "LPX-00246: system literal expected after the public identifier"},
        {"<!DOCTYPE r PUBLIC \"-//X//Y\" [<!ELEMENT r EMPTY>]><r/>",
         "LPX-00246: system literal expected after the public identifier"},
        {"<!DOCTYPE r SYSTEM\"x.dtd\"><r/>",
         "LPX-00249: bad external identifier: white space expected after SYSTEM"},
        {"<?xml version=\"2.0\"?><r/>", "LPX-00235: XML version \"2.0\" is not read: only 1.0 is"},
        {"<?xml version=\"1.0\" encoding=\"\"?><r/>",
         "LPX-00254: bad XML or text declaration: the encoding name is empty"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8",
         "LPX-00254: bad XML or text declaration: the input ends inside it"},
    };
    for (const Case &c : cases) {
        // Every row writes the same file, so the path in the expected message stays the same and
        // only the last line of it varies.
        std::string doc = write("d.xml", c.doc);
        // The first flag does not validate and the second does; both must refuse the prolog in the
        // same words.
        for (const char *flag : {"--exact", "-v"}) {
            auto r = runProgramApart(toolPath("lpxtool"), {"parse", flag, doc});
            EXPECT_EQ(r.exitCode, 1) << flag << " " << c.doc;
            EXPECT_EQ(r.output, "") << flag << " " << c.doc;
            EXPECT_EQ(r.errors, "at line 1 of " + doc + "\n" + c.message + "\n") << flag << " " << c.doc;
        }
    }
}

TEST_F(LpxtoolParseTest, SaxPrintsOneLinePerCallback) {
    // One document that sets off each kind of line below. The prefix p is resolved for the element
    // (local=a, uri=urn:p), whereas v has no prefix and so no namespace, printed as "-". The
    // namespace declaration itself is reported as an attribute as well.
    std::string doc =
        write("d.xml", "<?xml version='1.0'?><p:a xmlns:p='urn:p' v='1'>t<!--c--><?x y?></p:a>");
    auto r = runProgram(toolPath("lpxtool"), {"sax", doc});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "startDocument\n"
                        "xmlDecl 1.0 encoding=0\n"
                        "startElement p:a local=a uri=urn:p\n"
                        "  attribute xmlns:p uri=- value=\"urn:p\"\n"
                        "  attribute v uri=- value=\"1\"\n"
                        "characters \"t\"\n"
                        "comment \"c\"\n"
                        "processingInstruction x \"y\"\n"
                        "endElement p:a\n"
                        "endDocument\n");
}

TEST_F(LpxtoolParseTest, CanonWritesTheCanonicalForm) {
    // Each part exercises one rule of the canonical form: attributes are sorted, so b comes before
    // z; the tab, the quote and the line feed become &#9;, &quot; and &#10;; the comment
    // disappears; the CDATA section turns into plain text, with its > escaped. The processing
    // instruction gets a space after its target and no line break after it.
    std::string doc = write("d.xml", "<?pi?><a z='2' b='&#9;\"'>\n&lt;<!--x--><![CDATA[>]]></a>");
    auto r = runProgram(toolPath("lpxtool"), {"canon", doc});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "<?pi ?><a b=\"&#9;&quot;\" z=\"2\">&#10;&lt;&gt;</a>");
}

TEST_F(LpxtoolParseTest, CanonReadsTheExternalSubsetAndWritesTheSecondForm) {
    // The notations are declared with z before b on purpose: the second form has to write them
    // sorted, so b coming first in the output shows that the declaration order was not simply
    // kept.
    write("d.dtd", "<!ELEMENT a EMPTY><!ATTLIST a n CDATA 'dflt'><!NOTATION z SYSTEM 'z.exe'>"
                   "<!NOTATION b PUBLIC 'b-pub'>");
    std::string doc = write("d.xml", "<!DOCTYPE a SYSTEM 'd.dtd'><a/>");
    // Without -v the subset is not read, so the default attribute n is absent; with -v it appears.
    // The same document therefore has two canonical forms, depending on that option.
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"canon", doc}).output, "<a></a>");
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"canon", "-v", doc}).output, "<a n=\"dflt\"></a>");
    auto second = runProgram(toolPath("lpxtool"), {"canon", "-v", "--notations", doc});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.output, "<!DOCTYPE a [\n<!NOTATION b PUBLIC 'b-pub'>\n<!NOTATION z SYSTEM 'z.exe'>\n]>\n"
                             "<a n=\"dflt\"></a>");
    // --drop-space belongs to parse; canon refuses it as a usage error.
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"canon", "--drop-space", doc}).exitCode, 2);
}

TEST_F(LpxtoolParseTest, InputShowsHowTheFileIsRead) {
    // UTF-16 little-endian with a CR LF: settled as the data encoding, line ends joined.
    std::string text = "\xFF\xFE";
    // Each ASCII character followed by a zero byte is its little-endian UTF-16 form. The ten
    // characters take 20 bytes, 22 with the two-byte mark in front.
    for (char c : std::string("<a>\r\nb</a>"))
        text += c, text += '\0';
    std::string doc = write("d.xml", text);
    auto r = runProgram(toolPath("lpxtool"), {"input", "--bufsize", "32", doc});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "input encoding: UTF-16 (little-endian)\n"
                        "data encoding: UTF-16 (UTF-16)\n"
                        "chunks: 1\n"
                        "   1  <a>\n"
                        "   2  b</a>\n");
    // \xE9 is one ISO-8859-1 byte and would be malformed as UTF-8, so the encoding named in the
    // declaration has to be used. The escape ends at the < because that is no hexadecimal digit.
    std::string latin = write("l.xml", "<?xml version='1.0' encoding='ISO-8859-1'?>\n<a>caf\xE9</a>");
    auto l = runProgram(toolPath("lpxtool"), {"input", latin});
    EXPECT_NE(l.output.find("data encoding: ISO-8859-1 (single-byte)\n"), std::string::npos) << l.output;
    // An empty file has nothing to read an encoding or a line from and counts as a failure, not as
    // a document with zero lines.
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"input", write("e.xml", "")}).exitCode, 1);
}

TEST_F(LpxtoolParseTest, IterWalksWithTheMaskBothWays) {
    // The node types a mask can pick apart are all here: elements at two depths, text and a
    // comment. Each output line begins with the node's type number, which is also the bit position
    // in the mask.
    std::string doc = write("i.xml", "<r><a>x<c/></a><!--k--><b>y</b></r>");
    auto all = runProgram(toolPath("lpxtool"), {"iter", doc});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.output,
              "9 #document\n1 r\n1 a\n3 #text \"x\"\n1 c\n8 #comment \"k\"\n1 b\n3 #text \"y\"\n");
    // Bit 1 << type: 2 shows elements, 0x108 text and comments; --back starts at the last node.
    auto elements = runProgram(toolPath("lpxtool"), {"iter", "--mask", "2", "--back", doc});
    EXPECT_EQ(elements.output, "1 b\n1 c\n1 a\n1 r\n");
    // 0x108 is 0x100 plus 0x8, that is bits 8 and 3: comments and text. It also shows that the
    // option takes hexadecimal.
    auto texts = runProgram(toolPath("lpxtool"), {"iter", "--mask", "0x108", doc});
    EXPECT_EQ(texts.output, "3 #text \"x\"\n8 #comment \"k\"\n3 #text \"y\"\n");
    // A mask that would show nothing gives no iterator, and the tool says so instead of printing
    // an empty walk. A mask that is not a number is refused earlier, as a usage error.
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"iter", "--mask", "0", doc}).output,
              "no iterator for mask 0x0\n");
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"iter", "--mask", "x", doc}).exitCode, 2);
}

TEST_F(LpxtoolParseTest, XpathPrintsTheValueTheNodesOrTheError) {
    std::string doc = write("x.xml", "<r><a n='1'>x</a><a n='2'>y\xC3\xA9</a></r>");
    // An optional argument after the expression selects the context. For position() + last() * 10
    // over //a there are two nodes and the first is current, so the result is 1 + 2 * 10 = 21.
    // Without it the document node is the context, which is why "." prints "/" with the text of
    // the whole document.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int exitCode;
    } cases[] = {
        {{"xpath", doc, "count(//a)"}, "number 2\n", 0},
        {{"xpath", doc, "1 div 0"}, "number Infinity\n", 0},
        {{"xpath", doc, "//a[2] = 'y\xC3\xA9'"}, "boolean true\n", 0},
        {{"xpath", doc, "string(//a[2])"}, "string \"y\xC3\xA9\"\n", 0},
        {{"xpath", doc, "//a | //@n"},
         "nodeset 4\n1 a \"x\"\n2 @n \"1\"\n3 a \"y\xC3\xA9\"\n4 @n \"2\"\n",
         0},
        {{"xpath", "--utf16", doc, "concat(., '!')", "//a[2]"}, "string \"y\xC3\xA9!\"\n", 0},
        {{"xpath", doc, "position() + last() * 10", "//a"}, "number 21\n", 0},
        {{"xpath", doc, "a b"}, "error 409: LPX-00409: XPath syntax error: unexpected 'b' at offset 2\n", 1},
        {{"xpath", doc, "."}, "nodeset 1\n1 / \"xy\xC3\xA9\"\n", 0},
    };
    // Errors in the expression are part of the printed output, so the same comparison serves the
    // failing row. Its offset counts from zero: the b in "a b" is at 2. Dividing by zero is a
    // value, Infinity, and no error.
    for (const Case &c : cases) {
        auto r = runProgram(toolPath("lpxtool"), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[2];
        EXPECT_EQ(r.output, c.out) << c.args[2];
    }
    // A missing expression is a usage error; a document that does not parse is a failure of the
    // run.
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"xpath", doc}).exitCode, 2);
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"xpath", write("bad.xml", "<a>"), "1"}).exitCode, 1);
}

TEST_F(LpxtoolParseTest, ExternalEntitiesComeOverTheNetworkOnlyWhenAsked) {
    // A proxy set in the environment the tests run in would receive the requests in place of the
    // local server, so the variable is cleared while the test lasts.
    testsupport::ScopedEnv proxy("http_proxy", nullptr);
    testsupport::RawHttpServer server;
    server.answer("/e.ent", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nweb");
    // The disk file and the server's answer hold different words, so the output tells which of
    // them the entity was read from.
    write("e.ent", "disk");
    std::string net =
        write("net.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM '" + server.url("/e.ent") + "'>]><r>&e;</r>");
    std::string local = write("local.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM 'e.ent'>]><r>&e;</r>");
    // The expected text is compared only for rows that end with 0; for the others it is a
    // placeholder. Files are read by default and the network is not, so net fails without
    // --external and local fails with --no-external. Giving both options is contradictory and ends
    // with 2.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    } cases[] = {
        {{"canon", net}, 1, ""},
        {{"canon", "--external", net}, 0, "<r>web</r>"},
        {{"canon", local}, 0, "<r>disk</r>"},
        {{"canon", "--no-external", local}, 1, ""},
        {{"sax", "--no-external", local}, 1, ""},
        {{"parse", "--external", "--exact", net}, 0, "<r>web</r>"},
        {{"parse", "--external", "--no-external", net}, 2, ""},
    };
    for (const Case &c : cases) {
        auto r = runProgram(toolPath("lpxtool"), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << c.args[1] << ": " << r.output;
        if (c.exitCode == 0) {
            EXPECT_TRUE(r.output.ends_with(c.out)) << r.output; // parse prints the declarations first
        }
    }
}

TEST_F(LpxtoolParseTest, XslWritesTheResultOrTheError) {
    std::string doc = write("in.xml", "<r><a>1</a><a>\xC3\xA9</a></r>");
    // The main stylesheet has no template for a, so the <i> elements can come only from the
    // imported low.xsl. Its two parameters have no default and are empty strings unless the
    // command line sets them.
    std::string style =
        write("s.xsl", "<xsl:stylesheet version='1.0' "
                       "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                       "<xsl:import href='low.xsl'/><xsl:param name='p'/><xsl:param name='s'/>"
                       "<xsl:template match='/'><out p='{$p}' s='{$s}'><xsl:apply-templates/>"
                       "</out></xsl:template></xsl:stylesheet>");
    write("low.xsl",
          "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
          "<xsl:template match='a'><i><xsl:value-of select='.'/></i></xsl:template></xsl:stylesheet>");
    std::string bad = write("bad.xsl", "<xsl:stylesheet version='1.0' "
                                       "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                       "<xsl:template match='/'><xsl:if/></xsl:template></xsl:stylesheet>");
    std::string text = write("t.xsl", "<xsl:stylesheet version='1.0' "
                                      "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                      "<xsl:output method='text'/><xsl:template match='/'>"
                                      "<xsl:value-of select='count(//a)'/></xsl:template></xsl:stylesheet>");
    // The order inside the template matters: a message, then output, then the message that stops
    // the run. The expected "<o>1" shows that what was written before the stop is kept, without
    // its end tag.
    std::string late = write("late.xsl", "<xsl:stylesheet version='1.0' "
                                         "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                         "<xsl:template match='/'><o><xsl:message>note</xsl:message>"
                                         "<xsl:value-of select='1'/></o><xsl:message terminate='yes'>"
                                         "stop</xsl:message></xsl:template></xsl:stylesheet>");
    // The method of an imported module's xsl:output holds; the encoding of the line feed is the
    // result's.
    write("textout.xsl", "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                         "<xsl:output method='text'/></xsl:stylesheet>");
    // This stylesheet's own xsl:output sets just indent, so the text method has to be merged in
    // from the import. If it were lost, the result would be <o>abc</o> and not abc.
    std::string imported =
        write("imported.xsl", "<xsl:stylesheet version='1.0' "
                              "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                              "<xsl:import href='textout.xsl'/><xsl:output indent='no'/>"
                              "<xsl:template match='/'><o>abc</o></xsl:template></xsl:stylesheet>");
    std::string nested;
    for (int i = 0; i < 10001; ++i)
        nested += "<a>";
    std::string deep = write("deep.xml", "<!-- deep -->\n" + nested);
    // Builds a stylesheet whose result is the tiny <o></o> in the given encoding. The XML
    // declaration is left out so that the expected bytes stay short enough to spell out.
    auto encoded = [&](const std::string &name, const std::string &encoding) {
        return write(name, "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                           "<xsl:output encoding='" +
                               encoding +
                               "' omit-xml-declaration='yes'/><xsl:template match='/'><o/></xsl:template>"
                               "</xsl:stylesheet>");
    };
    // errors has a default so that rows expecting nothing on standard error can leave it out, and
    // they are still held to that. The UTF expectations pass their length because they contain
    // zero bytes: <o></o> and a line feed are 8 characters, so 16 bytes in UTF-16, 18 with the
    // mark, and 32 in UTF-32. --param evaluates its value (1+2 gives 3), while --string-param
    // keeps it as text.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int exitCode;
        std::string errors = {};
    } cases[] = {
        {{"xsl", imported, doc}, "abc", 0},
        // A document that cannot be read is named with the line the parse stopped at.
        {{"xsl", style, deep},
         "",
         1,
         "error 284: LPX-00284: elements nested deeper than 10000; at line 2 of " + deep + "\n"},
        {{"xsl", encoded("u16.xsl", "UTF-16"), doc}, std::string("\xFF\xFE<\0o\0>\0<\0/\0o\0>\0\n\0", 18), 0},
        {{"xsl", encoded("u16be.xsl", "UTF-16BE"), doc}, std::string("\0<\0o\0>\0<\0/\0o\0>\0\n", 16), 0},
        {{"xsl", encoded("u16le.xsl", "UTF-16LE"), doc}, std::string("<\0o\0>\0<\0/\0o\0>\0\n\0", 16), 0},
        {{"xsl", encoded("u32le.xsl", "UTF-32LE"), doc},
         std::string("<\0\0\0o\0\0\0>\0\0\0<\0\0\0/\0\0\0o\0\0\0>\0\0\0\n\0\0\0", 32),
         0},
        // Written as xsl:output says: without one, indented and without a declaration; an xml or
        // html result ends with a line feed, a text one as the stylesheet makes it.
        {{"xsl", "--param", "p=1+2", "--string-param", "s=it's \"x\"", style, doc},
         "<out p=\"3\" s=\"it&#39;s &#34;x&#34;\">\n   <i>1</i>\n   <i>\xC3\xA9</i>\n</out>\n",
         0},
        {{"xsl", "--encoding", "US-ASCII", style, doc},
         "<out p=\"\" s=\"\">\n   <i>1</i>\n   <i>&#233;</i>\n</out>\n",
         0},
        {{"xsl", text, doc}, "2", 0},
        // Messages and errors go to standard error; what the run wrote before stays on standard
        // output.
        {{"xsl", late, doc},
         "<o>1",
         1,
         "note\nstop\nerror 325: LPX-00325: XSLT: stopped by xsl:message: terminated by xsl:message: stop; "
         "in "
         "the stylesheet: node xsl:message at line 1 of " +
             late + "\n"},
        {{"xsl", "--dom", "--string-param", "s=1+2", style, doc},
         "<out p=\"\" s=\"1+2\"><i>1</i><i>\xC3\xA9</i></out>\n",
         0},
        {{"xsl", "--sax", style, doc},
         "startDocument\nstartElement out local=out uri=-\n  attribute p uri=- value=\"\"\n"
         "  attribute s uri=- value=\"\"\nstartElement i local=i uri=-\ncharacters \"1\"\nendElement i\n"
         "startElement i local=i uri=-\ncharacters \"\xC3\xA9\"\nendElement i\nendElement out\nendDocument\n",
         0},
        {{"xsl", bad, doc},
         "",
         1,
         "error 308: LPX-00308: XSLT: a required attribute is missing: xsl:if needs the attribute test\n"},
    };
    for (const Case &c : cases) {
        auto r = runProgramApart(toolPath("lpxtool"), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1];
        EXPECT_EQ(r.output, c.out) << c.args[1];
        EXPECT_EQ(r.errors, c.errors) << c.args[1];
    }
    // Usage errors: no source document, a parameter without an equals sign, and an unknown
    // encoding, which the xsl command rejects with its options and not, as ctx does, with 1.
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"xsl", style}).exitCode, 2);
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"xsl", "--param", "novalue", style, doc}).exitCode, 2);
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"xsl", "--encoding", "NO-SUCH-SET", style, doc}).exitCode, 2);
}

// A module or a document() document that cannot be read is one line on standard error, labelled as
// an error or a warning, which says why; no line of the parser's stands apart before it.
TEST_F(LpxtoolParseTest, XslSaysOnceWhatItCannotRead) {
    std::string doc = write("in.xml", "<r/>");
    std::string broken = write("broken.xml", "<a>\n<b></a>");
    std::string missing = (dir.path() / "missing.xml").string();
    // The row's body is put first because xsl:import has to precede the other children of a
    // stylesheet. The template always calls document() on a missing file, but it runs only when
    // the modules could be read, so the module rows must not show that warning.
    auto sheet = [](const std::string &body) {
        return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>" + body +
               "<xsl:template match='/'><o><xsl:value-of select=\"count(document('missing.xml'))\"/>"
               "</o></xsl:template></xsl:stylesheet>";
    };
    // The first part of the message shared by the three module rows. What follows differs: the
    // path and the reason, where the reason for a malformed module includes the line.
    const std::string notRead = "error 322: LPX-00322: XSLT: a stylesheet module cannot be read: ",
                      nosuch = (dir.path() / "nosuch.xsl").string();
    // The row with an empty body is the one that gets as far as the template. An unreadable
    // document() is only a warning that yields no node, so that run ends with 0.
    struct Row {
        const char *name, *body;
        int exitCode;
        std::string errors;
    } rows[] = {
        {"include", "<xsl:include href='nosuch.xsl'/>", 1,
         notRead + nosuch + " (error 202: file " + nosuch + " cannot be opened)\n"},
        {"import", "<xsl:import href='nosuch.xsl'/>", 1,
         notRead + nosuch + " (error 202: file " + nosuch + " cannot be opened)\n"},
        {"ill-formed", "<xsl:import href='broken.xml'/>", 1,
         notRead + broken + " (error 225: end tag a does not match start tag b; at line 2 of " + broken +
             ")\n"},
        {"document", "", 0,
         "warning: document(\"missing.xml\"): " + missing + " cannot be read (error 202: file " + missing +
             " cannot be opened); it gives no node\n"},
    };
    for (const Row &row : rows) {
        std::string style = write("s.xsl", sheet(row.body));
        auto r = runProgramApart(toolPath("lpxtool"), {"xsl", style, doc});
        EXPECT_EQ(r.exitCode, row.exitCode) << row.name;
        // Comparing the whole of standard error is what proves that the reason is given once: an
        // extra line from the parser would make this fail.
        EXPECT_EQ(r.errors, row.errors) << row.name;
    }
}

// A source's external DTD subset is read for its entities, attribute defaults and IDs; one that
// cannot be read is a warning, and a reference to an entity only it could declare fails the run
// instead of losing the entity's text.
TEST_F(LpxtoolParseTest, XslReadsTheExternalSubsetOfItsSource) {
    // The three uses of a subset in one: an entity (character 232, the bytes C3 A8 in UTF-8), a
    // default for kind, and key declared as an ID, without which id('x') would find nothing.
    write("r.dtd", "<!ENTITY egrave '&#232;'><!ATTLIST a kind CDATA 'plain' key ID #IMPLIED>");
    std::string doc = write("in.xml", "<!DOCTYPE r SYSTEM 'r.dtd'><r><a key='x'>&egrave;</a></r>");
    std::string unread = write("unread.xml", "<!DOCTYPE r SYSTEM 'missing.dtd'><r>&egrave;</r>");
    std::string style = write("s.xsl", "<xsl:stylesheet version='1.0' "
                                       "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                       "<xsl:output method='text'/><xsl:template match='/'><xsl:value-of "
                                       "select=\"concat(id('x'), '|', //a/@kind)\"/></xsl:template>"
                                       "</xsl:stylesheet>");
    // Both halves of "\xC3\xA8|plain" need the subset: the first through the ID and the entity,
    // the second through the default attribute.
    auto r = runProgramApart(toolPath("lpxtool"), {"xsl", style, doc});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output, "\xC3\xA8|plain");
    // Here the subset is missing and the entity undeclared as a result. The run must end with 1
    // and no output, and still name the file that was not found.
    r = runProgramApart(toolPath("lpxtool"), {"xsl", style, unread});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_NE(r.errors.find("missing.dtd"), std::string::npos) << r.errors;
}

TEST_F(LpxtoolParseTest, XslReadsAbsoluteFilesOnlyInFoldersItIsAllowed) {
    std::string doc = write("in.xml", "<r>in</r>");
    // Another file: the source itself is already in memory, and document() of its name gives it.
    std::string other = write("other.xml", "<r>other</r>");
    // The address comes in as a parameter, so one stylesheet serves for the refused, the allowed
    // and the network case.
    std::string style =
        write("d.xsl", "<xsl:stylesheet version='1.0' "
                       "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'><xsl:param name='f'/>"
                       "<xsl:template match='/'><o><xsl:value-of select='document($f)'/></o>"
                       "</xsl:template></xsl:stylesheet>");
    // The source, the stylesheet and the other file share this folder. The absolute name is
    // refused all the same until --allow-files lists the folder, which is what the first two runs
    // compare.
    std::string folder = std::filesystem::path(doc).parent_path().string();
    auto r = runProgramApart(toolPath("lpxtool"), {"xsl", "--string-param", "f=" + other, style, doc});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.errors.find("error 330"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("document access policy"), std::string::npos) << r.errors;
    r = runProgram(toolPath("lpxtool"),
                   {"xsl", "--allow-files", folder, "--string-param", "f=" + other, style, doc});
    EXPECT_EQ(r.output, "<o>other</o>\n");
    // Nothing has to listen at this address: error 330 is the refusal by the policy, not a failed
    // connection.
    r = runProgramApart(toolPath("lpxtool"), {"xsl", "--string-param", "f=http://127.0.0.1:1/x", style, doc});
    EXPECT_NE(r.errors.find("error 330"), std::string::npos) << r.errors;
}

// What lpxtool reads beyond the two documents it is given, by what leads to it (a module, document(),
// the external DTD subset, an external entity) and where it lies: beside the stylesheet, in another
// local folder, on a loopback HTTP server, through a symbolic link to /etc, a named pipe, standard
// input; each without an option, with --no-external and with --allow-network. Every run ends by
// itself and leaves the pipe and standard input as they were (see ReadPlaces.h), and no message
// shows what a file that is no XML holds.
class LpxtoolReadsTest : public testsupport::ReadPlacesTest {
protected:
    // Fills in the tool's name for the shared check. It hides the base function of the same name,
    // so the call has to be qualified. The option of a run is in the row and not in args, which is
    // why the tests pass the same arguments for all rows.
    void check(const Row &row, const std::vector<std::string> &args) {
        ReadPlacesTest::check("lpxtool", row, args);
    }
};

// Builds a stylesheet from top-level elements and the content of its only template. top goes
// first, where includes are expected, and the result is wrapped in <o>, so a row can expect text
// such as <o>near</o>.
std::string xslStyle(const std::string &top, const std::string &body) {
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>" + top +
           "<xsl:template match='/'><o>" + body + "</o></xsl:template></xsl:stylesheet>";
}

// A module is the stylesheet's own program: read from any regular local file, from the network with
// --allow-network, whatever --no-external says.
TEST_F(LpxtoolReadsTest, StylesheetModules) {
    // The function makes the file content for a place from a word that names the place: near, far
    // or web. A row can then tell from the output which file was really read.
    place("xsl", [](const std::string &from) {
        return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
               "<xsl:template name='m'>" +
               from + "</xsl:template></xsl:stylesheet>";
    });
    std::string doc = write("in/doc.xml", "<r/>");
    // --no-external changes no outcome here, and --allow-network only the http one. Rows for the
    // same place look for different pieces of the message, the error number in one and its wording
    // in another. The link leads to a file that is opened but is no XML, so it fails with a
    // message in place of its content.
    const Row rows[] = {
        {"near", None, 0, "<o>near</o>"},
        {"near", NoExternal, 0, "<o>near</o>"},
        {"near", Network, 0, "<o>near</o>"},
        {"away", None, 0, "<o>far</o>"},
        {"away", NoExternal, 0, "<o>far</o>"},
        {"away", Network, 0, "<o>far</o>"},
        {"http", None, 1, network},
        {"http", NoExternal, 1, network},
        {"http", Network, 0, "<o>web</o>"},
        {"link", None, 1, "is not XML"},
        {"link", NoExternal, 1, "error 322"},
        {"link", Network, 1, "is not XML"},
        {"fifo", None, 1, "error 334"},
        {"fifo", NoExternal, 1, pipe},
        {"fifo", Network, 1, pipe},
        {"stdin", None, 1, "error 334"},
        {"stdin", NoExternal, 1, pipe},
        {"stdin", Network, 1, pipe},
    };
    for (const Row &row : rows) {
        // The stylesheet is rewritten for each row since the reference depends on the place; the
        // source document stays the same throughout.
        std::string style =
            write("in/s.xsl", xslStyle("<xsl:include href='" + reference(row.place, "xsl") + "'/>",
                                       "<xsl:call-template name='m'/>"));
        check(row, {"xsl", style, doc});
    }
}

// document() keeps its own policy: files under the stylesheet's or the source's folder, the network
// with --allow-network, regular files only; --no-external does not touch it.
TEST_F(LpxtoolReadsTest, DocumentFunction) {
    place("xml", [](const std::string &from) { return "<d>" + from + "</d>"; });
    std::string doc = write("in/doc.xml", "<r/>");
    const std::string outside = "outside the folders the document access policy allows";
    // Location is judged as well as the kind of file: away, link and stdin are refused as outside
    // the allowed folders, even with --allow-network, while the fifo row expects the message about
    // the pipe itself. The http rows without the option look for two parts of one refusal,
    // including the hint at --allow-network.
    const Row rows[] = {
        {"near", None, 0, "<o>near</o>"},
        {"near", NoExternal, 0, "<o>near</o>"},
        {"near", Network, 0, "<o>near</o>"},
        {"away", None, 1, outside},
        {"away", NoExternal, 1, outside},
        {"away", Network, 1, "error 330"},
        {"http", None, 1, "on the network"},
        {"http", NoExternal, 1, "--allow-network"},
        {"http", Network, 0, "<o>web</o>"},
        {"link", None, 1, outside},
        {"link", NoExternal, 1, outside},
        {"link", Network, 1, outside},
        {"fifo", None, 1, pipe},
        {"fifo", NoExternal, 1, pipe},
        {"fifo", Network, 1, pipe},
        {"stdin", None, 1, outside},
        {"stdin", NoExternal, 1, outside},
        {"stdin", Network, 1, "error 330"},
    };
    for (const Row &row : rows) {
        // The reference is in single quotes because the select attribute around it uses double
        // ones.
        std::string style = write("in/s.xsl", xslStyle("", "<xsl:value-of select=\"document('" +
                                                               reference(row.place, "xml") + "')\"/>"));
        check(row, {"xsl", style, doc});
    }
}

// The source's external DTD subset is read from any regular local file, from the network with
// --allow-network; one that cannot be read is a warning naming it, and the run goes on without it.
// A file that is read and is no DTD is an error that does not show what it holds.
TEST_F(LpxtoolReadsTest, ExternalSubset) {
    // The subset declares a default for r/@from, so the value printed by the stylesheet is the
    // word of the place, or empty when the subset was not read.
    place("dtd", [](const std::string &from) { return "<!ATTLIST r from CDATA '" + from + "'>"; });
    std::string style = write("in/s.xsl", xslStyle("", "<xsl:value-of select='r/@from'/>"));
    const std::string warning = "Warning: the external DTD subset ";
    // Unlike a module, an unread subset does not fail the run: those rows expect 0, an empty
    // <o></o> and, as a fifth entry, the warning. The link fails only when the file is actually
    // read and turns out to be no DTD; with --no-external it is left alone and becomes a warning
    // like the others.
    const Row rows[] = {
        {"near", None, 0, "<o>near</o>"},
        {"near", NoExternal, 0, "<o></o>", noExternal},
        {"near", Network, 0, "<o>near</o>"},
        {"away", None, 0, "<o>far</o>"},
        {"away", NoExternal, 0, "<o></o>", warning},
        {"away", Network, 0, "<o>far</o>"},
        {"http", None, 0, "<o></o>", network},
        {"http", NoExternal, 0, "<o></o>", noExternal},
        {"http", Network, 0, "<o>web</o>"},
        {"link", None, 1, "etc/passwd is not XML"},
        {"link", NoExternal, 0, "<o></o>", warning + "etc/passwd"},
        {"link", Network, 1, "is not XML"},
        {"fifo", None, 0, "<o></o>", warning + "pipe cannot be read"},
        {"fifo", NoExternal, 0, "<o></o>", noExternal},
        {"fifo", Network, 0, "<o></o>", pipe},
        {"stdin", None, 0, "<o></o>", warning + "/dev/stdin cannot be read"},
        {"stdin", NoExternal, 0, "<o></o>", noExternal},
        {"stdin", Network, 0, "<o></o>", pipe},
    };
    for (const Row &row : rows) {
        std::string doc =
            write("in/doc.xml", "<!DOCTYPE r SYSTEM '" + reference(row.place, "dtd") + "'><r/>");
        check(row, {"xsl", style, doc});
    }
    // Without the subset, a reference to an entity only it could declare is an error, never lost.
    std::string needs = write("in/needs.xml", "<!DOCTYPE r SYSTEM 'pipe'><r>&egrave;</r>");
    check({"fifo", None, 1, "error 297: LPX-00297: entity egrave is not declared", warning},
          {"xsl", style, needs});
}

// An external entity of the source, and of a document lpxtool parses or reports by SAX: any regular
// local file, the network with --allow-network, none at all with --no-external.
TEST_F(LpxtoolReadsTest, ExternalEntities) {
    // An external entity may be plain text, so the file holds just the word itself.
    place("txt", [](const std::string &from) { return from; });
    std::string style = write("in/s.xsl", xslStyle("", "<xsl:value-of select='r'/>"));
    // An entity that is not read fails the run, where an unread subset only warned. The expected
    // texts are bare fragments, without the <o> around them, because the same row is checked
    // against the output of three commands that print it differently.
    const Row rows[] = {
        {"near", None, 0, "near"},
        {"near", NoExternal, 1, noExternal},
        {"near", Network, 0, "near"},
        {"away", None, 0, "far"},
        {"away", NoExternal, 1, noExternal},
        {"away", Network, 0, "far"},
        {"http", None, 1, network},
        {"http", NoExternal, 1, noExternal},
        {"http", Network, 0, "web"},
        // A file of /etc reached through the link is a regular local file, read as the user's own
        // documents may read it.
        {"link", None, 0, "root:"},
        {"link", NoExternal, 1, noExternal},
        {"link", Network, 0, "root:"},
        {"fifo", None, 1, pipe},
        {"fifo", NoExternal, 1, noExternal},
        {"fifo", Network, 1, pipe},
        {"stdin", None, 1, pipe},
        {"stdin", NoExternal, 1, noExternal},
        {"stdin", Network, 1, pipe},
    };
    for (const Row &row : rows) {
        std::string doc = write("in/doc.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM '" +
                                                  reference(row.place, "txt") + "'>]><r>&e;</r>");
        // The three commands get the same document and the same expectations, which holds them to
        // one rule for external entities.
        check(row, {"xsl", style, doc});
        check(row, {"parse", doc});
        check(row, {"sax", doc});
    }
}

// The document itself is given as a URL, and that needs no permission option, unlike the entities
// and modules the document or stylesheet leads to. No files are written, so the plain fixture is
// enough.
TEST_F(LpxtoolTest, ParseReadsHttpAndFtpUrls) {
    testsupport::ScopedEnv proxy("http_proxy", nullptr);
    testsupport::RawHttpServer server;
    const std::string body = "<r><a>x</a></r>";
    // The length is computed from the body, so the body can be changed without the answer becoming
    // inconsistent.
    server.answer("/doc.xml",
                  "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    // Location is a path without a host, so the tool has to resolve it against the address it
    // asked for. The parse below starts here and gets the document only by following it.
    server.answer("/moved", "HTTP/1.0 301 Moved\r\nLocation: /doc.xml\r\n\r\n");
    auto r = runProgram(toolPath("lpxtool"), {"parse", server.url("/moved")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <a>x</a>\n</r>\n");
    // A 404 (its message goes to standard error).
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"parse", server.url("/none.xml")}).exitCode, 1);

    testsupport::FtpServer ftp;
    ftp.file("/doc.xml", body);
    // The FTP server holds the same body. Mask 2 keeps the elements, so r and a are expected and
    // the text x is not.
    auto f = runProgram(toolPath("lpxtool"), {"iter", "--mask", "2", ftp.url("/doc.xml")});
    EXPECT_EQ(f.exitCode, 0) << f.output;
    EXPECT_EQ(f.output, "1 r\n1 a\n");
}

} // namespace
