// The XSLT processor against libxslt's xsltApplyStylesheet, in the same run: stylesheets compiled
// once and run over generated documents of about 2 KB to 10 MB. "templates" has apply-templates in two
// modes with priorities, variables and xsl:choose; "sort" sorts every item on two keys; "group" is
// Muenchian grouping with key(); "number-any" numbers every item with xsl:number level="any";
// "format-number" formats two numbers per item. Each iteration is one run, whose result is then freed;
// items per second count the source's bytes. The serialisation rows run an identity transform of the
// 10 MB document written to a file, as xml and as html: this processor through its stream output,
// libxslt by xsltApplyStylesheet and xsltSaveResultToFile; ours also reports the peak memory a
// streamed run adds (peak_MB) beside the input's size (input_MB). Every other row reports the peak
// memory one run adds (peak_MB), on both sides. That peak is resident memory, measured in a forked
// child: in the small rows most of it is not heap but the pages of code and read-only data (the
// libraries', ICU's) the run touches, which the child maps again as it first touches them. The 2 KB
// rows run again from a working folder 16 levels deep, where anything a run asks of the file system
// about paths costs more. The table at the end gives each row's processor time per run, ours over
// libxslt's.
#include "BenchMain.h"
#include "BenchProcess.h"
#include "BenchXml.h"
#include "quillxml/lpx.h"
#include "quillxml/lpxxsl.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

namespace {

const char *const Stylesheet =
    R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:variable name="limit" select="500"/>
<xsl:template match="/"><report><xsl:apply-templates select="doc/item"/><xsl:apply-templates select="doc" mode="sum"/></report></xsl:template>
<xsl:template match="item" priority="1">
  <xsl:variable name="p" select="@price"/>
  <row id="{@id}">
    <xsl:choose>
      <xsl:when test="$p &gt; $limit"><xsl:attribute name="band">high</xsl:attribute></xsl:when>
      <xsl:when test="$p &gt; 100"><xsl:attribute name="band">mid</xsl:attribute></xsl:when>
      <xsl:otherwise><xsl:attribute name="band">low</xsl:attribute></xsl:otherwise>
    </xsl:choose>
    <xsl:apply-templates/>
  </row>
</xsl:template>
<xsl:template match="item[tag='t0']" priority="2"><special><xsl:value-of select="name"/></special></xsl:template>
<xsl:template match="name"><n><xsl:value-of select="."/></n></xsl:template>
<xsl:template match="tag"><xsl:if test=". != 't3'"><t><xsl:value-of select="."/></t></xsl:if></xsl:template>
<xsl:template match="doc" mode="sum"><total items="{count(item)}"><xsl:apply-templates select="item[1]" mode="sum"/></total></xsl:template>
<xsl:template match="item" mode="sum"><first><xsl:value-of select="name"/></first></xsl:template>
</xsl:stylesheet>)";

const char *const NumberAny =
    R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><r><xsl:apply-templates select="doc/item"/></r></xsl:template>
<xsl:template match="item"><n><xsl:number level="any"/></n></xsl:template>
</xsl:stylesheet>)xsl";

const char *const FormatNumber =
    R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:decimal-format name="eu" decimal-separator="," grouping-separator="."/>
<xsl:template match="/"><r><xsl:for-each select="doc/item"><p><xsl:value-of select="format-number(@price * 1234.567, '#,##0.00')"/>
<xsl:value-of select="format-number(@price div 997, '0.0%;(0.0%)')"/><xsl:value-of select="format-number(-@price, '#.##0,###', 'eu')"/></p></xsl:for-each></r></xsl:template>
</xsl:stylesheet>)xsl";

// Every item sorted by its tag, then by price as a number, descending.
const char *const SortStylesheet =
    R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><sorted><xsl:for-each select="doc/item">
  <xsl:sort select="tag"/><xsl:sort select="@price" data-type="number" order="descending"/>
  <row id="{@id}"/></xsl:for-each></sorted></xsl:template>
</xsl:stylesheet>)xsl";

// The items grouped by tag: the first item of each group found through the key, then its members.
const char *const GroupStylesheet =
    R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:key name="bytag" match="item" use="tag"/>
