// The class generator's benchmark. Generation: the classes of a generated schema of 1,000 global
// element declarations (each with a content model and attributes), written into a temporary folder;
// it should take well under a second. Building: a document of about 10 MB (a library of books)
// made through the classes generated from bench/classgen/library.xsd, against the same document
// made with the library's DOM calls directly; the generated classes should cost at most 1.2 times
// as much. Both builders make the same tree (checked by printing both once). Growth: one element
// with 10,000, 20,000 and 40,000 children in a sequence, from a DTD and from a schema; the time per
// child should stay the same (linear growth; a quadratic walk would double it at each step). A
// table at the end gives the times and the ratios.
#include "BenchMain.h"

#include "library.h"

#include "quillgen/xmlcg.h"
#include "quillxml/lpxcpp.h"
#include "quillxsd/lsx.h"
#include "xml/schema/base/lsxctx.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory_resource>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The cast copies nothing, so the result is valid only as long as the characters it points to.
const lpxtext *T(const char *s) {
    return reinterpret_cast<const lpxtext *>(s);
}

// Results that the benchmarks leave for the table printed at the end of main, times in seconds. A
// benchmark that did not run leaves its zero here.
struct Times {
    double generate = 0, generated = 0, direct = 0;
    size_t documentBytes = 0;
} times;

// ---- Generation ----

std::string largeSchema(size_t elements) {
    std::string s = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:bench:large'"
                    " xmlns='urn:bench:large' elementFormDefault='qualified'>\n";
    // Names wrap around, so that every reference meets a declared element: with 1,000 elements,
    // e999 refers to e0, e1 and e2.
    auto name = [&](size_t i) { return std::string("e").append(std::to_string(i % elements)); };
    for (size_t i = 0; i < elements; ++i) {
        s += "<xs:element name='" + name(i) + "'><xs:complexType><xs:sequence>";
        s += "<xs:element ref='" + name(i + 1) + "' minOccurs='0'/>";
        s += "<xs:choice><xs:element ref='" + name(i + 2) + "'/><xs:element ref='" + name(i + 3) +
             "'/></xs:choice>";
        s += "<xs:element name='local" + std::to_string(i) + "' type='xs:int' minOccurs='0'/>";
        s += "</xs:sequence><xs:attribute name='id' type='xs:int'/><xs:attribute name='note' "
             "type='xs:string'/>";
        s += "</xs:complexType></xs:element>\n";
    }
    return s + "</xs:schema>\n";
}

// Owns a new folder for its scope: the destructor deletes it with all the files the generator
// wrote there.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "bench-classgen-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so the buffer must be writable, and the
        // path is taken from it only after the call.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        path = pattern;
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

