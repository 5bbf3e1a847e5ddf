// The schema processor's loading against its peers in one run: a generated schema of two documents
// (an import; complex types by extension and by restriction, model and attribute groups,
// substitution groups, simple types with facets) loaded whole by the processor (LsxLoad), by
// libxml2 (xmlSchemaParse) and by Xerces-C (loadGrammar with full checking). Every engine must
// first accept the schema; the table at the end gives each time per load and the ratio to the
// faster peer.
#include "BenchMain.h"

#include "quillxml/lpx.h"
#include "quillxsd/lsx.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The generator indexes by modulo over these counts, so they can differ freely, except that
// kSimple must stay at least 4: the substitution members name S0 to S3 and the attribute groups
// name S1.
constexpr int kTypes = 1000, kGroups = 200, kAttributeGroups = 100, kHeads = 50, kSimple = 100;

// Both documents bind prefixes a and b, because type, ref and base values such as a:G0 are
// resolved through the bindings in scope where they stand.
std::string head(const char *ns) {
    return std::string("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='") + ns +
           "' xmlns:a='urn:a' xmlns:b='urn:b' elementFormDefault='qualified'>\n";
}

std::string simpleTypes() {
    std::string s = head("urn:b");
    for (int i = 0; i < kSimple; ++i)
        s += "<xs:simpleType name='S" + std::to_string(i) +
             "'><xs:restriction base='xs:string'><xs:maxLength value='" + std::to_string(10 + i) +
             "'/><xs:pattern value='[A-Z][a-z0-9]*'/></xs:restriction></xs:simpleType>\n";
    return s + "</xs:schema>\n";
}

