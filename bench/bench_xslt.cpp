// The XSLT processor against libxslt's xsltApplyStylesheet, in the same run: stylesheets compiled
// once run over generated documents of about 2 KB, 1 MB and 10 MB: "templates" (apply-templates in two
// modes with priorities, variables, xsl:choose), "sort" (every item sorted on two keys) and "group"
// (Muenchian grouping with key()). Each iteration is one run, whose result is then freed; items per
// second count the source's bytes.
#include "quillxml/lpx.h"
#include "quillxml/lpxxsl.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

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

xmlctx *context() {
    uint32_t err = 0;
    return LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr);
}

bool parse(xmlctx *ctx, const std::string &text) {
    return ctx && LpxBufferParse(ctx, reinterpret_cast<const uint8_t *>(text.data()), text.size(), nullptr,
                                 nullptr, nullptr, 0) == 0;
}

void ours(benchmark::State &state, const char *stylesheet) {
    const std::string &doc = document(state.range(0));
    xmlctx *style = context(), *source = context();
    lpxsctx *xsl = parse(style, stylesheet) && parse(source, doc)
                       ? LpxXSLInitializeCtx(nullptr, style, nullptr)
                       : nullptr;
    if (!xsl) {
        state.SkipWithError("setup failed");
        return;
    }
    xmlctx *out = context();
    LpxXSLSetOutputDOMCtx(xsl, out);
    for (auto _ : state) {
        if (LpxXSLProcessXML(xsl, source, 0) != 0) {
            state.SkipWithError("run failed");
            break;
        }
        benchmark::DoNotOptimize(LpxXSLGetResultDocFragment(xsl));
        LpxClean(out); // the result is freed, as xmlFreeDoc frees libxslt's
    }
    LpxTerminate(out);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
    LpxXSLTerminateCtx(xsl);
    LpxTerminate(source);
    LpxTerminate(style);
}

void libxslt(benchmark::State &state, const char *stylesheet) {
    const std::string &doc = document(state.range(0));
    xmlDocPtr styleDoc = xmlReadMemory(
        stylesheet, static_cast<int>(std::char_traits<char>::length(stylesheet)), "style.xsl", nullptr, 0);
    xsltStylesheetPtr sheet = styleDoc ? xsltParseStylesheetDoc(styleDoc) : nullptr;
    xmlDocPtr source = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "in.xml", nullptr, 0);
    if (!sheet || !source) {
        state.SkipWithError("setup failed");
        return;
    }
    for (auto _ : state) {
        xmlDocPtr result = xsltApplyStylesheet(sheet, source, nullptr);
        if (!result) {
            state.SkipWithError("run failed");
            break;
        }
        benchmark::DoNotOptimize(result);
        xmlFreeDoc(result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
    xmlFreeDoc(source);
    xsltFreeStylesheet(sheet);
}

} // namespace

// Each size runs this processor and then libxslt, one right after the other, so that a change in
// the machine's load does not fall on one side only.
int main(int argc, char **argv) {
    using Fn = void (*)(benchmark::State &, const char *);
    for (auto [sheet, text] : {std::pair<const char *, const char *>{"templates", Stylesheet},
                               {"sort", SortStylesheet},
                               {"group", GroupStylesheet}})
        for (long bytes : {2000L, 1000000L, 10000000L})
            for (auto [side, fn] : {std::pair<const char *, Fn>{"ours", ours}, {"libxslt", libxslt}}) {
                // libxslt's grouping grows with the square of the items (eleven minutes at 10 MB): its
                // largest row stops at 1 MB, where the ratio shows already.
                if (fn == libxslt && text == GroupStylesheet && bytes > 1000000L)
                    continue;
                benchmark::RegisterBenchmark((std::string(sheet) + "/" + side).c_str(), fn, text)
                    ->Arg(bytes)
                    ->ArgName("bytes")
                    ->Unit(benchmark::kMillisecond);
            }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