<xsl:template match="/"><groups><xsl:for-each select="doc/item[generate-id() = generate-id(key('bytag', tag)[1])]">
  <group tag="{tag}" size="{count(key('bytag', tag))}"><xsl:value-of select="sum(key('bytag', tag)/@price)"/></group>
</xsl:for-each></groups></xsl:template>
</xsl:stylesheet>)xsl";

// Items of about 100 bytes each until the document has about the given size.
const std::string &document(long bytes) {
    static std::map<long, std::string> made;
    std::string &d = made[bytes];
    if (!d.empty())
        return d;
    d = "<?xml version=\"1.0\"?>\n<doc>\n";
    for (long i = 0; d.size() < static_cast<size_t>(bytes); ++i) {
        std::string k = std::to_string(i);
        d += " <item id=\"i" + k + "\" price=\"" + std::to_string(i * 37 % 997) + "\"><name>Item " + k +
             "</name><tag>t" + std::to_string(i % 7) + "</tag></item>\n";
    }
    d += "</doc>\n";
    return d;
}

// The peak of one run of a row, measured once before the row's first run (the library calls a row's
// function more than once) and reported as peak_MB; then one untimed run, on every call. The timed
// runs thus all find the fixture as a run before left it, on both sides: otherwise the first timed
// run of a call pays the page faults of memory the process takes for the first time (the result's
// nodes in a fresh context, the pages a forked child shared), and whether the library calls a row
// again, with fresh fixtures, depends on how fast its runs are.
template <class Run> void reportPeak(benchmark::State &state, const std::string &row, Run &&run) {
    static std::map<std::string, double> measured;
    std::string key = row + "/" + std::to_string(state.range(0));
    auto it = measured.find(key);
    if (it == measured.end())
        it = measured.emplace(key, bench::addedPeakBytes(run) / 1e6).first;
    run();
    state.counters["peak_MB"] = it->second;
}

// A row: its stylesheet, and whether it runs from the deep working folder.
struct Row {
    std::string name;
    const char *sheet;
    bool deep = false;
};

// Processor seconds per run, by "row/bytes/side".
std::map<std::string, double> seconds;

std::string key(const Row &row, benchmark::State &state, const char *side) {
    return row.name + "/" + std::to_string(state.range(0)) + "/" + side;
}

// A folder 16 levels deep, made once.
const std::string &deepFolder() {
    static const std::string path = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() / "bench_xslt_deep";
        for (int i = 0; i < 15; ++i)
            p /= "level";
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return path;
}

// Runs side in the row's working folder, then goes back to the one before.
template <class Side> void inFolder(const Row &row, Side &&side) {
    if (!row.deep) {
        side();
        return;
    }
    std::string before = std::filesystem::current_path().string();
    if (chdir(deepFolder().c_str()) != 0)
        return;
    side();
    if (chdir(before.c_str()) != 0)
        std::perror(before.c_str());
}

// Times one run per iteration by the processor time of the thread.
template <class Once> void timed(benchmark::State &state, const std::string &k, Once &&once) {
    double total = 0;
    for (auto _ : state) {
        double t0 = bench::threadSeconds();
        if (!once())
            break;
        total += bench::threadSeconds() - t0;
    }
    if (state.iterations())
        seconds[k] = total / static_cast<double>(state.iterations());
}

void oursIn(benchmark::State &state, const char *sheet, const std::string &k) {
    const std::string &doc = document(state.range(0));
    xmlctx *style = bench::xmlContext(), *source = bench::xmlContext();
    lpxsctx *xsl = bench::parseText(style, sheet) && bench::parseText(source, doc)
                       ? LpxXSLInitializeCtx(nullptr, style, nullptr)
                       : nullptr;
    if (!xsl) {
        state.SkipWithError("setup failed");
        return;
    }
    xmlctx *out = bench::xmlContext();
    LpxXSLSetOutputDOMCtx(xsl, out);
    reportPeak(state, k, [&] {
        LpxXSLProcessXML(xsl, source, 0);
        LpxClean(out);
    });
    timed(state, k, [&] {
        if (LpxXSLProcessXML(xsl, source, 0) != 0) {
            state.SkipWithError("run failed");
            return false;
        }
        benchmark::DoNotOptimize(LpxXSLGetResultDocFragment(xsl));
        LpxClean(out); // the result is freed, as xmlFreeDoc frees libxslt's
        return true;
    });
    LpxTerminate(out);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
    LpxXSLTerminateCtx(xsl);
    LpxTerminate(source);
    LpxTerminate(style);
}

