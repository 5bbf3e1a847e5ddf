// The schema processor's developer tool as a user runs it: validate gives the same verdict and the
// same messages whether it prints the document (which it then reads as written) or not (when it
// first reads it without the white space beside its elements).
#include "tests/support/Process.h"
#include "tests/support/ReadPlaces.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using testsupport::runProgram;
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

} // namespace
