// xsdconf: runs the schema and instance tests of the W3C XML Schema test suite's Microsoft and Boeing
// sets (XSD 1.0) over the schema processor and prints, per set and in all, "N passed, N failed"
// with the known failures among them. A schema test's documents are loaded in order into a fresh
// context and the schema is valid when every load returns 0; the instance tests of a group are
// validated, each parsed by a context of its own, in one context holding the group's schema.
// Tests named in the expected-failures file (with a reason each) are counted apart; one of them
// that passes is reported, so that the list only shrinks. With --peer xmllint or --peer xerces the
// same catalog is run through "xmllint --schema" or Xerces-C and its score is printed beside ours.
// Exit 0 when nothing failed or passed unexpectedly, 77 without the suite.
#include "quillxml/lpx.h"
#include "quillxsd/lsx.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/validators/common/Grammar.hpp>

namespace fs = std::filesystem;

namespace {

struct SchemaTest {
    std::string set, group, name;
    std::vector<std::string> documents; // absolute paths
    bool valid = false;
    std::string instance; // for an instance test: its document; documents are the group's schema
};

int quiet(void *, const char *, int) {
    return 0;
}

xmlctx *newContext() {
    uint32_t err = 0;
    return LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, quiet, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr);
}

std::string text(const lpxtext *t) {
    return t ? reinterpret_cast<const char *>(t) : "";
}

std::string attribute(xmlnode *e, const char *local) {
    lpxlist *l = LpxGetAttributes(e);
    for (uint32_t i = 0, n = l ? LpxNumAttributes(l) : 0; i < n; ++i) {
        xmlnode *a = LpxGetChildNode(l, i);
        if (text(LpxGetNodeLocal(a)) == local)
            return text(LpxGetAttrValue(a));
    }
    return "";
}

std::vector<xmlnode *> elements(xmlnode *parent, const char *local) {
    std::vector<xmlnode *> out;
    for (xmlnode *c = LpxGetFirstChild(parent); c; c = LpxGetNextSibling(c))
        if (LpxGetNodeType(c) == LPX_ELEMENT_NODE && text(LpxGetNodeLocal(c)) == local)
            out.push_back(c);
    return out;
}

std::string expected(xmlnode *test) {
    std::string validity;
    for (xmlnode *e : elements(test, "expected")) {
        std::string v = attribute(e, "version");
        if (v == "1.0" || (v.empty() && validity.empty()))
            validity = attribute(e, "validity");
    }
    return validity;
}

// True for a test that its version list gives to XSD 1.1 and not to 1.0.
bool onlyLater(xmlnode *test) {
    std::istringstream versions(attribute(test, "version"));
    bool later = false, first = false;
    for (std::string v; versions >> v;) {
        later = later || v == "1.1";
        first = first || v == "1.0";
    }
    return later && !first;
}

// The tests of one test-set file; tests whose XSD 1.0 outcome is not given are left out, and so are
// those the suite gives to XSD 1.1 only.
bool readSet(const fs::path &file, std::vector<SchemaTest> &tests) {
    xmlctx *x = newContext();
    if (!x || LpxFileParse(x, file.c_str(), nullptr, nullptr, nullptr, 0)) {
        LpxTerminate(x);
        return false;
    }
    xmlnode *root = LpxGetDocumentElement(x);
    std::string set = attribute(root, "name");
    auto path = [&](xmlnode *d) {
        return fs::weakly_canonical(file.parent_path() / attribute(d, "href")).string();
    };
    for (xmlnode *g : elements(root, "testGroup")) {
        std::vector<std::string> schema;
        for (xmlnode *t : elements(g, "schemaTest")) {
            SchemaTest st{set, attribute(g, "name"), attribute(t, "name"), {}, false, {}};
            for (xmlnode *d : elements(t, "schemaDocument"))
                st.documents.push_back(path(d));
            schema = st.documents;
            std::string validity = expected(t);
            if ((validity != "valid" && validity != "invalid") || onlyLater(t))
                continue;
            st.valid = validity == "valid";
            tests.push_back(std::move(st));
        }
        for (xmlnode *t : elements(g, "instanceTest")) {
            std::vector<xmlnode *> docs = elements(t, "instanceDocument");
            std::string validity = expected(t);
            if (docs.empty() || (validity != "valid" && validity != "invalid") || onlyLater(t))
                continue;
            tests.push_back({set, attribute(g, "name"), attribute(t, "name"), schema, validity == "valid",
                             path(docs[0])});
        }
    }
    LpxTerminate(x);
    return true;
}

