// The regular-expression test set of the W3C schema suite, read in place: each test group's
// documentation line gives a pattern, a value and whether the value is valid, and the group's schema
// test says whether the pattern is a regular expression at all. Every triple must agree with the
// pattern facets here, except those listed with their reasons in regex-known-failures.txt.
#include "xml/parser/base/lpxctx.h"
#include "xml/testing/lsxtestctx.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/types/lsxbuilt.h"
#include "xml/schema/types/lsxpat.h"
#include "xml/schema/types/lsxvalue.h"

#include "utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The suite's folder: TVX_XSD_SUITE, else shared/conformance/xsd-w3c beside the source tree or
// one of its ancestors.
fs::path suiteDir() {
    // The variable is taken as it stands, without a look for the suite's file. A folder without it
    // does not skip the test: harvest then returns no triples and the count check fails.
    if (const char *env = std::getenv("TVX_XSD_SUITE"))
        return env;
    for (fs::path p = fs::path(TVX_SOURCE_DIR); !p.empty(); p = p.parent_path()) {
        fs::path candidate = p / "shared" / "conformance" / "xsd-w3c";
        // The test is for the file that is read, so a folder of the right name without it is
        // passed over and the climb goes on.
        if (fs::exists(candidate / "msMeta" / "Regex_w3c.xml"))
            return candidate;
        // The parent of a root path is the root itself, so the loop's own test for an empty path
        // would not end the climb of an absolute path.
        if (p == p.parent_path())
            break;
    }
    return {};
}

std::string utf8(char32_t c) {
    uint8_t bytes[4];
    return std::string(reinterpret_cast<const char *>(bytes),
                       quillunls::utf8Put(bytes, static_cast<uint32_t>(c)));
}

