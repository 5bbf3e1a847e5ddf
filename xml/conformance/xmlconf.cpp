// xmlconf: runs the W3C XML conformance suite's in-scope tests over the XML library and prints
// "N passed, N failed". Each test is read in the modes its catalog entry implies: a not-wf test
// must fail with a well-formedness error, not a validity message, when read validating (which
// reads the external subset and entities) and, for a standalone document (no external entities),
// also without validation; a valid test parses without a validity message when validating, where
// the suite has an expected output the canonical form matches it, and it parses without
// validation too; an invalid test parses without validation, parses with a validity message when
// validating, and fails once validity messages stop the parse. Tests named in the
// known-failures list (with a reason each) are counted apart; one of them that passes is reported,
// so that the list only shrinks. Exit 0 when nothing failed unexpectedly, 77 without the suite.
#include "quillxml/lpx.h"
#include "xmlcanon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Test {
    std::string id, type, uri, output, entities, version, recommendation, edition, ns;
    std::string base;
};

std::string readFile(const std::string &path, bool *ok = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (ok)
        *ok = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps the last message and counts the validity messages: the numbers 100 to 199 reported as
// warnings (one of them reported as an error is a well-formedness error, such as a name that
// breaks the namespace rules).
struct Quiet {
    std::string last;
    int validity = 0;
    bool lastValidity = false;
    static int handler(void *self, const char *text, int number) {
        auto *q = static_cast<Quiet *>(self);
        q->last = text;
        q->lastValidity = number >= 100 && number < 200 && std::strstr(text, ": Warning: ") != nullptr;
        if (q->lastValidity)
            ++q->validity;
        return 0;
    }
};

// A context that reads documents into UTF-8 strings and keeps the last message.
xmlctx *newContext(Quiet &q) {
    uint32_t err = 0;
    return LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, Quiet::handler, &q, nullptr,
                          nullptr, nullptr, nullptr, nullptr);
}

// One parse of a test's document: its result and the messages it gave.
struct Run {
    uint32_t err = 0;
    Quiet q;
};

Run parseFile(const std::string &path, uint32_t flags) {
    Run r;
    xmlctx *ctx = newContext(r.q);
    r.err = LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, flags);
    LpxTerminate(ctx);
    return r;
}

std::string attr(xmlnode *e, const char *name) {
    if (lpxlist *l = LpxGetAttributes(e))
        for (lpxlink *i = l->first; i; i = i->next) {
            auto *a = static_cast<xmlnode *>(LpxmListObject(i));
            if (!std::strcmp(reinterpret_cast<const char *>(LpxGetNodeName(a)), name))
                return reinterpret_cast<const char *>(LpxGetNodeValue(a));
        }
    return {};
}

// The catalog's TEST elements with the xml:base of their TESTCASES, read by this library. The
// catalog's document type declaration only names the files its text was flattened from; it is cut
// out before the parse.
bool readCatalog(const std::string &dir, std::vector<Test> &tests, std::string &error) {
    bool ok = false;
    std::string text = readFile(dir + "/cleaned/xmlconf-flattened.xml", &ok);
    if (!ok) {
        error = "no catalog";
        return false;
    }
    size_t dt = text.find("<!DOCTYPE");
    size_t end = dt == std::string::npos ? dt : text.find("]>", dt);
    if (end != std::string::npos)
        text.erase(dt, end + 2 - dt);
    Quiet q;
    xmlctx *ctx = newContext(q);
    uint32_t err = LpxBufferParse(ctx, reinterpret_cast<const uint8_t *>(text.data()), text.size(), nullptr,
                                  nullptr, nullptr, 0);
    if (err) {
        error = "catalog does not parse: " + q.last;
        LpxTerminate(ctx);
        return false;
    }
    // Depth-first over the elements, with the bases of the TESTCASES around each.
    std::vector<std::pair<xmlnode *, std::string>> stack{{LpxGetDocumentElement(ctx), ""}};
    while (!stack.empty()) {
        auto [e, base] = stack.back();
        stack.pop_back();
        std::string name = reinterpret_cast<const char *>(LpxGetNodeName(e));
        if (name == "TESTCASES" || name == "TESTSUITE") {
            std::string b = attr(e, "xml:base");
            std::string here = base + b;
            std::vector<xmlnode *> kids;
            for (xmlnode *c = LpxGetFirstChild(e); c; c = LpxGetNextSibling(c))
                if (LpxGetNodeType(c) == LPX_ELEMENT_NODE)
                    kids.push_back(c);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                stack.emplace_back(*it, here);
        } else if (name == "TEST") {
            Test t;
            t.id = attr(e, "ID");
            t.type = attr(e, "TYPE");
            t.uri = attr(e, "URI");
            t.output = attr(e, "OUTPUT");
            t.entities = attr(e, "ENTITIES");
            t.version = attr(e, "VERSION");
            t.recommendation = attr(e, "RECOMMENDATION");
            t.edition = attr(e, "EDITION");
            t.ns = attr(e, "NAMESPACE");
            t.base = base;
            tests.push_back(t);
        }
    }
    LpxTerminate(ctx);
    return true;
}

// Whether a document has a document type declaration, in any of the encodings the suite uses.
bool hasDoctype(const std::string &bytes) {
    static const std::string ascii = "<!DOCTYPE";
    std::string le, be;
    for (char c : ascii) {
        le += c, le += '\0';
        be += '\0', be += c;
    }
    return bytes.find(ascii) != std::string::npos || bytes.find(le) != std::string::npos ||
           bytes.find(be) != std::string::npos;
}

enum class Scope { kNoDtd, kAll };

