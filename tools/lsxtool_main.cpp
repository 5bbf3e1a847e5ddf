// lsxtool: the schema processor's developer tool. "--version" prints the processor's version;
// "pattern" compiles a pattern facet and tells for each value whether it matches; "value" checks
// values against a built-in datatype and prints their canonical forms; "load" loads schema
// documents, "dump" prints what a loaded schema holds per namespace, "validate" validates an
// instance document. Messages are written to standard error as the processor reports them;
// validate puts each error's file, line, element and value before its message.
#include "NamedSchema.h"
#include "XmlInputRules.h"
#include "quillxml/lpxprint.h"
#include "quillxsd/lsx.h"
#include "xml/schema/base/lsxctx.h"
#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/types/lsxbuilt.h"
#include "xml/schema/types/lsxpat.h"
#include "xml/schema/types/lsxvalue.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: lsxtool --version\n"
                 "       lsxtool pattern PATTERN VALUE...\n"
                 "       lsxtool value TYPE VALUE...\n"
                 "       lsxtool load [--allow-network] [--no-external] SCHEMA...\n"
                 "       lsxtool dump [--allow-network] [--no-external] SCHEMA\n"
                 "       lsxtool validate [--allow-network] [--no-external] INSTANCE [SCHEMA] [--print]\n");
    return 2;
}

// The options of load, dump and validate that say what may be read: --allow-network and
// --no-external (the input rules, which hold for the schema documents too), anywhere among the
// files. The other arguments, in order.
std::vector<const char *> readOptions(int argc, char **argv, bool &print) {
    xmltools::InputRules rules;
    std::vector<const char *> rest;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--allow-network") == 0)
            rules.network = true;
        else if (std::strcmp(argv[i], "--no-external") == 0)
            rules.noExternal = true;
        else if (std::strcmp(argv[i], "--print") == 0)
            print = true;
        else
            rest.push_back(argv[i]);
    }
    xmltools::setInputRules(rules);
    return rest;
}

// What the tool has printed of warnings: one that a load gives and the validation after it gives
// again is printed once; and whether an include or import was left out, unread.
struct Report {
    std::set<std::string> warnings;
    bool leftOut = false;
};

void reportMessage(lsxctx *, void *data, uint32_t code, const xmlnode *node, bool instance, bool warning,
                   const char *text);

// A code that tells of a bound of the processor met (nesting past a fixed bound or past what the
// stack allows), which is no verdict on the document.
bool boundMet(uint32_t code) {
    return code == LSXERR_BOUND || code == LSXERR_STACK_EXHAUSTED;
}

// Loads each schema in one context, in order: exit 0 when all loaded, 1 when one was refused or
// was loaded without a document that one of its includes or imports names and that cannot be read,
// 3 when none was but one met a bound of the processor, 2 for bad usage; the messages, each with
// its file and line, on standard error. dump prints, per namespace, the counts of the components
// loaded.
int loadSchemas(lsxctx *sctx, int argc, char **argv, bool dump) {
    bool print = false;
    std::vector<const char *> schemas = readOptions(argc, argv, print);
    if (schemas.empty() || print || (dump && schemas.size() != 1)) {
        LsxTerminate(sctx);
        return usage();
    }
    LsxAllowNetwork(sctx, xmltools::inputRules().network);
    Report report;
    sctx->reporter = reportMessage;
    sctx->reporterData = &report;
    bool refused = false, bound = false;
    for (const char *schema : schemas) {
        std::fflush(stdout);
        uint32_t code = xmltools::loadNamedSchema(sctx, schema, nullptr);
        (boundMet(code) ? bound : refused) |= code != 0;
    }
    const int status = refused || report.leftOut ? 1 : bound ? 3 : 0;
    if (dump && status == 0) {
        for (const xsd *s : sctx->schemas) {
            if (s->flags & 0x1)
                continue;
            std::printf("%s\ttypes %zu\telements %zu\tgroups %zu\tattributeGroups %zu\tattributes %zu\n",
                        s->target.empty() ? "(no namespace)" : s->target.c_str(), s->types.size(),
                        s->elements.size(), s->groups.size(), s->attributeGroups.size(),
                        s->attributes.size());
        }
    }
    LsxTerminate(sctx);
    return status;
}