// The import location is written as given; with the bare name b.xsd it resolves against the main
// document, so both files must lie in the same folder.
std::string mainSchema(const std::string &imported) {
    std::string s = head("urn:a") + "<xs:import namespace='urn:b' schemaLocation='" + imported + "'/>\n";
    // With 200 groups over 100 simple types each simple type serves two groups: G3 and G103 both
    // use S3. The element names carry the index, so they cannot clash with the other particles of
    // a type that refers to the group.
    for (int i = 0; i < kGroups; ++i)
        s += "<xs:group name='G" + std::to_string(i) + "'><xs:sequence><xs:element name='g" +
             std::to_string(i) + "' type='b:S" + std::to_string(i % kSimple) + "'/><xs:element name='h" +
             std::to_string(i) + "' type='xs:int' minOccurs='0'/></xs:sequence></xs:group>\n";
    for (int i = 0; i < kAttributeGroups; ++i)
        s += "<xs:attributeGroup name='AG" + std::to_string(i) + "'><xs:attribute name='x" +
             std::to_string(i) + "' type='xs:int'/><xs:attribute name='y" + std::to_string(i) +
             "' type='b:S1' use='required'/></xs:attributeGroup>\n";
    // A member's type must derive from its head's type. S0 to S3 restrict xs:string, the type of
    // the heads, so the 200 members are valid substitutes.
    for (int i = 0; i < kHeads; ++i) {
        s += "<xs:element name='head" + std::to_string(i) + "' type='xs:string'/>\n";
        for (int m = 0; m < 4; ++m)
            s += "<xs:element name='member" + std::to_string(i) + "_" + std::to_string(m) + "' type='b:S" +
                 std::to_string(m) + "' substitutionGroup='a:head" + std::to_string(i) + "'/>\n";
    }
    // This is the base for the restrictions below, which depend on its ranges: p occurs 1 to 5
    // times, q may be missing, and r or s may repeat without limit.
    s += "<xs:complexType name='Base'><xs:sequence><xs:element name='p' maxOccurs='5'/><xs:element "
         "name='q' minOccurs='0'/><xs:choice minOccurs='0' maxOccurs='unbounded'><xs:element name='r'/>"
         "<xs:element name='s'/></xs:choice></xs:sequence><xs:attribute name='n' type='xs:decimal'/>"
         "</xs:complexType>\n";
    for (int i = 0; i < kTypes; ++i) {
        // T0 has no predecessor and names itself. That is legal, since it is a plain type and its
        // recursive element c0 is optional.
        std::string n = std::to_string(i), prev = std::to_string(i ? i - 1 : 0);
        // For i = 205 the body refers to group G5, holds an optional c205 of type T204, then one
        // or more of head5 or its members, and takes attribute group AG5.
        std::string body = "<xs:sequence><xs:group ref='a:G" + std::to_string(i % kGroups) +
                           "'/><xs:element name='c" + n + "' type='a:T" + prev +
                           "' minOccurs='0'/><xs:element ref='a:head" + std::to_string(i % kHeads) +
                           "' maxOccurs='unbounded'/></xs:sequence><xs:attributeGroup ref='a:AG" +
                           std::to_string(i % kAttributeGroups) + "'/>";
        // The restriction test comes first, so i = 14, which meets both conditions, becomes a
        // restriction. Each restriction narrows Base: p goes from 1..5 to 2..3, the optional q is
        // dropped, the choice keeps s up to 4 times, and n goes from decimal to int. An extension
        // builds on its predecessor, so T5 extends T4, which itself restricts Base.
        if (i % 5 == 4)
            s += "<xs:complexType name='T" + n +
                 "'><xs:complexContent><xs:restriction base='a:Base'><xs:sequence><xs:element name='p' "
                 "minOccurs='2' maxOccurs='3'/><xs:choice maxOccurs='4'><xs:element name='s'/></xs:choice>"
                 "</xs:sequence><xs:attribute name='n' type='xs:int'/></xs:restriction></xs:complexContent>"
                 "</xs:complexType>\n";
        else if (i % 3 == 2)
            s += "<xs:complexType name='T" + n + "'><xs:complexContent><xs:extension base='a:T" + prev +
                 "'><xs:sequence><xs:element name='x" + n +
                 "' type='xs:date' minOccurs='0'/></xs:sequence>"
                 "</xs:extension></xs:complexContent></xs:complexType>\n";
        else
            s += "<xs:complexType name='T" + n + "'>" + body + "</xs:complexType>\n";
        s += "<xs:element name='e" + n + "' type='a:T" + n + "'/>\n";
    }
    return s + "</xs:schema>\n";
}

// The process id in the folder name keeps simultaneous runs apart. The member initialiser sets the
// path before the constructor body uses it.
struct Files {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_xsdload-" + std::to_string(getpid()));
    std::string schema;
    Files() {
        std::filesystem::create_directories(dir);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before an engine opens it.
        std::ofstream(dir / "b.xsd") << simpleTypes();
        schema = (dir / "a.xsd").string();
        std::ofstream(schema) << mainSchema("b.xsd");
    }
    ~Files() { std::filesystem::remove_all(dir); }
};
// The files are created on the first call and removed at normal program exit. That first call
// comes from the untimed load in timeEach, so generating them costs no engine anything.
Files &files() {
    static Files f;
    return f;
}

// The thread's processor time: the machine may be shared, and waiting is no engine's cost.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Times are seconds per load. A time of 0 marks an engine that did not run, which the table relies
// on when it picks the peer.
struct Times {
    double ours = 0, libxml2 = 0, xerces = 0;
    bool oursOk = false, libxml2Ok = false, xercesOk = false;
} times;

// The first load is outside the timing: it decides ok and warms up files and caches. The mean of
// the timed loads is returned, so 2 s over 40 iterations gives 0.05, shown as 50.00 ms. The
// library may call a benchmark several times while it settles the iteration count, and the last
// call's values stay in times.
template <class Load> double timeEach(benchmark::State &state, Load load, bool &ok) {
    ok = load();
    double total = 0;
    for (auto _ : state) {
        double t0 = threadSeconds();
        benchmark::DoNotOptimize(load());
        total += threadSeconds() - t0;
    }
    return total / static_cast<double>(state.iterations());
}

