// The class generator end to end: golden files for a DTD and a schema, the generated classes
// compiled and run against the library, the edge cases of names, signatures, namespaces and
// nesting, and the failures that must leave nothing behind.
#include "cgident.h"
#include "xml/testing/cgtest.h"

#include "tests/support/Process.h"

#include <gmock/gmock.h>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace {

using cgtest::masked;
using cgtest::slurp;
using cgtest::spill;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

const std::string kData = CLASSGEN_TESTDATA;

class ClassGenTest : public testing::Test {
protected:
    testsupport::TempDir dir;
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ClassGenTest, VersionText) {
    EXPECT_STREQ(XMLClassGenerator::version(), "Tarvex XML Class Generator version 1.0.0");
}

TEST_F(ClassGenTest, DtdGolden) {
    cgtest::Dtd d(kData + "/memo.dtd", "memo");
    ASSERT_NE(d.doctype(), nullptr);
    ASSERT_EQ(XMLClassGenerator().generate(d.doctype(), dir.path().c_str()), 0u);
    EXPECT_EQ(files(), (std::vector<std::string>{"memo.cpp", "memo.h"}));
    EXPECT_EQ(masked(dir / "memo.h"), slurp(kData + "/memo.h.golden"));
    EXPECT_EQ(masked(dir / "memo.cpp"), slurp(kData + "/memo.cpp.golden"));
}

TEST_F(ClassGenTest, SchemaGolden) {
    lsxtest::SchemaContext sc;
    xsd *loaded = nullptr;
    ASSERT_EQ(LsxLoad(sc, cgtest::T(kData + "/po.xsd"), nullptr, &loaded), 0u);
    ASSERT_EQ(XMLClassGenerator().generate(loaded, "po", dir.path().c_str()), 0u);
    EXPECT_EQ(masked(dir / "po.h"), slurp(kData + "/po.h.golden"));
    EXPECT_EQ(masked(dir / "po.cpp"), slurp(kData + "/po.cpp.golden"));
}

// The banner's first line names the bare file, both files carry the same time stamp.
TEST_F(ClassGenTest, BannerNamesTheBareFile) {
    ASSERT_EQ(cgtest::generateDtd(dir, "<!ELEMENT r EMPTY>", "r"), 0u);
    std::string h = slurp(dir / "r.h"), c = slurp(dir / "r.cpp");
    EXPECT_THAT(h, testing::StartsWith("// r.h -- MACHINE MADE FILE, DO NOT EDIT! -- "));
    EXPECT_THAT(c, testing::StartsWith("// r.cpp -- MACHINE MADE FILE, DO NOT EDIT! -- "));
    EXPECT_EQ(h.substr(h.find(" -- ", 10), 24), c.substr(c.find(" -- ", 10), 24));
}

// Built, printed and validated: the generated classes compiled with the project's compiler against
// the library's headers and linked with the delivered library.
class BuildTest : public ClassGenTest {
protected:
    std::string build(const std::string &base) {
        std::string flags = CLASSGEN_SANITIZE ? "-fsanitize=address,undefined -g" : "-g";
        std::string program = (dir / (base + "_prog")).string();
        std::string cmd = cgtest::compiler(flags + " -I" + dir.path().string()) + " " + kData + "/" + base +
                          "_main.cpp " + (dir / (base + ".cpp")).string() + " " + CLASSGEN_QUILLXML +
                          " -Wl,-rpath," + fs::path(CLASSGEN_QUILLXML).parent_path().string() + " -o " +
                          program;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        testsupport::ProgramResult run = testsupport::runProgram(program, {});
        EXPECT_EQ(run.exitCode, 0);
        return run.output;
    }
};

