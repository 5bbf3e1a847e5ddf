// Test helpers of the class generator: DTDs and schemas read from text, generation into a
// temporary folder, generated files with their time stamps masked, and the project's compiler run
// on what was generated.
#pragma once

#include "xml/testing/lsxtestctx.h"

#include "quillgen/xmlcg.h"
#include "quillxml/lpxcpp.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace cgtest {

inline std::string slurp(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spill(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The text of a generated file with the banner's time stamp replaced by TIMESTAMP.
inline std::string masked(const std::filesystem::path &path) {
    static const std::regex stamp(R"(-- \d\d-[A-Z][a-z]{2}-\d{4} \d\d:\d\d:\d\d\n)");
    return std::regex_replace(slurp(path), stamp, "-- TIMESTAMP\n", std::regex_constants::format_first_only);
}

using lpxtest::T;

// A parser context holding the DTD of a file, for documents whose root is root. The context
// keeps pointers to both texts, so they live as long as it.
class Dtd {
public:
    Dtd(std::string path, std::string root, const char *encoding = nullptr)
        : path_(std::move(path)), root_(std::move(root)) {
        EXPECT_EQ(parser.xmlinit(encoding), 0u);
        EXPECT_EQ(parser.xmlparseDTD(T(path_), T(root_), nullptr, 0), 0u);
    }
    ~Dtd() { parser.xmlterm(); }
    Dtd(const Dtd &) = delete;
    Dtd &operator=(const Dtd &) = delete;
    DocumentType *doctype() { return parser.getDocType(); }

private:
    std::string path_, root_;

public:
    XMLParser parser;
};

// Writes a DTD text into dir and generates its classes there: the generator's result.
inline uint32_t generateDtd(const testsupport::TempDir &dir, const std::string &dtd,
                            const std::string &root) {
    spill(dir / (root + ".dtd"), dtd);
    Dtd d((dir / (root + ".dtd")).string(), root);
    EXPECT_NE(d.doctype(), nullptr);
    return XMLClassGenerator().generate(d.doctype(), dir.path().c_str());
}

// Writes a schema text into dir, loads it and generates its classes as namespace name.
inline uint32_t generateSchema(const testsupport::TempDir &dir, const std::string &schema,
                               const std::string &name) {
    spill(dir / (name + ".xsd"), schema);
    lsxtest::SchemaContext sc;
    xsd *loaded = nullptr;
    EXPECT_EQ(LsxLoad(sc, T((dir / (name + ".xsd")).string()), nullptr, &loaded), 0u);
    EXPECT_NE(loaded, nullptr);
    return XMLClassGenerator().generate(loaded, name.c_str(), dir.path().c_str());
}

// The command that runs the project's compiler over sources against the library's C++ headers.
inline std::string compiler(const std::string &flags) {
    std::string cmd = CLASSGEN_CXX " -std=c++20 -Wall -Wextra -pedantic -Werror " + flags;
    for (const char *dir : {CLASSGEN_PARSER_INCLUDE, CLASSGEN_PLATFORM_INCLUDE "/quillcore",
                            CLASSGEN_PLATFORM_INCLUDE "/quillnls", CLASSGEN_PLATFORM_INCLUDE "/quillunls"})
        cmd += std::string(" -I") + dir;
    return cmd;
}

// Checks that a generated source file compiles; the compiler's messages go to the test's output.
inline void expectCompiles(const std::filesystem::path &source) {
    std::string cmd = compiler("-fsyntax-only -I" + source.parent_path().string()) + " " + source.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

} // namespace cgtest