void libxsltIn(benchmark::State &state, const char *text, const std::string &k) {
    const std::string &doc = document(state.range(0));
    xmlDocPtr styleDoc =
        xmlReadMemory(text, static_cast<int>(std::char_traits<char>::length(text)), "style.xsl", nullptr, 0);
    xsltStylesheetPtr sheet = styleDoc ? xsltParseStylesheetDoc(styleDoc) : nullptr;
    xmlDocPtr source = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "in.xml", nullptr, 0);
    if (!sheet || !source) {
        state.SkipWithError("setup failed");
        return;
    }
    reportPeak(state, k, [&] { xmlFreeDoc(xsltApplyStylesheet(sheet, source, nullptr)); });
    timed(state, k, [&] {
        xmlDocPtr result = xsltApplyStylesheet(sheet, source, nullptr);
        if (!result) {
            state.SkipWithError("run failed");
            return false;
        }
        benchmark::DoNotOptimize(result);
        xmlFreeDoc(result);
        return true;
    });
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
    xmlFreeDoc(source);
    xsltFreeStylesheet(sheet);
}

void ours(benchmark::State &state, const Row *row) {
    inFolder(*row, [&] { oursIn(state, row->sheet, key(*row, state, "ours")); });
}

void libxslt(benchmark::State &state, const Row *row) {
    inFolder(*row, [&] { libxsltIn(state, row->sheet, key(*row, state, "libxslt")); });
}

std::string identity(const char *method) {
    return std::string("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                       "<xsl:output method=\"") +
           method +
           "\"/><xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/>"
           "</xsl:copy></xsl:template></xsl:stylesheet>";
}

const char *const ResultFile = "/tmp/bench_xslt.out";

int toFile(xmlostream *stream, size_t count, const uint8_t *bytes, void *, void *);

struct FileStream {
    xmlostream stream{nullptr, toFile, nullptr};
    FILE *file = nullptr;
};

int toFile(xmlostream *stream, size_t count, const uint8_t *bytes, void *, void *) {
    FILE *f = reinterpret_cast<FileStream *>(stream)->file;
    return std::fwrite(bytes, 1, count, f) == count ? 0 : 1;
}