// Our verdict: every document loads into one context. code receives the first code refused.
bool oursValid(const SchemaTest &t, uint32_t &code) {
    code = 0;
    xmlctx *x = newContext();
    uint32_t err = 0;
    lsxctx *s = x ? LsxInitialize(x, &err) : nullptr;
    if (!s) {
        LpxTerminate(x);
        return false;
    }
    bool ok = true;
    for (const std::string &d : t.documents)
        if (uint32_t c = LsxLoad(s, reinterpret_cast<const lpxtext *>(d.c_str()), nullptr, nullptr)) {
            ok = false;
            code = code ? code : c;
        }
    LsxTerminate(s);
    return ok;
}

// Our verdict on an instance, in the group's context (made, with the group's schema loaded, on the
// group's first instance test). A schema that does not load validates nothing: the test fails
// whatever it expects (usable is false), since "invalid" would then be a verdict on the schema.
struct Group {
    std::string key;
    xmlctx *x = nullptr;
    lsxctx *s = nullptr;
    xmlctx *doc = nullptr; // parses the instances, cleaned before each
    bool loaded = false;
    uint32_t loadCode = 0; // the first code the group's schema was refused with
    ~Group() {
        end();
        LpxTerminate(doc);
    }
    void end() {
        if (s)
            LsxTerminate(s);
        else if (x)
            LpxTerminate(x);
        x = nullptr, s = nullptr;
    }
    void start(const SchemaTest &t) {
        end();
        key = t.set + "\n" + t.group;
        uint32_t err = 0;
        x = newContext();
        s = x ? LsxInitialize(x, &err) : nullptr;
        loaded = s != nullptr;
        loadCode = loaded ? 0 : err;
        for (const std::string &d : t.documents)
            if (loaded &&
                (loadCode = LsxLoad(s, reinterpret_cast<const lpxtext *>(d.c_str()), nullptr, nullptr)))
                loaded = false;
    }
};

bool oursInstanceValid(Group &g, const SchemaTest &t, uint32_t &code, bool &usable) {
    code = 0;
    if (g.key != t.set + "\n" + t.group)
        g.start(t);
    usable = g.loaded;
    if (!g.loaded) {
        code = g.loadCode;
        return false;
    }
    if (g.doc)
        LpxClean(g.doc);
    else
        g.doc = newContext();
    if (!g.doc || LpxFileParse(g.doc, t.instance.c_str(), nullptr, nullptr, nullptr, 0)) {
        code = 15;
        return false;
    }
    code = LsxValidateDoc(g.s, g.doc, nullptr);
    return code == 0;
}

