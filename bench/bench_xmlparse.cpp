// Parsing with the system's own XML library against its peers, on generated documents of 1 MB and
// 64 MB (elements, attributes, text with references, namespaces): the DOM parse against libxml2's
// xmlReadMemory, the SAX parse against expat's, and both DOMs' peak memory as a multiple of the
// document's size (counter mem_ratio, measured the same way: the usable size of every block the
// parse holds at once); and the validating parse of a 16 MB document with a DTD (IDs, IDREFs,
// defaults, a content model per element) against libxml2's with XML_PARSE_DTDVALID; and many small
// documents with a fresh context each against xmlReadMemory and xmlFreeDoc (also with the C
// allocator's default settings). Each benchmark parses once before it is timed, and the C
// allocator keeps what is freed instead of handing it back to the system, so that the times compare
// parsing rather than the first touch of fresh memory (which is slow in some virtual machines).
#include "quillxml/lpx.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <optional>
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

// Counts the bytes held (the usable size of each block) and their peak.
struct Meter {
    long long held = 0, peak = 0;
    void add(void *p) {
        if (!p)
            return;
        held += static_cast<long long>(malloc_usable_size(p));
        if (held > peak)
            peak = held;
    }
    void drop(void *p) {
        if (p)
            held -= static_cast<long long>(malloc_usable_size(p));
    }
    // The memory callbacks of the library's context.
    static void *alloc(void *self, size_t size) {
        void *p = std::malloc(size);
        static_cast<Meter *>(self)->add(p);
        return p;
    }
    static void release(void *self, void *block) {
        static_cast<Meter *>(self)->drop(block);
        std::free(block);
    }
};

// libxml2's allocations, through xmlMemSetup (set before libxml2 does anything), counted only
// while a parse is measured so that the timed parses pay nothing for it.
Meter libxml2Meter;
bool metering = false;
void libxml2Free(void *p) {
    if (metering)
        libxml2Meter.drop(p);
    std::free(p);
}
void *libxml2Malloc(size_t n) {
    void *p = std::malloc(n);
    if (metering)
        libxml2Meter.add(p);
    return p;
}
void *libxml2Realloc(void *old, size_t n) {
    if (metering)
        libxml2Meter.drop(old);
    void *p = std::realloc(old, n);
    if (metering)
        libxml2Meter.add(p ? p : old);
    return p;
}
char *libxml2Strdup(const char *s) {
    char *p = strdup(s);
    if (metering)
        libxml2Meter.add(p);
    return p;
}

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
    long long base = meter.held;
    auto once = [&] {
        return LpxBufferParse(ctx, reinterpret_cast<const uint8_t *>(doc.data()), doc.size(), nullptr,
                              nullptr, nullptr, 0) == 0;
    };
    if (once()) {
        meter.peak = meter.held;
        LpxClean(ctx);
    }
    long long peak = meter.peak;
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
    libxml2Meter = Meter{};
    metering = true;
    xmlDocPtr measured = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "bench.xml", nullptr, 0);
    metering = false;
    xmlFreeDoc(measured);
    state.counters["mem_ratio"] = static_cast<double>(libxml2Meter.peak) / static_cast<double>(doc.size());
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

