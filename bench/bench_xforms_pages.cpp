// Start-up of large and deep pages: N groups side by side against N groups nested in each other, N
// plain divs nested in each other, and a repeat over N nodes. Start-up (parsing, element objects,
// the start-up events and the whole change list) should cost the same per element whatever the
// depth, and the same per item at 100,000 items as at 1,000. Each case also reports the heap the
// started page holds per element ("bytes/elem") and the time to close it. Nested pages go as deep
// as the engine reads markup (MAX_MARKUP_DEPTH); a page the engine refuses ends its row with the
// engine's message instead of the program.
#include "platform/Text.h"
#include "xforms/XFormsProcessor.h"
#include "xforms/common/RunawayBounds.h"
#include "xforms/common/XFormsException.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/testing/TestPages.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>
#include <string>

using namespace xforms;
using namespace xforms::testing;

namespace {

enum Shape { FLAT_GROUPS, NESTED_GROUPS, NESTED_DIVS, REPEAT };

// The deepest nesting a page's body can hold: the page's html and body and the innermost input take
// three levels of the engine's bound.
constexpr int DEEPEST = static_cast<int>(MAX_MARKUP_DEPTH) - 3;

std::string repeatString(const std::string &s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string page(Shape shape, int n) {
    std::string data = "<a>x</a>", body;
    switch (shape) {
    case FLAT_GROUPS:
        body = repeatString("<xf:group><xf:input ref='a'/></xf:group>", n);
        break;
    case NESTED_GROUPS:
        body = repeatString("<xf:group>", n) + "<xf:input ref='a'/>" + repeatString("</xf:group>", n);
        break;
    case NESTED_DIVS:
        body = repeatString("<div>", n) + "<xf:input ref='a'/>" + repeatString("</div>", n);
        break;
    case REPEAT:
        data = repeatString("<item><a>x</a></item>", n);
        body = "<xf:repeat id='r' nodeset='item'><xf:input ref='a'/></xf:repeat>";
        break;
    }
    return pageHead() + "<head><xf:model id='m'><xf:instance><data xmlns=''>" + data +
           "</data></xf:instance></xf:model></head><body>" + body + "</body></html>";
}

size_t heapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The process starts the XML libraries at its first page, and its first large page takes memory the
// process has not used yet: one page of a thousand groups is loaded, started and closed untimed
// before the first row, which would otherwise pay both alone (about as much as the row itself).
void startTheLibrariesOnce() {
    static const bool started = [] {
        MemoryHost host(0);
        host.addDocument(PAGE_URL, page(FLAT_GROUPS, 1000));
        XFormsProcessor(PAGE_URL, &host).start();
        return true;
    }();
    (void)started;
}

// range(0): the shape, range(1): N. Times construction and start(); closing is measured apart.
void BM_StartPage(benchmark::State &state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const std::string text = page(shape, n);
    startTheLibrariesOnce();
    double bytes = 0, closing = 0, starting = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<MemoryHost>(0);
        host->addDocument(PAGE_URL, text);
        const size_t before = heapInUse();
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        std::unique_ptr<XFormsProcessor> processor;
        try {
            processor = std::make_unique<XFormsProcessor>(PAGE_URL, host.get());
            processor->start();
        } catch (const XFormsException &e) {
            const std::string message = "the engine refused the page (code " + std::to_string(e.getCode()) +
                                        "): " + platform::toUtf8(e.getMessage());
            state.SkipWithError(message.c_str());
            break;
        }
        const auto started = std::chrono::steady_clock::now();
        state.PauseTiming();
        starting += std::chrono::duration<double, std::micro>(started - begin).count();
        bytes += static_cast<double>(heapInUse() - before);
        const auto closeBegin = std::chrono::steady_clock::now();
        processor.reset();
        closing +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closeBegin).count();
        host.reset();
        state.ResumeTiming();
    }
    if (state.error_occurred())
        return;
    const double runs = static_cast<double>(state.iterations());
    state.counters["us/elem"] = starting / runs / n;
    state.counters["bytes/elem"] = bytes / runs / n;
    state.counters["close_ms"] = closing / runs;
}

} // namespace

BENCHMARK(BM_StartPage)
    ->ArgNames({"shape", "n"})
    ->Args({FLAT_GROUPS, DEEPEST})
    ->Args({FLAT_GROUPS, 1000})
    ->Args({FLAT_GROUPS, 8000})
    ->Args({NESTED_GROUPS, 100})
    ->Args({NESTED_GROUPS, DEEPEST})
    ->Args({NESTED_DIVS, 100})
    ->Args({NESTED_DIVS, DEEPEST})
    ->Args({REPEAT, 1000})
    ->Args({REPEAT, 2000})
    ->Args({REPEAT, 10000})
    ->Args({REPEAT, 20000})
    ->Args({REPEAT, 100000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
