// The schema processor's developer tool as a user runs it: validate gives the same verdict and the
// same messages whether it prints the document (which it then reads as written) or not (when it
// first reads it without the white space beside its elements).
#include "tests/support/Process.h"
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

} // namespace