// A text of a UTF-8 context, "" for none.
std::string utf8(const lpxtext *t) {
    return t ? reinterpret_cast<const char *>(t) : "";
}

// A value as a message shows it: white space runs as one space, cut after 60 characters.
std::string shown(const std::string &value) {
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        unsigned char c = value[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
            continue;
        }
        if ((c & 0xC0) != 0x80 && ++chars > 60) {
            out += "...";
            break;
        }
        out += static_cast<char>(c);
    }
    return out;
}

// The text of an element without element children; false for one with them.
bool textOf(const xmlnode *el, std::string &out) {
    for (const xmlnode *c = LpxGetFirstChild(el); c; c = LpxGetNextSibling(c)) {
        uint32_t k = LpxGetNodeType(c);
        if (k == LPX_ELEMENT_NODE)
            return false;
        if (k == LPX_TEXT_NODE || k == LPX_CDATA_NODE)
            out += utf8(LpxGetNodeValue(c));
    }
    return true;
}

// Whether a message of an instance's element is about the element itself (where it stands,
// whether it is declared, its type), so that the text it holds is no part of the fault.
bool aboutTheElement(uint32_t code) {
    switch (code) {
    case LSXERR_NOT_DECLARED_IN_NS:
    case LSXERR_NO_SCHEMA:
    case LSXERR_NOT_DECLARED:
    case LSXERR_ELEMENT_NOT_ALLOWED:
    case LSXERR_INCOMPLETE:
    case LSXERR_NIL_NOT_ALLOWED:
    case LSXERR_XSI_TYPE:
    case LSXERR_ABSTRACT_TYPE:
    case LSXERR_ABSTRACT_ELEMENT:
    case LSXERR_BOUND:
    case LSXERR_STACK_EXHAUSTED:
        return true;
    default:
        return false;
    }
}

// The tool's layout of a message: the file and line, the element (and attribute), for an instance
// the value (an element's text only when the message is about it), then the message as the
// processor words it. Warnings say so, and each is printed once.
void reportMessage(lsxctx *, void *data, uint32_t code, const xmlnode *node, bool instance, bool warning,
                   const char *text) {
    Report *report = static_cast<Report *>(data);
    if (report && code == LSXERR_UNREADABLE)
        report->leftOut = true;
    if (warning && report && !report->warnings.insert(text).second)
        return;
    std::string line;
    // An attribute's record keeps its element, which the DOM's parent does not give.
    const xmlnode *owner = node && LpxGetNodeType(node) == LPX_ATTRIBUTE_NODE ? node->parent : nullptr;
    const xmlnode *at = node && !node->loc && owner ? owner : node;
    if (at && at->loc)
        line = utf8(at->loc->name) + ":" + std::to_string(at->line) + ": ";
    // The element (and attribute) the message is about; in an instance, the value it holds.
    std::string value;
    bool hasValue = false;
    if (node && LpxGetNodeType(node) == LPX_ATTRIBUTE_NODE) {
        if (owner)
            line += "element " + utf8(LpxGetNodeName(owner)) + ", ";
        line += "attribute " + utf8(LpxGetAttrName(node)) + ": ";
        value = utf8(LpxGetAttrValue(node));
        hasValue = true;
    } else if (node && LpxGetNodeType(node) == LPX_ELEMENT_NODE) {
        line += "element " + utf8(LpxGetNodeName(node)) + ": ";
        hasValue = textOf(node, value) && !value.empty() && !aboutTheElement(code);
    }
    if (instance && hasValue)
        line += "value \"" + shown(value) + "\": ";
    if (warning)
        line += "warning: ";
    line += text;
    // The network policy's refusal: the option that widens it.
    if (code == LSXERR_NETWORK_REFUSED) {
        bool ended = !line.empty() && line.back() == '\n';
        line.insert(line.size() - ended, " (lsxtool reads them with --allow-network)");
    }
    std::fputs(line.c_str(), stderr);
}

