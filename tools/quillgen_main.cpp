// quillgen: the class generator's command line. "--dtd FILE ROOT" reads the DTD in FILE for
// documents whose root is ROOT, "--schema FILE" loads a schema; either writes the classes of its
// elements into the folder given with --out. Messages go to standard error; exit 0, 1 on failure,
// 2 for bad usage.
#include "cgident.h"
#include "quillgen/xmlcg.h"
#include "quillxml/lpxcpp.h"
#include "quillxsd/lsx.h"
#include "xml/schema/base/lsxctx.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: quillgen --dtd FILE ROOT --out DIR\n"
                         "       quillgen --schema FILE --out DIR\n");
    return 2;
}

const lpxtext *T(const std::string &s) {
    return reinterpret_cast<const lpxtext *>(s.c_str());
}

int fromDtd(const std::string &file, const std::string &root, const std::string &out) {
    XMLParser parser;
    if (parser.xmlinit())
        return 1;
    int status = 1;
    if (parser.xmlparseDTD(T(file), T(root), nullptr, 0) == 0) {
        DocumentType *doctype = parser.getDocType();
        if (!doctype)
            std::fprintf(stderr, "quillgen: %s gives no document type\n", file.c_str());
        else
            status = XMLClassGenerator().generate(doctype, out.c_str()) ? 1 : 0;
    }
    parser.xmlterm();
    return status;
}

int fromSchema(const std::string &file, const std::string &out) {
    XMLParser parser;
    if (parser.xmlinit())
        return 1;
    XMLSchema schema;
    if (schema.initialize(&parser)) {
        parser.xmlterm();
        return 1;
    }
    int status = 1;
    xsd *loaded = nullptr;
    if (schema.load(T(file), nullptr, &loaded) == 0 && loaded) {
        // The namespace and the files are named after the schema file.
        std::string stem = std::filesystem::path(file).stem().string();
        std::string name = quillgen::IdentifierMap::fileBase(
            quillgen::IdentifierMap::convert(parser.context(), stem, quillgen::IdentifierMap::Scope::Global));
        status = XMLClassGenerator().generate(loaded, name.c_str(), out.c_str()) ? 1 : 0;
    }
    schema.terminate();
    return status;
}

} // namespace

int main(int argc, char **argv) {
    std::string dtd, root, schema, out;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dtd") == 0 && i + 2 < argc) {
            dtd = argv[++i];
            root = argv[++i];
        } else if (std::strcmp(argv[i], "--schema") == 0 && i + 1 < argc) {
            schema = argv[++i];
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else {
            return usage();
        }
    }
    if (out.empty() || dtd.empty() == schema.empty())
        return usage();
    return dtd.empty() ? fromSchema(schema, out) : fromDtd(dtd, root, out);
}