TEST_F(BuildTest, DtdClassesBuildAValidDocument) {
    {
        cgtest::Dtd d(kData + "/memo.dtd", "memo");
        ASSERT_EQ(XMLClassGenerator().generate(d.doctype(), dir.path().c_str()), 0u);
    }
    std::string printed = build("memo");
    EXPECT_EQ(printed, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<memo version=\"1.0\" xml:lang=\"en\">\n"
                       "  <title>Minutes</title>\n"
                       "  <para>\n    Attending: \n    <em>all</em>\n  </para>\n"
                       "  <a-b>\n"
                       "    <a_b/>\n"
                       "  </a-b>\n"
                       "  <class>\n"
                       "    <em>one</em>\n"
                       "    <title>inside</title>\n"
                       "    <em>two</em>\n"
                       "  </class>\n"
                       "  <note kind=\"warn\"/>\n"
                       "</memo>\n");
    // The order the program built breaks the content model on purpose at the end (note after
    // class): the DTD validation must see it, and accept the document once note moves up.
    xmlmsgcb quiet = [](void *, const char *, int) { return 0; };
    auto validate = [&](const std::string &body) {
        std::string doc =
            "<?xml version=\"1.0\"?>\n<!DOCTYPE memo SYSTEM \"" + kData + "/memo.dtd\">\n" + body;
        spill(dir / "memo.xml", doc);
        XMLParser p;
        EXPECT_EQ(p.xmlinit(nullptr, quiet), 0u);
        uint32_t r = p.xmlparse(cgtest::T((dir / "memo.xml").string()), nullptr, LPX_PARSE_VALIDATE);
        int valid = r ? static_cast<int>(r) : p.validate(p.getDocumentElement());
        p.xmlterm();
        return valid;
    };
    std::string body = printed.substr(printed.find('\n') + 1);
    EXPECT_NE(validate(body), 0);
    std::string note = "  <note kind=\"warn\"/>\n";
    body.erase(body.find(note), note.size());
    body.insert(body.find("  <a-b>"), note);
    EXPECT_EQ(validate(body), 0);
}

TEST_F(BuildTest, SchemaClassesBuildTheDocument) {
    {
        lsxtest::SchemaContext sc;
        xsd *loaded = nullptr;
        ASSERT_EQ(LsxLoad(sc, cgtest::T(kData + "/po.xsd"), nullptr, &loaded), 0u);
        ASSERT_EQ(XMLClassGenerator().generate(loaded, "po", dir.path().c_str()), 0u);
    }
    std::string printed = build("po");
    // Numbers in the C form (the program runs in a German locale), the shortest that reads back.
    EXPECT_EQ(printed, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<order id=\"18446744073709551615\" xmlns=\"urn:example:po\">\n"
                       "  <customer>Ann</customer>\n"
                       "  <item gift=\"1\">\n"
                       "    <sku>A-1</sku>\n"
                       "    <qty>3</qty>\n"
                       "    <price>0.1</price>\n"
                       "  </item>\n"
                       "  <total currency=\"EUR\">1.5</total>\n"
                       "</order>\n");
    XMLParser p;
    ASSERT_EQ(p.xmlinit(), 0u);
    spill(dir / "po.xml", printed);
    EXPECT_EQ(p.xmlparse(cgtest::T((dir / "po.xml").string()), nullptr, 0), 0u);
    Element *root = p.getDocumentElement();
    EXPECT_NE(root, nullptr);
    if (root) {
        EXPECT_STREQ(reinterpret_cast<const char *>(root->getNamespace()), "urn:example:po");
    }
    {
        // The document the classes built is valid against the schema they were made from; the same
        // document with a quantity that is not a number is not.
        lsxtest::SchemaContext sc;
        ASSERT_EQ(LsxLoad(sc, cgtest::T(kData + "/po.xsd"), nullptr, nullptr), 0u);
        EXPECT_EQ(LsxValidateDoc(sc, p.context(), nullptr), 0u) << printed;
        XMLParser bad;
        ASSERT_EQ(bad.xmlinit(), 0u);
        std::string changed = printed;
        changed.replace(changed.find("<qty>3</qty>"), 12, "<qty>three</qty>");
        spill(dir / "po-bad.xml", changed);
        const std::string badPath = (dir / "po-bad.xml").string();
        ASSERT_EQ(bad.xmlparse(cgtest::T(badPath), nullptr, 0), 0u);
        EXPECT_NE(LsxValidateDoc(sc, bad.context(), nullptr), 0u);
        bad.xmlterm();
    }
    p.xmlterm();
}

