// The XML library's XPath engine against libxml2's xmlXPathEval, in the same run, on the same
// generated documents of 1,000 and 100,000 elements: a child path, a '//' descent, a predicate
// comparing values, count(), sum(), a union and string() of the whole document. Each iteration
// parses and evaluates the expression, as xmlXPathEval does, and frees the result; items per
// second count the document's elements, so that per-node costs compare across sizes.
#include "quillxml/lpx.h"
#include "quillxml/lpxxp.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

namespace {

// Items of three elements each (item, name, tag) until the document has about n elements.
const std::string &document(long n) {
    static std::map<long, std::string> made;
    std::string &d = made[n];
    if (!d.empty())
        return d;
    d = "<?xml version=\"1.0\"?>\n<doc>\n";
    for (long i = 0; i < n / 3; ++i) {
        std::string k = std::to_string(i);
        d += " <item id=\"i" + k + "\" price=\"" + std::to_string(i % 997) + "\"><name>Item " + k +
             "</name><tag>t" + std::to_string(i % 7) + "</tag></item>\n";
    }
    d += "</doc>\n";
    return d;
}

const char *const Expressions[] = {
    "/doc/item/name",     "//name",         "//item[@price > 500]", "count(//item)",
    "sum(//item/@price)", "//name | //tag", "string(/doc)",
};

void ours(benchmark::State &state) {
    const std::string &doc = document(state.range(1));
    const char *expr = Expressions[state.range(0)];
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
    if (!ctx || LpxBufferParse(ctx, reinterpret_cast<const uint8_t *>(doc.data()), doc.size(), nullptr,
                               nullptr, nullptr, 0)) {
        state.SkipWithError("parse failed");
        return;
    }
    lpxxpctx *xp = LpxMakeXPathCtx(ctx, nullptr, LpxGetDocument(ctx), nullptr, 0, nullptr);
    for (auto _ : state) {
        xpexpr *tree = LpxParseXPathExpr(xp, reinterpret_cast<const lpxtext *>(expr), &err);
        xpobj *o = LpxEvalXPathExpr(xp, tree, &err);
        if (!o) {
            state.SkipWithError("evaluation failed");
            break;
        }
        benchmark::DoNotOptimize(o->value.number);
        lpxxpfreexobj(xp, o);
        lpxparsefreeexpr(xp, tree);
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
    LpxFreeXPathCtx(xp);
    LpxTerminate(ctx);
}

void libxml2(benchmark::State &state) {
    const std::string &doc = document(state.range(1));
    const char *expr = Expressions[state.range(0)];
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "bench.xml", nullptr, 0);
    xmlXPathContextPtr xp = d ? xmlXPathNewContext(d) : nullptr;
    if (!xp) {
        state.SkipWithError("parse failed");
        return;
    }
    for (auto _ : state) {
        xmlXPathObjectPtr o = xmlXPathEval(reinterpret_cast<const xmlChar *>(expr), xp);
        if (!o) {
            state.SkipWithError("evaluation failed");
            break;
        }
        benchmark::DoNotOptimize(o->floatval);
        xmlXPathFreeObject(o);
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
    xmlXPathFreeContext(xp);
    xmlFreeDoc(d);
}

} // namespace

// Each row runs this engine and then libxml2, one right after the other, so that a change in the
// machine's load between rows does not fall on one side only.
int main(int argc, char **argv) {
    for (long e = 0; e < static_cast<long>(std::size(Expressions)); ++e)
        for (long n : {1000L, 100000L})
            for (auto [name, fn] :
                 {std::pair<const char *, void (*)(benchmark::State &)>{"ours", ours},
                  std::pair<const char *, void (*)(benchmark::State &)>{"libxml2", libxml2}})
                benchmark::RegisterBenchmark(name, fn)
                    ->Args({e, n})
                    ->ArgNames({"expr", "elements"})
                    ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
