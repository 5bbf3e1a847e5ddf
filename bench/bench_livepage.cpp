// The live page: a value change with a dependent output, from the page's change and blur through
// the event object, the browser controller, the event bridge and the engine back to the page, on
// pages of 200 and 2,000 controls; and "add row" into a table repeat of 1,000 and 5,000 rows (the
// engine's insertion, the new row rendered and moved into place). The page runs in the fake
// browser over the in-process page DOM.
#include "BenchInstall.h"
#include "browser/headless/LivePage.h"
#include "platform/Text.h"
#include "xforms/document/XFE.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/testing/TestPages.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The controllers write their log lines to the process log and message pages into the store: an
// install folder of the run's own keeps them away from the user's.
void privateInstall() {
    static bench::BenchInstall install;
}

// N inputs, the first of which an output depends on.
std::string controlsPage(int controls) {
    std::string data, body;
    for (int i = 0; i < controls; ++i) {
        data += "<v" + std::to_string(i) + ">" + std::to_string(i) + "</v" + std::to_string(i) + ">";
        body += "<xf:input ref='v" + std::to_string(i) + "'" + (i == 0 ? " id='first'" : "") +
                "><xf:label>V" + std::to_string(i) + "</xf:label></xf:input>";
    }
    return xforms::testing::pageHead() + "<head><xf:model id='m'><xf:instance><data xmlns=''>" + data +
           "</data></xf:instance></xf:model></head><body><xf:output id='out' value=\"concat('[', v0, "
           "']')\"/>" +
           body + "</body></html>";
}

std::string repeatPage(int rows) {
    std::string data;
    for (int i = 0; i < rows; ++i)
        data += "<item><a>" + std::to_string(i) + "</a></item>";
    return xforms::testing::pageHead() + "<head><xf:model id='m'><xf:instance><data xmlns=''>" + data +
           "</data></xf:instance></xf:model></head><body><xf:repeat id='r' nodeset='item'><xf:input ref='a'>"
           "<xf:label>A</xf:label></xf:input></xf:repeat><xf:trigger id='add'><xf:label>Add row</xf:label>"
           "<xf:insert ev:event='DOMActivate' nodeset='item' at='1' "
           "position='after'/></xf:trigger></body></html>";
}

void BM_ValueChangeWithDependentOutput(benchmark::State &state) {
    privateInstall();
    xforms::MemoryHost host(0);
    host.addDocument(xforms::testing::PAGE_URL, controlsPage(static_cast<int>(state.range(0))));
    browser::LivePage page(host, xforms::testing::PAGE_URL);
    platform::dom::Element *first = page.byId(u"first");
    platform::dom::Element *out = page.byId(u"out");
    if (!first || !out)
        throw std::runtime_error("page without its controls");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        page.browser().focus(first);
        const std::u16string value = platform::widenLatin1(std::to_string(++round));
        first->setValue(value);
        state.ResumeTiming();
        page.browser().blur(first);
        state.PauseTiming();
        if (out->innerText() != u"[" + value + u"]")
            throw std::runtime_error("the output did not follow");
        state.ResumeTiming();
    }
    state.counters["controls"] = static_cast<double>(state.range(0));
}

void BM_InsertIntoTableRepeat(benchmark::State &state) {
    privateInstall();
    xforms::MemoryHost host(0);
    host.addDocument(xforms::testing::PAGE_URL, repeatPage(static_cast<int>(state.range(0))));
    browser::LivePage page(host, xforms::testing::PAGE_URL);
    platform::dom::Element *add = page.byId(u"add");
    if (!add)
        throw std::runtime_error("page without its trigger");
    page.browser().focus(add);
    for (auto _ : state)
        page.browser().click(add);
    state.counters["rows"] = static_cast<double>(state.range(0));
}

// The engine's part of "add row" alone: the insertion and its change list, without the page.
void BM_EngineInsertAlone(benchmark::State &state) {
    privateInstall();
    xforms::MemoryHost host(0);
    host.addDocument(xforms::testing::PAGE_URL, repeatPage(static_cast<int>(state.range(0))));
    xforms::XFormsProcessor engine(xforms::testing::PAGE_URL, &host);
    engine.start();
    xforms::XFE *trigger = engine.getXFormsDocument()->getElementByIdAttribute(u"add");
    if (!trigger)
        throw std::runtime_error("page without its trigger");
    for (auto _ : state)
        engine.notifyEvent(trigger->getId(), u"DOMActivate");
    state.counters["rows"] = static_cast<double>(state.range(0));
}

} // namespace

BENCHMARK(BM_ValueChangeWithDependentOutput)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertIntoTableRepeat)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_EngineInsertAlone)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(50);

BENCHMARK_MAIN();
