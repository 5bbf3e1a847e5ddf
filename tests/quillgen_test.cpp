// The class generator's command line as a user runs it on schemas: what the schema leads it to read
// from the network with --allow-network (includes, imports, the schema itself on a loopback server),
// and the includes and imports it cannot read, which leave the schema not loaded whole: exit 1,
// the reason on standard error, and no classes written.
#include "tests/support/NoRegularFiles.h"
#include "tests/support/Process.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::toolPath;
namespace fs = std::filesystem;

// The start tag is left open so that users can add attributes, such as a targetNamespace, before
// closing it with '>'.
const std::string kHead = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'";

// One run of quillgen and what it must give. An empty said or header is found in any text, so
// leaving it empty switches that check off.
struct Case {
    const char *name;
    std::string schema;            // the schema document s.xsd, or a URL given as the schema
    std::vector<std::string> args; // after --schema and --out
    int exitCode;
    std::string said;        // in standard error
    std::string header = {}; // in the header written, when the run succeeds
};

// GoogleTest builds the fixture anew for each test, so the directory, the server and its hit
// counts start fresh there, while the cases inside one test share them.
class QuillgenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // web.xsd has no target namespace, so a schema without one can include it; ns.xsd declares
        // urn:web, the namespace the import asks for. Neither response gives a length, so the body
        // ends where the connection does.
        server.answer("/web.xsd", "HTTP/1.0 200 OK\r\n\r\n" + kHead +
                                      "><xs:element name='fromweb' type='xs:int'/></xs:schema>");
        server.answer("/ns.xsd", "HTTP/1.0 200 OK\r\n\r\n" + kHead +
                                     " targetNamespace='urn:web'><xs:element name='w' type='xs:int'/>"
                                     "</xs:schema>");
    }

    // A schema document of one element r, with what comes before it.
    std::string schemaWith(const std::string &before) const {
        // The includes and imports go in front of the element because XML Schema allows them only
        // before the declarations.
        return kHead + " xmlns:w='urn:web'>" + before + "<xs:element name='r' type='xs:int'/></xs:schema>";
    }

    // Runs one case and checks its exit code, messages and files. A failed ASSERT leaves only this
    // function, so the remaining cases of the caller's loop still run.
    void run(const Case &c) {
        std::string schema = c.schema;
        // Text that does not start with "http:" is a document and is written to s.xsd, replacing
        // the previous case's; a URL is passed on as it is.
        if (schema.rfind("http:", 0) != 0) {
            std::ofstream(dir / "s.xsd") << schema;
            schema = (dir / "s.xsd").string();
        }
        const fs::path out = dir / "out";
        // Cleared for every case, or a header from an earlier success could satisfy this one or
        // make a refused run look as if it had written something.
        fs::remove_all(out);
        std::vector<std::string> args = {"--schema", schema, "--out", out.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        testsupport::ProgramResult r =
            testsupport::runProgramWithin(toolPath("quillgen"), args, std::chrono::seconds(60));
        ASSERT_FALSE(r.killed) << c.name;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.errors;
        EXPECT_NE(r.errors.find(c.said), std::string::npos) << c.name << "\n" << r.errors;
        if (c.exitCode != 0) {
            // Not even an empty output directory may be left behind.
            EXPECT_FALSE(fs::exists(out)) << c.name;
            return;
        }
        std::string stem = fs::path(schema).stem().string();
        std::ifstream in(out / (stem + ".h"));
        std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(header.find(c.header), std::string::npos) << c.name << "\n" << header;
    }

    testsupport::ScopedEnv mesg{"TVX_XML_MESG", testsupport::sourcePath("xml/parser/mesg")};
    testsupport::ScopedEnv proxy{"http_proxy", nullptr};
    testsupport::TempDir dir;
    testsupport::RawHttpServer server;
};

TEST_F(QuillgenTest, TheNetworkIsReadWithAllowNetwork) {
    const std::string include = "<xs:include schemaLocation='" + server.url("/web.xsd") + "'/>";
    const std::string import =
        "<xs:import namespace='urn:web' schemaLocation='" + server.url("/ns.xsd") + "'/>";
    const std::string refused =
        "LSX-00373: \"" + server.url("/web.xsd") + "\" is refused by the network policy";
    // The first two cases use the same schema and differ only in --allow-network, so the option
    // alone decides between the refusal and the class.
    const Case cases[] = {
        {"an http include", schemaWith(include), {}, 1, refused},
        {"an http include, allowed", schemaWith(include), {"--allow-network"}, 0, "", "class fromweb;\n"},
        {"an http import, allowed", schemaWith(import), {"--allow-network"}, 0, "", "class r;\n"},
        {"the schema at an http URL, allowed",
         server.url("/web.xsd"),
         {"--allow-network"},
         0,
         "",
         "class fromweb;\n"},
    };
    for (const Case &c : cases)
        run(c);
    // The import case looks only for the importing schema's own class r, so the hit count is what
    // shows that the imported document was fetched.
    EXPECT_GE(server.hits("/ns.xsd"), 1);
}

TEST_F(QuillgenTest, ASchemaNotLoadedWholeWritesNothing) {
    testsupport::NoRegularFiles places(dir.path(), "xsd");
    ASSERT_TRUE(places.made());
    std::vector<Case> cases;
    // Each place is tried through both an include and an import, and the expected message names
    // what kind of thing it is.
    for (const testsupport::NoRegularFiles::Place &p : places.places()) {
        const std::string refused =
            "is refused: only regular local files are read, and this is " + p.what + " (no option reads it)";
        cases.push_back(
            {"an include", schemaWith("<xs:include schemaLocation='" + p.location + "'/>"), {}, 1, refused});
        cases.push_back({"an import",
                         schemaWith("<xs:import namespace='urn:web' schemaLocation='" + p.location + "'/>"),
                         {},
                         1,
                         refused});
    }
    // For a file that does not exist only the closing message is checked, not the reason given
    // before it.
    const std::string leftOut = "is not loaded whole, and no classes are written";
    cases.push_back(
        {"a missing include", schemaWith("<xs:include schemaLocation='gone.xsd'/>"), {}, 1, leftOut});
    cases.push_back({"a missing import",
                     schemaWith("<xs:import namespace='urn:web' schemaLocation='gone.xsd'/>"),
                     {},
                     1,
                     leftOut});
    // The same document with nothing in front of its element succeeds, so the refusals above come
    // from the include or import. It runs last, after the failures, in the same directory.
    cases.push_back({"a whole schema", schemaWith(""), {}, 0, "", "class r;\n"});
    for (const Case &c : cases)
        run(c);
}

} // namespace