void oursSerialised(benchmark::State &state, const char *method) {
    const std::string &doc = document(state.range(0));
    std::string sheet = identity(method);
    xmlctx *style = bench::xmlContext(), *source = bench::xmlContext();
    lpxsctx *xsl = bench::parseText(style, sheet) && bench::parseText(source, doc)
                       ? LpxXSLInitializeCtx(nullptr, style, nullptr)
                       : nullptr;
    if (!xsl) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) {
        FileStream out;
        out.file = std::fopen(ResultFile, "w");
        LpxXSLSetOutputStream(xsl, &out.stream);
        uint32_t err = LpxXSLProcessXML(xsl, source, 0);
        std::fclose(out.file);
        if (err != 0) {
            state.SkipWithError("run failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
    state.counters["input_MB"] = static_cast<double>(doc.size()) / 1e6;
    state.counters["peak_MB"] = bench::addedPeakBytes([&] {
                                    FileStream out;
                                    out.file = std::fopen(ResultFile, "w");
                                    LpxXSLSetOutputStream(xsl, &out.stream);
                                    LpxXSLProcessXML(xsl, source, 0);
                                    std::fclose(out.file);
                                }) /
                                1e6;
    LpxXSLTerminateCtx(xsl);
    LpxTerminate(source);
    LpxTerminate(style);
}

void libxsltSerialised(benchmark::State &state, const char *method) {
    const std::string &doc = document(state.range(0));
    std::string sheetText = identity(method);
    xmlDocPtr styleDoc =
        xmlReadMemory(sheetText.data(), static_cast<int>(sheetText.size()), "style.xsl", nullptr, 0);
    xsltStylesheetPtr sheet = styleDoc ? xsltParseStylesheetDoc(styleDoc) : nullptr;
    xmlDocPtr source = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "in.xml", nullptr, 0);
    if (!sheet || !source) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) {
        xmlDocPtr result = xsltApplyStylesheet(sheet, source, nullptr);
        FILE *f = std::fopen(ResultFile, "w");
        int written = result && f ? xsltSaveResultToFile(f, result, sheet) : -1;
        if (f)
            std::fclose(f);
        if (result)
            xmlFreeDoc(result);
        if (written < 0) {
            state.SkipWithError("run failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
    xmlFreeDoc(source);
    xsltFreeStylesheet(sheet);
}

} // namespace

// Each size runs this processor and then libxslt, one right after the other, so that a change in
// the machine's load does not fall on one side only. libxslt counts each level="any" number by a
// walk back to the start of the document, so its time grows with the square of the size (half a
// minute at 1 MB): its numbering row stops there, and ours goes on to 10 MB alone.
std::vector<std::pair<const Row *, long>> registered;

void add(const char *name, const char *sheet, long bytes, bool peer = true, bool deep = false) {
    static std::vector<std::unique_ptr<Row>> rows;
    rows.push_back(
        std::make_unique<Row>(Row{std::string(name) + (deep ? " (deep folder)" : ""), sheet, deep}));
    const Row *row = rows.back().get();
    registered.emplace_back(row, bytes);
    auto reg = [&](const char *who, void (*fn)(benchmark::State &, const Row *)) {
        benchmark::RegisterBenchmark((row->name + "/" + who).c_str(), fn, row)
            ->Arg(bytes)
            ->ArgName("bytes")
            ->Unit(benchmark::kMillisecond);
    };
    reg("ours", ours);
    if (peer)
        reg("libxslt", libxslt);
}

int main(int argc, char **argv) {
    for (long bytes : {2000L, 1000000L, 10000000L})
        add("templates", Stylesheet, bytes);
    add("templates", Stylesheet, 2000L, true, true);
    for (long bytes : {2000L, 1000000L, 10000000L})
        add("sort", SortStylesheet, bytes);
    add("sort", SortStylesheet, 2000L, true, true);
    // libxslt's grouping grows with the square of the items (eleven minutes at 10 MB): its largest
    // row stops at 1 MB, where the ratio shows already.
    for (long bytes : {2000L, 1000000L})
        add("group", GroupStylesheet, bytes);
    add("group", GroupStylesheet, 10000000L, false);
    for (long bytes : {100000L, 1000000L})
        add("number-any", NumberAny, bytes);
    add("number-any", NumberAny, 10000000L, false);
    for (long bytes : {1000000L, 10000000L})
        add("format-number", FormatNumber, bytes);
    for (const char *method : {"xml", "html"}) {
        benchmark::RegisterBenchmark((std::string("ours_serialise_") + method).c_str(), oursSerialised,
                                     method)
            ->Arg(10000000L)
            ->ArgName("bytes")
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("libxslt_serialise_") + method).c_str(), libxsltSerialised,
                                     method)
            ->Arg(10000000L)
            ->ArgName("bytes")
            ->Unit(benchmark::kMillisecond);
    }
    return bench::runThenPrint(argc, argv, [] {
        std::printf("\n%-28s %10s %10s %12s %8s\n", "row", "bytes", "ours ms", "libxslt ms", "ratio");
        for (const auto &[row, bytes] : registered) {
            std::string at = row->name + "/" + std::to_string(bytes) + "/";
            auto o = seconds.find(at + "ours"), l = seconds.find(at + "libxslt");
            if (o == seconds.end())
                continue;
            if (l == seconds.end())
                std::printf("%-28s %10ld %10.3f %12s %8s\n", row->name.c_str(), bytes, o->second * 1e3, "-",
                            "-");
            else
                std::printf("%-28s %10ld %10.3f %12.3f %8.3f\n", row->name.c_str(), bytes, o->second * 1e3,
                            l->second * 1e3, o->second / l->second);
        }
    });
}