// Constructor signatures from DTD content models: repeats numbered, choices multiplied out,
// repetitions and options taken as one occurrence, and twenty two-way choices capped.
TEST_F(ClassGenTest, DtdSignatures) {
    std::string dtd = "<!ELEMENT r (s1, s2, s3, big)>\n"
                      "<!ELEMENT s1 (a, b, a)>\n<!ELEMENT s2 ((a | b), c)>\n<!ELEMENT s3 (a?, b*)>\n"
                      "<!ELEMENT a EMPTY>\n<!ELEMENT b EMPTY>\n<!ELEMENT c EMPTY>\n";
    std::string big = "<!ELEMENT big (";
    for (int i = 1; i <= 20; ++i) {
        big += std::string(i > 1 ? ", " : "") + "(x" + std::to_string(i) + " | y" + std::to_string(i) + ")";
        dtd += "<!ELEMENT x" + std::to_string(i) + " EMPTY>\n<!ELEMENT y" + std::to_string(i) + " EMPTY>\n";
    }
    dtd += big + ")>\n";
    ASSERT_EQ(cgtest::generateDtd(dir, dtd, "r"), 0u);
    std::string h = slurp(dir / "r.h"), c = slurp(dir / "r.cpp");
    EXPECT_THAT(h, HasSubstr("        s1(Document *doc, a *the_a, b *the_b, a *the_a_2);\n"));
    EXPECT_THAT(c,
                HasSubstr("    appendChild(the_a);\n    appendChild(the_b);\n    appendChild(the_a_2);\n"));
    EXPECT_THAT(h, HasSubstr("        s2(Document *doc, a *the_a, c *the_c);\n"
                             "        s2(Document *doc, b *the_b, c *the_c);\n"
                             "        // Assemblers\n"));
    EXPECT_THAT(h, HasSubstr("        s3(Document *doc);\n        s3(Document *doc, a *the_a, b *the_b);\n"
                             "        // Assemblers\n"));
    // 2^20 orders: the document constructor and the forty assemblers only.
    EXPECT_THAT(h, HasSubstr("        big(Document *doc);\n"
                             "        // More child orders than constructors: build with the assemblers\n"
                             "        // Assemblers\n        void addNode(x1 *the_x1);\n"));
    EXPECT_THAT(h, HasSubstr("        void addNode(y20 *the_y20);\n};"));
    EXPECT_THAT(h, Not(HasSubstr("big(Document *doc, ")));
    cgtest::expectCompiles(dir / "r.cpp");
}

// Element and attribute names that are no C++ identifiers, keywords, reserved forms and clashes.
TEST_F(ClassGenTest, NamesAreRemappedIntoIdentifiers) {
    std::string dtd = "<!ELEMENT r (a-b, a_b, a.b, p:q, class, _X, a__b, Element, caf\xc3\xa9, int, doc, "
                      "LPXERR_LATER, LpxLater, LSX_)>\n"
                      "<!ATTLIST r xml:lang CDATA #IMPLIED for CDATA #IMPLIED>\n";
    for (const char *n : {"a-b", "a_b", "a.b", "p:q", "class", "_X", "a__b", "Element", "caf\xc3\xa9", "int",
                          "doc", "LPXERR_LATER", "LpxLater", "LSX_"})
        dtd += std::string("<!ELEMENT ") + n + " (#PCDATA)>\n<!ATTLIST " + n + " id CDATA #IMPLIED>\n";
    ASSERT_EQ(cgtest::generateDtd(dir, dtd, "r"), 0u);
    std::string h = slurp(dir / "r.h");
    EXPECT_THAT(
        h,
        HasSubstr("// and have been remapped according to the following table:\n//\n"
                  "//     a-b a_b\n//     a_b a_b_0\n//     a.b a_b_1\n//     p:q p_q\n//     class class_\n"
                  "//     _X x_X\n//     a__b a_x_b\n//     Element Element_\n"
                  "//     caf\xc3\xa9 cafC3A9\n//     int int_\n//     doc doc_\n"));
    // Names with the prefixes of the library's macros and functions are kept clear of them, declared
    // today or not; a name that ends in an underscore does not end in two.
    EXPECT_THAT(
        h,
        HasSubstr("//     LPXERR_LATER LPXERR_LATER_\n//     LpxLater LpxLater_\n//     LSX_ LSX_x_\n//\n"));
    EXPECT_THAT(h, HasSubstr("//     xml:lang xml_lang\n//     for for_\n"));
    EXPECT_THAT(h, HasSubstr("Attr* setxml_lang(DOMString attrval);"));
    EXPECT_THAT(slurp(dir / "r.cpp"),
                HasSubstr("initialize(doc, (DOMString) 0, (DOMString) \"caf\\303\\251\");"));
    cgtest::expectCompiles(dir / "r.cpp");
}