// xmllint's verdict with the first schema document: 5 is its code for a schema that does not
// compile, 0 a valid instance. As for ours, an instance test whose schema does not compile fails.
bool xmllintPasses(const SchemaTest &t, const std::string &instance) {
    if (t.documents.empty())
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        alarm(10); // large occurrence bounds can keep it busy for many minutes: such a test fails
        execlp("xmllint", "xmllint", "--noout", "--nonet", "--schema", t.documents[0].c_str(),
               t.instance.empty() ? instance.c_str() : t.instance.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return false;
    int code = WEXITSTATUS(status);
    if (t.instance.empty())
        return (code != 5) == t.valid;
    return code != 5 && (code == 0) == t.valid;
}

class Counter : public xercesc::HandlerBase {
public:
    int errors = 0;
    void warning(const xercesc::SAXParseException &) override {}
    void error(const xercesc::SAXParseException &) override { ++errors; }
    void fatalError(const xercesc::SAXParseException &) override { ++errors; }
};

// Xerces-C's verdict: every schema document compiles as a grammar without error, and for an
// instance test the instance then parses with full schema validation against them. 0 valid, 1
// invalid, 2 an instance test whose grammar did not compile (a failure whatever it expects).
int xercesVerdict(const SchemaTest &t) {
    using namespace xercesc;
    XercesDOMParser parser;
    Counter counter;
    parser.setErrorHandler(&counter);
    parser.setDoNamespaces(true);
    parser.setDoSchema(true);
    parser.setHandleMultipleImports(true);
    parser.setValidationSchemaFullChecking(true);
    parser.setValidationScheme(XercesDOMParser::Val_Always);
    try {
        for (const std::string &d : t.documents)
            if (!parser.loadGrammar(d.c_str(), Grammar::SchemaGrammarType, true))
                ++counter.errors;
        if (t.instance.empty())
            return counter.errors == 0 ? 0 : 1;
        if (counter.errors)
            return 2;
        parser.useCachedGrammarInParse(true);
        parser.parse(t.instance.c_str());
    } catch (...) {
        return 1;
    }
    return counter.errors == 0 ? 0 : 1;
}

// True when a schema document has an occurrence bound of five digits or more.
bool largeBounds(const SchemaTest &t) {
    for (const std::string &d : t.documents) {
        std::ifstream in(d);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t at = text.find("Occurs"); at != std::string::npos; at = text.find("Occurs", at + 1)) {
            size_t q = text.find_first_of("'\"", at);
            size_t digits = 0;
            while (q != std::string::npos && q + 1 + digits < text.size() &&
                   std::isdigit(static_cast<unsigned char>(text[q + 1 + digits])))
                ++digits;
            if (digits >= 5)
                return true;
        }
    }
    return false;
}

