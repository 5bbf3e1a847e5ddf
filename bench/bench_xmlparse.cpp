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
// BM_CorpusDom parses every .xml file under /usr/share (listed when it runs) with a fresh context
// each, file by file against pugixml and libxml2, and prints the ratios per file and the peak heap
// of the small ones.
#include "quillxml/lpx.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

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

// ---- The files Debian ships ----

struct CorpusFile {
    std::string path, text;
};

// Every regular .xml file under /usr/share (links left out, so that no file counts twice), in path
// order.
std::vector<CorpusFile> listCorpus() {
    namespace fs = std::filesystem;
    std::vector<CorpusFile> files;
    std::error_code ec;
    const auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it("/usr/share", options, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_symlink() || !it->is_regular_file() || it->path().extension() != ".xml")
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (in && !text.str().empty())
            files.push_back({it->path().string(), text.str()});
    }
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    return files;
}

// pugixml's allocations, counted while a parse is measured.
Meter pugixmlMeter;
bool pugixmlMetering = false;
void *pugixmlAlloc(size_t n) {
    void *p = std::malloc(n);
    if (pugixmlMetering)
        pugixmlMeter.add(p);
    return p;
}
void pugixmlFree(void *p) {
    if (pugixmlMetering)
        pugixmlMeter.drop(p);
    std::free(p);
}

int quietMessage(void *, const char *, int) {
    return 0;
}

// One document read by each library as a program reading one file does, from the file or from its
// bytes in memory, with a fresh context (parser, document) each time: true when it parsed. Messages
// go to standard error unless quiet is set.
bool quillxmlParse(const CorpusFile &f, bool fromFile, const xmlmemcb *mem = nullptr, void *memCtx = nullptr,
                   bool quiet = false) {
    uint32_t err = 0;
    xmlctx *ctx =
        LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, quiet ? quietMessage : nullptr,
                       nullptr, nullptr, nullptr, mem, memCtx, nullptr);
    bool ok = ctx && (fromFile ? LpxFileParse(ctx, f.path.c_str(), nullptr, nullptr, nullptr, 0)
                               : LpxBufferParse(ctx, reinterpret_cast<const uint8_t *>(f.text.data()),
                                                f.text.size(), nullptr, nullptr, nullptr, 0)) == 0;
    if (ok)
        benchmark::DoNotOptimize(LpxGetDocumentElement(ctx));
    LpxTerminate(ctx);
    return ok;
}

bool pugixmlParse(const CorpusFile &f, bool fromFile) {
    pugi::xml_document doc;
    bool ok = fromFile ? doc.load_file(f.path.c_str()) : doc.load_buffer(f.text.data(), f.text.size());
    benchmark::DoNotOptimize(doc.first_child());
    return ok;
}

bool libxml2Parse(const CorpusFile &f, bool fromFile) {
    const int options = XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET;
    xmlDocPtr d = fromFile ? xmlReadFile(f.path.c_str(), nullptr, options)
                           : xmlReadMemory(f.text.data(), static_cast<int>(f.text.size()), f.path.c_str(),
                                           nullptr, options);
    if (d)
        benchmark::DoNotOptimize(xmlDocGetRootElement(d));
    xmlFreeDoc(d);
    return d != nullptr;
}