// Every name the compiler meets in what the generated files include, as this platform's compiler
// and C library give it: each identifier of the preprocessed <quillxml.hpp> (the library's
// functions, types and constants, the C library's, the members a class inherits) and each macro
// defined there (<stdint.h> limits, errno codes, the library's own), with nullptr_t and main.
std::vector<std::string> includedNames(const testsupport::TempDir &dir) {
    spill(dir / "names.cpp", "#include <quillxml.hpp>\n");
    std::string source = (dir / "names.cpp").string();
    std::string text = (dir / "names.i").string(), macros = (dir / "names.macros").string();
    for (const std::string &cmd : {cgtest::compiler("-E -P") + " " + source + " -o " + text,
                                   cgtest::compiler("-E -dM") + " " + source + " -o " + macros})
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::set<std::string> names{"nullptr_t", "main"};
    std::string preprocessed = slurp(text);
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t i = 0; i < preprocessed.size();) {
        size_t from = i;
        while (i < preprocessed.size() && word(preprocessed[i]))
            ++i;
        // A word that starts with a digit is a number, not a name.
        if (i > from && !std::isdigit(static_cast<unsigned char>(preprocessed[from])))
            names.insert(preprocessed.substr(from, i - from));
        i = i > from ? i : i + 1;
    }
    std::string defined = slurp(macros);
    std::regex define(R"(#define ([A-Za-z_][A-Za-z0-9_]*))");
    for (std::sregex_iterator i(defined.begin(), defined.end(), define), end; i != end; ++i)
        names.insert((*i)[1]);
    return {names.begin(), names.end()};
}

// Classes named after every name the generated files' surroundings hold compile (-pedantic too):
// as globals of a DTD (with attributes of the same names) and as global, nested and attribute
// names of a schema. A name the headers gain is caught here.
TEST_F(ClassGenTest, IncludedNamesAreRemappedLikeKeywords) {
    std::vector<std::string> names = includedNames(dir);
    // The headers were read: the limits of <stdint.h>, errno codes, the library's own macros and
    // functions, the C library's types and the node record's members are among the names.
    for (const char *n : {"INT8_MAX", "EDOM", "LPX_PARSE_VALIDATE", "LpxParse", "pid_t", "name", "printf"})
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), n)) << n;
    std::string model, decls;
    for (size_t i = 0; i < names.size(); ++i) {
        model += (i ? ", " : "") + names[i];
        decls += "<!ELEMENT " + names[i] + " (#PCDATA)>\n<!ATTLIST " + names[i] + " " + names[i] +
                 " CDATA #IMPLIED>\n";
    }
    ASSERT_EQ(cgtest::generateDtd(dir, "<!ELEMENT r (" + model + ")>\n" + decls, "r"), 0u);
    std::string xsd = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>";
    for (const std::string &n : names)
        xsd += "<xs:element name='" + n + "'><xs:complexType><xs:sequence><xs:element name='" + n +
               "' type='xs:int'/></xs:sequence><xs:attribute name='" + n +
               "'/></xs:complexType></xs:element>";
    ASSERT_EQ(cgtest::generateSchema(dir, xsd + "</xs:schema>", "lib"), 0u);
    EXPECT_THAT(slurp(dir / "lib.h"), HasSubstr("\nclass INT8_MAX_;\n"));
    EXPECT_THAT(slurp(dir / "r.h"), HasSubstr("\nclass nullptr_t_;\n"));
    // Both at once: each file holds thousands of classes.
    std::string compile = cgtest::compiler("-fsyntax-only -I" + dir.path().string()) + " ";
    std::string cmd = compile + (dir / "r.cpp").string() + " & dtd=$!; " + compile +
                      (dir / "lib.cpp").string() + "; schema=$?; wait $dtd && exit $schema";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A target namespace holding "??/", which a compiler that reads trigraphs takes for a backslash, and