// Standard error held back in a temporary file, for a run that may be repeated: what the run
// wrote goes out when the holding ends with pass set, and is dropped otherwise.
class HeldErrors {
public:
    HeldErrors() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = file_ ? dup(STDERR_FILENO) : -1;
        if (saved_ >= 0 && dup2(fileno(file_), STDERR_FILENO) < 0) {
            close(saved_);
            saved_ = -1;
        }
        if (saved_ < 0 && file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
    }
    HeldErrors(const HeldErrors &) = delete;
    HeldErrors &operator=(const HeldErrors &) = delete;
    ~HeldErrors() { end(true); }
    bool holding() const { return saved_ >= 0; }
    void end(bool pass) {
        if (!holding())
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        if (pass) {
            std::rewind(file_);
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;)
                std::fwrite(buf, 1, n, stderr);
            std::fflush(stderr);
        }
        std::fclose(file_);
        file_ = nullptr;
    }

private:
    FILE *file_ = nullptr;
    int saved_ = -1;
};

// A schema context in a parser context of its own, or null (the reason on standard error).
lsxctx *newSchemaContext() {
    uint32_t err = 0;
    xmlctx *x = LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
    if (!x) {
        std::fprintf(stderr, "lsxtool: the parser context could not be made (error %u)\n", err);
        return nullptr;
    }
    // Every schema document is read in a clone of this context: under the input rules.
    xmltools::applyInputRules(x, false);
    lsxctx *sctx = LsxInitialize(x, &err);
    if (!sctx) {
        LpxTerminate(x);
        std::fprintf(stderr, "lsxtool: the schema context could not be made (error %u)\n", err);
    }
    return sctx;
}

// One validation of the instance: the schema given loaded, the instance parsed with the given
// flags and validated, every error up to the processor's ten reported, the document printed when
// asked. 0 when valid, 1 when not or when the instance does not parse, 3 when no schema could be
// used or the validation met a bound of the processor before any error. Ends the schema context.
int validateOnce(lsxctx *sctx, const std::vector<const char *> &files, uint32_t flags, bool print) {
    // The instance's external DTD subset is read as lpxtool xsl reads it, for its entities,
    // defaults and IDs; where it cannot be, a reference only it could declare is an error.
    flags |= LPX_PARSE_READ_SUBSET;
    LsxAllowNetwork(sctx, xmltools::inputRules().network);
    Report report;
    sctx->reporter = reportMessage;
    sctx->reporterData = &report;
    LsxReportAll(sctx, 1);
    if (files.size() > 1 && xmltools::loadNamedSchema(sctx, files[1], nullptr)) {
        LsxTerminate(sctx);
        return 3;
    }
    uint32_t err = 0;
    xmlctx *doc = LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
    int status = 1;
    xmltools::applyInputRules(doc, true);
    // The instance is read as named, a path or a URL, as lpxtool reads what it is given.
    if (doc && LpxURIParse(doc, reinterpret_cast<const lpxtext *>(files[0]), nullptr, nullptr, nullptr,
                           flags | xmltools::inputFlags()) == 0) {
        uint32_t code = LsxValidateDoc(sctx, doc, nullptr);
        status = !code ? 0 : sctx->schemaFailure || boundMet(code) ? 3 : 1;
        if (status == 1 && sctx->errorCount >= kLsxMaxErrors)
            std::fprintf(stderr, "lsxtool: the first %zu errors are listed; there may be more\n",
                         kLsxMaxErrors);
        if (print) {
            LpxPrintStream(stdout, LpxGetDocument(doc), 0, 0);
            std::fflush(stdout);
        }
    }
    LpxTerminate(doc);
    LsxTerminate(sctx);
    return status;
}

