// The schema processor's developer tool as a user runs it: validate gives the same verdict and the
// same messages whether it prints the document (which it then reads as written) or not (when it
// first reads it without the white space beside its elements); a table of runs with their exit codes
// and messages: every error of an instance, verdicts on document elements no schema covers,
// warnings said once and marked, values that are no XML text, and the bounds of the processor,
// which are no verdict on the document.
#include "tests/support/NoRegularFiles.h"
#include "tests/support/Process.h"
#include "tests/support/ReadPlaces.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using testsupport::runProgram;
using testsupport::runProgramApart;
using testsupport::toolPath;

const char kSchema[] = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="doc">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="n" type="xs:positiveInteger" maxOccurs="unbounded"/>
        <xs:element name="m" fixed="x" minOccurs="0">
          <xs:complexType mixed="true">
            <xs:sequence><xs:element name="i" minOccurs="0"/></xs:sequence>
          </xs:complexType>
        </xs:element>
        <xs:element name="s" type="xs:string" minOccurs="0"/>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

struct Outcome {
    int exitCode = -1;
    std::string errors;
};

std::string readFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class LsxtoolTest : public ::testing::Test {
protected:
    testsupport::ScopedEnv mesg{"TVX_XML_MESG", testsupport::sourcePath("xml/parser/mesg")};
    testsupport::TempDir dir;

    // lsxtool validate over the instance, with --print or without; its exit code and standard error.
    Outcome validate(const std::string &instance, bool print) {
        std::ofstream(dir / "s.xsd") << kSchema;
        std::ofstream(dir / "i.xml") << instance;
        const std::string errors = (dir / "errors.txt").string();
        std::string command = "exec '" + toolPath("lsxtool") + "' validate " + (print ? "--print " : "") +
                              "'" + (dir / "i.xml").string() + "' '" + (dir / "s.xsd").string() + "' 2>'" +
                              errors + "'";
        Outcome o;
        o.exitCode = runProgram("/bin/sh", {"-c", command}).exitCode;
        o.errors = readFile(errors);
        return o;
    }
};

