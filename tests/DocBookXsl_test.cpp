// The DocBook XSL stylesheets of the system's docbook-xsl package, run unmodified by lpxtool over a
// DocBook 4.5 book of our own, give the output xsltproc gives. Both results are compared in
// exclusive canonical form (attribute order and declarations of unused namespaces aside), with the
// identifiers generate-id() made numbered in their order of appearance and numbers held to the 15
// significant digits xsltproc writes (this processor writes the shortest digits that read back).
#include "tests/support/Process.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"
#include "xml/testing/DocBookSample.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace {

using testsupport::runProgram;
using testsupport::toolPath;

bool installed(const std::string &program) {
    for (const char *dir : {"/usr/bin/", "/bin/"})
        if (std::filesystem::exists(dir + program))
            return true;
    return false;
}

// An html result read by the HTML parser and written as canonical XML, ids renumbered and numbers
// rounded as the header says.
std::string normalised(const std::filesystem::path &html, const std::filesystem::path &work) {
    std::filesystem::path xml = work.string() + ".xml";
    runProgram("/usr/bin/xmllint", {"--nonet", "--html", "--xmlout", "--dropdtd", "--encode", "UTF-8",
                                    "--output", xml.string(), html.string()});
    std::string c14n = runProgram("/usr/bin/xmllint", {"--nonet", "--exc-c14n", xml.string()}).output;
    std::string out;
    std::map<std::string, int> ids;
    static const std::regex token(R"(\bid(\d+)|\d+\.\d{6,})");
    auto last = c14n.cbegin();
    for (std::sregex_iterator it(c14n.begin(), c14n.end(), token), end; it != end; ++it) {
        out.append(last, (*it)[0].first);
        if ((*it)[1].matched) {
            auto [at, added] = ids.emplace((*it)[1].str(), static_cast<int>(ids.size()) + 1);
            out += "id" + std::to_string(at->second);
        } else {
            char digits[64];
            std::snprintf(digits, sizeof digits, "%.15g", std::stod((*it)[0].str()));
            out += digits;
        }
        last = (*it)[0].second;
    }
    out.append(last, c14n.cend());
    return out;
}

TEST(DocBookXslTest, HtmlEqualsXsltproc) {
    const std::string stylesheet = std::string(xsltesting::DocBookXsl) + "/html/docbook.xsl";
    if (!std::filesystem::exists(stylesheet) || !std::filesystem::exists(xsltesting::DocBookDtd))
        GTEST_SKIP()
            << "the docbook-xsl and docbook-xml packages are not installed (scripts/setup installs them)";
    if (!installed("xsltproc") || !installed("xmllint"))
        GTEST_SKIP() << "xsltproc and xmllint are not installed (scripts/setup installs them)";
    testsupport::ScopedEnv mesg{"TVX_XML_MESG", testsupport::sourcePath("xml/parser/mesg")};
    testsupport::TempDir dir;
    std::filesystem::path doc = dir.path() / "book.xml";
    std::ofstream(doc, std::ios::binary) << xsltesting::docBookSample(0);

    // The command of the documentation as it stands: the modules the stylesheet includes from
    // other folders (../VERSION.xsl, ../common/) and the DTD the book names by its local path,
    // with the modules it reaches through links to /etc/sgml, are read without an option.
    auto ours = runProgram(toolPath("lpxtool"), {"xsl", stylesheet, doc.string()});
    ASSERT_EQ(ours.exitCode, 0);
    auto theirs = runProgram("/usr/bin/xsltproc", {"--nonet", stylesheet, doc.string()});
    ASSERT_EQ(theirs.exitCode, 0);
    std::ofstream(dir.path() / "ours.html", std::ios::binary) << ours.output;
    std::ofstream(dir.path() / "theirs.html", std::ios::binary) << theirs.output;
    std::string a = normalised(dir.path() / "ours.html", dir.path() / "ours");
    std::string b = normalised(dir.path() / "theirs.html", dir.path() / "theirs");
    ASSERT_FALSE(b.empty());
    EXPECT_NE(b.find("Chapter 3"), std::string::npos);
    if (a != b) {
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at])
            ++at;
        size_t from = at > 200 ? at - 200 : 0;
        ADD_FAILURE() << "the results differ at byte " << at << ":\nours:     " << a.substr(from, 400)
                      << "\nxsltproc: " << b.substr(from, 400);
    }
}

} // namespace