// files named like a header the generated code includes, which would stand in for it.
TEST_F(ClassGenTest, TrigraphsAreEscapedAndHeaderNamesAvoided) {
    ASSERT_EQ(cgtest::generateSchema(dir,
                                     "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' "
                                     "targetNamespace='urn:a?\?/b?\?\?=c'><xs:element name='e'/></xs:schema>",
                                     "t"),
              0u);
    EXPECT_THAT(slurp(dir / "t.cpp"), HasSubstr("(DOMString) \"urn:a?\\?/b?\\?\\?=c\";"));
    std::string cmd =
        cgtest::compiler("-std=c++14 -trigraphs -Wno-trigraphs -Wno-c++20-extensions -fsyntax-only -I" +
                         dir.path().string()) +
        " " + (dir / "t.cpp").string();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // A document type named stdio gives stdio_.h, and quillgen names the files of stdio.xsd so too.
    ASSERT_EQ(cgtest::generateDtd(dir, "<!ELEMENT stdio (#PCDATA)>\n", "stdio"), 0u);
    EXPECT_TRUE(fs::exists(dir / "stdio_.h"));
    EXPECT_FALSE(fs::exists(dir / "stdio.h"));
    EXPECT_EQ(quillgen::IdentifierMap::fileBase("stdio"), "stdio_");
    EXPECT_EQ(quillgen::IdentifierMap::fileBase("po"), "po");
}

// Groups that refer to one another 20,000 deep are walked on the deep stack, for the children and
// for the signatures alike.
TEST_F(ClassGenTest, DeepGroupChainsAreGenerated) {
    const int n = 20000;
    std::string xsd = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>";
    for (int i = 0; i < n; ++i)
        xsd += "<xs:group name='g" + std::to_string(i) + "'><xs:sequence><xs:group ref='g" +
               std::to_string(i + 1) + "'/></xs:sequence></xs:group>";
    xsd += "<xs:group name='g" + std::to_string(n) +
           "'><xs:sequence><xs:element name='leaf' type='xs:int'/></xs:sequence></xs:group>"
           "<xs:element name='root'><xs:complexType><xs:group "
           "ref='g0'/></xs:complexType></xs:element></xs:schema>";
    ASSERT_EQ(cgtest::generateSchema(dir, xsd, "chain"), 0u);
    EXPECT_THAT(slurp(dir / "chain.h"), HasSubstr("root(Document *doc, leaf *the_leaf);"));
    cgtest::expectCompiles(dir / "chain.cpp");
}

