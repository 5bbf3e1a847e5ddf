// Parsing with the system's own XML library against its peers, on generated documents of 1 MB and
// 64 MB (elements, attributes, text with references, namespaces): the DOM parse against libxml2's
// xmlReadMemory, the SAX parse against expat's, and the DOM's peak memory as a multiple of the
// document's size (counter mem_ratio). Each benchmark parses once before it is timed, and the C
// allocator keeps what is freed instead of handing it back to the system, so that the times compare
// parsing rather than the first touch of fresh memory (which is slow in some virtual machines).
#include "quillxml/lpx.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <map>
#include <string>

#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// Catalog items of about 340 bytes each until the document has the size asked for.
const std::string &document(size_t bytes) {
    static std::map<size_t, std::string> made;
    std::string &d = made[bytes];
    if (!d.empty())
        return d;
    d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<catalog xmlns=\"urn:example:catalog\" xmlns:x=\"urn:example:extra\">\n";
    for (long i = 0; d.size() < bytes; ++i) {
        std::string n = std::to_string(i);
        d += "  <item id=\"i" + n + "\" x:code=\"C-" + n + "\" price=\"" + std::to_string(i % 997) +
             ".50\" available=\"true\">\n"
             "    <name>Item number " +
             n +
             "</name>\n"
             "    <description lang=\"en\">A description of item " +
             n +
             " with some words, an entity &amp; a reference &#233;, and more text to read.</description>\n"
             "    <x:tags><x:tag>red</x:tag><x:tag>large</x:tag></x:tags>\n"
             "  </item>\n";
    }
    d += "</catalog>\n";
    return d;
}

size_t sizeOf(const benchmark::State &state) {
    return static_cast<size_t>(state.range(0)) << 20;
}

// The memory callbacks of the library's context, counting the bytes held and their peak.
struct Meter {
    size_t held = 0, peak = 0;
    static void *alloc(void *self, size_t size) {
        auto *m = static_cast<Meter *>(self);
        auto *p = static_cast<size_t *>(std::malloc(size + sizeof(size_t)));
        if (!p)
            return nullptr;
        *p = size;
        m->held += size;
        if (m->held > m->peak)
            m->peak = m->held;
        return p + 1;
    }
    static void release(void *self, void *block) {
        auto *p = static_cast<size_t *>(block) - 1;
        static_cast<Meter *>(self)->held -= *p;
        std::free(p);
    }
};

struct Counts {
    long elements = 0, text = 0;
};

int onStart(void *c, const lpxtext *, const lpxtext *, const lpxtext *, const lpxlist *) {
    static_cast<Counts *>(c)->elements++;
    return 0;
}
int onEnd(void *, const lpxtext *) {
    return 0;
}
int onText(void *c, const lpxtext *, size_t n) {
    static_cast<Counts *>(c)->text += static_cast<long>(n);
    return 0;
}

void BM_QuillxmlDom(benchmark::State &state) {
    const std::string &doc = document(sizeOf(state));
    Meter meter;
    static const xmlmemcb callbacks = {Meter::alloc, Meter::release};
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, &callbacks, &meter, nullptr);
    size_t base = meter.held;
    auto once = [&] {
        return LpxBufferParse(ctx, reinterpret_cast<const uint8_t *>(doc.data()), doc.size(), nullptr,
                              nullptr, nullptr, 0) == 0;
    };
    if (once()) {
        meter.peak = meter.held;
        LpxClean(ctx);
    }
    size_t peak = meter.peak;
    for (auto _ : state) {
        if (!once()) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(LpxGetDocumentElement(ctx));
        LpxClean(ctx);
    }
    state.counters["mem_ratio"] = static_cast<double>(peak - base) / static_cast<double>(doc.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
    LpxTerminate(ctx);
}

void BM_Libxml2Dom(benchmark::State &state) {
    const std::string &doc = document(sizeOf(state));
    xmlFreeDoc(xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "bench.xml", nullptr, 0));
    for (auto _ : state) {
        xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "bench.xml", nullptr, 0);
        if (!d) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(xmlDocGetRootElement(d));
        xmlFreeDoc(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_QuillxmlSax(benchmark::State &state) {
    const std::string &doc = document(sizeOf(state));
    Counts counts;
    xmlsaxcb cb{};
    cb.startElementNS = onStart;
    cb.endElement = onEnd;
    cb.characters = cb.whitespace = onText;
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, nullptr, nullptr, &cb,
                                 &counts, nullptr, nullptr, nullptr);
    LpxBufferParse(ctx, reinterpret_cast<const uint8_t *>(doc.data()), doc.size(), nullptr, nullptr, nullptr,
                   0);
    LpxClean(ctx);
    for (auto _ : state) {
        if (LpxBufferParse(ctx, reinterpret_cast<const uint8_t *>(doc.data()), doc.size(), nullptr, nullptr,
                           nullptr, 0)) {
            state.SkipWithError("parse failed");
            break;
        }
        LpxClean(ctx);
    }
    benchmark::DoNotOptimize(counts.elements);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
    LpxTerminate(ctx);
}

void XMLCALL expatStart(void *c, const XML_Char *, const XML_Char **) {
    static_cast<Counts *>(c)->elements++;
}
void XMLCALL expatEnd(void *, const XML_Char *) {}
void XMLCALL expatText(void *c, const XML_Char *, int n) {
    static_cast<Counts *>(c)->text += n;
}

// One expat parse with namespace processing, as the library always does it.
bool expatParse(const std::string &doc, Counts &counts) {
    XML_Parser p = XML_ParserCreateNS(nullptr, ' ');
    XML_SetUserData(p, &counts);
    XML_SetElementHandler(p, expatStart, expatEnd);
    XML_SetCharacterDataHandler(p, expatText);
    bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

void BM_ExpatSax(benchmark::State &state) {
    const std::string &doc = document(sizeOf(state));
    Counts counts;
    expatParse(doc, counts);
    for (auto _ : state) {
        if (!expatParse(doc, counts)) {
            state.SkipWithError("parse failed");
            break;
        }
    }
    benchmark::DoNotOptimize(counts.elements);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

} // namespace

BENCHMARK(BM_QuillxmlDom)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2Dom)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuillxmlSax)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatSax)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