// Large occurrence bounds make Xerces-C build automata that take minutes and gigabytes: such a
// test runs in a child process with ten seconds to give its verdict, and one that runs out of time
// says invalid. The others run in this process.
bool xercesPasses(const SchemaTest &t) {
    int verdict = 1;
    if (!largeBounds(t)) {
        verdict = xercesVerdict(t);
    } else {
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            alarm(10);
            _exit(xercesVerdict(t));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        verdict = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    return verdict != 2 && (verdict == 0) == t.valid;
}

// "set/name<TAB>reason" per line; # starts a comment.
std::map<std::string, std::string> readKnown(const std::string &path) {
    std::map<std::string, std::string> known;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t tab = line.find('\t');
        known[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
    }
    return known;
}

// Counts of one set or of all: ours, the known failures among ours, the peer's.
struct Score {
    int passed = 0, failed = 0, known = 0, peerPassed = 0, peerFailed = 0;
    void add(const Score &o) {
        passed += o.passed, failed += o.failed, known += o.known;
        peerPassed += o.peerPassed, peerFailed += o.peerFailed;
    }
    void print(const char *name, const std::string &peer) const {
        std::printf("%s%s%d passed, %d failed (%d known failures)", name, *name ? ": " : "", passed, failed,
                    known);
        if (!peer.empty())
            std::printf("; %s %d passed, %d failed", peer.c_str(), peerPassed, peerFailed);
        std::printf("\n");
    }
};

} // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each set's line as it is done
    std::string peer;
    bool listFailures = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc)
            peer = argv[++i];
        else if (std::strcmp(argv[i], "--list-failures") == 0)
            listFailures = true;
    }
    if (!peer.empty() && peer != "xmllint" && peer != "xerces") {
        std::fprintf(stderr, "xsdconf: unknown peer %s (xmllint, xerces)\n", peer.c_str());
        return 2;
    }
    const char *env = std::getenv("TVX_XSD_SUITE");
    // TVX_XSD_SUITE, else shared/conformance/xsd-w3c beside the source tree or one of its ancestors.
    fs::path suite = env && *env ? fs::path(env) : fs::path();
    for (fs::path d = XSDCONF_SOURCE_DIR; suite.empty() && !d.empty(); d = d.parent_path()) {
        if (fs::exists(d / "shared/conformance/xsd-w3c/msMeta"))
            suite = d / "shared/conformance/xsd-w3c";
        if (d == d.parent_path())
            break;
    }
    if (!fs::exists(suite / "msMeta")) {
        std::printf("xsdconf: no suite at %s, skipped\n", suite.c_str());
        return 77;
    }
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(suite / "msMeta"))
        if (e.path().extension() == ".xml")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    files.push_back(suite / "boeingMeta" / "BoeingXSDTestSet.testSet");
    std::map<std::string, std::string> known = readKnown(XSDCONF_KNOWN);
    if (peer == "xerces")
        xercesc::XMLPlatformUtils::Initialize();
    // An instance for xmllint on a schema test: its verdict on the schema is all that is read.
    fs::path instance = fs::temp_directory_path() / ("xsdconf-" + std::to_string(getpid()) + ".xml");
    std::ofstream(instance) << "<x/>\n";
    Score schemas, instances;
    int unexpected = 0;
    std::vector<std::string> knownSeen;
    for (const fs::path &f : files) {
        std::vector<SchemaTest> tests;
        if (!readSet(f, tests)) {
            std::fprintf(stderr, "xsdconf: %s cannot be read\n", f.c_str());
            ++unexpected;
            continue;
        }
        Score sc[2];
        Group group;
        for (const SchemaTest &t : tests) {
            bool inst = !t.instance.empty();
            // Schema tests are known by set and name, instance tests by set, group and name.
            std::string key = t.set + "/" + (inst ? t.group + "/" : "") + t.name;
            uint32_t code = 0;
            bool usable = true;
            bool ok =
                (inst ? oursInstanceValid(group, t, code, usable) : oursValid(t, code)) == t.valid && usable;
            Score &s = sc[inst];
            auto k = known.find(key);
            if (ok) {
                ++s.passed;
                if (k != known.end()) {
                    std::printf("expected failure passes: %s\n", key.c_str());
                    ++unexpected;
                }
            } else {
                ++s.failed;
                if (listFailures)
                    std::printf("FAIL\t%s\t%s\t%u\t%s\n", key.c_str(), t.valid ? "valid" : "invalid", code,
                                inst                  ? t.instance.c_str()
                                : t.documents.empty() ? ""
                                                      : t.documents[0].c_str());
                else if (k == known.end()) {
                    std::printf("unexpected failure: %s (expected %s)\n", key.c_str(),
                                t.valid ? "valid" : "invalid");
                    ++unexpected;
                } else {
                    ++s.known;
                }
            }
            if (peer == "xmllint")
                (xmllintPasses(t, instance.string()) ? s.peerPassed : s.peerFailed)++;
            else if (peer == "xerces")
                (xercesPasses(t) ? s.peerPassed : s.peerFailed)++;
        }
        std::string name = f.filename().string();
        sc[0].print((name + " schema").c_str(), peer);
        sc[1].print((name + " instance").c_str(), peer);
        schemas.add(sc[0]), instances.add(sc[1]);
    }
    fs::remove(instance);
    if (peer == "xerces")
        xercesc::XMLPlatformUtils::Terminate();
    schemas.print("schema tests", peer);
    instances.print("instance tests", peer);
    Score all = schemas;
    all.add(instances);
    all.print("", peer);
    return unexpected && !listFailures ? 1 : 0;
}
