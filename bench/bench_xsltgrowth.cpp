// How the XSLT processor's cost grows with the input where the work is linear in it, against
// libxslt (xsltproc's engine) in the same run: match patterns whose predicates count positions
// among siblings, location steps with a numeric predicate taken once per row, the following axis
// of every element at once (where the peak memory counts), Muenchian grouping through key(), and
// node sets compared by their members' string values.
// Each row runs at three sizes or more; the table at the end gives processor time, minor page faults
// per run and the peak memory one run adds, ours beside libxslt's, how much more each size costs than the one
// before it against how much larger it is, and whether both sides gave the same text.
#include "BenchMain.h"
#include "BenchProcess.h"
#include "BenchXslt.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

const std::string Open = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                         "<xsl:output method='text'/>";
const std::string Close = "</xsl:stylesheet>";

// A template rule for the rows that match a pattern and one for the others.
std::string patternSheet(const std::string &pattern) {
    return Open + "<xsl:template match='doc'><xsl:apply-templates/></xsl:template>" +
           "<xsl:template match='row'>o</xsl:template><xsl:template match='" + pattern +
           "'>e</xsl:template>" + Close;
}

// A value taken along a step from every row.
std::string stepSheet(const std::string &step) {
    return Open + "<xsl:template match='/'><xsl:for-each select='doc/row'><xsl:value-of select='" + step +
           "'/>,</xsl:for-each></xsl:template>" + Close;
}

// <doc> with n <row> children holding their number; empty rows when bare.
std::string rowsDoc(long n, bool bare) {
    std::string d = "<doc>";
    for (long i = 0; i < n; ++i)
        d += bare ? "<row/>" : "<row>" + std::to_string(i) + "</row>";
    return d + "</doc>";
}

// Items with a tag of 50 values each, grouped by the first item of each tag found through the key.
const std::string GroupSheet =
    Open +
    "<xsl:key name='bytag' match='item' use='tag'/><xsl:template match='/'>"
    "<xsl:for-each select='doc/item[generate-id() = generate-id(key(\"bytag\", tag)[1])]'>"
    "<xsl:value-of select='tag'/>=<xsl:value-of select='count(key(\"bytag\", tag))'/>,"
    "</xsl:for-each></xsl:template>" +
    Close;

std::string itemsDoc(long n) {
    std::string d = "<doc>";
    for (long i = 0; i < n; ++i)
        d += "<item id='i" + std::to_string(i) + "'><tag>t" + std::to_string(i % 50) + "</tag></item>";
    return d + "</doc>";
}

// The text of paragraph i: about 300 bytes, every third word marked up, so that it is many text
// nodes, as in a book.
std::string paragraph(long i) {
    std::string p = "Paragraph " + std::to_string(i) + ":";
    for (int w = 0; w < 30; ++w) {
        std::string word = "word" + std::to_string((i * 31 + w) % 97);
        p += w % 3 == 2 ? " <b>" + word + "</b>" : " " + word;
    }
    return p;
}

// n paragraphs one right after the other, so that the document's string value begins as its first
// paragraph's does.
std::string paragraphsDoc(long n) {
    std::string d = "<d>";
    for (long i = 0; i < n; ++i)
        d += "<p>" + paragraph(i) + "</p>";
    return d + "</d>";
}

// A book of n chapters of 20 such paragraphs, with no white space between them.
std::string bookDoc(long n) {
    std::string d = "<book>";
    for (long c = 0; c < n; ++c) {
        d += "<chapter>";
        for (long i = 0; i < 20; ++i)
            d += "<para>" + paragraph(c * 20 + i) + "</para>";
        d += "</chapter>";
    }
    return d + "</book>";
}

// n p and n q elements whose values differ only at their ends, and one text in both.
std::string pairsDoc(long n) {
    std::string d = "<d>";
    for (long i = 0; i < n; ++i)
        d += "<p>value number " + std::to_string(i) + " of the first</p>";
    for (long i = 0; i < n; ++i)
        d += "<q>value number " + std::to_string(i) + " of the second</q>";
    return d + "<p>both</p><q>both</q></d>";
}

// A value taken at each of the first 100 paragraphs, or of the first 1,000 of a book.
std::string eachSheet(const std::string &select, const std::string &value) {
    return Open + "<xsl:template match='/'><xsl:for-each select='" + select + "'><xsl:value-of select='" +
           value + "'/>,</xsl:for-each></xsl:template>" + Close;
}

struct Row {
    std::string name, sheet;
    std::string (*doc)(long);
    std::vector<long> sizes;
    long peerUpTo; // libxslt runs the sizes up to this one
};

std::string rows(long n) {
    return rowsDoc(n, false);
}
std::string bareRows(long n) {
    return rowsDoc(n, true);
}

