// Cost of evaluating a form expression once compiled (the recalculation path) against compiling and
// evaluating it, and of its dependency analysis, over an instance of 100 items (no host: nothing
// logged); of the location paths over N items that the engine walks itself; and of paths with
// predicates over N items against libxml2's XPath over the same instance, with a table of the
// ratios at the end.
#include "bench/BenchMain.h"
#include "xforms/common/XFormsRuntime.h"
#include "xforms/host/SecureParser.h"
#include "xforms/model/XXPathEvaluator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>

namespace {

struct Instance {
    Instance() : parser((xforms::initializeXFormsRuntime(), xforms::createSecureParser(nullptr))) {
        std::string xml = "<data><total/><items>";
        for (int i = 0; i < 100; ++i)
            xml += "<item amount='" + std::to_string(i) + "'><price>" + std::to_string(i % 7) +
                   "</price></item>";
        xml += "</items></data>";
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "bench");
        parser->parse(source);
        total = parser->getDocument()->getElementsByTagName(u"total")->item(0);
    }
    std::unique_ptr<xercesc::XercesDOMParser> parser;
    xercesc::DOMNode *total = nullptr;
};

const std::u16string EXPRESSION =
    u"if(count(../items/item[price > 3]) > 10, sum(../items/item/@amount), avg(../items/item))";

void BM_EvaluateCached(benchmark::State &state) {
    Instance in;
    xforms::XXPathEvaluator evaluator(nullptr, nullptr);
    evaluator.resetEnvironment(in.parser->getDocument());
    for (auto _ : state)
        benchmark::DoNotOptimize(evaluator.evaluate(EXPRESSION, in.total));
}
BENCHMARK(BM_EvaluateCached);

void BM_CompileAndEvaluate(benchmark::State &state) {
    Instance in;
    for (auto _ : state) {
        state.PauseTiming();
        auto evaluator = std::make_unique<xforms::XXPathEvaluator>(nullptr, nullptr);
        evaluator->resetEnvironment(in.parser->getDocument());
        state.ResumeTiming();
        benchmark::DoNotOptimize(evaluator->evaluate(EXPRESSION, in.total));
        state.PauseTiming();
        evaluator.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CompileAndEvaluate);

void BM_DependencyAnalysis(benchmark::State &state) {
    Instance in;
    xforms::XXPathEvaluator evaluator(nullptr, nullptr);
    evaluator.resetEnvironment(in.parser->getDocument());
    for (auto _ : state)
        benchmark::DoNotOptimize(evaluator.computeDependentNodeSets(EXPRESSION, in.total).size());
}
BENCHMARK(BM_DependencyAnalysis);

// An order of range(0) items as the recalculation benchmark builds it, with the total read from
// <total>. range(1) picks the expression: the engine walks the paths of the first three; the
// predicate of the last keeps every node but leaves the path to Xalan's own evaluation.
const char16_t *const ORDER_EXPRESSIONS[] = {u"sum(../item/amount)", u"count(../item/amount)",
                                             u"../item/amount", u"sum(../item/amount[true()])"};

void BM_OrderPath(benchmark::State &state) {
    xforms::initializeXFormsRuntime();
    auto parser = xforms::createSecureParser(nullptr);
    std::string xml = "<order>";
    for (int i = 0; i < state.range(0); ++i)
        xml += "<item><q>" + std::to_string(i % 7 + 1) + "</q><p>2</p><amount>" + std::to_string(i % 5) +
               "</amount></item>";
    xml += "<total/></order>";
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "bench");
    parser->parse(source);
    xercesc::DOMNode *total = parser->getDocument()->getElementsByTagName(u"total")->item(0);
    xforms::XXPathEvaluator evaluator(nullptr, nullptr);
    evaluator.resetEnvironment(parser->getDocument());
    const std::u16string expression = ORDER_EXPRESSIONS[state.range(1)];
    for (auto _ : state)
        benchmark::DoNotOptimize(evaluator.evaluate(expression, total));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OrderPath)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1, 2, 3}})
    ->ArgNames({"items", "expression"})
    ->Unit(benchmark::kMicrosecond);

// Paths with predicates, evaluated from the order element of N items. Each iteration evaluates the
// expression in the engine and in libxml2 (xmlXPathEval, which compiles and evaluates), the two
// alternating in going first; the counters give both times, their ratio and the engine's time per
// item.
// The item counts they run over.
const std::vector<int64_t> PREDICATE_COUNTS = {100, 1000, 10000, 100000};
const char *const PREDICATE_EXPRESSIONS[] = {
    "item[1]/q",
    "item[last()]/q",
    "item[@id='x']",
    "item[@id='i42']/q",
    "sum(item/amount[. > 0])",
    "count(item[q > 3])",
    "item[q = 4]/amount",
    "sum(item[p = 2]/amount)",
    // true() and position() predicates, which the engine walks, and shapes it leaves to Xalan-C.
    "sum(item[true()]/amount)",
    "item[position() = 3]/q",
    "count(item[q > 3 and p = 2])",
    "count(item[q = 1 or p = 2])",
    "sum(item[number(q) > 3]/amount)",
    "count(//amount)",
    "count(item[1]/following-sibling::item[q = 4])",
};