TEST_F(LsxtoolTest, ValidateGivesTheSameVerdictAndMessagesWhetherItPrintsOrNot) {
    struct Case {
        const char *name;
        std::string instance;
        int exitCode;
    } cases[] = {
        {"valid, pretty-printed", "<doc>\n  <n>1</n>\n  <n>2</n>\n  <s>  </s>\n</doc>\n", 0},
        {"a value out of its type", "<doc>\n  <n>1</n>\n  <n>0</n>\n</doc>\n", 1},
        // The message quotes the element's text: the white space between its children too.
        {"a fixed value on mixed content with a child",
         "<doc>\n  <n>1</n>\n  <m>\n    <i/>\n  </m>\n</doc>\n", 1},
        {"an element child in simple content", "<doc>\n  <n>1</n>\n  <s>\n    <i/>\n  </s>\n</doc>\n", 1},
        {"not well formed", "<doc>\n  <n>1</n>\n</dox>\n", 1},
    };
    for (const Case &c : cases) {
        Outcome plain = validate(c.instance, false);
        Outcome printing = validate(c.instance, true);
        EXPECT_EQ(plain.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(printing.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(plain.errors, printing.errors) << c.name;
        EXPECT_EQ(plain.errors.empty(), c.exitCode == 0) << c.name << ": " << plain.errors;
    }
}

// What lsxtool validate reads for an instance: the schemas its hints name and its external entities,
// from each place a document may name (see ReadPlaces.h). A hint is read from any regular local
// file, from the network only with --allow-network, whatever --no-external says; a file that is no
// XML is named without being quoted. An external entity follows the same rules, and none is read
// with --no-external.
class LsxtoolReadsTest : public testsupport::ReadPlacesTest {
protected:
    void check(const Row &row, const std::vector<std::string> &args) {
        ReadPlacesTest::check("lsxtool", row, args);
    }
};

TEST_F(LsxtoolReadsTest, SchemaLocationHints) {
    place("xsd", [](const std::string &from) {
        return "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:element name='r'><xs:complexType>"
               "<xs:attribute name='from' default='" +
               from + "'/></xs:complexType></xs:element></xs:schema>";
    });
    const std::string network =
        "LSX-00373: \"" + server.url("/web.xsd") + "\" is refused by the network policy";
    const Row rows[] = {
        {"near", None, 0, "from=\"near\""},
        {"near", NoExternal, 0, "from=\"near\""},
        {"near", Network, 0, "from=\"near\""},
        {"away", None, 0, "from=\"far\""},
        {"away", NoExternal, 0, "from=\"far\""},
        {"away", Network, 0, "from=\"far\""},
        {"http", None, 3, network},
        {"http", NoExternal, 3, "(lsxtool reads them with --allow-network)"},
        {"http", Network, 0, "from=\"web\""},
        {"link", None, 3, "etc/passwd is not XML"},
        {"link", NoExternal, 3, "is not XML"},
        {"link", Network, 3, "is not XML"},
        {"fifo", None, 3, pipe},
        {"fifo", NoExternal, 3, pipe},
        {"fifo", Network, 3, pipe},
        {"stdin", None, 3, pipe},
        {"stdin", NoExternal, 3, pipe},
        {"stdin", Network, 3, pipe},
    };
    for (const Row &row : rows) {
        std::string instance = write("in/i.xml", "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
                                                 "xsi:noNamespaceSchemaLocation='" +
                                                     reference(row.place, "xsd") + "'/>");
        check(row, {"validate", instance, "--print"});
    }
}

TEST_F(LsxtoolReadsTest, ExternalEntitiesOfTheInstance) {
    place("txt", [](const std::string &from) { return from; });
    std::string schema = write("in/r.xsd", "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                           "<xs:element name='r' type='xs:string'/></xs:schema>");
    const Row rows[] = {
        {"near", None, 0, "near"},  {"near", NoExternal, 1, noExternal},  {"near", Network, 0, "near"},
        {"away", None, 0, "far"},   {"away", NoExternal, 1, noExternal},  {"away", Network, 0, "far"},
        {"http", None, 1, network}, {"http", NoExternal, 1, noExternal},  {"http", Network, 0, "web"},
        {"link", None, 0, "root:"}, {"link", NoExternal, 1, noExternal},  {"link", Network, 0, "root:"},
        {"fifo", None, 1, pipe},    {"fifo", NoExternal, 1, noExternal},  {"fifo", Network, 1, pipe},
        {"stdin", None, 1, pipe},   {"stdin", NoExternal, 1, noExternal}, {"stdin", Network, 1, pipe},
    };
    for (const Row &row : rows) {
        std::string instance = write("in/i.xml", "<!DOCTYPE r [<!ENTITY e SYSTEM '" +
                                                     reference(row.place, "txt") + "'>]><r>&e;</r>");
        check(row, {"validate", instance, schema, "--print"});
    }
}

// The instance's external DTD subset is read by the same rules as its external entities, for the
// entities it declares; one that is not read leaves a reference only it could declare an error
// (297), never a silent loss.
TEST_F(LsxtoolReadsTest, ExternalDtdSubsetOfTheInstance) {
    place("dtd", [](const std::string &from) { return "<!ENTITY e '" + from + "'>"; });
    std::string schema = write("in/r.xsd", "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                           "<xs:element name='r' type='xs:string'/></xs:schema>");
    const std::string unread = "LPX-00297: entity e is not declared";
    const Row rows[] = {
        {"near", None, 0, "<r>near</r>"},
        {"near", NoExternal, 1, noExternal, unread},
        {"near", Network, 0, "<r>near</r>"},
        {"away", None, 0, "<r>far</r>"},
        {"away", NoExternal, 1, noExternal, unread},
        {"away", Network, 0, "<r>far</r>"},
        {"http", None, 1, network, unread},
        {"http", NoExternal, 1, noExternal, unread},
        {"http", Network, 0, "<r>web</r>"},
        {"link", None, 1, "etc/passwd is not XML"},
        {"link", NoExternal, 1, noExternal, unread},
        {"link", Network, 1, "etc/passwd is not XML"},
        {"fifo", None, 1, pipe, unread},
        {"fifo", NoExternal, 1, noExternal, unread},
        {"fifo", Network, 1, pipe, unread},
        {"stdin", None, 1, "/dev/stdin is refused", unread},
        {"stdin", NoExternal, 1, noExternal, unread},
        {"stdin", Network, 1, "/dev/stdin is refused", unread},
    };
    for (const Row &row : rows) {
        std::string instance =
            write("in/i.xml", "<!DOCTYPE r SYSTEM '" + reference(row.place, "dtd") + "'><r>&e;</r>");
        check(row, {"validate", instance, schema, "--print"});
    }
}

// Text made of n copies of piece.
std::string times(const std::string &piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

const std::string kHead = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>";

// Lines of an order: each an id it must have and a positive quantity, nothing else.
const std::string kOrder =
    kHead +
    "<xs:element name='order'><xs:complexType><xs:sequence><xs:element name='line' maxOccurs='unbounded'>"
    "<xs:complexType><xs:sequence><xs:element name='qty' type='xs:positiveInteger'/></xs:sequence>"
    "<xs:attribute name='id' type='xs:ID' use='required'/></xs:complexType></xs:element></xs:sequence>"
    "</xs:complexType></xs:element></xs:schema>";

// Element d holds another d or nothing.
const std::string kNested = kHead + "<xs:element name='d'><xs:complexType><xs:sequence><xs:element ref='d' "
                                    "minOccurs='0'/></xs:sequence></xs:complexType></xs:element></xs:schema>";

// Element e0 of an anonymous type holding e1 of an anonymous type, and so on, n deep: one model
// group per type.
std::string anonymousTypes(int n) {
    std::string s = kHead;
    for (int i = 0; i < n; ++i)
        s += "<xs:element name='e" + std::to_string(i) + "'><xs:complexType><xs:sequence>";
    s += "<xs:element name='leaf'/>";
    for (int i = 0; i < n; ++i)
        s += "</xs:sequence></xs:complexType></xs:element>";
    return s + "</xs:schema>";
}

// Schema documents s0.xsd ... each including the next, n in all.
std::vector<std::pair<std::string, std::string>> includeChain(int n) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < n; ++i)
        files.emplace_back("s" + std::to_string(i) + ".xsd",
                           kHead +
                               (i + 1 < n
                                    ? "<xs:include schemaLocation='s" + std::to_string(i + 1) + ".xsd'/>"
                                    : std::string()) +
                               "<xs:element name='e" + std::to_string(i) + "'/></xs:schema>");
    return files;
}

// A schema document an include or import names that is no regular file is refused with what it is,
// at the element that names it, and the load fails; nothing waits for a named pipe's writer.
TEST_F(LsxtoolTest, LoadRefusesIncludesAndImportsOfWhatIsNoRegularFile) {
    testsupport::NoRegularFiles places(dir.path(), "xsd");
    ASSERT_TRUE(places.made());
    for (const testsupport::NoRegularFiles::Place &c : places.places())
        for (const std::string element : {"include", "import"}) {
            const std::string schema = (dir / "s.xsd").string();
            std::ofstream(schema) << kHead << "<xs:" << element
                                  << (element == "import" ? " namespace='urn:i'" : "") << " schemaLocation='"
                                  << c.location << "'/><xs:element name='r'/></xs:schema>";
            testsupport::ProgramResult r = testsupport::runProgramWithin(
                toolPath("lsxtool"), {"load", schema}, std::chrono::seconds(60));
            const std::string what = element + " of " + c.location;
            ASSERT_FALSE(r.killed) << what;
            EXPECT_EQ(r.exitCode, 1) << what << "\n" << r.errors;
            EXPECT_TRUE(
                std::regex_match(r.errors, std::regex("[^ ]*/s\\.xsd:1: element xs:" + element +
                                                      ": LSX-00298: [^ ]+ is refused: "
                                                      "only regular local files are read, and this is " +
                                                      c.what + " \\(no option reads it\\)\n")))
                << what << "\n"
                << r.errors;
        }
}

struct ToolCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files; // written to the test's folder
    std::vector<std::string> args;                          // "@name" stands for the file name in that folder
    int exitCode;
    std::vector<std::string> errors; // the lines of standard error, each a regular expression
    std::string output = {};         // standard output, when it is to be compared
};

TEST_F(LsxtoolTest, RunsGiveTheirExitCodesAndMessages) {
    const std::string redefine = kHead + "<xs:redefine schemaLocation='base.xsd'/><xs:element name='r'/>"
                                         "</xs:schema>";
    const std::string warned = "[^ ]*/r\\.xsd:1: element xs:redefine: warning: LSX-00371: redefine of "
                               "\"base\\.xsd\" is ignored[^\n]*";
    const std::string twoThousand = times("<d>", 2000) + times("</d>", 2000);
    const ToolCase cases[] = {
        // Validation goes on past elements the content model does not take.
        {"every error of an order",
         {{"o.xsd", kOrder},
          {"o.xml",
           "<order>\n<line><qty>0</qty></line>\n<line id='b'><qty>zwei</qty><note/></line>\n<extra/>\n"
           "</order>\n"}},
         {"validate", "@o.xml", "@o.xsd"},
         1,
         {"[^ ]*/o\\.xml:2: element line: LSX-00266: required attribute id is missing",
          "[^ ]*/o\\.xml:2: element qty: value \"0\": LSX-00210: [^\n]*",
          "[^ ]*/o\\.xml:3: element qty: value \"zwei\": LSX-00234: [^\n]*",
          "[^ ]*/o\\.xml:3: element note: LSX-00202: element note is not allowed here",
          "[^ ]*/o\\.xml:4: element extra: LSX-00202: element extra is not allowed here"}},
        // A document element the schema does not cover is invalid, as an undeclared one is; only
        // without any schema is there none to use.
        {"a document element of a namespace the schema does not cover",
         {{"o.xsd", kOrder}, {"x.xml", "<order xmlns='urn:other'/>"}},
         {"validate", "@x.xml", "@o.xsd"},
         1,
         {"[^ ]*/x\\.xml:1: element order: LSX-00023: no schema is loaded for namespace \"urn:other\""}},
        {"an undeclared document element",
         {{"o.xsd", kOrder}, {"x.xml", "<invoice/>"}},
         {"validate", "@x.xml", "@o.xsd"},
         1,
         {"[^ ]*/x\\.xml:1: element invoice: LSX-00021: [^\n]*"}},
        {"no schema at all", {{"x.xml", "<order/>"}}, {"validate", "@x.xml"}, 3, {"[^\n]*LSX-00023: [^\n]*"}},
        // Warnings are printed once and marked, by load as by validate.
        {"a redefine when validating",
         {{"r.xsd", redefine}, {"r.xml", "<r/>"}},
         {"validate", "@r.xml", "@r.xsd"},
         0,
         {warned}},
        {"a redefine when loading", {{"r.xsd", redefine}}, {"load", "@r.xsd"}, 0, {warned}},
        // A schema loaded without a document its include names is not loaded whole.
        {"an include that cannot be read",
         {{"i.xsd", kHead + "<xs:include schemaLocation='gone.xsd'/><xs:element name='r'/></xs:schema>"}},
         {"load", "@i.xsd"},
         1,
         {"[^ ]*/i\\.xsd:1: element xs:include: warning: LSX-00372: the document \"gone\\.xsd\" that an "
          "include "
          "names cannot be read and is left out"}},
        // Messages name where they arise, once, and quote a value only where it is the fault.
        {"a hint naming a missing schema",
         {{"h.xml", "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'\n"
                    "   xsi:noNamespaceSchemaLocation='nosuch.xsd'/>"}},
         {"validate", "@h.xml"},
         3,
         {"[^ ]*/h\\.xml:2: element r, attribute xsi:noNamespaceSchemaLocation: LSX-00374: the schema "
          "document [^ ]*/nosuch\\.xsd that a hint names cannot be opened"}},
        {"a duplicate ID in a union of int and ID",
         {{"u.xsd", kHead + "<xs:simpleType name='u'><xs:union memberTypes='xs:int xs:ID'/></xs:simpleType>"
                            "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='e' "
                            "maxOccurs='unbounded'><xs:complexType><xs:attribute name='a' type='u'/>"
                            "</xs:complexType></xs:element></xs:sequence></xs:complexType></xs:element>"
                            "</xs:schema>"},
          {"u.xml", "<r>\n<e a='u1'/>\n<e a='u1'/>\n</r>"}},
         {"validate", "@u.xml", "@u.xsd"},
         1,
         {"[^ ]*/u\\.xml:3: element e, attribute a: value \"u1\": LSX-00280: ID \"u1\" is used twice"}},
        {"an unexpected element with text",
         {{"o.xsd", kOrder}, {"o.xml", "<order>\n<line id='a'><qty>1</qty><c>4</c></line>\n</order>\n"}},
         {"validate", "@o.xml", "@o.xsd"},
         1,
         {"[^ ]*/o\\.xml:2: element c: LSX-00202: element c is not allowed here"}},
        {"a keyref that refers to no key",
         {{"k.xsd", kHead + "<xs:element name='r'><xs:keyref name='f' refer='k'><xs:selector xpath='a'/>"
                            "<xs:field xpath='@b'/></xs:keyref></xs:element></xs:schema>"}},
         {"load", "@k.xsd"},
         1,
         {"[^ ]*/k\\.xsd:1: element xs:keyref: LSX-00358: keyref f refers to k, which is no key or unique "
          "constraint"}},
        // Values are characters of XML.
        {"values that are no XML text",
         {},
         {"value", "string",
          "a\xff"
          "b",
          "a\xed\xa0\x80"
          "b",
          "a\x01"
          "b",
          "a\xef\xbf\xbe"
          "b",
          "a\tb"},
         1,
         {"LSX-00360: the value holds the byte 0xFF, which is no character of XML",
          "LSX-00360: the value holds U\\+D800, which is no character of XML",
          "LSX-00360: the value holds U\\+0001, which is no character of XML",
          "LSX-00360: the value holds U\\+FFFE, which is no character of XML"},
         "invalid\ta\xff"
         "b\ninvalid\ta\xed\xa0\x80"
         "b\ninvalid\ta\x01"
         "b\ninvalid\ta\xef\xbf\xbe"
         "b\n"
         "valid\ta\tb\ta\tb\n"},
        // A value's message shows a control character by its code point, never as the raw byte.
        {"a URI holding a control character",
         {},
         {"value", "anyURI",
          "a\x01"
          "b"},
         1,
         {"LSX-00235: \"aU\\+0001b\" is not a URI"},
         "invalid\ta\x01"
         "b\n"},
        // The bounds of the processor: the documented maximum is taken; past it, the bound's own
        // message at its place and exit 3, no verdict on the document.
        {"2,000 schema documents nested by include", includeChain(2000), {"load", "@s0.xsd"}, 0, {}},
        {"2,001 schema documents nested by include",
         includeChain(2001),
         {"load", "@s0.xsd"},
         3,
         {"[^ ]*/s1999\\.xsd:1: element xs:include: LSX-00016: schema documents named by include and import "
          "nest deeper than the processor's bound of 2000"}},
        {"512 anonymous types nested", {{"a.xsd", anonymousTypes(512)}}, {"load", "@a.xsd"}, 0, {}},
        {"1,000 anonymous types nested",
         {{"a.xsd", anonymousTypes(1000)}},
         {"load", "@a.xsd"},
         3,
         {"[^ ]*/a\\.xsd:1: element xs:sequence: LSX-00016: model groups in one definition nest deeper than "
          "the processor's bound of 512"}},
        {"instance elements nested 2,000 deep",
         {{"d.xsd", kNested}, {"d.xml", twoThousand}},
         {"validate", "@d.xml", "@d.xsd"},
         0,
         {}},
        {"instance elements nested 2,001 deep",
         {{"d.xsd", kNested}, {"d.xml", "<d>" + twoThousand + "</d>"}},
         {"validate", "@d.xml", "@d.xsd"},
         3,
         {"[^ ]*/d\\.xml:1: element d: LSX-00016: elements of the instance nest deeper than the processor's "
          "bound of 2000"}},
        {"a pattern of 65,535 characters",
         {},
         {"pattern", std::string(65535, 'a'), std::string(65535, 'a')},
         0,
         {},
         "match\t" + std::string(65535, 'a') + "\n"},
        {"a pattern of 65,536 characters",
         {},
         {"pattern", std::string(65536, 'a'), "a"},
         3,
         {"LSX-00334: the pattern is longer, or repeats more, than the processor's limits"}},
    };
    for (const ToolCase &c : cases) {
        testsupport::TempDir here;
        for (const auto &[name, text] : c.files)
            std::ofstream(here / name, std::ios::binary) << text;
        std::vector<std::string> args;
        for (const std::string &a : c.args)
            args.push_back(a.rfind('@', 0) == 0 ? (here / a.substr(1)).string() : a);
        testsupport::ProgramResult r = runProgramApart(toolPath("lsxtool"), args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.errors;
        std::vector<std::string> lines;
        std::istringstream in(r.errors);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_EQ(lines.size(), c.errors.size()) << c.name << "\n" << r.errors;
        for (size_t k = 0; k < lines.size(); ++k)
            EXPECT_TRUE(std::regex_match(lines[k], std::regex(c.errors[k]))) << c.name << "\n" << lines[k];
        if (!c.output.empty()) {
            EXPECT_EQ(r.output, c.output) << c.name;
        }
    }
}

} // namespace
