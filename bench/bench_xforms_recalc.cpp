// The model cycle on forms of N items, each with amount = q * p, and one total summing every
// amount: start-up (load, binds, graph, full recalculation, validation), closing the page, and one
// value change with its recalculation, which should cost in proportion to what the change reaches.
#include "xforms/InstanceNode.h"
#include "xforms/XFEInstance.h"
#include "xforms/XFEModel.h"
#include "xforms/XFormsDocument.h"
#include "xforms/XFormsProcessor.h"
#include "xforms/testing/TestHost.h"
#include "xforms/testing/TestPages.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace xforms;
using namespace xforms::testing;

namespace {

struct Form {
    TestHost host{0};
    std::unique_ptr<XFormsProcessor> processor;
    XFEModel *model = nullptr;

    explicit Form(int items, bool withTotal = true) {
        host.addDocument(PAGE_URL, modelPage(itemsModel(items, withTotal)));
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
        model = static_cast<XFEModel *>(processor->getXFormsDocument()->getElementByIdAttribute(u"m"));
    }
    InstanceNode *node(const std::u16string &path) {
        std::vector<xercesc::DOMNode *> nodes;
        model->evaluateNodeset(nodes, model, path, static_cast<InstanceNode *>(nullptr));
        return nodes.empty() ? nullptr : InstanceNode::fromNode(nodes.front());
    }
};

void BM_Start(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<Form>(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        form->processor->start();
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

// Closing the page: the processor goes with its models, instances and their documents.
void BM_Close(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<Form>(static_cast<int>(state.range(0)));
        form->processor->start();
        state.ResumeTiming();
        form.reset();
    }
    state.SetComplexityN(state.range(0));
}

// range(1) = 1: with the total, whose sum reads every amount (its own evaluation grows with N);
// 0: without it, so that the change reaches one item's amount only.
void BM_ChangeAndRecalculate(benchmark::State &state) {
    int items = static_cast<int>(state.range(0));
    Form form(items, state.range(1) != 0);
    form.processor->start();
    InstanceNode *q = form.node(u"item[" + std::u16string(u"1") + u"]/q");
    InstanceNode *total = form.node(u"total");
    int value = 1;
    for (auto _ : state) {
        q->setValue(value % 2 ? u"3" : u"4");
        ++value;
        form.model->recalculate();
        benchmark::DoNotOptimize(total->getValue());
    }
    state.counters["computed"] =
        static_cast<double>(form.model->getDefaultInstance()->getRecalculatedNodes().size());
    state.SetComplexityN(state.range(0));
}

// A value change through an input whose ref has a predicate, on a page of N items whose total
// an output shows: the facade's whole round (set the value, recalculate, revalidate, refresh and
// the change list).
void BM_ValueChangeThroughPredicateInput(benchmark::State &state) {
    const int items = static_cast<int>(state.range(0));
    TestHost host{0};
    const std::string page = modelPage(itemsModel(items));
    const std::string body = "<body><xf:input ref='item[1]/q' id='first'/><xf:input ref='item[last()]/q'/>"
                             "<xf:output ref='total'/></body>";
    host.addDocument(PAGE_URL, page.substr(0, page.rfind("<body/>")) + body + "</html>");
    XFormsProcessor processor(PAGE_URL, &host);
    processor.start();
    const int32_t input = processor.getXFormsDocument()->getElementByIdAttribute(u"first")->getId();
    int value = 0;
    size_t changes = 0;
    for (auto _ : state) {
        processor.updateControlValue(input, ++value % 2 ? u"3" : u"4");
        changes = processor.getChangeList().size();
    }
    state.counters["changes"] = static_cast<double>(changes);
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_Start)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Close)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChangeAndRecalculate)
    ->ArgsProduct({{100, 1000, 10000}, {1, 0}})
    ->ArgNames({"items", "total"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValueChangeThroughPredicateInput)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