// Seconds one parse takes: parses repeated until they fill at least 200 microseconds.
template <class Parse> double secondsPerParse(Parse parse) {
    using clock = std::chrono::steady_clock;
    for (long reps = 1;; reps *= 2) {
        auto t0 = clock::now();
        for (long i = 0; i < reps; ++i)
            parse();
        double s = std::chrono::duration<double>(clock::now() - t0).count();
        if (s >= 200e-6 || reps >= (1L << 20))
            return s / static_cast<double>(reps);
    }
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

std::vector<std::string> corpusLines;

template <class... Args> void corpusLine(const char *fmt, Args... args) {
    char line[640];
    std::snprintf(line, sizeof line, fmt, args...);
    corpusLines.emplace_back(line);
}

// The files' times, one per library, and what they come to.
struct CorpusTimes {
    std::vector<double> ours, pugi, lx;
    void report(const char *how, const std::vector<const CorpusFile *> &files, benchmark::State &state,
                const char *counter) const {
        const size_t n = files.size();
        double sumOurs = 0, sumPugi = 0, sumLx = 0;
        std::vector<double> ratioPugi, ratioLx;
        size_t fastest = 0;
        for (size_t i = 0; i < n; ++i) {
            sumOurs += ours[i];
            sumPugi += pugi[i];
            sumLx += lx[i];
            ratioPugi.push_back(ours[i] / pugi[i]);
            ratioLx.push_back(ours[i] / lx[i]);
            if (pugi[i] < pugi[fastest])
                fastest = i;
        }
        state.counters[std::string(counter) + "_total_vs_pugixml"] = sumOurs / sumPugi;
        state.counters[std::string(counter) + "_median_vs_pugixml"] = median(ratioPugi);
        corpusLine("  %s:", how);
        corpusLine("    total            quillxml %7.1f ms  pugixml %7.1f ms  libxml2 %7.1f ms   "
                   "ours/pugixml %.2f  ours/libxml2 %.2f",
                   sumOurs * 1e3, sumPugi * 1e3, sumLx * 1e3, sumOurs / sumPugi, sumOurs / sumLx);
        corpusLine("    median file      quillxml %7.1f us  pugixml %7.1f us  libxml2 %7.1f us   "
                   "ours/pugixml %.2f  ours/libxml2 %.2f",
                   median(ours) * 1e6, median(pugi) * 1e6, median(lx) * 1e6, median(ours) / median(pugi),
                   median(ours) / median(lx));
        corpusLine(
            "    per-file ratio   ours/pugixml median %.2f  p10 %.2f  p90 %.2f   ours/libxml2 median %.2f",
            median(ratioPugi), quantile(ratioPugi, 0.1), quantile(ratioPugi, 0.9), median(ratioLx));
        corpusLine("    pugixml's best   quillxml %7.1f us  pugixml %7.1f us  libxml2 %7.1f us   "
                   "ours/pugixml %.2f (%s, %zu bytes)",
                   ours[fastest] * 1e6, pugi[fastest] * 1e6, lx[fastest] * 1e6, ours[fastest] / pugi[fastest],
                   files[fastest]->path.c_str(), files[fastest]->text.size());
    }
};

// Each file that all three parse, with a fresh context (document) per parse, from the file and
// from its bytes in memory: the three libraries in turn file by file, in three rounds, each file's
// best time of the three kept; the C allocator with its default settings, as in a program that
// reads a file. Then each library's peak heap over one parse of each file (context or parser,
// document and all, counted through the libraries' allocation hooks).
void BM_CorpusDom(benchmark::State &state) {
    static const std::vector<CorpusFile> all = listCorpus();
    DefaultHeap heap;
    std::vector<const CorpusFile *> files;
    size_t refusedOurs = 0, refusedPeers = 0, bytes = 0;
    for (const CorpusFile &f : all) {
        bool ours =
            quillxmlParse(f, false, nullptr, nullptr, true) && quillxmlParse(f, true, nullptr, nullptr, true);
        bool peers = pugixmlParse(f, false) && libxml2Parse(f, false) && pugixmlParse(f, true) &&
                     libxml2Parse(f, true);
        refusedOurs += !ours;
        refusedPeers += !peers;
        if (ours && peers) {
            files.push_back(&f);
            bytes += f.text.size();
        }
    }
    if (files.empty()) {
        state.SkipWithError("no .xml file under /usr/share that all three parse");
        return;
    }
    const size_t n = files.size();
    CorpusTimes times[2];
    for (CorpusTimes &t : times)
        t.ours = t.pugi = t.lx = std::vector<double>(n, 1e9);
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            for (size_t i = 0; i < n; ++i) {
                for (int fromFile = 1; fromFile >= 0; --fromFile) {
                    const CorpusFile &f = *files[i];
                    CorpusTimes &t = times[fromFile ? 0 : 1];
                    t.ours[i] = std::min(t.ours[i], secondsPerParse([&] { quillxmlParse(f, fromFile); }));
                    t.pugi[i] = std::min(t.pugi[i], secondsPerParse([&] { pugixmlParse(f, fromFile); }));
                    t.lx[i] = std::min(t.lx[i], secondsPerParse([&] { libxml2Parse(f, fromFile); }));
                }
            }
        }
    }
    static const xmlmemcb callbacks = {Meter::alloc, Meter::release};
    state.counters["files"] = static_cast<double>(n);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    corpusLine(
        "corpus: %zu .xml files under /usr/share, %.1f MB, that all three parse (of %zu: %zu refused by "
        "quillxml, %zu by a peer)",
        n, static_cast<double>(bytes) / 1e6, all.size(), refusedOurs, refusedPeers);
    times[0].report("read from the file", files, state, "file");
    times[1].report("from the bytes in memory", files, state, "memory");
    for (int fromFile = 1; fromFile >= 0; --fromFile) {
        std::vector<double> peakOurs, peakPugi, peakLx, smallOurs, smallPugi, smallLx;
        for (const CorpusFile *f : files) {
            Meter m;
            quillxmlParse(*f, fromFile, &callbacks, &m);
            pugixmlMeter = Meter{};
            pugixmlMetering = true;
            pugixmlParse(*f, fromFile);
            pugixmlMetering = false;
            libxml2Meter = Meter{};
            metering = true;
            libxml2Parse(*f, fromFile);
            metering = false;
            peakOurs.push_back(static_cast<double>(m.peak));
            peakPugi.push_back(static_cast<double>(pugixmlMeter.peak));
            peakLx.push_back(static_cast<double>(libxml2Meter.peak));
            if (f->text.size() < 10 * 1024) {
                smallOurs.push_back(peakOurs.back());
                smallPugi.push_back(peakPugi.back());
                smallLx.push_back(peakLx.back());
            }
        }
        const char *how = fromFile ? "file" : "memory";
        state.counters[std::string(how) + "_small_peak_vs_libxml2"] = median(smallOurs) / median(smallLx);
        const double kb = 1024;
        corpusLine(
            "  peak heap, %-6s median of all:          quillxml %6.1f KB  pugixml %6.1f KB  libxml2 %6.1f KB"
            "   ours/pugixml %.2f  ours/libxml2 %.2f",
            how, median(peakOurs) / kb, median(peakPugi) / kb, median(peakLx) / kb,
            median(peakOurs) / median(peakPugi), median(peakOurs) / median(peakLx));
        corpusLine(
            "  peak heap, %-6s median of %4zu < 10 KB: quillxml %6.1f KB  pugixml %6.1f KB  libxml2 %6.1f KB"
            "   ours/pugixml %.2f  ours/libxml2 %.2f",
            how, smallOurs.size(), median(smallOurs) / kb, median(smallPugi) / kb, median(smallLx) / kb,
            median(smallOurs) / median(smallPugi), median(smallOurs) / median(smallLx));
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
BENCHMARK(BM_CorpusDom)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    xmlMemSetup(libxml2Free, libxml2Malloc, libxml2Realloc, libxml2Strdup);
    pugi::set_memory_management_functions(pugixmlAlloc, pugixmlFree);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string &line : corpusLines)
        std::printf("%s\n", line.c_str());
    return 0;
}