// Items with an ID, a reference to the item before, attributes left to their defaults, and
// children each element type's content model orders, in a document with its DTD.
const std::string &validDocument(size_t bytes) {
    static std::map<size_t, std::string> made;
    std::string &d = made[bytes];
    if (!d.empty())
        return d;
    d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE catalog [\n"
        "<!ELEMENT catalog (item*)>\n"
        "<!ELEMENT item (name, description, tags?)>\n"
        "<!ATTLIST item id ID #REQUIRED ref IDREF #IMPLIED price CDATA #REQUIRED\n"
        "               available (true|false) \"true\" kind NMTOKEN \"plain\">\n"
        "<!ELEMENT name (#PCDATA)>\n"
        "<!ELEMENT description (#PCDATA|em)*>\n"
        "<!ATTLIST description lang NMTOKEN \"en\">\n"
        "<!ELEMENT em (#PCDATA)>\n"
        "<!ELEMENT tags (tag+)>\n"
        "<!ELEMENT tag (#PCDATA)>\n"
        "<!ENTITY co \"Example Company\">\n"
        "]>\n"
        "<catalog>\n";
    for (long i = 0; d.size() < bytes; ++i) {
        std::string n = std::to_string(i);
        d += "  <item id=\"i" + n + "\"" + (i ? " ref=\"i" + std::to_string(i - 1) + "\"" : std::string()) +
             " price=\"" + std::to_string(i % 997) +
             ".50\">\n"
             "    <name>Item number " +
             n +
             "</name>\n"
             "    <description>A description of item " +
             n +
             " by <em>&co;</em> with some words &amp; a reference &#233;, and more text.</description>\n" +
             (i % 2 ? "    <tags><tag>red</tag><tag>large</tag></tags>\n" : "") + "  </item>\n";
    }
    d += "</catalog>\n";
    return d;
}

void BM_QuillxmlValidate(benchmark::State &state) {
    const std::string &doc = validDocument(sizeOf(state));
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
    auto once = [&] {
        return LpxBufferParse(ctx, reinterpret_cast<const uint8_t *>(doc.data()), doc.size(), nullptr,
                              nullptr, nullptr, LPX_PARSE_VALIDATE | LPX_PARSE_STOP_ON_WARNING) == 0;
    };
    if (once())
        LpxClean(ctx);
    for (auto _ : state) {
        if (!once()) {
            state.SkipWithError("validating parse failed");
            break;
        }
        benchmark::DoNotOptimize(LpxGetDocumentElement(ctx));
        LpxClean(ctx);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
    LpxTerminate(ctx);
}

void BM_Libxml2Validate(benchmark::State &state) {
    const std::string &doc = validDocument(sizeOf(state));
    auto once = [&] {
        xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "bench.xml", nullptr,
                                    XML_PARSE_DTDVALID | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!d)
            return false;
        benchmark::DoNotOptimize(xmlDocGetRootElement(d));
        xmlFreeDoc(d);
        return true;
    };
    once();
    for (auto _ : state) {
        if (!once()) {
            state.SkipWithError("validating parse failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// Many small documents, each with a context of its own: the cost of a fresh context's first parse
// (creation, the parse of a 20-byte document, the end of the context).
const char kSmall[] = "<doc><a>text</a></doc>";

// The C allocator's own settings for as long as a benchmark runs: freed memory at the top of the
// heap goes back to the system past 128 KB, and large blocks are mapped one by one. Callers that
// make a context per small document pay for whatever a context takes that way.
struct DefaultHeap {
    DefaultHeap() {
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        mallopt(M_MMAP_MAX, 65536);
    }
    ~DefaultHeap() {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    }
};

void BM_QuillxmlFreshContext(benchmark::State &state) {
    std::optional<DefaultHeap> heap;
    if (state.range(0))
        heap.emplace();
    for (auto _ : state) {
        uint32_t err = 0;
        xmlctx *ctx = LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!ctx || LpxBufferParse(ctx, reinterpret_cast<const uint8_t *>(kSmall), sizeof kSmall - 1, nullptr,
                                   nullptr, nullptr, 0)) {
            state.SkipWithError("parse failed");
            LpxTerminate(ctx);
            break;
        }
        benchmark::DoNotOptimize(LpxGetDocumentElement(ctx));
        LpxTerminate(ctx);
    }
}

void BM_Libxml2FreshContext(benchmark::State &state) {
    std::optional<DefaultHeap> heap;
    if (state.range(0))
        heap.emplace();
    for (auto _ : state) {
        xmlDocPtr d = xmlReadMemory(kSmall, sizeof kSmall - 1, "small.xml", nullptr, 0);
        if (!d) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(xmlDocGetRootElement(d));
        xmlFreeDoc(d);
    }
}

} // namespace

BENCHMARK(BM_QuillxmlDom)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2Dom)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuillxmlSax)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatSax)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuillxmlValidate)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2Validate)->Arg(16)->Unit(benchmark::kMillisecond);
// Argument 1: with the C allocator's default settings instead of the ones main() makes.
BENCHMARK(BM_QuillxmlFreshContext)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libxml2FreshContext)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    xmlMemSetup(libxml2Free, libxml2Malloc, libxml2Realloc, libxml2Strdup);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
