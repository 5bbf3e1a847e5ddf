// The schema processor's pattern facets and built-in value checks against its peers in one run:
// each row checks 1,000,000 generated values (about half of them valid) with the processor, with
// libxml2 (xmlRegexpExec, xmlSchemaValidatePredefinedType) and, for patterns, with Xerces-C's
// RegularExpression in its schema mode. Every engine first checks the same values once, and the
// counts of valid values they find are compared, so that a row never compares different work.
// At the end a table gives each row's processor time per value and its ratio to the faster peer.
// The instance rows validate generated documents of 1 MB and 20 MB (complex types, facets,
// patterns, IDs and references, defaults) already parsed: the processor with LsxValidateDoc,
// libxml2 with xmlSchemaValidateDoc, and Xerces-C as its parse with schema validation minus its
// parse without; every engine must first find the generated document valid. Each row also gives the
// memory a first validation adds at its peak, measured in a forked child (Xerces-C: its parse with
// validation less its parse without).
#include "BenchMain.h"
#include "BenchProcess.h"
#include "BenchXml.h"

#include "quillxsd/lsx.h"
#include "xml/schema/base/lsxctx.h"
#include "xml/schema/base/lsxerr.h"
#include "xml/schema/types/lsxbuilt.h"
#include "xml/schema/types/lsxpat.h"
#include "xml/schema/types/lsxvalue.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/xmlregexp.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlschemastypes.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/regx/RegularExpression.hpp>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times three schema engines on the same work and prints how they compare. The index of a row in
// kRows or kInstances ties everything together: registerAll passes it as the benchmark argument,
// the function for an engine reads the row with state.range(0), and its results go into that
// engine's own fields of table or instanceTable under the same index. The generated values, the
// processor context and the document files are made on first use and kept for later runs. main
// registers the benchmarks before running them, and its callback prints from the two maps.
constexpr size_t kValues = 1000000;

// A row sets either pattern or type and leaves the other null; the benchmark functions test
// pattern to choose between matching and built-in type validation.
struct Row {
    const char *name;
    const char *pattern; // null for a value row
    const char *type;    // built-in type of a value row
};

// The position of a row is also the case number in the switch of makeValues, so inserting or
// reordering rows means changing the cases to match. The last row is served by the default case.
const Row kRows[] = {
    {"pattern [A-Z]{2}[0-9]{6}", "[A-Z]{2}[0-9]{6}", nullptr},
    {"pattern e-mail", "[a-zA-Z0-9._%+\\-]+@[a-zA-Z0-9.\\-]+\\.[a-zA-Z]{2,6}", nullptr},
    {"pattern alternation+count", "(ab|cd|ef){2,5}[0-9]{3}(x|y|z)?", nullptr},
    {"value decimal", nullptr, "decimal"},
    {"value dateTime", nullptr, "dateTime"},
    {"value double", nullptr, "double"},
};