// The tests this library takes on: XML 1.0 and Namespaces 1.0 up to the fourth edition, not-wf,
// valid and invalid documents (in the scope without DTDs only not-wf and valid documents without a
// document type).
bool inScope(const Test &t, const std::string &file, Scope scope) {
    if (t.type != "not-wf" && t.type != "valid" && !(scope == Scope::kAll && t.type == "invalid"))
        return false;
    if (t.version.find("1.1") != std::string::npos || t.recommendation == "XML1.1" ||
        t.recommendation == "NS1.1" || t.edition == "5" || t.ns == "no")
        return false;
    if (scope == Scope::kNoDtd && ((!t.entities.empty() && t.entities != "none") || hasDoctype(file)))
        return false;
    return true;
}

std::map<std::string, std::string> readKnown(const std::string &path) {
    std::map<std::string, std::string> known;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t sp = line.find_first_of(" \t");
        std::string id = line.substr(0, sp);
        std::string reason = sp == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", sp));
        known[id] = reason;
    }
    return known;
}

} // namespace

int main(int argc, char **argv) {
    const char *env = std::getenv("TVX_XMLCONF_DIR");
    std::string dir = env ? std::string(env) + "/package" : XMLCONF_DEFAULT_DIR;
    std::string knownPath = XMLCONF_KNOWN;
    Scope scope = Scope::kAll;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--suite") && i + 1 < argc)
            dir = argv[++i];
        else if (!std::strcmp(argv[i], "--known") && i + 1 < argc)
            knownPath = argv[++i];
        else if (!std::strcmp(argv[i], "--no-dtd"))
            scope = Scope::kNoDtd;
        else if (!std::strcmp(argv[i], "--verbose"))
            verbose = true;
        else {
            std::fprintf(stderr, "usage: xmlconf [--suite DIR] [--known FILE] [--no-dtd] [--verbose]\n");
            return 2;
        }
    }
    std::vector<Test> tests;
    std::string error;
    if (!readCatalog(dir, tests, error)) {
        std::printf("xmlconf: the conformance suite is not at %s (%s): skipped\n", dir.c_str(),
                    error.c_str());
        return 77;
    }
    std::map<std::string, std::string> known = readKnown(knownPath);
    int passed = 0, failed = 0, expected = 0;
    std::vector<std::string> fixed;
    std::set<std::string> seen;
    for (const Test &t : tests) {
        std::string path = dir + "/xmlconf/" + t.base + t.uri;
        bool ok = false;
        std::string bytes = readFile(path, &ok);
        if (!ok || !inScope(t, bytes, scope) || !seen.insert(t.id).second)
            continue;
        // Read validating, the external subset and entities are read too.
        Quiet q;
        xmlctx *ctx = newContext(q);
        uint32_t err = LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, LPX_PARSE_VALIDATE);
        bool standalone = t.entities.empty() || t.entities == "none";
        bool pass;
        std::string why;
        if (t.type == "not-wf") {
            pass = err != 0 && !q.lastValidity;
            why = err ? "failed with a validity message: " + q.last : "parsed without an error";
            if (pass && standalone) {
                // Without validation the document must be refused just the same.
                Run lax = parseFile(path, 0);
                pass = lax.err != 0 && !lax.q.lastValidity;
                why = lax.err ? "without validation, failed with: " + lax.q.last
                              : "parsed without an error when not validating";
            }
        } else {
            // A valid document parses without a validity message; an invalid one parses with one.
            bool valid = t.type == "valid";
            pass = err == 0 && (valid ? q.validity == 0 : q.validity > 0);
            why = err ? q.last : valid ? "validity message: " + q.last : "no validity message";
            if (pass && !t.output.empty()) {
                std::string want = readFile(dir + "/xmlconf/" + t.base + t.output);
                // The second form opens with the notations (after the document type's PIs).
                size_t dt = want.find("<!DOCTYPE");
                bool second = dt != std::string::npos && (dt == 0 || want.rfind("<?", 0) == 0);
                std::string got = xmlcanon::canonical(ctx, second);
                if (got != want) {
                    pass = false;
                    why = "canonical form differs: " + got.substr(0, 200);
                }
            }
        }
        LpxTerminate(ctx);
        if (pass && t.type != "not-wf") {
            // Valid or invalid, the document is well-formed: a parse without validation takes it.
            Run lax = parseFile(path, 0);
            pass = lax.err == 0;
            why = "without validation: " + lax.q.last;
        }
        if (pass && t.type == "invalid") {
            // With validity messages stopping the parse, an invalid document fails.
            Quiet q2;
            xmlctx *strict = newContext(q2);
            pass = LpxFileParse(strict, path.c_str(), nullptr, nullptr, nullptr,
                                LPX_PARSE_VALIDATE | LPX_PARSE_STOP_ON_WARNING) != 0;
            why = "parsed with validity messages stopping the parse";
            LpxTerminate(strict);
        }
        auto k = known.find(t.id);
        if (k != known.end()) {
            if (pass)
                fixed.push_back(t.id);
            else
                ++expected;
            continue;
        }
        if (pass) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAIL %s (%s) %s: %s\n", t.id.c_str(), t.type.c_str(), (t.base + t.uri).c_str(),
                        why.c_str());
        }
        if (verbose && pass)
            std::printf("pass %s %s\n", t.id.c_str(), q.last.c_str());
    }
    for (const std::string &id : fixed)
        std::printf("FIXED %s passes: take it off the known-failures list\n", id.c_str());
    std::printf("%d passed, %d failed (%d known failures)\n", passed, failed + static_cast<int>(fixed.size()),
                expected);
    return failed || !fixed.empty() ? 1 : 0;
}
