// The model cycle on forms of N items, each with amount = q * p, and one total summing every
// amount: start-up (load, binds, graph, full recalculation, validation), closing the page, and one
// value change with its recalculation, which should cost in proportion to what the change reaches.
#include "bench/BenchMain.h"
#include "xforms/XFormsProcessor.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/TestPages.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace xforms;
using namespace xforms::testing;

namespace {

struct Form {
    MemoryHost host{0};
    std::unique_ptr<XFormsProcessor> processor;
    XFEModel *model = nullptr;

    explicit Form(int items, bool withTotal = true) {
        // As the browser's host, which stores no saved texts.
        host.setKeepsSavedTexts(false);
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

using Clock = std::chrono::steady_clock;

// Seconds per run of start() alone, of page load with start(), and of the libxml2 baseline, per
// item count, printed as ratios at the end: the medians of the runs, which a burst of the machine's
// other work moves less than it moves the means.
struct StartFigures {
    double start = 0;
    double loadAndStart = 0;
    double libxml2 = 0;
};

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
std::map<int, StartFigures> &startFigures() {
    static std::map<int, StartFigures> figures;
    return figures;
}

double since(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void BM_Start(benchmark::State &state) {
    const int items = static_cast<int>(state.range(0));
    // One page loaded, started and closed untimed first: the process starts the XML libraries once
    // (at the first page, about as long as loading and starting 100 items), and the first runs touch
    // memory the process has not used yet. The libxml2 baseline's many runs leave both out alike.
    {
        Form warm(items);
        warm.processor->start();
    }
    std::vector<double> starts, loadsAndStarts;
    for (auto _ : state) {
        state.PauseTiming();
        auto begin = Clock::now();
        auto form = std::make_unique<Form>(items);
        const double load = since(begin);
        state.ResumeTiming();
        begin = Clock::now();
        form->processor->start();
        const double start = since(begin);
        starts.push_back(start);
        loadsAndStarts.push_back(load + start);
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
    startFigures()[items].start = median(starts);
    startFigures()[items].loadAndStart = median(loadsAndStarts);
    state.counters["load_and_start_ms"] = median(loadsAndStarts) * 1e3;
    state.SetComplexityN(state.range(0));
}

// The peer of start-up: libxml2 parses the same page and evaluates each item's calculate once,
// storing its amount, and then the total once, with each expression compiled once.
void BM_StartLibxml2Baseline(benchmark::State &state) {
    const int items = static_cast<int>(state.range(0));
    const std::string page = modelPage(itemsModel(items));
    xmlXPathCompExprPtr amounts = xmlXPathCompile(reinterpret_cast<const xmlChar *>("//item/amount"));
    xmlXPathCompExprPtr calculate = xmlXPathCompile(reinterpret_cast<const xmlChar *>("../q * ../p"));
    xmlXPathCompExprPtr total = xmlXPathCompile(reinterpret_cast<const xmlChar *>("//total"));
    xmlXPathCompExprPtr sum = xmlXPathCompile(reinterpret_cast<const xmlChar *>("sum(../item/amount)"));
    std::vector<double> runs;
    double lastTotal = 0;
    auto setNumber = [](xmlNodePtr node, double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", value);
        xmlNodeSetContent(node, reinterpret_cast<const xmlChar *>(text));
    };
    for (auto _ : state) {
        const auto begin = Clock::now();
        xmlDocPtr doc =
            xmlReadMemory(page.data(), static_cast<int>(page.size()), "page.xhtml", nullptr, XML_PARSE_NONET);
        xmlXPathContextPtr context = xmlXPathNewContext(doc);
        xmlXPathObjectPtr nodes = xmlXPathCompiledEval(amounts, context);
        for (int i = 0; i < xmlXPathNodeSetGetLength(nodes->nodesetval); ++i) {
            context->node = xmlXPathNodeSetItem(nodes->nodesetval, i);
            xmlXPathObjectPtr value = xmlXPathCompiledEval(calculate, context);
            setNumber(context->node, value->floatval);
            xmlXPathFreeObject(value);
        }
        xmlXPathFreeObject(nodes);
        context->node = xmlDocGetRootElement(doc);
        xmlXPathObjectPtr totals = xmlXPathCompiledEval(total, context);
        context->node = xmlXPathNodeSetItem(totals->nodesetval, 0);
        xmlXPathObjectPtr value = xmlXPathCompiledEval(sum, context);
        lastTotal = value->floatval;
        setNumber(context->node, value->floatval);
        xmlXPathFreeObject(value);
        xmlXPathFreeObject(totals);
        xmlXPathFreeContext(context);
        xmlFreeDoc(doc);
        runs.push_back(since(begin));
    }
    xmlXPathFreeCompExpr(amounts);
    xmlXPathFreeCompExpr(calculate);
    xmlXPathFreeCompExpr(total);
    xmlXPathFreeCompExpr(sum);
    startFigures()[items].libxml2 = median(runs);
    state.counters["total"] = lastTotal;
    state.SetComplexityN(state.range(0));
}

// Each close, per item count, from every repetition: its wall seconds, the thread's processor
// seconds and the page faults it took. The growth table at the end gives their medians per item
// and how much each size costs over the one before it.
struct CloseRuns {
    std::vector<double> wall, cpu, faults;
};
std::map<int, CloseRuns> &closeRuns() {
    static std::map<int, CloseRuns> runs;
    return runs;
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Closing the page: the processor goes with its models, instances and their documents. One page is
// loaded, started and closed untimed first, as for BM_Start.
void BM_Close(benchmark::State &state) {
    const int items = static_cast<int>(state.range(0));
    {
        Form warm(items);
        warm.processor->start();
    }
    CloseRuns &runs = closeRuns()[items];
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<Form>(items);
        form->processor->start();
        state.ResumeTiming();
        const long faults = minorFaults();
        const double cpu = bench::threadSeconds();
        const auto begin = Clock::now();
        form.reset();
        runs.wall.push_back(since(begin));
        runs.cpu.push_back(bench::threadSeconds() - cpu);
        runs.faults.push_back(static_cast<double>(minorFaults() - faults));
    }
    state.counters["us_per_item"] = median(runs.wall) * 1e6 / items;
    state.SetComplexityN(state.range(0));
}

// The close's growth: its median time per item at each size, and the time over that of the size
// before against the items over its items (linear when the two agree).
void printCloseGrowth() {
    std::printf("\n%8s %10s %12s %10s %12s %14s %12s\n", "items", "close_ms", "us_per_item", "cpu_ms",
                "faults", "time_growth", "item_growth");
    double previousTime = 0;
    int previousItems = 0;
    for (const auto &[items, runs] : closeRuns()) {
        if (runs.wall.empty())
            continue;
        const double t = median(runs.wall);
        std::printf("%8d %10.3f %12.3f %10.3f %12.0f", items, t * 1e3, t * 1e6 / items,
                    median(runs.cpu) * 1e3, median(runs.faults));
        if (previousItems)
            std::printf(" %13.1fx %11.1fx\n", t / previousTime, double(items) / previousItems);
        else
            std::printf(" %14s %12s\n", "-", "-");
        previousTime = t;
        previousItems = items;
    }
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
    MemoryHost host{0};
    host.setKeepsSavedTexts(false);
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

BENCHMARK(BM_Start)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Start)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Start)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartLibxml2Baseline)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Close)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Close)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Close)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Close)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Close)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChangeAndRecalculate)
    ->ArgsProduct({{100, 1000, 10000}, {1, 0}})
    ->ArgNames({"items", "total"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValueChangeThroughPredicateInput)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    return bench::runThenPrint(argc, argv, [] {
        // start() and page load with start() over the libxml2 baseline, per item count (medians).
        bool header = false;
        for (const auto &[items, f] : startFigures()) {
            if (f.start == 0 || f.libxml2 == 0)
                continue;
            if (!header)
                std::printf("\n%8s %12s %16s %12s %10s %14s\n", "items", "start_ms", "load+start_ms",
                            "libxml2_ms", "start/x", "load+start/x");
            header = true;
            std::printf("%8d %12.2f %16.2f %12.2f %10.2f %14.2f\n", items, f.start * 1e3,
                        f.loadAndStart * 1e3, f.libxml2 * 1e3, f.start / f.libxml2,
                        f.loadAndStart / f.libxml2);
        }
        printCloseGrowth();
        xmlCleanupParser();
    });
}
