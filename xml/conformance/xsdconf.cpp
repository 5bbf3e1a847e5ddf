// xsdconf: runs the schema tests of the W3C XML Schema test suite's Microsoft and Boeing sets (XSD
// 1.0) over the schema processor and prints, per set and in all, "N passed, N failed". Each test
// group gets a fresh context; a schema test's documents are loaded in order and the schema is
// valid when every load returns 0. Tests named in the expected-failures file (with a reason each)
// are counted apart; one of them that passes is reported, so that the list only shrinks. With
// --peer xmllint the same catalog is run through "xmllint --schema" and its score is printed
// beside ours. Exit 0 when nothing failed unexpectedly, 77 without the suite.
#include "quillxml/lpx.h"
#include "quillxsd/lsx.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct SchemaTest {
    std::string set, group, name;
    std::vector<std::string> documents; // absolute paths
    bool valid = false;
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

// The schema tests of one test-set file; tests whose XSD 1.0 outcome is not given are left out.
bool readSet(const fs::path &file, std::vector<SchemaTest> &tests) {
    xmlctx *x = newContext();
    if (!x || LpxFileParse(x, file.c_str(), nullptr, nullptr, nullptr, 0)) {
        LpxTerminate(x);
        return false;
    }
    xmlnode *root = LpxGetDocumentElement(x);
    std::string set = attribute(root, "name");
    for (xmlnode *g : elements(root, "testGroup")) {
        for (xmlnode *t : elements(g, "schemaTest")) {
            SchemaTest st{set, attribute(g, "name"), attribute(t, "name"), {}, false};
            for (xmlnode *d : elements(t, "schemaDocument"))
                st.documents.push_back(
                    fs::weakly_canonical(file.parent_path() / attribute(d, "href")).string());
            std::string validity;
            for (xmlnode *e : elements(t, "expected")) {
                std::string v = attribute(e, "version");
                if (v == "1.0" || (v.empty() && validity.empty()))
                    validity = attribute(e, "validity");
            }
            if (validity != "valid" && validity != "invalid")
                continue;
            st.valid = validity == "valid";
            tests.push_back(std::move(st));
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

// xmllint's verdict on the first document: 5 is its code for a schema that does not compile.
bool xmllintValid(const SchemaTest &t, const std::string &instance) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("xmllint", "xmllint", "--noout", "--nonet", "--schema", t.documents[0].c_str(),
               instance.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 5 && WEXITSTATUS(status) != 127;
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
    if (!peer.empty() && peer != "xmllint") {
        std::fprintf(stderr, "xsdconf: unknown peer %s (xmllint)\n", peer.c_str());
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
    // An instance for the peer: its verdict on the schema is all that is read.
    fs::path instance = fs::temp_directory_path() / ("xsdconf-" + std::to_string(getpid()) + ".xml");
    std::ofstream(instance) << "<x/>\n";
    int passed = 0, failed = 0, peerPassed = 0, peerFailed = 0, unexpected = 0;
    for (const fs::path &f : files) {
        std::vector<SchemaTest> tests;
        if (!readSet(f, tests)) {
            std::fprintf(stderr, "xsdconf: %s cannot be read\n", f.c_str());
            ++unexpected;
            continue;
        }
        int p = 0, n = 0, pp = 0, pn = 0;
        for (const SchemaTest &t : tests) {
            std::string key = t.set + "/" + t.name;
            uint32_t code = 0;
            bool ok = oursValid(t, code) == t.valid;
            auto k = known.find(key);
            if (ok) {
                ++p;
                if (k != known.end()) {
                    std::printf("expected failure passes: %s\n", key.c_str());
                    ++unexpected;
                }
            } else {
                ++n;
                if (listFailures)
                    std::printf("FAIL\t%s\t%s\t%u\t%s\n", key.c_str(), t.valid ? "valid" : "invalid", code,
                                t.documents.empty() ? "" : t.documents[0].c_str());
                else if (k == known.end()) {
                    std::printf("unexpected failure: %s (expected %s)\n", key.c_str(),
                                t.valid ? "valid" : "invalid");
                    ++unexpected;
                }
            }
            if (!peer.empty())
                (xmllintValid(t, instance.string()) == t.valid ? pp : pn)++;
        }
        std::printf("%s: %d passed, %d failed", f.filename().c_str(), p, n);
        if (!peer.empty())
            std::printf("; %s %d passed, %d failed", peer.c_str(), pp, pn);
        std::printf("\n");
        passed += p, failed += n, peerPassed += pp, peerFailed += pn;
    }
    fs::remove(instance);
    std::printf("%d passed, %d failed\n", passed, failed);
    if (!peer.empty())
        std::printf("%s: %d passed, %d failed\n", peer.c_str(), peerPassed, peerFailed);
    return unexpected && !listFailures ? 1 : 0;
}