// The lines write characters as #xHHHH; .
std::string decodeRefs(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "#x") == 0) {
            size_t semi = s.find(';', i);
            // A reference needs one to seven hex digits and nothing else before the semicolon,
            // which keeps std::stoul from throwing. "#x41;" at 0 has its semicolon at 4, so the
            // two digits from 2 on give "A". Other text, a lone "#x" included, is copied byte by
            // byte.
            if (semi != std::string::npos && semi > i + 2 && semi - i <= 9 &&
                s.find_first_not_of("0123456789abcdefABCDEF", i + 2) == semi) {
                out += utf8(static_cast<char32_t>(std::stoul(s.substr(i + 2, semi - i - 2), nullptr, 16)));
                i = semi + 1;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

struct Triple {
    std::string name, base, pattern, value;
    // Compared with the outcome only when schemaValid holds, since a pattern that must be refused
    // has no values to judge.
    bool valid = false;      // the value belongs to the type
    // Stays true for a group that has no schemaTest with an expected element.
    bool schemaValid = true; // the pattern is a regular expression
};

// Joins the text (3) and CDATA (4) nodes directly under n; text inside child elements is left out.
std::string textOf(const xmlnode *n) {
    std::string out;
    for (const xmlnode *c = LpxGetFirstChild(n); c; c = LpxGetNextSibling(c))
        if (LpxGetNodeType(c) == 3 || LpxGetNodeType(c) == 4)
            out += reinterpret_cast<const char *>(LpxGetNodeValue(c));
    return out;
}

// Finds the first child element by local name, so the prefix the suite uses does not matter; null
// if there is none.
const xmlnode *child(const xmlnode *n, const char *local) {
    for (const xmlnode *c = LpxGetFirstChild(n); c; c = LpxGetNextSibling(c))
        if (LpxGetNodeType(c) == 1 &&
            std::strcmp(reinterpret_cast<const char *>(LpxGetNodeLocal(c)), local) == 0)
            return c;
    return nullptr;
}

// base='B', pattern='P' (or "P"), value='V', type='T'
bool parseLine(const std::string &line, Triple &t) {
    // Reads one quoted field at or after from. On success end is just past the closing quote,
    // ready to be the next call's from.
    auto field = [&](const char *key, size_t from, std::string &out, size_t &end) {
        size_t k = line.find(key, from);
        if (k == std::string::npos)
            return false;
        size_t q = k + std::strlen(key);
        if (q >= line.size())
            return false;
        char quote = line[q];
        // The field ends at its quote followed by a comma and the next key, or the line's end.
        size_t e = line.find(std::string(1, quote) + ",", q + 1);
        // The last field has no comma after it and so ends at the last such quote in the line. If
        // that is the opening quote itself, the field is not closed and the line is refused.
        if (e == std::string::npos)
            e = line.rfind(quote);
        if (e == std::string::npos || e <= q)
            return false;
        out = line.substr(q + 1, e - q - 1);
        if (quote == '"') {
            // Double-quoted patterns double their backslashes.
            std::string undoubled;
            // Each pair of backslashes becomes one: a written \\d gives \d, four backslashes give
            // two, and a single one stays.
            for (size_t i = 0; i < out.size(); ++i) {
                undoubled += out[i];
                if (out[i] == '\\' && i + 1 < out.size() && out[i + 1] == '\\')
                    ++i;
            }
            out = undoubled;
        }
        end = e + 1;
        return true;
    };
    size_t end = 0;
    std::string type;
    // The keys are read in the order of the line, each search starting after the field before, so
    // "value=" inside a pattern is not taken for the key.
    if (!field("base=", 0, t.base, end) || !field("pattern=", end, t.pattern, end))
        return false;
    if (!field("value=", end, t.value, end) || !field("type=", end, type, end))
        return false;
    // References are decoded after the fields are cut and undoubled, so a quote or backslash
    // written as a reference is plain content and neither ends a field nor merges with its
    // neighbour.
    t.pattern = decodeRefs(t.pattern);
    t.value = decodeRefs(t.value);
    t.valid = type == "valid";
    return type == "valid" || type == "invalid";
}

// Gives one triple for each group whose documentation line parses and adds the other groups to
// skipped. A file that does not parse gives an empty result.
std::vector<Triple> harvest(xmlctx *x, const fs::path &file, size_t &skipped) {
    std::vector<Triple> out;
    std::string path = file.string();
    if (LpxURIParse(x, reinterpret_cast<const lpxtext *>(path.c_str()), nullptr, nullptr, nullptr, 0))
        return out;
    for (const xmlnode *g = LpxGetFirstChild(x->root); g; g = LpxGetNextSibling(g)) {
        if (LpxGetNodeType(g) != 1)
            continue;
        const xmlnode *ann = child(g, "annotation");
        const xmlnode *doc = ann ? child(ann, "documentation") : nullptr;
        Triple t;
        t.name =
            reinterpret_cast<const char *>(LpxGetAttribute(g, reinterpret_cast<const lpxtext *>("name")));
        if (!doc || !parseLine(textOf(doc), t)) {
            ++skipped;
            continue;
        }
        if (const xmlnode *st = child(g, "schemaTest"))
            if (const xmlnode *ex = child(st, "expected"))
                t.schemaValid = std::strcmp(reinterpret_cast<const char *>(LpxGetAttribute(
                                                ex, reinterpret_cast<const lpxtext *>("validity"))),
                                            "valid") == 0;
        out.push_back(std::move(t));
    }
    return out;
}

// Maps the first word of each line, a group's name, to the rest, the reason. A file that cannot be
// opened gives an empty map, so every disagreement is then reported as unlisted.
std::map<std::string, std::string> readKnown(const fs::path &file) {
    std::map<std::string, std::string> known;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t sp = line.find(' ');
        known[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
    }
    return known;
}

TEST(RegexSuiteTest, DocumentedTriplesAgree) {
    fs::path dir = suiteDir();
    if (dir.empty())
        GTEST_SKIP() << "the W3C schema suite is not beside the source tree (set TVX_XSD_SUITE)";
    lsxtest::SchemaContext ctx;
    xmlctx *x = LpxCloneContext(ctx->xctx);
    size_t skipped = 0;
    std::vector<Triple> triples = harvest(x, dir / "msMeta" / "Regex_w3c.xml", skipped);
    // The triples hold their own copies of all texts, so the parsed tree can go before they are
    // used.
    LpxTerminate(x);
    // Without this floor, a file that failed to parse would pass, having nothing to disagree with.
    ASSERT_GT(triples.size(), 1000u);
    std::map<std::string, std::string> known = readKnown(TVX_REGEX_KNOWN);

    std::vector<std::string> unexpected, stale;
    size_t agreed = 0, otherBase = 0;
    for (const Triple &t : triples) {
        lsxtype *base = LsxBuiltinType(ctx, LsxBuiltinId(ctx, ctx.text(t.base)));
        if (!base) {
            ++otherBase; // misspelt or annotated base names in the lines
            continue;
        }
        LsxStartOperation(ctx);
        lsxpattern *p = LsxPatternCompile(ctx, ctx.text(t.pattern));
        bool compiled = p != nullptr;
        bool ok;
        if (!t.schemaValid) {
            ok = !compiled;
        } else if (!compiled) {
            ok = false;
        } else {
            // The value as the base type sees it, then the pattern on that.
            std::string v = t.value;
            uint32_t mode = base->builtin == LSX_ID_STRING             ? LSX_WS_PRESERVE
                            : base->builtin == LSX_ID_NORMALIZEDSTRING ? LSX_WS_REPLACE
                                                                       : LSX_WS_COLLAPSE;
            LsxNormalizeSpace(mode, v);
            // The untouched value is passed because validation normalises white space itself; v is
            // for the pattern match alone. A value counts as valid only if the base type and the
            // pattern both take it: "a" against base int is invalid whatever the pattern says.
            bool lexical = LsxValidateSimple(ctx, base, nullptr, t.value) == 0;
            ok = (lexical && LsxPatternMatchUtf8(p, v)) == t.valid;
        }
        // Cleared so that errors counted for one triple do not carry over to the next.
        ctx->errorCount = 0;
        bool isKnown = known.count(t.name) != 0;
        if (ok) {
            ++agreed;
            // A listed group that now agrees fails the test too, so the list must shrink as the
            // behaviour improves.
            if (isKnown)
                stale.push_back(t.name);
        } else if (!isKnown) {
            unexpected.push_back(t.name + " pattern '" + t.pattern + "' value '" + t.value + "' expected " +
                                 (t.schemaValid ? (t.valid ? "valid" : "invalid") : "a refused pattern") +
                                 (compiled ? "" : " (pattern refused)"));
        }
    }
    std::printf("regex suite: %zu triples, %zu agree, %zu known disagreements, %zu other bases, %zu groups "
                "without a triple\n",
                triples.size(), agreed, known.size() - stale.size(), otherBase, skipped);
    std::ostringstream report;
    for (const std::string &u : unexpected)
        report << "  " << u << "\n";
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " disagreements not listed:\n" << report.str();
    std::ostringstream st;
    for (const std::string &s : stale)
        st << " " << s;
    EXPECT_TRUE(stale.empty()) << "listed as disagreeing but now agree:" << st.str();
}

} // namespace