// Deterministic values for a row, about half of them valid.
std::vector<std::string> makeValues(size_t row) {
    std::vector<std::string> v;
    v.reserve(kValues);
    // The multiplier is offset by the row so that rows get different sequences, and the seed must
    // not be zero: the shifts and exclusive ors below would then yield zero forever.
    uint64_t seed = 0x9E3779B97F4A7C15ull * (row + 1);
    auto next = [&] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    for (size_t i = 0; i < kValues; ++i) {
        uint64_t r = next();
        // The lowest bit decides whether the value is meant to be valid; the cases below draw the
        // other parts mostly from higher bits of the same number.
        bool good = r & 1;
        std::string s;
        switch (row) {
        // An invalid value gets a lower-case second letter. With r = 27 the result is BA100000,
        // which matches; with r = 26 it is Aa100000, which does not. Adding 100000 keeps the
        // number at exactly six digits.
        case 0:
            s += static_cast<char>('A' + r % 26);
            s += static_cast<char>((good ? 'A' : 'a') + (r >> 8) % 26);
            s += std::to_string(100000 + (r >> 16) % 900000);
            break;
        // An invalid address has a dot in place of the @, so the one character the pattern cannot
        // do without is missing.
        case 1:
            s = "user" + std::to_string(r % 10000) + (good ? "@example" : ".example") +
                std::to_string((r >> 20) % 100) + ".org";
            break;
        case 2: {
            static const char *pairs[] = {"ab", "cd", "ef", "gh"};
            // Between 2 and 5 pairs, the limits of the {2,5} in the pattern.
            int n = 2 + (r >> 3) % 4;
            // A valid value picks from the first three pairs, while the other kind may also pick
            // gh, which the pattern lacks. It need not do so: with two pairs, 9 in 16 of those
            // values contain no gh and still match.
            for (int k = 0; k < n; ++k)
                s += pairs[(r >> (8 + 2 * k)) % (good ? 3 : 4)];
            s += std::to_string(100 + (r >> 24) % 900);
            if ((r >> 40) & 1)
                s += "xyz"[(r >> 41) % 3];
            break;
        }
        case 3:
            // A leading x is enough to spoil the decimal. The whole part runs from -1000000 to
            // 999999, so signed values are covered too.
            s = good ? "" : "x";
            s.append(std::to_string(static_cast<int64_t>(r % 2000000) - 1000000))
                .append(".")
                .append(std::to_string((r >> 32) % 1000));
            break;
        case 4: {
            char buf[64];
            // Days stop at 28 so that the date exists in any month, and the years run from 1900 to
            // 2099. The seconds value 61 is what makes a value invalid; the other fields stay in
            // range either way.
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%s", 1900 + int(r % 200),
                          1 + int((r >> 8) % 12), 1 + int((r >> 16) % 28), int((r >> 24) % 24),
                          int((r >> 32) % 60), good ? int((r >> 40) % 60) : 61,
                          (r >> 48) & 1 ? "Z" : "+01:00");
            s = buf;
            break;
        }
        default: {
            char buf[64];
            // A comma instead of the E makes the value invalid. The number before it is zero or
            // lies between about 0.001 and 1003, where %.6g writes no exponent of its own, so a
            // valid value has exactly one. The exponent runs from -20 to 19.
            std::snprintf(buf, sizeof buf, good ? "%.6gE%d" : "%.6g,%d", double(r % 1000000) / 997.0,
                          int((r >> 30) % 40) - 20);
            s = buf;
            break;
        }
        }
        v.push_back(std::move(s));
    }
    return v;
}

// Fills the row's vector on the first call and returns the same one afterwards, so the engines
// check identical strings and repeated calls of a benchmark function do not generate them again.
// Inserting other rows into a std::map leaves the returned reference valid.
const std::vector<std::string> &values(size_t row) {
    static std::map<size_t, std::vector<std::string>> made;
    auto &v = made[row];
    if (v.empty())
        v = makeValues(row);
    return v;
}

// Times are in seconds per value and the counts come from the untimed pass of timeRun. A field
// left at zero means that the engine did not run for the row or refused it.
struct Times {
    double ours = 0, libxml2 = 0, xerces = 0;
    size_t oursValid = 0, libxml2Valid = 0, xercesValid = 0;
};
// Keyed by row index, so the report comes out in the order of kRows. The library may call a
// benchmark function several times while it settles the iteration count; each call overwrites the
// engine's figures, and those of the last call are printed.
std::map<size_t, Times> table;

// The processor, one context for the whole run.
struct Processor {
    lsxctx *sctx = nullptr;
    Processor() {
        uint32_t err = 0;
        xmlctx *x = LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr);
        sctx = LsxInitialize(x, &err);
    }
    ~Processor() { LsxTerminate(sctx); }
};
// The context is created when a benchmark first asks for it and ended at program exit, so its
// set-up falls outside the timed loops.
Processor &processor() {
    static Processor p;
    return p;
}