// Validates an instance, with the schema given or those its hints name, and reports every error
// up to the processor's ten, each with its file, line, element and value (see exit codes in run).
// --print writes the document with the defaults inserted. Without --print the instance is read
// without the white space beside its elements, which no verdict depends on and which is most of a
// pretty-printed document's nodes; when that run finds it invalid, the messages it held back are
// dropped and the instance is validated again as written, so that every message stays what the
// whole document gives.
int validate(lsxctx *sctx, int argc, char **argv) {
    bool print = false;
    std::vector<const char *> files = readOptions(argc, argv, print);
    if (files.empty() || files.size() > 2) {
        LsxTerminate(sctx);
        return usage();
    }
    if (!print) {
        HeldErrors held;
        if (held.holding()) {
            // Only an invalid instance is read again: a schema that cannot be used (3) is the same
            // whatever white space the instance holds, and its messages stand as they are.
            const int first = validateOnce(sctx, files, LPX_PARSE_DROP_ELEMENT_SPACE, false);
            if (first != 1)
                return first;
            held.end(false);
            sctx = newSchemaContext();
            if (!sctx)
                return 4;
        }
    }
    return validateOnce(sctx, files, 0, print);
}

// Exit codes: 0 every value matched or was valid, every schema loaded, the instance is valid; 1 some
// value did not, a schema was refused (load, dump), the instance is invalid or does not parse; 2
// bad usage; 3 no verdict: the pattern or the type was refused, validate had no usable schema (the
// one given or one its hints name did not load, or none is loaded at all), or a bound of the
// processor was met before any error; 4 the processor could not start. Messages go to standard
// error.
int run(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", LsxVersion());
        return 0;
    }
    bool load = argc >= 3 && std::strcmp(argv[1], "load") == 0;
    bool dump = argc >= 3 && std::strcmp(argv[1], "dump") == 0;
    bool valid = argc >= 3 && std::strcmp(argv[1], "validate") == 0;
    if (argc < 3 || (std::strcmp(argv[1], "pattern") != 0 && std::strcmp(argv[1], "value") != 0 && !load &&
                     !dump && !valid))
        return usage();
    lsxctx *sctx = newSchemaContext();
    if (!sctx)
        return 4;
    if (load || dump)
        return loadSchemas(sctx, argc, argv, dump);
    if (valid)
        return validate(sctx, argc, argv);
    int status = 0;
    const lpxtext *arg = reinterpret_cast<const lpxtext *>(argv[2]);
    if (std::strcmp(argv[1], "pattern") == 0) {
        LsxStartOperation(sctx);
        lsxpattern *p = LsxPatternCompile(sctx, arg);
        if (!p) {
            LsxEndOperation(sctx);
            status = 3;
        }
        for (int i = 3; p && i < argc; ++i) {
            bool m = LsxPatternMatch(sctx, p, reinterpret_cast<const lpxtext *>(argv[i]));
            std::printf("%s\t%s\n", m ? "match" : "no match", argv[i]);
            if (!m)
                status = 1;
        }
    } else {
        lsxtype *type = LsxBuiltinType(sctx, LsxBuiltinId(sctx, arg));
        if (!type) {
            LsxStartOperation(sctx);
            LsxError(sctx, LSXERR_NO_TYPE, quillxml::DataText{arg});
            LsxEndOperation(sctx);
            status = 3;
        }
        for (int i = 3; type && i < argc; ++i) {
            LsxStartOperation(sctx);
            std::string canonical;
            uint32_t code = LsxValidateSimple(sctx, type, nullptr, argv[i], &canonical);
            std::fflush(stdout);
            LsxEndOperation(sctx);
            if (code) {
                std::printf("invalid\t%s\n", argv[i]);
                status = 1;
            } else {
                std::printf("valid\t%s\t%s\n", argv[i], canonical.c_str());
            }
        }
    }
    LsxTerminate(sctx);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    return run(argc, argv);
}
