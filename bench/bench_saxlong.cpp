// A SAX parse of a 100 MB file that is one long token: text, white space, a CDATA section, an
// attribute value, a comment or a processing instruction, by the XML library, by expat and by libxml2 in
// the same run. The table at the end gives processor time per parse and the peak memory a parse adds,
// ours over each peer's: text, white space and CDATA stream in pieces; an attribute value, a comment and
// a processing instruction reach their callback whole, as the callbacks take them. Expat (2.5) reads an
// unfinished token again from its start with each buffer it is given, so a token of 100 MB takes it minutes:
// it runs only in the rows that stream.
#include "BenchMain.h"
#include "BenchProcess.h"
#include "quillxml/lpx.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kBytes = 100u << 20;

struct Shape {
    const char *name, *open, *close;
    char fill;
    bool streams; // the text goes to its callback in pieces
};
const Shape kShapes[] = {{"text", "<a>", "</a>", 'x', true},
                         {"whitespace", "<a>", "</a>", ' ', true},
                         {"cdata", "<a><![CDATA[", "]]></a>", 'x', true},
                         {"attribute", "<a v=\"", "\"/>", 'x', false},
                         {"comment", "<a><!--", "--></a>", 'x', false},
                         {"pi", "<a><?p ", "?></a>", 'x', false}};
const char *const kPeers[] = {"expat", "libxml2"};

// The document of a shape, written once to a file of its own.
const std::string &file(const Shape &s) {
    static std::map<std::string, std::string> made;
    std::string &path = made[s.name];
    if (path.empty()) {
        path = std::string("/tmp/bench_saxlong_") + s.name + ".xml";
        std::ofstream out(path, std::ios::binary);
        out << s.open << std::string(kBytes, s.fill) << s.close;
    }
    return path;
}

// Characters the callbacks were given, per row and side.
std::map<std::string, bench::Measured<size_t>> results;

template <class Parse> void measure(benchmark::State &state, const std::string &key, Parse &&parse) {
    bench::measureCalls(state, results[key], parse, [](auto work) { return bench::addedPeakBytes(work); });
}

void ours(benchmark::State &state, const Shape *s) {
    const std::string &path = file(*s);
    size_t units = 0;
    xmlsaxcb cb{};
    cb.characters = cb.whitespace = [](void *c, const lpxtext *, size_t n) {
        *static_cast<size_t *>(c) += n;
        return 0;
    };
    cb.comment = [](void *c, const lpxtext *t) {
        *static_cast<size_t *>(c) += std::char_traits<char>::length(reinterpret_cast<const char *>(t));
        return 0;
    };
    cb.processingInstruction = [](void *c, const lpxtext *, const lpxtext *data) {
        if (data)
            *static_cast<size_t *>(c) += std::char_traits<char>::length(reinterpret_cast<const char *>(data));
        return 0;
    };
    cb.startElement = [](void *c, const lpxtext *, const lpxlist *attrs) {
        for (uint32_t i = 0, n = attrs ? LpxNumAttributes(attrs) : 0; i < n; ++i)
            *static_cast<size_t *>(c) += std::char_traits<char>::length(
                reinterpret_cast<const char *>(LpxGetAttrValue(LpxGetChildNode(attrs, i))));
        return 0;
    };
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, nullptr, nullptr, &cb,
                                 &units, nullptr, nullptr, nullptr);
    measure(state, std::string(s->name) + "/ours", [&] {
        units = 0;
        if (LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, 0) != 0)
            units = 0;
        LpxClean(ctx);
        return units;
    });
    LpxTerminate(ctx);
}