void BM_Generate1000(benchmark::State &state) {
    TempFolder dir;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before LsxLoad reads it.
    std::ofstream(dir.path / "large.xsd") << largeSchema(1000);
    XMLParser parser;
    parser.xmlinit();
    lsxctx *sctx = LsxInitialize(parser.context(), nullptr);
    xsd *schema = nullptr;
    std::string path = (dir.path / "large.xsd").string();
    if (!sctx || LsxLoad(sctx, T(path.c_str()), nullptr, &schema) || !schema) {
        state.SkipWithError("the large schema did not load");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        // Only the generator is timed here; writing and loading the schema come before the loop.
        // Every round writes into the same folder.
        auto start = std::chrono::steady_clock::now();
        if (XMLClassGenerator().generate(schema, "large", dir.path.c_str()))
            state.SkipWithError("generation failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    times.generate = total / static_cast<double>(state.iterations());
    state.counters["header_bytes"] = static_cast<double>(fs::file_size(dir.path / "large.h"));
    LsxTerminate(sctx);
    parser.ctx = nullptr; // ended with the schema context
}
// The library may call the function several times while it looks for an iteration count that fills
// two seconds. Each call assigns its average to times and does not add to it, so the last call's
// figure is the one printed.
BENCHMARK(BM_Generate1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- Growth with the children of one element ----

constexpr size_t kWide[] = {10000, 20000, 40000};
// One entry for each size in kWide, at the same index.
struct Wide {
    double dtd = 0, schema = 0; // seconds of processor time per generation
} wide[std::size(kWide)];

// The argument is an index into kWide, not a number of children; it also selects the entry of wide
// that gets the result.
void BM_GenerateWide(benchmark::State &state) {
    size_t step = static_cast<size_t>(state.range(0)), n = kWide[step];
    TempFolder dir;
    std::string dtd = "<!ELEMENT r (c0", schemaText =
                                             "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
                                             "<xs:element name='r'><xs:complexType><xs:sequence>";
    // Appended piece by piece: GCC 12 misreads "literal" + string as an overlapping copy.
    for (size_t i = 0; i < n; ++i) {
        // The content model already opens with c0, so the comma and name are added from the second
        // child on: three children would give (c0, c1, c2). The schema needs no separator and
        // takes an element declaration for every i.
        std::string c = std::to_string(i);
        if (i)
            dtd.append(", c").append(c);
        schemaText.append("<xs:element name='c").append(c).append("' type='xs:int'/>");
    }
    dtd += ")>\n";
    // The content model only names the children; each still gets its own declaration.
    for (size_t i = 0; i < n; ++i)
        dtd.append("<!ELEMENT c").append(std::to_string(i)).append(" (#PCDATA)>\n");
    std::ofstream(dir.path / "r.dtd") << dtd;
    std::ofstream(dir.path / "r.xsd")
        << schemaText << "</xs:sequence></xs:complexType></xs:element></xs:schema>\n";
    std::string dtdPath = (dir.path / "r.dtd").string(), xsdPath = (dir.path / "r.xsd").string();

    XMLParser parser;
    parser.xmlinit();
    if (parser.xmlparseDTD(T(dtdPath.c_str()), T("r"), nullptr, 0) || !parser.getDocType()) {
        state.SkipWithError("the DTD did not parse");
        return;
    }
    XMLParser schemaParser;
    schemaParser.xmlinit();
    lsxctx *sctx = LsxInitialize(schemaParser.context(), nullptr);
    xsd *schema = nullptr;
    if (!sctx || LsxLoad(sctx, T(xsdPath.c_str()), nullptr, &schema) || !schema) {
        state.SkipWithError("the schema did not load");
        return;
    }
    // Each round generates from both, each timed by processor time.
    double dtdTotal = 0, schemaTotal = 0;
    for (auto _ : state) {
        // The reading t1 ends the DTD's share and starts the schema's, so the two generations run
        // back to back with nothing untimed between them. Both run even if the first fails, and
        // failed collects either result.
        double t0 = bench::threadSeconds();
        uint32_t failed = XMLClassGenerator().generate(parser.getDocType(), dir.path.c_str());
        double t1 = bench::threadSeconds();
        failed |= XMLClassGenerator().generate(schema, "wide", dir.path.c_str());
        schemaTotal += bench::threadSeconds() - t1;
        dtdTotal += t1 - t0;
        if (failed)
            state.SkipWithError("generation failed");
    }
    double rounds = static_cast<double>(state.iterations());
    wide[step] = {dtdTotal / rounds, schemaTotal / rounds};
    state.counters["children"] = static_cast<double>(n);
    // The document type used in the loop comes from this parser, so it is ended only after the
    // last round. The other parser's context goes with the schema context instead.
    parser.xmlterm();
    LsxTerminate(sctx);
    schemaParser.ctx = nullptr; // ended with the schema context
}
// DenseRange includes its upper end, hence the size less one: the steps are 0, 1 and 2, and a 3
// would index past kWide and wide.
BENCHMARK(BM_GenerateWide)
    ->DenseRange(0, static_cast<int>(std::size(kWide)) - 1)
    ->Unit(benchmark::kMillisecond);

// ---- Building a document ----

constexpr size_t kBooks = 68000; // about 10 MB printed
// Used by the direct builder only. It has to agree with the namespace the generated classes give
// their elements, or sameDocuments stops the program.
const char kUri[] = "urn:bench:library";

// The arrays have room for the longest texts: volume 67999 makes a title of 33 characters, and
// author numbers stop at 976.
struct BookText {
    char title[48], author[32], lang[4] = "en";
    sb4 year, id;
    double price;
};

// Depends on i alone, so both builders get the same books. For i = 12345 the author is number 621,
// the year 1900 + 105 = 2005, the id 12345 and the price 23.45 + 0.99 = 24.44.
BookText book(size_t i) {
    BookText b;
    std::snprintf(b.title, sizeof b.title, "The collected works, volume %zu", i);
    std::snprintf(b.author, sizeof b.author, "Author number %zu", i % 977);
    b.year = static_cast<sb4>(1900 + i % 120);
    b.id = static_cast<sb4>(i);
    b.price = static_cast<double>(i % 10000) / 100.0 + 0.99;
    return b;
}

// Through the generated classes; the caller owns the element objects (here in one arena).
Node *buildGenerated(Document *doc, std::pmr::monotonic_buffer_resource &arena) {
    // The type_identity argument carries the class to build, since a lambda's template parameter
    // is awkward to name in a call. The object is placed in the arena and its destructor is never
    // called; the memory goes when the arena does, so the arena must outlive every use of the
    // tree.
    auto make = [&]<typename C, typename... A>(std::type_identity<C>, A... args) {
        return new (arena.allocate(sizeof(C), alignof(C))) C(doc, args...);
    };
    auto *root = make(std::type_identity<library::library>{});
    for (size_t i = 0; i < kBooks; ++i) {
        BookText t = book(i);
        auto *b = make(std::type_identity<library::book>{});
        // Children are added in the same order as in buildDirect, because the comparison is made
        // on the printed text.
        b->addNode(make(std::type_identity<library::book::title>{}, (DOMString)t.title));
        b->addNode(make(std::type_identity<library::book::author>{}, (DOMString)t.author));
        b->addNode(make(std::type_identity<library::book::year>{}, t.year));
        b->addNode(make(std::type_identity<library::book::price>{}, t.price));
        b->set_id(t.id);
        b->set_lang((DOMString)t.lang);
        root->addNode(b);
    }
    return root;
}

// The same tree with the DOM calls: every text copied into the document, numbers written the same way.
Node *buildDirect(Document *doc) {
    Element *root = doc->createElementNS(T(kUri), T("library"));
    // The text always points into t or number, which change or end with each book, so it is saved
    // in the document before a node refers to it.
    auto child = [&](Element *parent, const char *name, const char *text) {
        Element *e = doc->createElementNS(T(kUri), T(name));
        e->appendChild(doc->createTextNode(doc->saveString(T(text))));
        parent->appendChild(e);
    };
    for (size_t i = 0; i < kBooks; ++i) {
        BookText t = book(i);
        Element *b = doc->createElementNS(T(kUri), T("book"));
        // Reused for the year, the price and the id. to_chars writes no terminator, so the price
        // is ended by a zero at the returned pointer, and the range passed is one byte short of
        // the buffer to leave room for it.
        char number[64];
        child(b, "title", t.title);
        child(b, "author", t.author);
        std::snprintf(number, sizeof number, "%d", static_cast<int>(t.year));
        child(b, "year", number);
        *std::to_chars(number, number + sizeof number - 1, t.price).ptr = 0;
        child(b, "price", number);
        std::snprintf(number, sizeof number, "%d", static_cast<int>(t.id));
        // Attribute names are literals that last for the whole run; only the values need a copy in
        // the document.
        b->setAttribute(T("id"), doc->saveString(T(number)));
        b->setAttribute(T("lang"), doc->saveString(T(t.lang)));
        root->appendChild(b);
    }
    return root;
}

template <bool Generated> void BM_Build(benchmark::State &state) {
    double total = 0;
    for (auto _ : state) {
        XMLParser parser;
        parser.xmlinit();
        // Lives until the end of the round, so the generated element objects are still there when
        // xmlterm ends the document that holds them.
        std::pmr::monotonic_buffer_resource arena;
        // Starts after the parser is set up, so the figure in the table covers only making the
        // tree. The library's own time for the benchmark also includes that setup and the release
        // of the arena.
        auto start = std::chrono::steady_clock::now();
        Document *doc = parser.createDocument(nullptr, nullptr, nullptr);
        Node *root = Generated ? buildGenerated(doc, arena) : buildDirect(doc);
        doc->appendChild(root);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        // Measured while the clock is paused. Both instantiations store into the same field, which
        // is harmless as main has already found their documents equal.
        times.documentBytes = doc->printSize(0, LPX_PRINT_EXACT);
        parser.xmlterm();
        state.ResumeTiming();
    }
    (Generated ? times.generated : times.direct) = total / static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(times.documentBytes) / 1e6;
}
BENCHMARK(BM_Build<true>)->Name("BM_BuildGenerated")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Build<false>)->Name("BM_BuildDirect")->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Both builders print the same document.
bool sameDocuments() {
    // Index 0 holds the direct builder's text and index 1 that of the generated classes.
    std::string printed[2];
    for (int k = 0; k < 2; ++k) {
        XMLParser parser;
        parser.xmlinit();
        std::pmr::monotonic_buffer_resource arena;
        Document *doc = parser.createDocument(nullptr, nullptr, nullptr);
        doc->appendChild(k ? buildGenerated(doc, arena) : buildDirect(doc));
        uint32_t size = doc->printSize(0, LPX_PRINT_EXACT);
        // The buffer is two bytes longer than the printed size. resize fills it with zeros, so
        // bytes that print leaves alone compare equal, while documents of different sizes give
        // strings of different lengths and so differ.
        printed[k].resize(size + 2);
        doc->print(reinterpret_cast<uint8_t *>(printed[k].data()), printed[k].size(), 0, LPX_PRINT_EXACT);
        parser.xmlterm();
    }
    return printed[0] == printed[1];
}

} // namespace

int main(int argc, char **argv) {
    // Checked before any benchmark runs, since a ratio between builders of different trees would
    // mean nothing.
    if (!sameDocuments()) {
        std::fprintf(stderr, "bench_classgen: the two builders make different documents\n");
        return 1;
    }
    return bench::runThenPrint(argc, argv, [] {
        std::printf("\n%-44s %12s\n", "class generator", "time");
        std::printf("%-44s %10.1f ms %s\n", "generate 1,000 element declarations", times.generate * 1e3,
                    times.generate < 1.0 ? "(under 1 s)" : "(over 1 s!)");
        std::printf("%-44s %10.1f ms\n", "build through the generated classes", times.generated * 1e3);
        std::printf("%-44s %10.1f ms\n", "build with the DOM calls", times.direct * 1e3);
        // The ratio is shown as 0 when the direct build has no time, which avoids a division by
        // zero.
        std::printf("document: %.1f MB; generated / direct = %.2fx (target at most 1.2x)\n",
                    static_cast<double>(times.documentBytes) / 1e6,
                    times.direct > 0 ? times.generated / times.direct : 0.0);
        std::printf("\n%-10s %12s %16s %12s %16s\n", "children", "DTD", "per child", "schema", "per child");
        for (size_t i = 0; i < std::size(kWide); ++i)
            std::printf("%-10zu %9.1f ms %13.2f us %9.1f ms %13.2f us\n", kWide[i], wide[i].dtd * 1e3,
                        wide[i].dtd / static_cast<double>(kWide[i]) * 1e6, wide[i].schema * 1e3,
                        wide[i].schema / static_cast<double>(kWide[i]) * 1e6);
        // Divides the time per child at the largest size by that at the smallest. 10 ms for 10,000
        // children and 40 ms for 40,000 are both 1 us per child and give 1; 160 ms for 40,000
        // would give 4, the quadratic figure printed beside it. Without a first time the result is
        // 0.
        auto growth = [](double first, double last) {
            double n0 = static_cast<double>(kWide[0]), n1 = static_cast<double>(kWide[std::size(kWide) - 1]);
            return first > 0 ? (last / n1) / (first / n0) : 0.0;
        };
        std::printf("time per child at %zu against %zu children: DTD %.2fx, schema %.2fx "
                    "(1 is linear growth, %zu quadratic)\n",
                    kWide[std::size(kWide) - 1], kWide[0],
                    growth(wide[0].dtd, wide[std::size(kWide) - 1].dtd),
                    growth(wide[0].schema, wide[std::size(kWide) - 1].schema),
                    kWide[std::size(kWide) - 1] / kWide[0]);
    });
}
