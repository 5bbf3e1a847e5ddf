// The XSLT processor's string functions on texts of megabytes, against libxslt (xsltproc's engine)
// in the same run: contains() and substring-before/after() with a long pattern that almost matches
// everywhere, translate() with a map of 2,000 characters, substring() taken 10,000 times from one
// long string, a text of 16 MB built by many values in turn, and a string doubled by a recursive
// template to 16 M characters (where the peak memory a run adds counts most). Each row runs one
// stylesheet, compiled once, over its document; the table at the end gives processor time per run
// and peak memory, ours over libxslt's.
#include "BenchMain.h"
#include "BenchProcess.h"
#include "BenchXslt.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

const std::string Open = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                         "<xsl:output method='text'/>";

// A UTF-8 character of the CJK block, the n-th.
std::string cjk(int n) {
    uint32_t cp = 0x4E00 + static_cast<uint32_t>(n);
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

struct Row {
    const char *name;
    std::string sheet, doc;
};

const std::vector<Row> &rows() {
    static const std::vector<Row> all = [] {
        std::vector<Row> r;
        // 1 MB of "a" and a pattern of 2,000 "a" and a "b": every place almost matches.
        std::string hay(1 << 20, 'a'), needle = std::string(2000, 'a') + "b";
        r.push_back({"contains",
                     Open + "<xsl:template match='/'><xsl:value-of select='contains(/d/s, /d/n)'/>"
                            "<xsl:value-of select='string-length(substring-before(/d/s, /d/n))'/>"
                            "<xsl:value-of select='string-length(substring-after(/d/s, /d/n))'/>"
                            "</xsl:template></xsl:stylesheet>",
                     "<d><s>" + hay + "</s><n>" + needle + "</n></d>"});
        // 300,000 characters of 3 bytes translated through a map of 2,000.
        std::string text, from, to;
        for (int i = 0; i < 300000; ++i)
            text += cjk(i * 7 % 4000);
        for (int i = 0; i < 2000; ++i) {
            from += cjk(i);
            to += cjk(4000 + i);
        }
        r.push_back({"translate",
                     Open + "<xsl:template match='/'><xsl:value-of select='string-length("
                            "translate(/d/s, /d/f, /d/t))'/></xsl:template></xsl:stylesheet>",
                     "<d><s>" + text + "</s><f>" + from + "</f><t>" + to + "</t></d>"});
        // 10,000 substrings of one string of 1 MB, spread over it.
        std::string items;
        for (int i = 0; i < 10000; ++i)
            items += "<i/>";
        std::string big;
        for (int i = 0; big.size() < (1u << 20); ++i)
            big += "word" + std::to_string(i) + " ";
        r.push_back(
            {"substring",
             Open + "<xsl:variable name='s' select='string(/d/s)'/><xsl:template match='/'>"
                    "<xsl:for-each select='/d/i'><xsl:value-of select='substring($s, position() * 100, 5)'/>"
                    "</xsl:for-each></xsl:template></xsl:stylesheet>",
             "<d><s>" + big + "</s>" + items + "</d>"});
        // A text of 16 MB built by 20,000 values of 800 characters, each joined to the text before.
        r.push_back({"appending",
                     Open + "<xsl:variable name='s' select='string(/d/s)'/><xsl:template match='/'>"
                            "<xsl:for-each select='/d/i'><xsl:value-of select='$s'/></xsl:for-each>"
                            "</xsl:template></xsl:stylesheet>",
                     "<d><s>" + std::string(800, 'w') + "</s>" + items + items + "</d>"});
        // A string doubled 24 times by a template that calls itself with it.
        r.push_back({"doubling",
                     Open +
                         "<xsl:template match='/'><xsl:call-template name='grow'><xsl:with-param name='s' "
                         "select=\"'a'\"/><xsl:with-param name='n' select='24'/></xsl:call-template>"
                         "</xsl:template><xsl:template name='grow'><xsl:param name='s'/><xsl:param name='n'/>"
                         "<xsl:choose><xsl:when test='$n = 0'><xsl:value-of select='string-length($s)'/>"
                         "</xsl:when><xsl:otherwise><xsl:call-template name='grow'><xsl:with-param name='s' "
                         "select='concat($s, $s)'/><xsl:with-param name='n' select='$n - 1'/>"
                         "</xsl:call-template></xsl:otherwise></xsl:choose></xsl:template></xsl:stylesheet>",
                     "<d/>"});
        return r;
    }();
    return all;
}

std::map<std::string, bench::Measured<std::string>> results; // by "row/side"

template <class Run> void measure(benchmark::State &state, const std::string &key, Run &&run) {
    bench::measureCalls(state, results[key], run, [](auto work) { return bench::addedPeakBytes(work); });
}

void ours(benchmark::State &state, const Row *row) {
    bench::runOurs(state, row->sheet, row->doc,
                   [&](auto call) { measure(state, std::string(row->name) + "/ours", call); });
}

void libxslt(benchmark::State &state, const Row *row) {
    bench::runLibxslt(state, row->sheet, row->doc,
                      [&](auto call) { measure(state, std::string(row->name) + "/libxslt", call); });
}

} // namespace

int main(int argc, char **argv) {
    // Each row runs this processor and then libxslt, one right after the other, so that a change in
    // the machine's load does not fall on one side only.
    for (const Row &row : rows()) {
        benchmark::RegisterBenchmark((std::string(row.name) + "/ours").c_str(), ours, &row)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(row.name) + "/libxslt").c_str(), libxslt, &row)
            ->Unit(benchmark::kMillisecond);
    }
    return bench::runThenPrint(argc, argv, [] {
        std::printf("\n%-10s %10s %12s %8s %9s %11s %8s  %s\n", "row", "ours ms", "libxslt ms", "ratio",
                    "ours MB", "libxslt MB", "ratio", "same result");
        for (const Row &row : rows()) {
            auto o = results.find(std::string(row.name) + "/ours"),
                 l = results.find(std::string(row.name) + "/libxslt");
            if (o == results.end() || l == results.end())
                continue;
            std::printf(
                "%-10s %10.2f %12.2f %8.3f %9.1f %11.1f %8.2f  %s\n", row.name, o->second.seconds * 1e3,
                l->second.seconds * 1e3, o->second.seconds / l->second.seconds, o->second.peakMB,
                l->second.peakMB, l->second.peakMB > 0 ? o->second.peakMB / l->second.peakMB : 0.0,
                o->second.output == l->second.output
                    ? "yes"
                    : ("no: " + o->second.output.substr(0, 40) + " / " + l->second.output.substr(0, 40))
                          .c_str());
        }
    });
}
