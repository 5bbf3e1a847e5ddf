// Cost of evaluating a form expression once compiled (the recalculation path) against compiling and
// evaluating it, and of its dependency analysis, over an instance of 100 items (no host: nothing
// logged); and of the location paths over N items that the engine walks itself.
#include "xforms/SecureParser.h"
#include "xforms/XFormsRuntime.h"
#include "xforms/XXPathEvaluator.h"

#include <benchmark/benchmark.h>

#include <string>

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

} // namespace

BENCHMARK_MAIN();
