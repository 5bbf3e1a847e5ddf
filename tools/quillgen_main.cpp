// quillgen: the class generator's command line. "--dtd FILE ROOT" reads the DTD in FILE for
// documents whose root is ROOT, "--schema FILE" loads a schema; either writes the classes of its
// elements into the folder given with --out, which it makes (with the folders above it) when it is
// missing. Messages go to standard error; exit 0, 1 on failure, 2 for bad usage. What the DTD or the
// schema leads it to read (parameter entities, includes and imports) is held to the XML tools' rules:
// regular local files, the network with --allow-network, no external entity with --no-external.
#include "NamedSchema.h"
#include "XmlInputRules.h"
#include "cgident.h"
#include "quillgen/xmlcg.h"
#include "quillxml/lpxcpp.h"
#include "quillxsd/lsx.h"
#include "xml/schema/base/lsxctx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

int usage() {
    std::fprintf(stderr, "usage: quillgen --dtd FILE ROOT --out DIR [--allow-network] [--no-external]\n"
                         "       quillgen --schema FILE --out DIR [--allow-network] [--no-external]\n");
    return 2;
}

const lpxtext *T(const std::string &s) {
    return reinterpret_cast<const lpxtext *>(s.c_str());
}

// The output folder, made when it is missing with the folders above it; those it made are taken
// away again when the generation fails, so that a failure leaves nothing behind.
class OutputFolder {
public:
    explicit OutputFolder(const std::string &path) : path_(path) {}
    ~OutputFolder() {
        if (!kept_)
            for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
                std::error_code ignored;
                fs::remove(*it, ignored); // only an empty folder goes
            }
    }
    bool make() {
        std::error_code ec;
        fs::path start = fs::absolute(path_, ec).lexically_normal();
        if (!start.has_filename())
            start = start.parent_path(); // "gen/" names gen
        for (fs::path p = start; !ec && !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
            made_.push_back(p);
            if (p == p.parent_path())
                break;
        }
        std::reverse(made_.begin(), made_.end());
        if (!ec)
            fs::create_directories(path_, ec);
        if (!ec && !fs::is_directory(path_, ec))
            ec = std::make_error_code(std::errc::not_a_directory);
        if (ec) {
            std::fprintf(stderr, "quillgen: cannot make the output folder %s: %s\n", path_.c_str(),
                         ec.message().c_str());
            return false;
        }
        return true;
    }
    void keep() { kept_ = true; }

private:
    std::string path_;
    std::vector<fs::path> made_; // outermost first
    bool kept_ = false;
};

// Generates into the output folder, made first: 0, or 1 on failure.
template <typename Generate> int generateInto(const std::string &out, Generate generate) {
    OutputFolder folder(out);
    if (!folder.make() || generate(out.c_str()))
        return 1;
    folder.keep();
    return 0;
}

int fromDtd(const std::string &file, const std::string &root, const std::string &out) {
    XMLParser parser;
    if (parser.xmlinit())
        return 1;
    xmltools::applyInputRules(parser.context(), true);
    int status = 1;
    if (parser.xmlparseDTD(T(file), T(root), nullptr, xmltools::inputFlags()) == 0) {
        DocumentType *doctype = parser.getDocType();
        if (!doctype)
            std::fprintf(stderr, "quillgen: %s gives no document type\n", file.c_str());
        else
            status = generateInto(
                out, [&](const char *dir) { return XMLClassGenerator().generate(doctype, dir); });
    }
    parser.xmlterm();
    return status;
}

// Whether the load left nothing out: an include or import whose document cannot be read (a warning
// of the load) leaves classes that would miss what it holds, so none are written.
bool loadedWhole(const lsxctx *sctx, const std::string &file) {
    for (uint32_t k = 0, code; (code = LsxWarning(sctx, k, nullptr)) != 0; ++k)
        if (code == LSXERR_UNREADABLE) {
            std::fprintf(stderr, "quillgen: %s is not loaded whole, and no classes are written\n",
                         file.c_str());
            return false;
        }
    return true;
}

int fromSchema(const std::string &file, const std::string &out) {
    XMLParser parser;
    if (parser.xmlinit())
        return 1;
    xmltools::applyInputRules(parser.context(), false);
    XMLSchema schema;
    if (schema.initialize(&parser)) {
        parser.xmlterm();
        return 1;
    }
    // The schema is read as named; its includes and imports are read from the network as the input
    // rules allow.
    int status = 1;
    xsd *loaded = nullptr;
    if (xmltools::loadNamedSchema(schema.context(), file.c_str(), &loaded) == 0 && loaded) {
        // The namespace and the files are named after the schema file.
        std::string stem = fs::path(file).stem().string();
        std::string name = quillgen::IdentifierMap::fileBase(
            quillgen::IdentifierMap::convert(parser.context(), stem, quillgen::IdentifierMap::Scope::Global));
        status = !loadedWhole(schema.context(), file) ? 1 : generateInto(out, [&](const char *dir) {
            return XMLClassGenerator().generate(loaded, name.c_str(), dir);
        });
    }
    schema.terminate();
    return status;
}

} // namespace

int main(int argc, char **argv) {
    std::string dtd, root, schema, out;
    xmltools::InputRules rules;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dtd") == 0 && i + 2 < argc) {
            dtd = argv[++i];
            root = argv[++i];
        } else if (std::strcmp(argv[i], "--schema") == 0 && i + 1 < argc) {
            schema = argv[++i];
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--allow-network") == 0) {
            rules.network = true;
        } else if (std::strcmp(argv[i], "--no-external") == 0) {
            rules.noExternal = true;
        } else {
            return usage();
        }
    }
    if (out.empty() || dtd.empty() == schema.empty())
        return usage();
    xmltools::setInputRules(rules);
    return dtd.empty() ? fromSchema(schema, out) : fromDtd(dtd, root, out);
}