// Both contexts are created anew for each load, so their setup is part of the measured time.
// LsxLoad reports success as 0, and the test of s keeps it from being called without a context.
bool oursLoad() {
    uint32_t err = 0;
    xmlctx *x = LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
    lsxctx *s = LsxInitialize(x, &err);
    bool ok =
        s && LsxLoad(s, reinterpret_cast<const lpxtext *>(files().schema.c_str()), nullptr, nullptr) == 0;
    LsxTerminate(s);
    return ok;
}

// A null schema is the failure sign. xmlSchemaFree accepts null, so both outcomes share the same
// cleanup.
bool libxml2Load() {
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(files().schema.c_str());
    xmlSchemaPtr schema = xmlSchemaParse(pc);
    bool ok = schema != nullptr;
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(pc);
    return ok;
}

// The base class throws on a fatal error; this override counts it instead, so loading ends in a
// plain false. Warnings are not counted.
class Counter : public xercesc::HandlerBase {
public:
    int errors = 0;
    void error(const xercesc::SAXParseException &) override { ++errors; }
    void fatalError(const xercesc::SAXParseException &) override { ++errors; }
};

// A new parser for each load keeps a grammar cached by one load from shortening the next. Full
// checking adds the costly tests of particle restriction and unique attribution, which are off by
// default. A grammar can come back even though errors were reported, so the counter is tested as
// well.
bool xercesLoad() {
    xercesc::XercesDOMParser parser;
    Counter counter;
    parser.setErrorHandler(&counter);
    parser.setDoNamespaces(true);
    parser.setDoSchema(true);
    parser.setHandleMultipleImports(true);
    parser.setValidationSchemaFullChecking(true);
    bool ok =
        parser.loadGrammar(files().schema.c_str(), xercesc::Grammar::SchemaGrammarType, true) != nullptr;
    return ok && counter.errors == 0;
}

void Ours(benchmark::State &state) {
    times.ours = timeEach(state, oursLoad, times.oursOk);
}
void Libxml2(benchmark::State &state) {
    times.libxml2 = timeEach(state, libxml2Load, times.libxml2Ok);
}
// The library must be initialised before the first parser exists and terminated after the last is
// gone. The parsers are local to xercesLoad, so this pair encloses them, outside the timed part.
void Xerces(benchmark::State &state) {
    xercesc::XMLPlatformUtils::Initialize();
    times.xerces = timeEach(state, xercesLoad, times.xercesOk);
    xercesc::XMLPlatformUtils::Terminate();
}

} // namespace

int main(int argc, char **argv) {
    benchmark::RegisterBenchmark("xsdload/ours", Ours)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("xsdload/libxml2", Libxml2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("xsdload/xerces", Xerces)->Unit(benchmark::kMillisecond);
    return bench::runThenPrint(argc, argv, [] {
        // The faster peer that ran is the yardstick: with libxml2 at 40 ms and Xerces at 25 ms, 10
        // ms of ours gives 0.40. If a filter left libxml2 out, Xerces is taken whatever its time;
        // with neither, the ratio prints as 0.00.
        double peer = times.libxml2;
        if (times.xerces > 0 && (peer <= 0 || times.xerces < peer))
            peer = times.xerces;
        std::printf("\n%-28s %10s %10s %10s %8s  %s\n", "row", "ours ms", "libxml2 ms", "xerces ms", "ratio",
                    "loaded ours/libxml2/xerces");
        std::printf("%-28s %10.2f %10.2f %10.2f %8.2f  %d/%d/%d\n", "schema loading (2 documents)",
                    times.ours * 1e3, times.libxml2 * 1e3, times.xerces * 1e3,
                    peer > 0 ? times.ours / peer : 0.0, times.oursOk, times.libxml2Ok, times.xercesOk);
    });
}