// A target namespace with a quote and a backslash, local and global names, typed setters, nested
// anonymous types deeper than any fixed limit, content kinds that give no data members, and a
// class that bears the namespace's name.
TEST_F(ClassGenTest, SchemaEdgeCases) {
    std::string open, close;
    for (int i = 0; i < 12; ++i) {
        open += "<xs:element name=\"n" + std::to_string(i) + "\"><xs:complexType><xs:sequence>";
        close = "</xs:sequence><xs:attribute name=\"at" + std::to_string(i) +
                "\" type=\"xs:short\"/></xs:complexType></xs:element>" + close;
    }
    std::string xsd =
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace='urn:a\"b\\c' "
        "xmlns='urn:a\"b\\c'>"
        "<xs:element name=\"deep\"><xs:complexType><xs:sequence>" +
        open + "<xs:element name=\"leaf\" type=\"xs:long\"/>" + close +
        "</xs:sequence></xs:complexType></xs:element>"
        "<xs:element name=\"e\"><xs:complexType/></xs:element>"
        "<xs:element name=\"all\"><xs:complexType><xs:all><xs:element name=\"x\" type=\"xs:int\"/>"
        "</xs:all></xs:complexType></xs:element>"
        "<xs:element name=\"e_name\" type=\"xs:string\"/>"
        // A class with the namespace's own name, referring to another class.
        "<xs:element name=\"t\"><xs:complexType><xs:sequence><xs:element ref=\"e\"/>"
        "</xs:sequence></xs:complexType></xs:element>"
        "</xs:schema>";
    ASSERT_EQ(cgtest::generateSchema(dir, xsd, "t"), 0u);
    std::string h = slurp(dir / "t.h"), c = slurp(dir / "t.cpp");
    EXPECT_THAT(c, HasSubstr("static DOMString t_URI = (DOMString) \"urn:a\\\"b\\\\c\";\n"));
    // Local elements of this schema are unqualified: they are made without a namespace.
    EXPECT_THAT(
        c,
        HasSubstr("deep::n0::n1::n2::n3::n4::n5::n6::n7::n8::n9::n10::n11::leaf::leaf(Document *doc, sb8 l)\n"
                  "{\n    initialize(doc, (DOMString) 0, "
                  "deep_n0_n1_n2_n3_n4_n5_n6_n7_n8_n9_n10_n11_leaf_name);\n"));
    EXPECT_THAT(c, HasSubstr("Attr* deep::n0::n1::n2::n3::n4::n5::n6::n7::n8::n9::n10::n11::set_at11(sb2 s)\n"
                             "{\n    char _value[64];\n\n    sprintf(_value, \"%d\", (int) s);\n"
                             "    return setAttribute((DOMString) \"at11\", "
                             "getOwnerDocument()->saveString((DOMString) _value));\n"));
    EXPECT_THAT(h, HasSubstr(std::string(8 * 13, ' ') + "class leaf : public Element\n"));
    // Empty content: the document constructor only. An all group: assemblers, no signatures.
    EXPECT_THAT(h, HasSubstr("class e : public Element\n{\n    public:\n        // Constructors\n"
                             "        e(Document *doc);\n};\n"));
    EXPECT_THAT(
        h,
        HasSubstr("        all(Document *doc);\n        // Assemblers\n        void addNode(x *the_x);\n"));
    // The name variable of e would be the class e_name: it is numbered instead.
    EXPECT_THAT(c, HasSubstr("static DOMString e_name_0 = (DOMString) \"e\";"));
    EXPECT_THAT(h, HasSubstr("        t(Document *doc, ::t::e *the_e);\n"));
    cgtest::expectCompiles(dir / "t.cpp");
}

// A generation ended by a signal leaves nothing in the folder: neither while it works (its files
// have no name there yet) nor as its files come (the signal waits until both are in place), so the
// folder holds nothing or both complete files. A child process parses a large DTD and generates;
// the test watches the input and the output folder and sends the signal at the moment named.
TEST_F(ClassGenTest, KilledGenerationsLeaveNothingBehind) {
    enum Moment { InputRead, FirstEntry };
    struct Case {
        int signal;
        Moment moment;
    };
    const Case cases[] = {{SIGKILL, InputRead},
                          {SIGTERM, InputRead},
                          {SIGTERM, FirstEntry},
                          {SIGINT, FirstEntry},
                          {SIGHUP, FirstEntry}};
    std::string dtd = "<!ELEMENT r (e0";
    for (int i = 1; i < 3000; ++i)
        dtd += ", e" + std::to_string(i);
    dtd += ")>\n";
    for (int i = 0; i < 3000; ++i)
        dtd += "<!ELEMENT e" + std::to_string(i) + " (#PCDATA | e" + std::to_string((i + 1) % 3000) +
               ")*>\n<!ATTLIST e" + std::to_string(i) + " id CDATA #IMPLIED>\n";
    fs::create_directory(dir / "in");
    spill(dir / "in" / "r.dtd", dtd);
    fs::create_directory(dir / "whole");
    {
        cgtest::Dtd d((dir / "in" / "r.dtd").string(), "r");
        ASSERT_EQ(XMLClassGenerator().generate(d.doctype(), (dir / "whole").c_str()), 0u);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) +
                     (c.moment == InputRead ? ", input read" : ", first entry"));
        fs::path out = dir / "out";
        fs::remove_all(out);
        fs::create_directory(out);
        int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        if (c.moment == InputRead)
            ASSERT_GE(inotify_add_watch(watch, (dir / "in").c_str(), IN_CLOSE_NOWRITE), 0);
        else
            ASSERT_GE(inotify_add_watch(watch, out.c_str(), IN_CREATE | IN_MOVED_TO), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            cgtest::Dtd d((dir / "in" / "r.dtd").string(), "r");
            _exit(XMLClassGenerator().generate(d.doctype(), out.c_str()) ? 1 : 0);
        }
        pollfd ready{watch, POLLIN, 0};
        EXPECT_EQ(poll(&ready, 1, 120000), 1) << "no event from the child";
        kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(watch);
        std::vector<std::string> left;
        for (const auto &e : fs::directory_iterator(out))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        if (left.empty())
            continue;
        ASSERT_EQ(left, (std::vector<std::string>{"r.cpp", "r.h"}));
        EXPECT_EQ(masked(out / "r.h"), masked(dir / "whole" / "r.h"));
        EXPECT_EQ(masked(out / "r.cpp"), masked(dir / "whole" / "r.cpp"));
    }
}

