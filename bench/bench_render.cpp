// Rendering a form page into annotated HTML: a repeat of N items with two labelled inputs each, for
// N = 100, 1,000 and 5,000. The engine runs the page once; each round renders it anew with fresh
// controllable nodes, as the first rendering of a page does. The time per item should stay about
// the same from 100 to 5,000 items.
#include "browser/live/BrowserController.h"
#include "browser/render/ControllableNode.h"
#include "store/io/BufferedStream.h"
#include "xforms/XFormsProcessor.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/testing/TestPages.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

std::string repeatPage(int items) {
    std::string data;
    for (int i = 0; i < items; ++i)
        data.append("<item><a>a").append(std::to_string(i)).append("</a><b>b &amp; c</b></item>");
    return xforms::testing::pageHead() + "<head><xf:model id='m'><xf:instance><data xmlns=''>" + data +
           "</data></xf:instance></xf:model></head><body><h1>Items</h1><xf:repeat id='r' nodeset='item'>"
           "<xf:input ref='a'><xf:label>A</xf:label></xf:input><xf:input ref='b'><xf:label>B</xf:label>"
           "</xf:input></xf:repeat></body></html>";
}

// The renderer writes its log lines to the process log: a registry of the run's own keeps them
// away from the user's.
void privateRegistry() {
    if (std::getenv("TVX_REGISTRY"))
        return;
    std::string dir = (std::filesystem::temp_directory_path() / "tvx-bench-XXXXXX").string();
    if (!mkdtemp(dir.data()))
        throw std::runtime_error("mkdtemp failed");
    setenv("TVX_REGISTRY", (dir + "/registry.db").c_str(), 1);
}

void BM_RenderRepeat(benchmark::State &state) {
    privateRegistry();
    const int items = static_cast<int>(state.range(0));
    xforms::MemoryHost host(0);
    host.addDocument(xforms::testing::PAGE_URL, repeatPage(items));
    xforms::XFormsProcessor engine(xforms::testing::PAGE_URL, &host);
    engine.start();
    browser::ControllableNodeList nodes;
    browser::BrowserController controller;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        controller.removeAllBrowsers();
        nodes.clear();
        store::BufferedStream out;
        state.ResumeTiming();
        controller.render(engine.getDocument()->getDocumentElement(),
                          std::make_unique<browser::ListNodeFactory>(nodes), out);
        bytes = out.size();
    }
    controller.removeAllBrowsers();
    nodes.clear();
    state.counters["items"] = items;
    state.counters["per_item_us"] =
        benchmark::Counter(static_cast<double>(items),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["page_kB"] = static_cast<double>(bytes) / 1024.0;
}
// The first rounds touch memory for the first time, which costs more than the rendering itself on
// some machines; the figures are those of a process that has shown pages before.
BENCHMARK(BM_RenderRepeat)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

} // namespace

BENCHMARK_MAIN();
