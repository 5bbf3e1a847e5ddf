// The XML library's C++ example as a user runs it: the items of an order marked and the order
// copied into a Latin-1 parser and printed from there.
#include "tests/support/Process.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

std::string examplePath() {
    const char *build = std::getenv("TVX_BUILD_DIR");
    return std::string(build ? build : ".") + "/examples/xmlimport";
}

TEST(XmlimportTest, MarksTheItemsAndPrintsTheLatin1Copy) {
    testsupport::ScopedEnv mesg("TVX_XML_MESG", testsupport::sourcePath("xml/parser/mesg"));
    auto r = testsupport::runProgram(examplePath(), {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "2 items marked; the copy in ISO-8859-1:\n"
                        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                        "<orders>\n"
                        "  <order xmlns:t=\"urn:tarvex:order\">\n"
                        "    <t:item sku=\"41\" checked=\"yes\">Caf\xE9 cr\xE8me</t:item>\n"
                        "    <t:item sku=\"42\" checked=\"yes\">Cr\xEApe</t:item>\n"
                        "  </order>\n"
                        "</orders>\n");

    testsupport::TempDir dir;
    std::string bad = (dir.path() / "bad.xml").string();
    std::ofstream(bad) << "<order>";
    EXPECT_EQ(testsupport::runProgram(examplePath(), {bad}).exitCode, 1);
}

} // namespace