TEST_F(ClassGenTest, MissingOutputFolderIsAnErrorAndWritesNothing) {
    cgtest::Dtd d(kData + "/memo.dtd", "memo");
    std::string missing = (dir / "missing").string();
    testing::internal::CaptureStdout();
    EXPECT_EQ(XMLClassGenerator().generate(d.doctype(), missing.c_str()), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to open output file " + missing + "/memo.h\n");
    EXPECT_TRUE(files().empty());
    EXPECT_FALSE(fs::exists(missing));
}

// Refusals: nothing to read, a wide context, a name that is no identifier; nothing is written.
TEST_F(ClassGenTest, RefusedInputsLeaveNothing) {
    XMLClassGenerator gen;
    EXPECT_EQ(gen.generate(static_cast<DocumentType *>(nullptr), dir.path().c_str()), 1u);
    EXPECT_EQ(gen.generate(static_cast<xsd *>(nullptr), "n", dir.path().c_str()), 1u);
    {
        XMLParser wide;
        ASSERT_EQ(wide.xmlinitenc("UTF-8", "UTF-16"), 0u);
        std::string doc = "<!DOCTYPE w [<!ELEMENT w EMPTY>]><w/>";
        EXPECT_EQ(wide.xmlparseBuffer(reinterpret_cast<const uint8_t *>(doc.data()), doc.size(), nullptr, 0),
                  0u);
        EXPECT_NE(wide.getDocType(), nullptr);
        EXPECT_EQ(gen.generate(wide.getDocType(), dir.path().c_str()), 1u);
        wide.xmlterm();
    }
    spill(dir / "w.xsd",
          "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"w\"/></xs:schema>");
    {
        lsxtest::SchemaContext wide("UTF16");
        xsd *loaded = nullptr;
        ASSERT_EQ(LsxLoad(wide, wide.text((dir / "w.xsd").string()), nullptr, &loaded), 0u);
        EXPECT_EQ(gen.generate(loaded, "w", dir.path().c_str()), 1u);
    }
    {
        lsxtest::SchemaContext sc;
        xsd *loaded = nullptr;
        ASSERT_EQ(LsxLoad(sc, cgtest::T((dir / "w.xsd").string()), nullptr, &loaded), 0u);
        EXPECT_EQ(gen.generate(loaded, nullptr, dir.path().c_str()), 1u);
        testing::internal::CaptureStdout();
        EXPECT_EQ(gen.generate(loaded, "../w", dir.path().c_str()), 1u);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid namespace name ../w\n");
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"w.xsd"}));
}

// Generations in several threads, each with its own parser context, give the same classes.
TEST_F(ClassGenTest, ConcurrentGenerationsAgree) {
    std::vector<std::unique_ptr<testsupport::TempDir>> dirs(4);
    std::vector<std::thread> threads;
    std::vector<uint32_t> results(dirs.size(), 9);
    for (size_t i = 0; i < dirs.size(); ++i) {
        dirs[i] = std::make_unique<testsupport::TempDir>();
        threads.emplace_back([&, i] {
            cgtest::Dtd d(kData + "/memo.dtd", "memo");
            results[i] = XMLClassGenerator().generate(d.doctype(), dirs[i]->path().c_str());
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (size_t i = 0; i < dirs.size(); ++i) {
        EXPECT_EQ(results[i], 0u);
        EXPECT_EQ(masked(*dirs[i] / "memo.cpp"), slurp(kData + "/memo.cpp.golden"));
    }
}

} // namespace
