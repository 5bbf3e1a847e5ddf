// Repeats of N items with an input each: start-up with its whole change list, one insert, one delete
// and one value change through the facade. An insert, delete or value change should cost about the
// same at 5,000 items as at 100; start-up grows with N. The last start-up case is a page of 2,000
// controls (1,000 items with two inputs each). A value change with the items' fields checked by a
// bind, and one on a page of N inputs outside any repeat, close the file.
#include "xforms/XFormsProcessor.h"
#include "xforms/controls/XFERepeat.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/testing/TestPages.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace xforms;
using namespace xforms::testing;

namespace {

std::string repeatPage(int items, int inputs, const std::string &binds = "") {
    std::string data;
    for (int i = 0; i < items; ++i)
        data.append("<item><a>a").append(std::to_string(i)).append("</a><b>b</b></item>");
    const char *controls = inputs > 1 ? "<xf:input ref='a'/><xf:input ref='b'/>" : "<xf:input ref='a'/>";
    return pageHead() + "<head><xf:model id='m'><xf:instance><data xmlns=''>" + data +
           "</data></xf:instance>" + binds + "</xf:model></head><body><xf:repeat id='r' nodeset='item'>" +
           controls +
           "</xf:repeat>"
           "<xf:trigger id='ins'><xf:insert ev:event='DOMActivate' nodeset='item' at=\"index('r')\" "
           "position='after'/></xf:trigger>"
           "<xf:trigger id='del'><xf:delete ev:event='DOMActivate' nodeset='item' at=\"index('r')\"/>"
           "</xf:trigger></body></html>";
}

struct Page {
    MemoryHost host{0};
    std::unique_ptr<XFormsProcessor> processor;
    Page(int items, int inputs, const std::string &binds = "") {
        host.addDocument(PAGE_URL, repeatPage(items, inputs, binds));
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
    }
    int32_t id(const char16_t *name) {
        return processor->getXFormsDocument()->getElementByIdAttribute(name)->getId();
    }
    XFERepeat *repeat() {
        return static_cast<XFERepeat *>(processor->getXFormsDocument()->getElementByIdAttribute(u"r"));
    }
    void event(int32_t target, const char16_t *name) {
        processor->notifyEvent(target, name);
        processor->applyRemoveNodeChanges();
    }
};

// range(0) items, range(1) inputs per item.
void BM_Start(benchmark::State &state) {
    size_t changes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto page =
            std::make_unique<Page>(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
        state.ResumeTiming();
        page->processor->start();
        changes = page->processor->getChangeList().size();
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.counters["changes"] = static_cast<double>(changes);
}

// One insert after the current item and one delete of it, as a pair, so the size stays N.

void BM_Insert(benchmark::State &state) {
    Page page(static_cast<int>(state.range(0)), 1);
    page.processor->start();
    int32_t ins = page.id(u"ins"), del = page.id(u"del");
    for (auto _ : state) {
        page.event(ins, u"DOMActivate");
        state.PauseTiming();
        page.event(del, u"DOMActivate");
        state.ResumeTiming();
    }
}

void BM_Delete(benchmark::State &state) {
    Page page(static_cast<int>(state.range(0)), 1);
    page.processor->start();
    int32_t ins = page.id(u"ins"), del = page.id(u"del");
    for (auto _ : state) {
        state.PauseTiming();
        page.event(ins, u"DOMActivate");
        state.ResumeTiming();
        page.event(del, u"DOMActivate");
    }
}

// A value typed into the input of the first item.
void BM_ValueChange(benchmark::State &state) {
    Page page(static_cast<int>(state.range(0)), 1);
    page.processor->start();
    int32_t input = page.repeat()->getItem(1)->getSpawned().front()->getId();
    int n = 0;
    for (auto _ : state)
        page.processor->updateControlValue(input, ++n % 2 ? u"x" : u"y");
}

// The same with every item's field typed, required and constrained: revalidation checks them.
void BM_ValueChangeChecked(benchmark::State &state) {
    Page page(static_cast<int>(state.range(0)), 1,
              "<xf:bind nodeset='item/a' type='xsd:string' required='true()' constraint='. != \"\"' "
              "xmlns:xsd='http://www.w3.org/2001/XMLSchema'/>");
    page.processor->start();
    int32_t input = page.repeat()->getItem(1)->getSpawned().front()->getId();
    int n = 0;
    for (auto _ : state)
        page.processor->updateControlValue(input, ++n % 2 ? u"x" : u"y");
}

// N groups of two lines, a repeat of lines nested in a repeat of groups, with a trigger pair in each
// group that inserts and deletes a line of its own group: an insert and a delete in the first group,
// as a pair, so the size stays N.
void BM_NestedInsertDelete(benchmark::State &state) {
    std::string data;
    for (int i = 0; i < state.range(0); ++i)
        data.append("<group><line>a</line><line>b</line></group>");
    MemoryHost host{0};
    host.addDocument(PAGE_URL,
                     pageHead() + "<head><xf:model id='m'><xf:instance><data xmlns=''>" + data +
                         "</data></xf:instance></xf:model></head><body><xf:repeat id='g' nodeset='group'>"
                         "<xf:repeat nodeset='line'><xf:input ref='.'/></xf:repeat>"
                         "<xf:trigger><xf:insert ev:event='DOMActivate' nodeset='line' at='1'/></xf:trigger>"
                         "<xf:trigger><xf:delete ev:event='DOMActivate' nodeset='line' at='1'/></xf:trigger>"
                         "</xf:repeat></body></html>");
    XFormsProcessor processor(PAGE_URL, &host);
    processor.start();
    auto *groups = static_cast<XFERepeat *>(processor.getXFormsDocument()->getElementByIdAttribute(u"g"));
    std::vector<int32_t> triggers;
    for (XFE *object : groups->getItem(1)->getSpawned())
        if (object->getType() == TYPE_TRIGGER)
            triggers.push_back(object->getId());
    for (auto _ : state) {
        for (int32_t trigger : triggers) {
            processor.notifyEvent(trigger, u"DOMActivate");
            processor.applyRemoveNodeChanges();
        }
    }
}

// A value typed into the first of N inputs that stand outside any repeat, each bound to a field of
// its own: the other inputs' bindings cannot move, so the cost should not grow with N.
void BM_ValueChangeFlat(benchmark::State &state) {
    const int fields = static_cast<int>(state.range(0));
    std::string data, controls;
    for (int i = 0; i < fields; ++i) {
        const std::string name = std::string("f").append(std::to_string(i));
        data.append("<").append(name).append(">v</").append(name).append(">");
        controls.append("<xf:input id='").append(name).append("' ref='").append(name).append("'/>");
    }
    MemoryHost host{0};
    host.addDocument(PAGE_URL, pageHead() + "<head><xf:model id='m'><xf:instance><data xmlns=''>" + data +
                                   "</data></xf:instance></xf:model></head><body>" + controls +
                                   "</body></html>");
    XFormsProcessor processor(PAGE_URL, &host);
    processor.start();
    int32_t input = processor.getXFormsDocument()->getElementByIdAttribute(u"f0")->getId();
    int n = 0;
    for (auto _ : state)
        processor.updateControlValue(input, ++n % 2 ? u"x" : u"y");
}

} // namespace

BENCHMARK(BM_Start)
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({1000, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Insert)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Delete)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValueChange)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValueChangeChecked)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NestedInsertDelete)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValueChangeFlat)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