void expat(benchmark::State &state, const Shape *s) {
    const std::string &path = file(*s);
    measure(state, std::string(s->name) + "/expat", [&] {
        size_t units = 0;
        XML_Parser p = XML_ParserCreateNS(nullptr, ' ');
        XML_SetUserData(p, &units);
        XML_SetCharacterDataHandler(
            p, [](void *c, const XML_Char *, int n) { *static_cast<size_t *>(c) += static_cast<size_t>(n); });
        XML_SetCommentHandler(p, [](void *c, const XML_Char *t) {
            *static_cast<size_t *>(c) += std::char_traits<char>::length(t);
        });
        XML_SetStartElementHandler(p, [](void *c, const XML_Char *, const XML_Char **atts) {
            for (size_t i = 1; atts[i - 1]; i += 2)
                *static_cast<size_t *>(c) += std::char_traits<char>::length(atts[i]);
        });
        FILE *f = std::fopen(path.c_str(), "rb");
        std::vector<char> buffer(64 << 10);
        bool ok = f != nullptr;
        for (size_t n; ok && (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;)
            ok = XML_Parse(p, buffer.data(), static_cast<int>(n), 0) == XML_STATUS_OK;
        ok = ok && XML_Parse(p, nullptr, 0, 1) == XML_STATUS_OK;
        if (f)
            std::fclose(f);
        XML_ParserFree(p);
        return ok ? units : 0;
    });
}

void libxml2(benchmark::State &state, const Shape *s) {
    const std::string &path = file(*s);
    measure(state, std::string(s->name) + "/libxml2", [&] {
        size_t units = 0;
        xmlSAXHandler h{};
        h.initialized = XML_SAX2_MAGIC;
        h.characters = h.cdataBlock = h.ignorableWhitespace = [](void *c, const xmlChar *, int n) {
            *static_cast<size_t *>(c) += static_cast<size_t>(n);
        };
        h.comment = [](void *c, const xmlChar *t) {
            *static_cast<size_t *>(c) += std::char_traits<char>::length(reinterpret_cast<const char *>(t));
        };
        h.processingInstruction = [](void *c, const xmlChar *, const xmlChar *data) {
            if (data)
                *static_cast<size_t *>(c) +=
                    std::char_traits<char>::length(reinterpret_cast<const char *>(data));
        };
        h.startElementNs = [](void *c, const xmlChar *, const xmlChar *, const xmlChar *, int,
                              const xmlChar **, int attributes, int, const xmlChar **a) {
            for (int i = 0; i < attributes; ++i)
                *static_cast<size_t *>(c) += static_cast<size_t>(a[5 * i + 4] - a[5 * i + 3]);
        };
        // The parser reads the file itself, 64 KB at a time: its push interface looks for a long
        // token's end from its start again with each chunk it is given.
        FILE *f = std::fopen(path.c_str(), "rb");
        xmlParserCtxtPtr p =
            f ? xmlCreateIOParserCtxt(
                    &h, &units,
                    [](void *file, char *buffer, int room) {
                        return static_cast<int>(
                            std::fread(buffer, 1, static_cast<size_t>(room), static_cast<FILE *>(file)));
                    },
                    nullptr, f, XML_CHAR_ENCODING_NONE)
              : nullptr;
        bool ok = p != nullptr;
        if (p) {
            xmlCtxtUseOptions(p, XML_PARSE_HUGE);
            ok = xmlParseDocument(p) == 0 && p->wellFormed;
            xmlFreeParserCtxt(p);
        }
        if (f)
            std::fclose(f);
        return ok ? units : 0;
    });
}

} // namespace

int main(int argc, char **argv) {
    for (const Shape &s : kShapes) {
        benchmark::RegisterBenchmark((std::string(s.name) + "/ours").c_str(), ours, &s)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
        if (s.streams)
            benchmark::RegisterBenchmark((std::string(s.name) + "/expat").c_str(), expat, &s)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(2);
        benchmark::RegisterBenchmark((std::string(s.name) + "/libxml2").c_str(), libxml2, &s)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
    }
    return bench::runThenPrint(argc, argv, [] {
        std::printf("\n%-11s %-8s %9s %9s %7s %9s %9s %7s  %s\n", "shape", "peer", "ours ms", "peer ms",
                    "ratio", "ours MB", "peer MB", "ratio", "characters ours/peer");
        for (const Shape &s : kShapes) {
            auto o = results.find(std::string(s.name) + "/ours");
            for (const char *peer : kPeers) {
                auto e = results.find(std::string(s.name) + "/" + peer);
                if (o == results.end() || e == results.end())
                    continue;
                std::printf("%-11s %-8s %9.1f %9.1f %7.2f %9.1f %9.1f %7.2f  %zu/%zu\n", s.name, peer,
                            o->second.seconds * 1e3, e->second.seconds * 1e3,
                            o->second.seconds / e->second.seconds, o->second.peakMB, e->second.peakMB,
                            e->second.peakMB > 0 ? o->second.peakMB / e->second.peakMB : 0.0,
                            o->second.output, e->second.output);
            }
        }
        for (const Shape &s : kShapes)
            std::remove(file(s).c_str());
    });
}