const std::vector<Row> &table() {
    static const std::vector<Row> all = {
        {"match row[position() mod 2 = 0]",
         patternSheet("row[position() mod 2 = 0]"),
         bareRows,
         {16000, 64000, 160000},
         160000},
        {"match row[position() = last()]",
         patternSheet("row[position() = last()]"),
         bareRows,
         {16000, 64000, 160000},
         160000},
        {"match row[position() = 5]",
         patternSheet("row[position() = 5]"),
         bareRows,
         {16000, 64000, 160000},
         160000},
        {"following-sibling::*[1]", stepSheet("following-sibling::*[1]"), rows, {4000, 16000, 64000}, 64000},
        {"following-sibling::row[2]",
         stepSheet("following-sibling::row[2]"),
         rows,
         {4000, 16000, 64000},
         64000},
        {"preceding-sibling::row[1]",
         stepSheet("preceding-sibling::row[1]"),
         rows,
         {4000, 16000, 64000},
         64000},
        {"preceding::row[1]", stepSheet("preceding::row[1]"), rows, {4000, 16000, 64000}, 64000},
        // libxslt's following axis of every element grows with the square of the elements (10 s at
        // 3,000): its largest size is 3,000.
        {"count(//*/following::*)",
         Open + "<xsl:template match='/'><xsl:value-of select='count(//*/following::*)'/></xsl:template>" +
             Close,
         bareRows,
         {1000, 3000, 10000, 30000},
         3000},
        // libxslt's grouping grows with the square of the items: its largest size is the middle one.
        {"group by key()[1]", GroupSheet, itemsDoc, {10000, 100000, 1000000}, 100000},
        // Node sets compared by string value: the whole document against each of 100 paragraphs
        // (0.3, 1 and 3 MB), the chapter against the book for 1,000 paragraphs (books of 0.1,
        // 0.3 and 0.9 MB), many against many where no two are equal.
        {"/d = . (100 paragraphs)",
         eachSheet("d/p[position() &lt;= 100]", "/d = ."),
         paragraphsDoc,
         {1000, 3300, 10000},
         10000},
        {"ancestor::chapter = /* (1,000)",
         eachSheet("(//para)[position() &lt;= 1000]", "ancestor::chapter = /*"),
         bookDoc,
         {15, 50, 150},
         150},
        {"//p = //q, //p != //p",
         eachSheet("/", "concat(//p[position() &lt; last()] = //q, //p != //p)"),
         pairsDoc,
         {1000, 3000, 10000},
         10000},
    };
    return all;
}

std::map<std::string, bench::Measured<std::string>> results; // by "row/size/side"

std::string key(const Row &row, long size, const char *side) {
    return row.name + "/" + std::to_string(size) + "/" + side;
}

template <class Run> void measure(benchmark::State &state, const std::string &k, Run &&run) {
    bench::measureCalls(state, results[k], run, [](auto work) { return bench::addedPeakBytes(work); });
}

void ours(benchmark::State &state, const Row *row) {
    bench::runOurs(state, row->sheet, row->doc(state.range(0)),
                   [&](auto call) { measure(state, key(*row, state.range(0), "ours"), call); });
}

void libxslt(benchmark::State &state, const Row *row) {
    bench::runLibxslt(state, row->sheet, row->doc(state.range(0)),
                      [&](auto call) { measure(state, key(*row, state.range(0), "libxslt"), call); });
}

} // namespace

int main(int argc, char **argv) {
    // Each size runs this processor and then libxslt, one right after the other, so that a change in
    // the machine's load does not fall on one side only.
    for (const Row &row : table())
        for (long size : row.sizes) {
            benchmark::RegisterBenchmark((row.name + "/ours").c_str(), ours, &row)
                ->Arg(size)
                ->Unit(benchmark::kMillisecond);
            if (size <= row.peerUpTo)
                benchmark::RegisterBenchmark((row.name + "/libxslt").c_str(), libxslt, &row)
                    ->Arg(size)
                    ->Unit(benchmark::kMillisecond);
        }
    return bench::runThenPrint(argc, argv, [] {
        std::printf("\n%-32s %8s %10s %11s %7s %8s %8s %8s %10s %7s %7s  %s\n", "row", "size", "ours ms",
                    "libxslt ms", "ratio", "faults", "libxslt", "ours MB", "libxslt MB", "ratio", "growth",
                    "same result");
        for (const Row &row : table()) {
            const bench::Measured<std::string> *before = nullptr;
            long beforeSize = 0;
            for (long size : row.sizes) {
                auto o = results.find(key(row, size, "ours")), l = results.find(key(row, size, "libxslt"));
                if (o == results.end())
                    continue;
                const auto &m = o->second;
                std::string peerMs = "-", timeRatio = "-", peerFaults = "-", peerMB = "-", memRatio = "-",
                            same = "-";
                char buf[64];
                if (l != results.end()) {
                    std::snprintf(buf, sizeof buf, "%.2f", l->second.seconds * 1e3);
                    peerMs = buf;
                    std::snprintf(buf, sizeof buf, "%.0f", l->second.faults);
                    peerFaults = buf;
                    std::snprintf(buf, sizeof buf, "%.3f", m.seconds / l->second.seconds);
                    timeRatio = buf;
                    std::snprintf(buf, sizeof buf, "%.1f", l->second.peakMB);
                    peerMB = buf;
                    std::snprintf(buf, sizeof buf, "%.2f",
                                  l->second.peakMB > 0 ? m.peakMB / l->second.peakMB : 0);
                    memRatio = buf;
                    same = m.output == l->second.output
                               ? "yes"
                               : "no: " + m.output.substr(0, 30) + " / " + l->second.output.substr(0, 30);
                }
                // The time of this size over the one before, beside how many times larger it is.
                std::string growth = "-";
                if (before) {
                    std::snprintf(buf, sizeof buf, "%.1f/%.1f", m.seconds / before->seconds,
                                  static_cast<double>(size) / static_cast<double>(beforeSize));
                    growth = buf;
                }
                std::printf("%-32s %8ld %10.2f %11s %7s %8.0f %8s %8.1f %10s %7s %7s  %s\n", row.name.c_str(),
                            size, m.seconds * 1e3, peerMs.c_str(), timeRatio.c_str(), m.faults,
                            peerFaults.c_str(), m.peakMB, peerMB.c_str(), memRatio.c_str(), growth.c_str(),
                            same.c_str());
                before = &m;
                beforeSize = size;
            }
        }
    });
}