std::string predicateInstance(int items) {
    std::string xml = "<order>";
    for (int i = 0; i < items; ++i)
        xml += "<item id='i" + std::to_string(i) + "'><q>" + std::to_string(i % 7 + 1) + "</q><p>" +
               std::to_string(i % 3 + 1) + "</p><amount>" + std::to_string(i % 5) + "</amount></item>";
    xml += "<total/></order>";
    return xml;
}

struct Figures {
    double engine = 0;
    double libxml2 = 0;
};
// Per expression and item count, filled as the benchmarks run and printed at the end.
std::map<std::pair<int, int>, Figures> &predicateFigures() {
    static std::map<std::pair<int, int>, Figures> figures;
    return figures;
}

using Clock = std::chrono::steady_clock;

double since(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void BM_PredicateVsLibxml2(benchmark::State &state) {
    const int items = int(state.range(0));
    const int which = int(state.range(1));
    const char *expression = PREDICATE_EXPRESSIONS[which];
    const std::string xml = predicateInstance(items);

    xforms::initializeXFormsRuntime();
    auto parser = xforms::createSecureParser(nullptr);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "bench");
    parser->parse(source);
    xercesc::DOMNode *order = parser->getDocument()->getDocumentElement();
    xforms::XXPathEvaluator evaluator(nullptr, nullptr);
    evaluator.resetEnvironment(parser->getDocument());
    const std::u16string text(expression, expression + std::char_traits<char>::length(expression));

    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), "bench.xml", nullptr, XML_PARSE_NONET);
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    const auto *libxmlText = reinterpret_cast<const xmlChar *>(expression);

    auto runEngine = [&] {
        auto result = evaluator.evaluate(text, order);
        benchmark::DoNotOptimize(result->getType());
    };
    auto runLibxml2 = [&] {
        context->node = xmlDocGetRootElement(doc);
        xmlXPathObjectPtr result = xmlXPathEval(libxmlText, context);
        benchmark::DoNotOptimize(result->type);
        xmlXPathFreeObject(result);
    };
    // Both answer the same before anything is timed: a number, or as many nodes.
    {
        auto mine = evaluator.evaluate(text, order);
        context->node = xmlDocGetRootElement(doc);
        xmlXPathObjectPtr theirs = xmlXPathEval(libxmlText, context);
        const bool same =
            theirs->type == XPATH_NUMBER
                ? mine->getType() == xforms::XXPathResult::TYPE_NUMBER &&
                      (mine->getNumber() == theirs->floatval)
                : mine->getType() == xforms::XXPathResult::TYPE_NODESET &&
                      int(mine->getNodes().size()) == xmlXPathNodeSetGetLength(theirs->nodesetval);
        xmlXPathFreeObject(theirs);
        if (!same)
            state.SkipWithError("the engine and libxml2 disagree");
    }
    double engine = 0, libxml2 = 0;
    bool engineFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if ((turn == 0) == engineFirst) {
                runEngine();
                engine += since(start);
            } else {
                runLibxml2();
                libxml2 += since(start);
            }
        }
        engineFirst = !engineFirst;
    }
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
    const double n = double(state.iterations());
    state.counters["engine_us"] = engine * 1e6 / n;
    state.counters["libxml2_us"] = libxml2 * 1e6 / n;
    state.counters["ratio"] = engine / libxml2;
    state.counters["engine_ns_per_item"] = engine * 1e9 / n / items;
    predicateFigures()[{which, items}] = {engine / n, libxml2 / n};
}
BENCHMARK(BM_PredicateVsLibxml2)
    ->ArgsProduct({PREDICATE_COUNTS, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}})
    ->ArgNames({"items", "expression"})
    ->Unit(benchmark::kMicrosecond);

// The ratios of the predicate benchmarks: the engine's time over libxml2's at each N, and the
// engine's time per item at each N, which stays about the same while the cost is linear in N.
void printPredicateTable() {
    const auto &figures = predicateFigures();
    if (figures.empty())
        return;
    std::printf("\n%-46s", "predicate expression: engine/libxml2");
    char label[32];
    for (int64_t n : PREDICATE_COUNTS) {
        std::snprintf(label, sizeof label, "x@%lld", static_cast<long long>(n));
        std::printf(" %9s", label);
    }
    std::printf("   engine ns per item:");
    for (int64_t n : PREDICATE_COUNTS) {
        std::snprintf(label, sizeof label, "@%lld", static_cast<long long>(n));
        std::printf(" %9s", label);
    }
    std::printf("\n");
    for (int e = 0; e < int(std::size(PREDICATE_EXPRESSIONS)); ++e) {
        std::printf("%-46s", PREDICATE_EXPRESSIONS[e]);
        for (int64_t n : PREDICATE_COUNTS) {
            auto f = figures.find({e, int(n)});
            if (f == figures.end())
                std::printf(" %9s", "-");
            else
                std::printf(" %9.2f", f->second.engine / f->second.libxml2);
        }
        std::printf("%22s", "");
        for (int64_t n : PREDICATE_COUNTS) {
            auto f = figures.find({e, int(n)});
            if (f == figures.end())
                std::printf(" %9s", "-");
            else
                std::printf(" %9.1f", f->second.engine * 1e9 / double(n));
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char **argv) {
    return bench::runThenPrint(argc, argv, [] {
        printPredicateTable();
        xmlCleanupParser();
    });
}