// The thread's processor time: the machine may be shared, and waiting is no engine's cost.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Seconds per value of check(i) over the row's values; the count of valid values in valid.
template <class Check> double timeRun(benchmark::State &state, size_t count, Check check, size_t &valid) {
    // The result of check is added up, so it has to be 1 or true for a valid value and 0 for an
    // invalid one. This pass runs before the timed loop and also warms up the engine and the
    // caches.
    valid = 0;
    for (size_t i = 0; i < count; ++i) // once untimed, and counted
        valid += check(i);
    double total = 0;
    for (auto _ : state) {
        double t0 = threadSeconds();
        size_t n = 0;
        for (size_t i = 0; i < count; ++i)
            n += check(i);
        // Using the sum keeps the compiler from dropping the calls whose results nothing else
        // reads.
        benchmark::DoNotOptimize(n);
        total += threadSeconds() - t0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    // One iteration covers all the values, hence the two divisions: 3 iterations over 1,000,000
    // values in 0.6 s give 2e-7, or 200 ns per value.
    return total / static_cast<double>(state.iterations()) / static_cast<double>(count);
}

void Ours(benchmark::State &state) {
    size_t row = static_cast<size_t>(state.range(0));
    const Row &r = kRows[row];
    lsxctx *sctx = processor().sctx;
    Times &t = table[row];
    if (r.pattern) {
        // One operation covers the compilation and all the matches that follow, unlike the value
        // branch below, which starts one for each value.
        LsxStartOperation(sctx);
        lsxpattern *p = LsxPatternCompile(sctx, reinterpret_cast<const lpxtext *>(r.pattern));
        // Returning here leaves the row's figures for this engine at zero; the report still prints
        // the row.
        if (!p) {
            state.SkipWithError("pattern refused");
            return;
        }
        const auto &vals = values(row);
        t.ours = timeRun(
            state, vals.size(),
            [&](size_t i) {
                return LsxPatternMatch(sctx, p, reinterpret_cast<const lpxtext *>(vals[i].c_str()));
            },
            t.oursValid);
    } else {
        // The type is looked up by name once, outside the timed loop, so that only validation is
        // measured.
        lsxtype *type = LsxBuiltinType(sctx, LsxBuiltinId(sctx, reinterpret_cast<const lpxtext *>(r.type)));
        const auto &vals = values(row);
        t.ours = timeRun(
            state, vals.size(),
            [&](size_t i) {
                LsxStartOperation(sctx); // each value is an operation of its own
                return LsxValidateSimple(sctx, type, nullptr, vals[i]) == 0;
            },
            t.oursValid);
    }
}

void Libxml2(benchmark::State &state) {
    size_t row = static_cast<size_t>(state.range(0));
    const Row &r = kRows[row];
    Times &t = table[row];
    if (r.pattern) {
        xmlRegexpPtr re = xmlRegexpCompile(reinterpret_cast<const xmlChar *>(r.pattern));
        if (!re) {
            state.SkipWithError("pattern refused");
            return;
        }
        const auto &vals = values(row);
        t.libxml2 = timeRun(
            state, vals.size(),
            [&](size_t i) {
                // xmlRegexpExec returns 1 for a match, 0 for none and a negative number for an
                // error, so comparing with 1 keeps errors out of the valid count.
                return xmlRegexpExec(re, reinterpret_cast<const xmlChar *>(vals[i].c_str())) == 1;
            },
            t.libxml2Valid);
        xmlRegFreeRegexp(re);
    } else {
        // The built-in types have to be set up before xmlSchemaGetBuiltInType can find one.
        // Repeating the call when the benchmark function runs again does no harm.
        xmlSchemaInitTypes();
        // Any name other than decimal and dateTime falls through to double, so a new value row
        // with another type needs its own branch here.
        xmlSchemaValType vt = std::string(r.type) == "decimal"    ? XML_SCHEMAS_DECIMAL
                              : std::string(r.type) == "dateTime" ? XML_SCHEMAS_DATETIME
                                                                  : XML_SCHEMAS_DOUBLE;
        xmlSchemaTypePtr type = xmlSchemaGetBuiltInType(vt);
        const auto &vals = values(row);
        t.libxml2 = timeRun(
            state, vals.size(),
            [&](size_t i) {
                // The null last argument asks for no computed value back, so there is nothing to
                // free after each check. Zero means valid.
                return xmlSchemaValidatePredefinedType(
                           type, reinterpret_cast<const xmlChar *>(vals[i].c_str()), nullptr) == 0;
            },
            t.libxml2Valid);
    }
}

// Needs a row with a pattern, since the expression is built from it without a test; registerAll
// registers this function for such rows only.
void Xerces(benchmark::State &state) {
    size_t row = static_cast<size_t>(state.range(0));
    const Row &r = kRows[row];
    Times &t = table[row];
    // The inner block makes the expression go out of scope before Terminate, after which Xerces-C
    // objects must no longer be used or destroyed.
    xercesc::XMLPlatformUtils::Initialize();
    {
        xercesc::RegularExpression re(r.pattern, "X");
        // Xerces-C works on its own 16-bit text: the values are converted before the clock starts.
        std::vector<XMLCh *> wide;
        const auto &vals = values(row);
        wide.reserve(vals.size());
        for (const std::string &v : vals)
            wide.push_back(xercesc::XMLString::transcode(v.c_str()));
        t.xerces = timeRun(
            state, wide.size(), [&](size_t i) { return re.matches(wide[i]); }, t.xercesValid);
        // transcode allocates each string and leaves it to the caller, so they are released here,
        // while the library is still initialized.
        for (XMLCh *&w : wide)
            xercesc::XMLString::release(&w);
    }
    xercesc::XMLPlatformUtils::Terminate();
}

// ---- Instance validation ----

struct InstanceRow {
    const char *name;
    size_t bytes;
};
// The sizes are 1,048,576 and 20,971,520 bytes. InstanceFiles holds its paths and texts in arrays
// of two and loops to two, so another row here needs those enlarged as well.
const InstanceRow kInstances[] = {{"validate 1 MB", 1u << 20}, {"validate 20 MB", 20u << 20}};

// makeInstance has to keep to these rules: a code of two capitals and four digits, a quantity from
// 1 to 1000, at most two fraction digits in the price, a required unique id, and references that
// name an existing id.
const char kBenchSchema[] =
    "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:bench' xmlns='urn:bench'"
    " elementFormDefault='qualified'>"
    "<xs:simpleType name='code'><xs:restriction base='xs:string'><xs:pattern value='[A-Z]{2}[0-9]{4}'/>"
    "</xs:restriction></xs:simpleType>"
    "<xs:simpleType name='qty'><xs:restriction base='xs:int'><xs:minInclusive value='1'/>"
    "<xs:maxInclusive value='1000'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='price'><xs:restriction base='xs:decimal'><xs:fractionDigits value='2'/>"
    "</xs:restriction></xs:simpleType>"
    "<xs:complexType name='item'><xs:sequence><xs:element name='name' type='xs:string'/>"
    "<xs:element name='code' type='code'/><xs:element name='qty' type='qty'/>"
    "<xs:element name='price' type='price'/><xs:element name='note' type='xs:string' minOccurs='0'/>"
    "</xs:sequence><xs:attribute name='id' type='xs:ID' use='required'/>"
    "<xs:attribute name='ref' type='xs:IDREF'/><xs:attribute name='state' default='new'><xs:simpleType>"
    "<xs:restriction base='xs:token'><xs:enumeration value='new'/><xs:enumeration value='old'/>"
    "</xs:restriction></xs:simpleType></xs:attribute></xs:complexType>"
    "<xs:element name='items'><xs:complexType><xs:sequence>"
    "<xs:element name='item' type='item' maxOccurs='unbounded'/></xs:sequence></xs:complexType></xs:element>"
    "</xs:schema>";

// A valid document of about the given size.
std::string makeInstance(size_t bytes) {
    std::string doc = "<?xml version='1.0'?>\n<items xmlns='urn:bench'>\n";
    // Whole items are added until the target is reached, so the document exceeds it by less than
    // one item plus the closing tag.
    for (size_t i = 0; doc.size() < bytes; ++i) {
        // An item takes fewer than 200 characters at the sizes used. A longer one would be cut off
        // by snprintf and leave the document malformed.
        char buf[320];
        // Item 27 gets id i27, a reference to i0, code BB0027, quantity 28 and price 27.27. It has
        // no state attribute, as 27 is divisible by 3, so the default applies, and no note, as 27
        // is not divisible by 4. Item 0 carries no reference and is the target of all the others.
        std::snprintf(buf, sizeof buf,
                      "<item id='i%zu'%s%s>\n <name>Item number %zu</name>\n <code>%c%c%04zu</code>\n"
                      " <qty>%zu</qty>\n <price>%zu.%02zu</price>\n%s</item>\n",
                      i, i ? " ref='i0'" : "", i % 3 ? " state='old'" : "", i, 'A' + char(i % 26),
                      'A' + char(i / 26 % 26), i % 10000, 1 + i % 1000, i % 5000, i % 100,
                      i % 4 ? "" : " <note>a note</note>\n");
        doc += buf;
    }
    return doc + "</items>\n";
}

// Times are in seconds per validation. A peak of -1 means that none was recorded, which differs
// from a measured zero.
struct InstanceTimes {
    double ours = 0, libxml2 = 0, xerces = 0;
    // The memory one first validation adds at its peak, in bytes (Xerces-C: its parse with
    // validation less its parse without).
    double oursPeak = -1, libxml2Peak = -1, xercesPeak = -1;
    bool oursValid = false, libxml2Valid = false, xercesValid = false;
};
std::map<size_t, InstanceTimes> instanceTable;

// The schema and the documents as files of a folder kept for the run.
struct InstanceFiles {
    // The process id in the name keeps two runs at the same time from sharing, and then deleting,
    // one folder.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_xsd-" + std::to_string(getpid()));
    std::string schema, docs[2];
    // The texts stay in memory as well because the Xerces-C benchmark parses from there, while the
    // other two engines read the files.
    std::string texts[2];
    InstanceFiles() {
        std::filesystem::create_directories(dir);
        schema = (dir / "bench.xsd").string();
        std::ofstream(schema) << kBenchSchema;
        for (size_t k = 0; k < 2; ++k) {
            texts[k] = makeInstance(kInstances[k].bytes);
            docs[k] = (dir / ("doc" + std::to_string(k) + ".xml")).string();
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before an engine opens it.
            std::ofstream(docs[k]) << texts[k];
        }
    }
    ~InstanceFiles() { std::filesystem::remove_all(dir); }
};
InstanceFiles &instanceFiles() {
    static InstanceFiles f;
    return f;
}

// Returns seconds per call of work. Unlike timeRun it makes no untimed call first, so callers do
// their own checking run beforehand.
template <class Work> double timeEach(benchmark::State &state, Work work) {
    double total = 0;
    for (auto _ : state) {
        double t0 = threadSeconds();
        work();
        total += threadSeconds() - t0;
    }
    return total / static_cast<double>(state.iterations());
}

void OursInstance(benchmark::State &state) {
    size_t row = static_cast<size_t>(state.range(0));
    InstanceFiles &f = instanceFiles();
    uint32_t err = 0;
    xmlctx *x = bench::xmlContext();
    lsxctx *sctx = LsxInitialize(x, &err);
    xmlctx *doc = bench::xmlContext();
    InstanceTimes &t = instanceTable[row];
    // A nonzero result means that the schema was refused; the document is then never parsed and
    // the peak keeps its -1.
    if (LsxLoad(sctx, reinterpret_cast<const lpxtext *>(f.schema.c_str()), nullptr, nullptr)) {
        state.SkipWithError("schema refused");
    } else {
        // The peak is taken first, in a child that parses a copy of its own: a first run with
        // nothing left from earlier runs, and no page the timed runs use shared with it.
        xmlctx *copy = nullptr;
        t.oursPeak = bench::addedPeakBytes(
            [&] {
                copy = bench::xmlContext();
                LpxFileParse(copy, f.docs[row].c_str(), nullptr, nullptr, nullptr, 0);
            },
            [&] { LsxValidateDoc(sctx, copy, nullptr); });
        if (LpxFileParse(doc, f.docs[row].c_str(), nullptr, nullptr, nullptr, 0)) {
            state.SkipWithError("document refused");
        } else {
            // The verdict comes from a separate untimed validation. The timed ones repeat it on
            // the same parsed document, so neither parsing nor schema loading enters the figure.
            t.oursValid = LsxValidateDoc(sctx, doc, nullptr) == 0;
            t.ours = timeEach(state, [&] { benchmark::DoNotOptimize(LsxValidateDoc(sctx, doc, nullptr)); });
        }
    }
    LpxTerminate(doc);
    LsxTerminate(sctx);
}

void Libxml2Instance(benchmark::State &state) {
    size_t row = static_cast<size_t>(state.range(0));
    InstanceFiles &f = instanceFiles();
    InstanceTimes &t = instanceTable[row];
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(f.schema.c_str());
    xmlSchemaPtr schema = xmlSchemaParse(pc);
    if (schema) {
        xmlDocPtr copy = nullptr;
        // XML_PARSE_HUGE lifts the parser's built-in size limits, which matters for large
        // documents. Parsing is the preparation step and stays out of the measured growth.
        t.libxml2Peak =
            bench::addedPeakBytes([&] { copy = xmlReadFile(f.docs[row].c_str(), nullptr, XML_PARSE_HUGE); },
                                  [&] {
                                      // The validation context is created and freed inside the
                                      // measured step, so its own memory counts towards the peak.
                                      xmlSchemaValidCtxtPtr first = xmlSchemaNewValidCtxt(schema);
                                      xmlSchemaValidateDoc(first, copy);
                                      xmlSchemaFreeValidCtxt(first);
                                  });
    }
    xmlDocPtr doc = xmlReadFile(f.docs[row].c_str(), nullptr, XML_PARSE_HUGE);
    if (!schema || !doc) {
        state.SkipWithError("schema or document refused");
    } else {
        // One context serves the untimed check and all the timed runs, which leaves its creation
        // out of the time.
        xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
        t.libxml2Valid = xmlSchemaValidateDoc(vc, doc) == 0;
        t.libxml2 = timeEach(state, [&] { benchmark::DoNotOptimize(xmlSchemaValidateDoc(vc, doc)); });
        xmlSchemaFreeValidCtxt(vc);
    }
    // These calls accept null, so the path where the schema or the document was refused can share
    // them.
    xmlFreeDoc(doc);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(pc);
}

// Validity errors arrive through error and malformed input through fatalError. The base class
// throws from fatalError; counting instead lets the benchmark carry on and report the document as
// invalid. The count adds up over parses and is not reset.
class XercesCounter : public xercesc::HandlerBase {
public:
    int errors = 0;
    void error(const xercesc::SAXParseException &) override { ++errors; }
    void fatalError(const xercesc::SAXParseException &) override { ++errors; }
};

void XercesInstance(benchmark::State &state) {
    size_t row = static_cast<size_t>(state.range(0));
    InstanceFiles &f = instanceFiles();
    InstanceTimes &t = instanceTable[row];
    xercesc::XMLPlatformUtils::Initialize();
    {
        using xercesc::XercesDOMParser;
        const std::string &text = f.texts[row];
        auto parse = [&](XercesDOMParser &p) {
            xercesc::MemBufInputSource in(reinterpret_cast<const XMLByte *>(text.data()), text.size(), "doc");
            p.parse(in);
        };
        // Declared before the parsers so that it outlives them, as the checking parser keeps a
        // pointer to it.
        XercesCounter counter;
        XercesDOMParser plain, checked;
        // Both parsers process namespaces, so that schema validation is what sets them apart and
        // the subtraction isolates its cost.
        plain.setDoNamespaces(true);
        checked.setDoNamespaces(true);
        checked.setDoSchema(true);
        checked.setValidationScheme(XercesDOMParser::Val_Always);
        checked.setErrorHandler(&counter);
        // The grammar is loaded and cached ahead of the loop, and the next call makes parses use
        // it, so reading the schema is not timed. The error handler is already set, so errors in
        // the schema count against validity too.
        checked.loadGrammar(f.schema.c_str(), xercesc::Grammar::SchemaGrammarType, true);
        checked.useCachedGrammarInParse(true);
        std::string location = "urn:bench " + f.schema;
        checked.setExternalSchemaLocation(location.c_str());
        double withPeak = bench::addedPeakBytes([] {}, [&] { parse(checked); });
        double withoutPeak = bench::addedPeakBytes([] {}, [&] { parse(plain); });
        // A negative figure means that no measurement was obtained; subtracting with one would
        // produce a meaningless number, so the field keeps its -1.
        if (withPeak >= 0 && withoutPeak >= 0)
            t.xercesPeak = withPeak - withoutPeak;
        parse(checked);
        t.xercesValid = counter.errors == 0;
        double with = 0, without = 0;
        for (auto _ : state) {
            double t0 = threadSeconds();
            parse(checked);
            double t1 = threadSeconds();
            parse(plain);
            with += t1 - t0;
            without += threadSeconds() - t1;
        }
        // With 30 ms for the checked parse and 12 ms for the plain one, this gives 18 ms. The
        // library's own line for this benchmark shows the two parses together.
        t.xerces = (with - without) / static_cast<double>(state.iterations());
    }
    xercesc::XMLPlatformUtils::Terminate();
}

void registerAll() {
    for (size_t row = 0; row < sizeof kInstances / sizeof kInstances[0]; ++row) {
        std::string n = kInstances[row].name;
        benchmark::RegisterBenchmark(("xsd/ours/" + n).c_str(), OursInstance)
            ->Arg(static_cast<int64_t>(row))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("xsd/libxml2/" + n).c_str(), Libxml2Instance)
            ->Arg(static_cast<int64_t>(row))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("xsd/xerces/" + n).c_str(), XercesInstance)
            ->Arg(static_cast<int64_t>(row))
            ->Unit(benchmark::kMillisecond);
    }
    for (size_t row = 0; row < sizeof kRows / sizeof kRows[0]; ++row) {
        std::string n = kRows[row].name;
        benchmark::RegisterBenchmark(("xsd/ours/" + n).c_str(), Ours)
            ->Arg(static_cast<int64_t>(row))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("xsd/libxml2/" + n).c_str(), Libxml2)
            ->Arg(static_cast<int64_t>(row))
            ->Unit(benchmark::kMillisecond);
        // Value rows have a null pattern, from which the Xerces-C benchmark could not build its
        // expression.
        if (kRows[row].pattern)
            benchmark::RegisterBenchmark(("xsd/xerces/" + n).c_str(), Xerces)
                ->Arg(static_cast<int64_t>(row))
                ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char **argv) {
    registerAll();
    return bench::runThenPrint(argc, argv, [] {
        std::printf("\n%-28s %10s %10s %10s %8s  %s\n", "row (1,000,000 values)", "ours ns", "libxml2 ns",
                    "xerces ns", "ratio", "valid ours/libxml2/xerces");
        for (const auto &[row, t] : table) {
            // The peer is the faster engine that has a time. With 150 ns for libxml2, 90 ns for
            // Xerces-C and 45 ns for the processor, the ratio is 45 / 90 = 0.50, and below 1 the
            // processor is faster. Without any peer time the ratio prints as 0.00.
            double peer = t.libxml2;
            if (t.xerces > 0 && (peer <= 0 || t.xerces < peer))
                peer = t.xerces;
            std::printf("%-28s %10.1f %10.1f %10.1f %8.2f  %zu/%zu/%zu\n", kRows[row].name, t.ours * 1e9,
                        t.libxml2 * 1e9, t.xerces * 1e9, peer > 0 ? t.ours / peer : 0.0, t.oursValid,
                        t.libxml2Valid, t.xerces > 0 ? t.xercesValid : 0);
        }
        std::printf("\n%-28s %10s %10s %10s %8s  %s\n", "instance row", "ours ms", "libxml2 ms", "xerces ms",
                    "ratio", "valid ours/libxml2/xerces");
        for (const auto &[row, t] : instanceTable) {
            double peer = t.libxml2;
            if (t.xerces > 0 && (peer <= 0 || t.xerces < peer))
                peer = t.xerces;
            std::printf("%-28s %10.2f %10.2f %10.2f %8.2f  %d/%d/%d\n", kInstances[row].name, t.ours * 1e3,
                        t.libxml2 * 1e3, t.xerces * 1e3, peer > 0 ? t.ours / peer : 0.0, t.oursValid,
                        t.libxml2Valid, t.xercesValid);
        }
        // Peak memory: the ratio is against the faster peer's, as the time is.
        std::printf("\n%-28s %10s %10s %10s %8s\n", "instance row, peak", "ours MB", "libxml2 MB",
                    "xerces MB", "ratio");
        for (const auto &[row, t] : instanceTable) {
            // The peer is chosen by time, not by memory: if libxml2 takes 40 ms and 12 MB and
            // Xerces-C 60 ms and 5 MB, the ratio is taken against 12 MB. A peak that was not
            // measured prints as -0.00.
            bool xercesFaster = t.xerces > 0 && (t.libxml2 <= 0 || t.xerces < t.libxml2);
            double peer = xercesFaster ? t.xercesPeak : t.libxml2Peak;
            std::printf("%-28s %10.2f %10.2f %10.2f %8.2f\n", kInstances[row].name, t.oursPeak / 1e6,
                        t.libxml2Peak / 1e6, t.xercesPeak / 1e6, peer > 0 ? t.oursPeak / peer : 0.0);
        }
    });
}
