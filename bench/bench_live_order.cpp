// Document order in the live view over N items: numbering a whole document on the first request,
// numbering a copy inserted between two numbered items (removed again, so the size stays N), and
// inserting copy after copy at one place, where the room between numbers runs out and stretches
// are spread out again. The last two should cost the same at every N.
#include "xforms/common/XFormsRuntime.h"
#include "xforms/host/SecureParser.h"
#include "xforms/xpath/LiveDocument.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>

namespace {

using namespace xercesc;

struct Items {
    explicit Items(int count)
        : parser((xforms::initializeXFormsRuntime(), xforms::createSecureParser(nullptr))) {
        std::string xml = "<data>";
        for (int i = 0; i < count; ++i)
            xml += "<item n='" + std::to_string(i) + "'><a>" + std::to_string(i) + "</a><b/></item>";
        xml += "</data>";
        MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "bench");
        parser->parse(source);
        root = parser->getDocument()->getDocumentElement();
        middle = root->getChildNodes()->item(XMLSize_t(count / 2));
    }
    std::unique_ptr<XercesDOMParser> parser;
    DOMElement *root = nullptr;
    DOMNode *middle = nullptr;
};

// The copy's own order number and its text's, as a sorting evaluation would ask for them.
void number(xforms::LiveDocument &view, DOMNode *copy) {
    view.beginEvaluation();
    benchmark::DoNotOptimize(view.map(copy)->getIndex());
    benchmark::DoNotOptimize(view.map(copy->getFirstChild()->getFirstChild())->getIndex());
    view.endEvaluation();
}

void BM_NumberWholeDocument(benchmark::State &state) {
    Items items(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        xforms::LiveDocument view(items.root->getOwnerDocument());
        benchmark::DoNotOptimize(view.map(items.middle)->getIndex());
    }
}

// Items with a view whose numbers are given, and copies inserted before the middle item.
struct NumberedItems {
    explicit NumberedItems(const benchmark::State &state)
        : items(static_cast<int>(state.range(0))), view(items.root->getOwnerDocument()) {
        number(view, items.middle);
    }
    DOMNode *insertCopy() {
        DOMNode *copy = items.root->insertBefore(items.middle->cloneNode(true), items.middle);
        number(view, copy);
        return copy;
    }
    Items items;
    xforms::LiveDocument view;
};

void BM_NumberInsertedCopy(benchmark::State &state) {
    NumberedItems numbered(state);
    for (auto _ : state) {
        DOMNode *copy = numbered.insertCopy();
        state.PauseTiming();
        numbered.items.root->removeChild(copy);
        numbered.view.forget(copy);
        copy->release();
        state.ResumeTiming();
    }
}

void BM_InsertAtOnePlace(benchmark::State &state) {
    NumberedItems numbered(state);
    for (auto _ : state)
        numbered.insertCopy();
}

} // namespace

BENCHMARK(BM_NumberWholeDocument)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NumberInsertedCopy)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertAtOnePlace)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20000);

BENCHMARK_MAIN();
